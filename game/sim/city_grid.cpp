// The city's cell store, its set-up, the building generator and the queries.
#include "game/sim/city_grid.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "game/sim/game_clock.h"
#include "game/sim/game_log.h"

namespace {

GameLog gameLog;

// Index of the cell that holds coordinate p along one axis, or false when p lies
// outside origin .. origin + count * size or exactly on the far end.
bool AxisIndex(float p, float origin, float size, uint32_t count, int32_t* index) {
    const float far = origin + static_cast<float>(count) * size;
    if (!(origin <= p && p <= far))
        return false;
    // A cell size of 0 (or a broken one) puts every point on the near face of a
    // degenerate box; there is no cell to name and the quotient below would be NaN.
    if (!(size > 0))
        return false;
    const float q = (p - origin) / size;
    if (!(q < static_cast<float>(INT32_MAX)))
        return false;
    const int32_t i = std::abs(static_cast<int32_t>(q));
    if (static_cast<uint32_t>(i) >= count)
        return false;
    *index = i;
    return true;
}

}  // namespace

void CityCellStore::Free() {
    if (cells != nullptr) {
        for (uint32_t k = 0; k < layers; ++k) delete[] cells[k];
        delete[] cells;
    }
    cells = nullptr;
    layers = columns = levels = 0;
}

bool CityCellStore::Make(uint32_t layerCount, uint32_t columnCount, uint32_t levelCount) {
    Free();
    cells = new (std::nothrow) CityCell* [layerCount] {};
    if (cells == nullptr)
        return false;
    // The layer count goes in at once so a failure below frees whatever layers
    // were already made (the missing ones are still null).
    layers = layerCount;
    columns = columnCount;
    levels = levelCount;
    const uint32_t perLayer = columnCount * levelCount;
    for (uint32_t k = 0; k < layerCount; ++k) {
        cells[k] = new (std::nothrow) CityCell[perLayer]{};
        if (cells[k] == nullptr) {
            Free();
            return false;
        }
    }
    return true;
}

CityCell CityCellStore::Get(int32_t column, int32_t level, int32_t layer) const {
    if (column < 0 || level < 0 || layer < 0 || static_cast<uint32_t>(column) >= columns ||
        static_cast<uint32_t>(level) >= levels || static_cast<uint32_t>(layer) >= layers) {
        return CityCell{};
    }
    return *At(static_cast<uint32_t>(column), static_cast<uint32_t>(level),
               static_cast<uint32_t>(layer));
}

void CityGrid::SetCellSize(float cellSizeX, float cellSizeY, float cellSizeZ) {
    cellSize = {cellSizeX, cellSizeY, cellSizeZ};
}

bool CityGrid::Create(uint32_t layers, uint32_t columns, uint32_t levels, float originX,
                      float originY, float originZ) {
    // A second Create replaces the first grid rather than leaking it.
    store.Free();
    ++revision;

    const uint64_t cellCount = uint64_t{layers} * columns * levels;
    if (cellCount == 0 || cellCount > kMaxCells || columns > INT32_MAX || levels > INT32_MAX ||
        layers > INT32_MAX) {
        gameLog.Warning("Erro ao criar vertex buffer.");
        return false;
    }

    if (!store.Make(layers, columns, levels)) {
        gameLog.Warning("Memória insuficiente.");
        return false;
    }
    origin = {originX, originY, originZ};
    gameLog.Write("A estrutura principal do mapa foi criada com sucesso.");
    return true;
}

bool CityGrid::Generate(int32_t seed) {
    const uint32_t columns = store.columns;
    const uint32_t levels = store.levels;
    // Narrow grids get a width of 0: `remaining` then runs below zero after the
    // first column and never comes back to 0, so one building spans the row.
    const int32_t width = static_cast<int32_t>(columns / 8);
    for (uint32_t k = 0; k < store.layers; ++k) {
        for (uint32_t j = 0; j < levels; ++j) {
            // Every row starts the same sequence, so a building has one height in
            // every level and layer.
            GameClock rows;
            rows.SeedRandom(static_cast<uint32_t>(seed));
            int32_t remaining = 0;
            uint32_t top = 0;
            for (uint32_t i = 0; i < columns; ++i) {
                if (remaining == 0) {
                    remaining = width;
                    top = static_cast<uint32_t>(rows.Random()) % levels + 2;
                }
                // Saturating, so a row wider than 2^31 columns cannot wrap it to 0.
                if (remaining != INT32_MIN)
                    --remaining;
                CellPtr(i, j, k)->word = j > top ? CityCell::kEmpty : CityCell::Block(0);
            }
        }
    }
    ++revision;
    return true;
}

CityCell CityGrid::Cell(int32_t column, int32_t level, int32_t layer) const {
    return store.Get(column, level, layer);
}

bool CityGrid::IsSolid(int32_t column, int32_t level, int32_t layer) const {
    return Cell(column, level, layer).solid() == 1;
}

bool CityGrid::Contains(float x, float y, float z) const {
    const float p[3] = {x, y, z};
    const float o[3] = {origin.x, origin.y, origin.z};
    const float s[3] = {cellSize.x, cellSize.y, cellSize.z};
    const uint32_t n[3] = {store.columns, store.levels, store.layers};
    for (int a = 0; a < 3; ++a) {
        if (!(o[a] <= p[a] && p[a] <= o[a] + static_cast<float>(n[a]) * s[a]))
            return false;
    }
    return true;
}

bool CityGrid::CellAt(float x, float y, float z, int32_t* column, int32_t* level,
                      int32_t* layer) const {
    int32_t i = 0, j = 0, k = 0;
    if (!AxisIndex(x, origin.x, cellSize.x, store.columns, &i) ||
        !AxisIndex(y, origin.y, cellSize.y, store.levels, &j) ||
        !AxisIndex(z, origin.z, cellSize.z, store.layers, &k)) {
        return false;
    }
    *column = i;
    *level = j;
    *layer = k;
    return true;
}

bool CityGrid::IsSolidAt(float x, float y, float z) const {
    int32_t i = 0, j = 0, k = 0;
    return CellAt(x, y, z, &i, &j, &k) && IsSolid(i, j, k);
}
