/*
 * Keeps a list of burning cells and ages it one turn at a time. Settle climbs from the hit block
 * to its roof and adds or renews entries there and on the neighbouring roofs. Burn counts the
 * entries down, removes charred blocks from the grid and drops spent fires. Entries are matched by
 * their cell, so a second hit renews a fire instead of doubling it.
 */
#include "game/sim/fires.h"

#include <algorithm>

#include "game/sim/city_grid.h"

namespace {

// A roof: a block with nothing on top of it.
bool Roof(const CityGrid& city, int32_t column, int32_t level, int32_t layer) {
    return city.IsSolid(column, level, layer) && !city.IsSolid(column, level + 1, layer);
}

}  // namespace

bool FireList::Settle(const CityGrid& city, int32_t column, int32_t level, int32_t layer,
                      int32_t turns) {
    if (turns <= 0 || !city.IsSolid(column, level, layer))
        return false;
    // A fire thrown at a wall runs up it to the roof.
    while (city.IsSolid(column, level + 1, layer)) ++level;
    bool lit = false;
    for (int32_t dk = -1; dk <= 1; ++dk) {
        for (int32_t di = -1; di <= 1; ++di) {
            const int32_t i = column + di, k = layer + dk;
            if (!Roof(city, i, level, k))
                continue;
            auto burning = std::find_if(cells.begin(), cells.end(), [&](const FireCell& c) {
                return c.column == i && c.level == level && c.layer == k;
            });
            if (burning != cells.end()) {
                burning->turnsLeft = std::max(burning->turnsLeft, turns);
                lit = true;
            } else if (cells.size() < kMaxCells) {
                cells.push_back({i, level, k, turns, 0});
                lit = true;
            }
        }
    }
    return lit;
}

bool FireList::Burn(CityGrid& city) {
    bool ate = false;
    for (FireCell& fire : cells) {
        // A fire given 3 turns on level 5 of a solid column: the first Burn leaves charred at 1,
        // the second eats level 5 and moves to level 4 with 1 turn left, the third ends it.
        if (++fire.charred >= kCharTurns) {
            fire.charred = 0;
            // The call stands before the || so that it still runs once an earlier fire has set
            // `ate`.
            ate = city.RemoveBlocks(fire.column, fire.level, fire.layer, 0) || ate;
            // Down the column to the next block, if there is one.
            int32_t below = fire.level - 1;
            while (below >= 0 && !city.IsSolid(fire.column, below, fire.layer)) --below;
            fire.level = below;
        }
        --fire.turnsLeft;
    }
    // This also drops fires whose block something else removed, and those left at level -1.
    std::erase_if(cells, [&](const FireCell& fire) {
        return fire.turnsLeft <= 0 || fire.level < 0 ||
               !city.IsSolid(fire.column, fire.level, fire.layer);
    });
    return ate;
}

bool FireList::BurningOn(int32_t column, int32_t level, int32_t layer) const {
    return std::any_of(cells.begin(), cells.end(), [&](const FireCell& c) {
        return c.column == column && c.level == level && c.layer == layer;
    });
}
