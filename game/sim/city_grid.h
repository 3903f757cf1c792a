// The block city: a 3D grid of cubic cells that either hold a block or not,
// the buildings generated on it and the blast that carves it. What is drawn of
// it (the merged faces, the buffers, the water) is the view's city mesh, which
// follows the grid's revision.
//
// Axes: column i along x, level j along y (up), layer k along z. Cell (i, j, k)
// spans origin + (i, j, k) * cellSize to that corner plus cellSize.
#pragma once

#include <cstdint>

#include "platform/d3dx/math.h"

// One cell: a 32-bit word of 4-bit fields. Bits 0-3 hold `solid` (0 or 1), the
// six groups above it the face codes, bits 28-31 stay 0.
//
// A face code says how a face is drawn: 0 not at all (hidden, or absorbed into a
// rectangle that starts at another cell), 1 as one cell-sized square, 2-7 as a
// rectangle starting here and growing toward higher indices:
//
//   code          1  2  3  4  5  6  7
//   first axis    1  2  2  1  4  4  2
//   second axis   1  2  1  2  4  2  4
//
// First axis: y for the side faces, x for the horizontal ones. Second axis: x for
// the z faces, z for the x faces and the horizontal ones.
struct CityCell {
    // The value is the field's bit offset in the word.
    enum Face : uint32_t {
        faceNegY = 4,
        facePosY = 8,
        facePosX = 12,
        faceNegX = 16,
        faceNegZ = 20,
        facePosZ = 24,
    };

    uint32_t word = 0;

    uint32_t solid() const { return word & 0xFu; }
    uint32_t face(Face f) const { return (word >> f) & 0xFu; }
    void setFace(Face f, uint32_t code) { word = (word & ~(0xFu << f)) | ((code & 0xFu) << f); }
    // A block with every face code set to `code`, or an empty cell.
    static constexpr uint32_t Block(uint32_t code) {
        return 1u | code << 4 | code << 8 | code << 12 | code << 16 | code << 20 | code << 24;
    }
    static constexpr uint32_t kEmpty = 0;
};
static_assert(sizeof(CityCell) == 4);

// Cells in layers: one array per layer, cell (i, j) of a layer at
// i + j * columns. The grid holds one; what shows it holds a copy with the face
// codes filled in.
struct CityCellStore {
    CityCellStore() = default;
    ~CityCellStore() { Free(); }
    CityCellStore(const CityCellStore&) = delete;
    CityCellStore& operator=(const CityCellStore&) = delete;

    // Empty cells of this shape in place of any held. False, with nothing held,
    // when the memory cannot be had.
    bool Make(uint32_t layerCount, uint32_t columnCount, uint32_t levelCount);
    // Frees every layer and then the pointer array.
    void Free();
    CityCell* At(uint32_t column, uint32_t level, uint32_t layer) const {
        return &cells[layer][column + level * columns];
    }
    // The word of a cell; an empty word for indices outside.
    CityCell Get(int32_t column, int32_t level, int32_t layer) const;

    CityCell** cells = nullptr;
    uint32_t layers = 0;
    uint32_t columns = 0;
    uint32_t levels = 0;
};

class CityGrid {
  public:
    // The most cells a grid may hold: what shows the city takes up to 24
    // vertices of 36 bytes for each cell, in buffers sized by a 32-bit length.
    static constexpr uint64_t kMaxCells = UINT32_MAX / (uint64_t{24} * 36);

    CityGrid() = default;
    CityGrid(const CityGrid&) = delete;
    CityGrid& operator=(const CityGrid&) = delete;

    // ---- Set-up
    void SetCellSize(float cellSizeX, float cellSizeY, float cellSizeZ);
    // An empty grid. On failure the grid is left empty (every count 0), so later
    // calls stay harmless.
    bool Create(uint32_t layers, uint32_t columns, uint32_t levels, float originX, float originY,
                float originZ);
    // Buildings standing on level 0, columns / 8 columns wide, through all layers;
    // the heights come from `seed`, drawn from a generator of the city's own: the
    // game's series is left where it was.
    bool Generate(int32_t seed);

    // ---- Queries
    bool IsSolid(int32_t column, int32_t level, int32_t layer) const;
    bool IsSolidAt(float x, float y, float z) const;
    // Whether the point lies in the grid's box, both ends of each axis included.
    bool Contains(float x, float y, float z) const;
    // The cell holding the point. False when the point is outside the box or on its
    // far faces (those give an index equal to the count).
    bool CellAt(float x, float y, float z, int32_t* column, int32_t* level, int32_t* layer) const;
    // The word of a cell; an empty word for indices outside the grid.
    CityCell Cell(int32_t column, int32_t level, int32_t layer) const;

    // ---- Damage
    bool RemoveBlocks(int32_t column, int32_t level, int32_t layer, int32_t radius);
    bool RemoveBlocksAt(float x, float y, float z, int32_t radius);
    // Every block of the cube of `radius` cells around the cell (it may be
    // empty, or outside the grid): a blast in the air. False when none went.
    bool RemoveCube(int32_t column, int32_t level, int32_t layer, int32_t radius);
    bool AddBlock(int32_t column, int32_t level, int32_t layer);

    // ---- State
    uint32_t Layers() const { return store.layers; }
    uint32_t Columns() const { return store.columns; }
    uint32_t Levels() const { return store.levels; }
    gfx::Vector3 CellSize() const { return cellSize; }
    gfx::Vector3 Origin() const { return origin; }
    // Goes up with every change of a cell and every new grid: what shows the
    // city builds it again when this moves.
    uint32_t Revision() const { return revision; }
    // The cells of one layer, cell (i, j) at i + j * Columns(); null outside.
    const CityCell* LayerCells(uint32_t layer) const {
        return layer < store.layers ? store.cells[layer] : nullptr;
    }

  private:
    CityCell* CellPtr(uint32_t column, uint32_t level, uint32_t layer) const {
        return store.At(column, level, layer);
    }

    CityCellStore store;
    gfx::Vector3 cellSize{};
    gfx::Vector3 origin{};
    uint32_t revision = 0;
};
