// What is drawn of the block city: the visible block faces merged into
// rectangles of up to 4 x 4 cells, one vertex buffer per texture, the water
// plane under it and the flat squares of the water rings. It keeps a copy of
// the grid's cells with their face codes (city_grid.h) and builds itself again
// whenever the grid's revision moves.
#pragma once

#include <cstdint>

#include "game/sim/city_grid.h"
#include "platform/gfx/device.h"

class TextureList;

// Every Direct3D call of the city goes to this device; the shell hands it over
// before any other city call.
void SetCityDevice(gfx::Device* device);
gfx::Device* CityDevice();

// The vertex of the city, the water and the flat squares: format 0x152.
struct CityVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(CityVertex) == 36);

class CityMesh {
  public:
    static constexpr uint32_t kVertexFormat = 0x152;  // XYZ | NORMAL | DIFFUSE | TEX1
    static constexpr uint32_t kBufferUsage = gfx::D3DUSAGE_DYNAMIC | gfx::D3DUSAGE_WRITEONLY;

    enum class Pass { wall, bottom, top };

    CityMesh() = default;
    ~CityMesh();
    CityMesh(const CityMesh&) = delete;
    CityMesh& operator=(const CityMesh&) = delete;

    // ---- Set-up
    bool PrepareScratch();
    void SetTextureList(TextureList* list) { textureList = list; }
    void SetTextures(int32_t wall, int32_t bottom, int32_t top, int32_t spare);
    // One texture covers `period` cells, each cell advancing the coordinates by
    // `step`. A period of 0 or less means the coordinates never wrap.
    void SetTextureTiling(float step, int32_t period);
    // Buffers and cells for a grid of this shape, all empty. On failure the mesh
    // is left empty (every count 0, no buffers), so later calls stay harmless.
    bool Create(uint32_t layers, uint32_t columns, uint32_t levels, gfx::Vector3 origin,
                gfx::Vector3 cellSize);
    // Up to date with `grid`: made again for a grid of another shape, rebuilt
    // when the grid's revision moved. True when the mesh shows the grid.
    bool Follow(const CityGrid& grid);
    // The grid's cells copied in, then the faces, their merge and the buffers.
    bool Rebuild(const CityGrid& grid);

    // ---- Drawing
    void Draw() const;
    // Scrolls the water's texture by `seconds` of `scrollSpeed`, then draws the
    // plane.
    void DrawWater(float centreX, float centreZ, float squareSize, float repeats, float seconds,
                   float scrollSpeed);
    // The two halves of DrawWater, for a frame that advances before it draws.
    void ScrollWater(float seconds, float scrollSpeed);
    void DrawWaterPlane(float centreX, float centreZ, float squareSize, float repeats) const;
    void DrawFlatSquare(float x, float y, float z, float halfSize, gfx::Color colour) const;

    // ---- State, read by tests
    uint32_t Layers() const { return store.layers; }
    uint32_t Columns() const { return store.columns; }
    uint32_t Levels() const { return store.levels; }
    // A cell's word with the face codes of the last rebuild; empty outside.
    CityCell Cell(int32_t column, int32_t level, int32_t layer) const;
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
    // A cell with at least one face to draw, found by the merge.
    struct DrawnCell {
        uint32_t column, level, layer;
    };

    CityCell* CellPtr(uint32_t column, uint32_t level, uint32_t layer) const {
        return store.At(column, level, layer);
    }
    void ReleaseBuffers();
    // The faces, their merge and the buffers from the cells held.
    bool Build();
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
    CityCellStore store;
    DrawnCell* drawn = nullptr;  // room for every cell
    uint32_t drawnCount = 0;
    gfx::Vector3 cellSize{};
    gfx::Vector3 origin{};
    // The grid this mesh shows and the revision it was last built from.
    const CityGrid* shown = nullptr;
    uint32_t shownRevision = 0;
    // What drawing left on stage 0: a cache of the device's state, not the city's.
    mutable int32_t boundTexture = -1;
    float waterScroll = 0;
};
