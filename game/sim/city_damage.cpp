// Carving the city: a blast empties the cube of cells around the hit one. Only the
// cell words change here; the mesh follows the grid's revision when it is next
// drawn, once however many hits the frame had.
#include <algorithm>
#include <cstdint>

#include "game/sim/city_grid.h"

namespace {

// The range centre - radius .. centre + radius clipped to 0 .. count - 1, worked
// out in 64 bits so no radius can wrap the bounds. Cells outside the grid would
// be skipped one by one anyway; clipping first keeps a huge radius from walking
// billions of them.
void ClipRange(int32_t centre, int32_t radius, uint32_t count, int64_t* first, int64_t* last) {
    *first = std::max<int64_t>(int64_t{centre} - radius, 0);
    *last = std::min<int64_t>(int64_t{centre} + radius, int64_t{count} - 1);
}

}  // namespace

bool CityGrid::RemoveBlocks(int32_t column, int32_t level, int32_t layer, int32_t radius) {
    // An empty centre stops the blast whatever the radius: a second blast at the
    // same cell removes nothing more.
    if (!IsSolid(column, level, layer))
        return false;
    RemoveCube(column, level, layer, std::max(radius, 0));
    return true;
}

bool CityGrid::RemoveCube(int32_t column, int32_t level, int32_t layer, int32_t radius) {
    if (radius < 0)
        return false;
    int64_t k0, k1, j0, j1, i0, i1;
    ClipRange(layer, radius, store.layers, &k0, &k1);
    ClipRange(level, radius, store.levels, &j0, &j1);
    ClipRange(column, radius, store.columns, &i0, &i1);
    bool removed = false;
    for (int64_t k = k0; k <= k1; ++k) {
        for (int64_t j = j0; j <= j1; ++j) {
            for (int64_t i = i0; i <= i1; ++i) {
                CityCell* cell = CellPtr(static_cast<uint32_t>(i), static_cast<uint32_t>(j),
                                         static_cast<uint32_t>(k));
                if (cell->solid() != 0) {
                    cell->word = CityCell::kEmpty;
                    ++revision;
                    removed = true;
                }
            }
        }
    }
    return removed;
}

bool CityGrid::RemoveBlocksAt(float x, float y, float z, int32_t radius) {
    int32_t i = 0, j = 0, k = 0;
    if (!CellAt(x, y, z, &i, &j, &k))
        return false;
    return RemoveBlocks(i, j, k, radius);
}

bool CityGrid::AddBlock(int32_t column, int32_t level, int32_t layer) {
    if (column < 0 || level < 0 || layer < 0 || static_cast<uint32_t>(column) >= store.columns ||
        static_cast<uint32_t>(level) >= store.levels ||
        static_cast<uint32_t>(layer) >= store.layers) {
        return false;
    }
    CityCell* cell = CellPtr(static_cast<uint32_t>(column), static_cast<uint32_t>(level),
                             static_cast<uint32_t>(layer));
    if (cell->solid() == 1)
        return false;
    cell->word = CityCell::Block(1);
    ++revision;
    return true;
}
