// The block city: a 3D grid of cubic cells that either hold a block or not, the
// mesh made from the visible block faces (merged into rectangles of up to 4 x 4
// cells, one vertex buffer per texture), the water plane under it and the blast
// that carves it.
//
// Axes: column i along x, level j along y (up), layer k along z. Cell (i, j, k)
// spans origin + (i, j, k) * cellSize to that corner plus cellSize.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"

class TextureList;

// Every Direct3D call of the city goes to this device; the shell hands it over
// before any other city call.
void SetCityDevice(gfx::Device* device);
gfx::Device* CityDevice();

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

// The vertex of the city, the water and the flat squares: format 0x152.
struct CityVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(CityVertex) == 36);

class CityGrid {
  public:
    static constexpr uint32_t kVertexFormat = 0x152;  // XYZ | NORMAL | DIFFUSE | TEX1
    static constexpr uint32_t kBufferUsage = gfx::D3DUSAGE_DYNAMIC | gfx::D3DUSAGE_WRITEONLY;

    enum class Pass { wall, bottom, top };

    CityGrid() = default;
    ~CityGrid();
    CityGrid(const CityGrid&) = delete;
    CityGrid& operator=(const CityGrid&) = delete;

    // ---- Set-up
    bool PrepareScratch(float cellSizeX, float cellSizeY, float cellSizeZ);
    void SetTextureList(TextureList* list) { textureList = list; }
    void SetTextures(int32_t wall, int32_t bottom, int32_t top, int32_t spare);
    // One texture covers `period` cells, each cell advancing the coordinates by
    // `step`. A period of 0 or less means the coordinates never wrap.
    void SetTextureTiling(float step, int32_t period);
    // An empty grid and its three buffers. On failure the grid is left empty
    // (every count 0, no buffers), so later calls stay harmless.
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

    // ---- Mesh
    bool Rebuild();
    void Draw() const;
    // Scrolls the water's texture by `seconds` of `scrollSpeed`, then draws the
    // plane.
    void DrawWater(float centreX, float centreZ, float squareSize, float repeats, float seconds,
                   float scrollSpeed);
    // The two halves of DrawWater, for a frame that advances before it draws.
    void ScrollWater(float seconds, float scrollSpeed);
    void DrawWaterPlane(float centreX, float centreZ, float squareSize, float repeats) const;
    void DrawFlatSquare(float x, float y, float z, float halfSize, gfx::Color colour) const;

    // ---- Damage
    bool RemoveBlocks(int32_t column, int32_t level, int32_t layer, int32_t radius);
    bool RemoveBlocksAt(float x, float y, float z, int32_t radius);
    bool AddBlock(int32_t column, int32_t level, int32_t layer);

    // ---- State, read by the throwers and by tests
    uint32_t Layers() const { return store.layers; }
    uint32_t Columns() const { return store.columns; }
    uint32_t Levels() const { return store.levels; }
    gfx::Vector3 CellSize() const { return cellSize; }
    gfx::Vector3 Origin() const { return origin; }
    uint32_t WallTriangles() const { return wallTriangles; }
    uint32_t BottomTriangles() const { return bottomTriangles; }
    uint32_t TopTriangles() const { return topTriangles; }
    gfx::VertexBuffer* WallBuffer() const { return wallBuffer; }
    gfx::VertexBuffer* BottomBuffer() const { return bottomBuffer; }
    gfx::VertexBuffer* TopBuffer() const { return topBuffer; }
    const gfx::Material& GetMaterial() const { return material; }
    int32_t SpareTexture() const { return spareTexture; }

    // The texture-list position last put on stage 0 (-1: none), and the water's
    // texture offset.
    int32_t BoundTexture() const { return boundTexture; }
    float WaterScroll() const { return waterScroll; }

    // Internal steps of Rebuild and Draw, public so tests can drive them one by one.
    void UpdateFaces(uint32_t layer, uint32_t column, uint32_t level);
    void MergeFaces(uint32_t layer, uint32_t column, uint32_t level);
    uint32_t EmitFaces(float x, float y, float z, CityCell cell, uint32_t column, uint32_t level,
                       uint32_t layer, Pass pass);
    void AppendQuad();
    void BindTexture(int32_t position) const;

  private:
    // The cells, one array per layer, cell (i, j) of a layer at i + j * columns.
    // Frees every layer and then the pointer array.
    struct CellStore {
        CellStore() = default;
        ~CellStore() { Free(); }
        CellStore(const CellStore&) = delete;
        CellStore& operator=(const CellStore&) = delete;
        void Free();

        CityCell** cells = nullptr;
        uint32_t layers = 0;
        uint32_t columns = 0;
        uint32_t levels = 0;
    };

    // A cell with at least one face to draw, found by the merge.
    struct DrawnCell {
        uint32_t column, level, layer;
    };

    CityCell* CellPtr(uint32_t column, uint32_t level, uint32_t layer) const {
        return &store.cells[layer][column + level * store.columns];
    }
    void ReleaseBuffers();
    void UpdateAllFaces();
    void MergeAllFaces();
    // The quads of one pass for every noted cell, written into the locked buffer.
    uint32_t WriteQuads(Pass pass);
    bool FillBuffer(gfx::VertexBuffer* buffer, uint32_t* triangles, Pass pass);
    void SetFaceVertices(CityCell::Face face, uint32_t code, float x, float y, float z,
                         uint32_t column, uint32_t level, uint32_t layer);

    CityVertex* scratch = nullptr;
    gfx::VertexBuffer* wallBuffer = nullptr;
    gfx::VertexBuffer* bottomBuffer = nullptr;
    gfx::VertexBuffer* topBuffer = nullptr;
    CityVertex* lockedVertices = nullptr;
    uint32_t quadCursor = 0;
    uint32_t quadCapacity = 0;  // quads the buffer being filled can take
    uint32_t wallTriangles = 0;
    uint32_t bottomTriangles = 0;
    uint32_t topTriangles = 0;
    int32_t wallTexture = 0;
    int32_t bottomTexture = 0;
    int32_t topTexture = 0;
    int32_t spareTexture = 0;
    float uvStep = 0;
    int32_t tilePeriod = 0;
    gfx::Material material{};
    TextureList* textureList = nullptr;
    CellStore store;
    DrawnCell* drawn = nullptr;  // room for every cell
    uint32_t drawnCount = 0;
    gfx::Vector3 cellSize{};
    gfx::Vector3 origin{};
    // What drawing left on stage 0: a cache of the device's state, not the city's.
    mutable int32_t boundTexture = -1;
    float waterScroll = 0;
};
