// Fire on the roofs: what a fire pot leaves where it lands. Each burning cell
// sits on a block's top face; at the end of every turn it hurts whoever stands
// on it (in a match), chars the block under it and, at the second turn of
// charring, eats that block and drops onto the next one down its column. A
// fire goes out when its turns are spent or nothing is left under it.
#pragma once

#include <cstdint>
#include <vector>

class CityGrid;

struct FireCell {
    int32_t column = 0, level = 0, layer = 0;  // the block it burns on
    int32_t turnsLeft = 0;
    int32_t charred = 0;  // turns it has burnt on this block
};

class FireList {
  public:
    // More burning cells than this are not lit: a city does not need more to
    // burn down, and a reader holds outside bytes to it.
    static constexpr uint32_t kMaxCells = 64;
    // What standing in a fire costs at the end of a turn, and the turns of
    // charring that eat a block.
    static constexpr int32_t kHurt = 12;
    static constexpr int32_t kCharTurns = 2;

    // Lights the roof over the block hit at (column, level, layer): the top of
    // the stack it belongs to and the cells around that top at the same height
    // (up to 3 x 3), each for `turns` turns. A cell already burning takes the
    // longer of its turns and these. False when nothing could be lit.
    bool Settle(const CityGrid& city, int32_t column, int32_t level, int32_t layer, int32_t turns);
    // The end of a turn: every fire chars its block, eats it at kCharTurns and
    // drops, and burns a turn down. True when a block was eaten.
    bool Burn(CityGrid& city);
    // Whether a fire burns on the block (column, level, layer).
    bool BurningOn(int32_t column, int32_t level, int32_t layer) const;

    const std::vector<FireCell>& Cells() const { return cells; }
    void Restore(const std::vector<FireCell>& burning) { cells = burning; }
    void Clear() { cells.clear(); }

  private:
    std::vector<FireCell> cells;
};
