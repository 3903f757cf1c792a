// The city's mesh: its set-up, which block faces can be seen, the greedy merge of visible
// faces into rectangles of up to 4 x 4 cells, the three triangle lists (walls,
// undersides, roofs) and their drawing, plus the water plane and the flat squares
// built in the same four scratch vertices.
#include "game/view/city_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <new>

#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"
#include "engine/resources/texture_list.h"

namespace {

DebugLog debugLog;

gfx::Device* cityDevice = nullptr;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kWaterColour = 0xC4FFFFFFu;

// Grid axes: 0 columns (x), 1 levels (y), 2 layers (z).
enum Axis : int { kX = 0, kY = 1, kZ = 2 };

// Extent of a face code along the face's first and second axis; codes 8-15 never
// occur and draw as a single square.
struct Extent {
    uint8_t first, second;
};
constexpr Extent kExtents[16] = {{1, 1}, {1, 1}, {2, 2}, {2, 1}, {1, 2}, {4, 4}, {4, 2}, {2, 4},
                                 {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};

// One texture axis: the world axis it runs along and whether it grows toward +.
struct TexAxis {
    Axis axis;
    bool increasing;
};

struct FaceShape {
    CityCell::Face field;
    Axis first, second;  // the rectangle's axes, as the face codes count them
    float normal[3];
    // Corners q0..q3 as multiples of the rectangle's extent per axis (the face's
    // own axis has extent 1, so 1 there is the far side of the cell).
    uint8_t corner[4][3];
    TexAxis u, v;
};

// q0 lower left, q1 upper left, q2 lower right, q3 upper right seen from outside;
// the roof's picture is upright toward +z, the underside's toward -x.
constexpr FaceShape kNegY{
    CityCell::faceNegY, kX,        kZ, {0, -1, 0}, {{1, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}},
    {kZ, false},        {kX, true}};
constexpr FaceShape kPosY{
    CityCell::facePosY, kX,         kZ, {0, 1, 0}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}},
    {kZ, false},        {kX, false}};
constexpr FaceShape kNegZ{
    CityCell::faceNegZ, kY,         kX, {0, 0, -1}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}},
    {kX, true},         {kY, false}};
constexpr FaceShape kPosZ{
    CityCell::facePosZ, kY,         kX, {0, 0, 1}, {{1, 0, 1}, {1, 1, 1}, {0, 0, 1}, {0, 1, 1}},
    {kX, false},        {kY, false}};
constexpr FaceShape kPosX{
    CityCell::facePosX, kY,         kZ, {1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}},
    {kZ, true},         {kY, false}};
constexpr FaceShape kNegX{
    CityCell::faceNegX, kY,         kZ, {-1, 0, 0}, {{0, 0, 1}, {0, 1, 1}, {0, 0, 0}, {0, 1, 0}},
    {kZ, false},        {kY, false}};

const FaceShape& ShapeOf(CityCell::Face face) {
    switch (face) {
        case CityCell::faceNegY:
            return kNegY;
        case CityCell::facePosY:
            return kPosY;
        case CityCell::faceNegZ:
            return kNegZ;
        case CityCell::facePosZ:
            return kPosZ;
        case CityCell::facePosX:
            return kPosX;
        case CityCell::faceNegX:
            break;
    }
    return kNegX;
}

// Rectangle sizes (first axis, second axis) in the order they are tried. The z
// faces prefer tall rectangles before wide ones; the others the other way round.
struct Try {
    uint8_t code, first, second;
};
constexpr Try kTriesZ[] = {{5, 4, 4}, {6, 4, 2}, {7, 2, 4}, {2, 2, 2}, {3, 2, 1}, {4, 1, 2}};
constexpr Try kTriesXY[] = {{5, 4, 4}, {7, 2, 4}, {6, 4, 2}, {2, 2, 2}, {3, 2, 1}, {4, 1, 2}};

constexpr CityCell::Face kWallFaces[] = {CityCell::faceNegZ, CityCell::facePosZ, CityCell::facePosX,
                                         CityCell::faceNegX};

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------

void SetCityDevice(gfx::Device* device) {
    cityDevice = device;
}
gfx::Device* CityDevice() {
    return cityDevice;
}

CityMesh::~CityMesh() {
    textureList = nullptr;
    delete[] scratch;
    scratch = nullptr;
    ReleaseBuffers();
    store.Free();
    delete[] drawn;
    drawn = nullptr;
}

void CityMesh::ReleaseBuffers() {
    for (gfx::VertexBuffer** buffer : {&wallBuffer, &bottomBuffer, &topBuffer}) {
        if (*buffer != nullptr)
            (*buffer)->Release();
        *buffer = nullptr;
    }
    wallTriangles = bottomTriangles = topTriangles = 0;
}

bool CityMesh::PrepareScratch() {
    if (scratch == nullptr)
        scratch = new (std::nothrow) CityVertex[4]{};
    if (scratch == nullptr) {
        debugLog.Warning("Erro ao criar vertex buffer temporário para mapa.");
        return false;
    }
    for (int q = 0; q < 4; ++q) scratch[q].colour = 0xFFFFFFFFu;
    material = gfx::Material{};
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    SetTextureTiling(0.5f, 2);
    return true;
}

void CityMesh::SetTextures(int32_t wall, int32_t bottom, int32_t top, int32_t spare) {
    wallTexture = wall;
    bottomTexture = bottom;
    topTexture = top;
    spareTexture = spare;
}

void CityMesh::SetTextureTiling(float step, int32_t period) {
    uvStep = step;
    tilePeriod = period;
}

bool CityMesh::Create(uint32_t layers, uint32_t columns, uint32_t levels, gfx::Vector3 gridOrigin,
                      gfx::Vector3 gridCellSize) {
    // A second Create replaces the first mesh rather than leaking it.
    ReleaseBuffers();
    store.Free();
    delete[] drawn;
    drawn = nullptr;
    drawnCount = 0;
    shown = nullptr;

    const uint64_t cellCount = uint64_t{layers} * columns * levels;
    if (cellCount == 0 || cellCount > CityGrid::kMaxCells) {
        debugLog.Warning("Erro ao criar vertex buffer.");
        return false;
    }
    if (!store.Make(layers, columns, levels)) {
        debugLog.Warning("Memória insuficiente.");
        return false;
    }
    origin = gridOrigin;
    cellSize = gridCellSize;

    const uint32_t cells = static_cast<uint32_t>(cellCount);
    const struct {
        gfx::VertexBuffer** buffer;
        uint32_t vertices;
    } buffers[] = {{&wallBuffer, cells * 24}, {&bottomBuffer, cells * 6}, {&topBuffer, cells * 6}};
    for (const auto& b : buffers) {
        gfx::HResult result = gfx::D3DERR_INVALIDCALL;
        if (cityDevice != nullptr) {
            result = cityDevice->CreateVertexBuffer(b.vertices * sizeof(CityVertex), kBufferUsage,
                                                    kVertexFormat, gfx::D3DPOOL_DEFAULT, b.buffer);
        }
        if (gfx::Failed(result) || *b.buffer == nullptr) {
            *b.buffer = nullptr;
            debugLog.Warning("Erro ao criar vertex buffer.");
            ReleaseBuffers();
            store.Free();
            return false;
        }
    }

    drawn = new (std::nothrow) DrawnCell[cells];
    if (drawn == nullptr) {
        debugLog.Warning("Memória insuficiente.");
        ReleaseBuffers();
        store.Free();
        return false;
    }
    return true;
}

bool CityMesh::Follow(const CityGrid& grid) {
    if (shown == &grid && shownRevision == grid.Revision())
        return store.cells != nullptr;
    if (grid.Layers() == 0) {
        // A grid that could not be made has nothing to show; it said so itself.
        ReleaseBuffers();
        store.Free();
        shown = &grid;
        shownRevision = grid.Revision();
        return false;
    }
    const bool sameShape = store.cells != nullptr && grid.Layers() == store.layers &&
                           grid.Columns() == store.columns && grid.Levels() == store.levels &&
                           grid.Origin().x == origin.x && grid.Origin().y == origin.y &&
                           grid.Origin().z == origin.z && grid.CellSize().x == cellSize.x &&
                           grid.CellSize().y == cellSize.y && grid.CellSize().z == cellSize.z;
    if (!sameShape &&
        !Create(grid.Layers(), grid.Columns(), grid.Levels(), grid.Origin(), grid.CellSize())) {
        // Tried once for this revision: a device that cannot make the buffers
        // is not asked again every frame.
        shown = &grid;
        shownRevision = grid.Revision();
        return false;
    }
    return Rebuild(grid);
}

bool CityMesh::Rebuild(const CityGrid& grid) {
    shown = &grid;
    shownRevision = grid.Revision();
    if (grid.Layers() != store.layers || grid.Columns() != store.columns ||
        grid.Levels() != store.levels) {
        return false;
    }
    const size_t perLayer = size_t{store.columns} * store.levels;
    for (uint32_t k = 0; k < store.layers; ++k)
        std::copy(grid.LayerCells(k), grid.LayerCells(k) + perLayer, store.cells[k]);
    return Build();
}

CityCell CityMesh::Cell(int32_t column, int32_t level, int32_t layer) const {
    return store.Get(column, level, layer);
}

// ---- Rebuild ------------------------------------------------------------------------------

bool CityMesh::Build() {
    if (scratch != nullptr) {
        for (int q = 0; q < 4; ++q) scratch[q].colour = kWhite;
    }
    UpdateAllFaces();
    MergeAllFaces();
    return FillBuffer(wallBuffer, &wallTriangles, Pass::wall) &&
           FillBuffer(bottomBuffer, &bottomTriangles, Pass::bottom) &&
           FillBuffer(topBuffer, &topTriangles, Pass::top);
}

bool CityMesh::FillBuffer(gfx::VertexBuffer* buffer, uint32_t* triangles, Pass pass) {
    quadCursor = 0;
    *triangles = 0;
    lockedVertices = nullptr;
    uint8_t* data = nullptr;
    if (buffer == nullptr || gfx::Failed(buffer->Lock(0, 0, &data, 0)) || data == nullptr) {
        debugLog.Warning("Erro ao manipular vertex buffer.");
        return false;
    }
    const uint64_t cells = uint64_t{store.layers} * store.columns * store.levels;
    quadCapacity = static_cast<uint32_t>(pass == Pass::wall ? cells * 4 : cells);
    lockedVertices = reinterpret_cast<CityVertex*>(data);

    // The cells with a face to draw, in the grid's order (layer, level, column).
    // Without the scratch vertices no quad is ever built, as in EmitFaces.
    const uint32_t quads = scratch == nullptr ? 0 : WriteQuads(pass);
    quadCursor = quads;
    *triangles = quads * 2;
    buffer->Unlock();
    lockedVertices = nullptr;
    quadCapacity = 0;
    return true;
}

// UpdateFaces over the whole grid in its order, a row at a time: the same words,
// with the neighbours' rows fetched once per row instead of once per cell.
void CityMesh::UpdateAllFaces() {
    const uint32_t columns = store.columns;
    for (uint32_t k = 0; k < store.layers; ++k) {
        for (uint32_t j = 0; j < store.levels; ++j) {
            CityCell* row = CellPtr(0, j, k);
            // A missing neighbour row (the grid's boundary) hides nothing: it
            // reads as the row itself with its solid bits masked off.
            const CityCell* below = j > 0 ? CellPtr(0, j - 1, k) : row;
            const CityCell* above = j + 1 < store.levels ? CellPtr(0, j + 1, k) : row;
            const CityCell* front = k > 0 ? CellPtr(0, j, k - 1) : row;
            const CityCell* back = k + 1 < store.layers ? CellPtr(0, j, k + 1) : row;
            const uint32_t belowMask = j > 0 ? 1u : 0u;
            const uint32_t aboveMask = j + 1 < store.levels ? 1u : 0u;
            const uint32_t frontMask = k > 0 ? 1u : 0u;
            const uint32_t backMask = k + 1 < store.layers ? 1u : 0u;
            // The row goes by in chunks: first its solid bits into a local array,
            // bordered by the neighbours' (0 past the grid's ends), then the words
            // from that array alone. Nothing written is read again, so the second
            // loop runs on whole vectors of cells. A word rewritten here keeps its
            // solid bit, so the bit left of a chunk is still the right one.
            constexpr uint32_t kChunk = 64;
            uint32_t solid[kChunk + 2];
            for (uint32_t start = 0; start < columns; start += kChunk) {
                const uint32_t n = std::min(kChunk, columns - start);
                solid[0] = start > 0 ? row[start - 1].word & 1u : 0u;
                for (uint32_t t = 0; t < n; ++t) solid[t + 1] = row[start + t].word & 1u;
                solid[n + 1] = start + n < columns ? row[start + n].word & 1u : 0u;
                CityCell* out = row + start;
                const CityCell* up = above + start;
                const CityCell* down = below + start;
                const CityCell* near = front + start;
                const CityCell* far = back + start;
#if !defined(__clang__)  // clang vectorises the loop unasked
#pragma GCC ivdep
#endif
                for (uint32_t t = 0; t < n; ++t) {
                    const uint32_t hidden = solid[t] << CityCell::faceNegX |
                                            solid[t + 2] << CityCell::facePosX |
                                            (up[t].word & aboveMask) << CityCell::facePosY |
                                            (down[t].word & belowMask) << CityCell::faceNegY |
                                            (far[t].word & backMask) << CityCell::facePosZ |
                                            (near[t].word & frontMask) << CityCell::faceNegZ;
                    // An empty cell gets the all-zero word.
                    out[t].word = (CityCell::Block(1) & ~hidden) & (0u - solid[t + 1]);
                }
            }
        }
    }
}

void CityMesh::UpdateFaces(uint32_t layer, uint32_t column, uint32_t level) {
    if (layer >= store.layers || column >= store.columns || level >= store.levels)
        return;
    CityCell* cell = CellPtr(column, level, layer);
    if (cell->solid() == 0)
        return;
    // Faces on the grid's boundary always show: nothing outside hides them.
    const auto solid = [&](uint32_t i, uint32_t j, uint32_t k) {
        return CellPtr(i, j, k)->solid() == 1;
    };
    CityCell c{CityCell::Block(1)};
    if (column > 0 && solid(column - 1, level, layer))
        c.setFace(CityCell::faceNegX, 0);
    if (column + 1 < store.columns && solid(column + 1, level, layer))
        c.setFace(CityCell::facePosX, 0);
    if (level + 1 < store.levels && solid(column, level + 1, layer))
        c.setFace(CityCell::facePosY, 0);
    if (level > 0 && solid(column, level - 1, layer))
        c.setFace(CityCell::faceNegY, 0);
    if (layer + 1 < store.layers && solid(column, level, layer + 1))
        c.setFace(CityCell::facePosZ, 0);
    if (layer > 0 && solid(column, level, layer - 1))
        c.setFace(CityCell::faceNegZ, 0);
    *cell = c;
}

namespace {

struct GridView {
    CityCell* const* cells;
    uint32_t columns, levels, layers;
};

// The fields of the word that hold exactly 1, as their lowest bit.
uint32_t SingleFaces(uint32_t word) {
    constexpr uint32_t kLowBits = 0x01111110u;
    const uint32_t ones = word & kLowBits;
    const uint32_t higher = ((word >> 1) | (word >> 2) | (word >> 3)) & kLowBits;
    return ones & ~higher;
}

// Whether any face field of the word holds exactly 1: only such a cell has
// anything left to merge.
bool HasSingleFace(uint32_t word) {
    return SingleFaces(word) != 0;
}

// The greedy merge of one face field at one cell, the rectangle's axes fixed at
// compile time so the neighbour lookups are plain index arithmetic.
template <Axis A1, Axis A2>
void MergeFace(const GridView& g, CityCell::Face face, const Try* tries, uint32_t i, uint32_t j,
               uint32_t k) {
    const auto at = [&](uint32_t f, uint32_t s) -> CityCell& {
        uint32_t p[3] = {i, j, k};
        p[A1] += f;
        p[A2] += s;
        return g.cells[p[2]][p[0] + p[1] * g.columns];
    };
    if (at(0, 0).face(face) != 1)
        return;
    const uint32_t index[3] = {i, j, k};
    const uint32_t count[3] = {g.columns, g.levels, g.layers};
    const uint32_t limit1 = std::min<uint32_t>(4, count[A1] - index[A1]);
    const uint32_t limit2 = std::min<uint32_t>(4, count[A2] - index[A2]);
    // How far the run of single squares reaches along the first axis in each of
    // the rows along the second, capped at 4 and at the grid's edge. Trying the
    // sizes against these runs answers as testing every rectangle cell by cell,
    // in the same order.
    uint32_t run[4] = {0, 0, 0, 0};
    for (uint32_t s = 0; s < limit2; ++s) {
        uint32_t f = 0;
        while (f < limit1 && at(f, s).face(face) == 1) ++f;
        run[s] = f;
        if (f == 0)
            break;
    }
    for (int t = 0; t < 6; ++t) {
        const Try& size = tries[t];
        bool fits = true;
        for (uint32_t s = 0; s < size.second && fits; ++s) fits = run[s] >= size.first;
        if (!fits)
            continue;
        for (uint32_t s = 0; s < size.second; ++s) {
            for (uint32_t f = 0; f < size.first; ++f) at(f, s).setFace(face, 0);
        }
        at(0, 0).setFace(face, size.code);
        return;
    }
}

struct Tiling {
    float step;
    int32_t period;
};

// Writes the rectangles of the visible faces straight into a locked buffer, each
// face's layout fixed at compile time. The arithmetic is the one of
// SetFaceVertices step for step, so the vertices come out bit for bit the same.
struct QuadWriter {
    CityVertex* out;
    uint32_t quads;
    uint32_t capacity;
    float size[3];
    Tiling tiling;
    uint32_t colour;

    template <const FaceShape& S>
    void Face(uint32_t word, const float base[3], const uint32_t grid[3]) {
        const uint32_t code = (word >> S.field) & 0xFu;
        if (code == 0 || quads >= capacity)
            return;
        uint32_t extent[3] = {1, 1, 1};
        extent[S.first] = kExtents[code].first;
        extent[S.second] = kExtents[code].second;
        const float far[3] = {base[0] + static_cast<float>(extent[0]) * size[0],
                              base[1] + static_cast<float>(extent[1]) * size[1],
                              base[2] + static_cast<float>(extent[2]) * size[2]};
        float u[2], v[2];
        EdgeValues(S.u, extent, grid, u);
        EdgeValues(S.v, extent, grid, v);
        CityVertex corner[4];
        for (int q = 0; q < 4; ++q) {
            const uint8_t* m = S.corner[q];
            corner[q] = {m[0] ? far[0] : base[0],
                         m[1] ? far[1] : base[1],
                         m[2] ? far[2] : base[2],
                         S.normal[0],
                         S.normal[1],
                         S.normal[2],
                         colour,
                         u[m[S.u.axis]],
                         v[m[S.v.axis]]};
        }
        // Two triangles: q0 q1 q2 and q1 q3 q2.
        out[0] = corner[0];
        out[1] = corner[1];
        out[2] = corner[2];
        out[3] = corner[1];
        out[4] = corner[3];
        out[5] = corner[2];
        out += 6;
        ++quads;
    }

    void EdgeValues(const TexAxis& axis, const uint32_t extent[3], const uint32_t grid[3],
                    float value[2]) const {
        const uint32_t e = extent[axis.axis];
        const uint32_t line = axis.increasing ? grid[axis.axis] : grid[axis.axis] + e;
        const uint32_t period = static_cast<uint32_t>(tiling.period);
        const uint32_t wrapped = tiling.period <= 0             ? line
                                 : (period & (period - 1)) == 0 ? line & (period - 1)
                                                                : line % period;
        const float smallest = static_cast<float>(wrapped) * tiling.step;
        const float largest = smallest + static_cast<float>(e) * tiling.step;
        value[0] = axis.increasing ? smallest : largest;
        value[1] = axis.increasing ? largest : smallest;
    }
};

}  // namespace

void CityMesh::MergeAllFaces() {
    drawnCount = 0;
    const GridView g{store.cells, store.columns, store.levels, store.layers};
    for (uint32_t k = 0; k < store.layers; ++k) {
        for (uint32_t j = 0; j < store.levels; ++j) {
            const CityCell* row = CellPtr(0, j, k);
            for (uint32_t i = 0; i < store.columns; ++i) {
                const uint32_t word = row[i].word;
                // Most cells are air or buried: nothing to merge, nothing to draw.
                if (word <= 1)
                    continue;
                // A merge only touches its own field, so the fields still holding
                // a single square are known before the first one runs. The order
                // is the one of MergeFaces.
                const uint32_t singles = (word & 1u) ? SingleFaces(word) : 0u;
                if (singles & (1u << CityCell::faceNegZ))
                    MergeFace<kY, kX>(g, CityCell::faceNegZ, kTriesZ, i, j, k);
                if (singles & (1u << CityCell::facePosZ))
                    MergeFace<kY, kX>(g, CityCell::facePosZ, kTriesZ, i, j, k);
                if (singles & (1u << CityCell::faceNegX))
                    MergeFace<kY, kZ>(g, CityCell::faceNegX, kTriesXY, i, j, k);
                if (singles & (1u << CityCell::facePosX))
                    MergeFace<kY, kZ>(g, CityCell::facePosX, kTriesXY, i, j, k);
                if (singles & (1u << CityCell::facePosY))
                    MergeFace<kX, kZ>(g, CityCell::facePosY, kTriesXY, i, j, k);
                if (singles & (1u << CityCell::faceNegY))
                    MergeFace<kX, kZ>(g, CityCell::faceNegY, kTriesXY, i, j, k);
                // Merging only ever clears fields of cells later in this order, so
                // this cell's word is final now: note it for the three passes.
                if (row[i].word > 1 && drawn != nullptr)
                    drawn[drawnCount++] = {i, j, k};
            }
        }
    }
}

uint32_t CityMesh::WriteQuads(Pass pass) {
    QuadWriter w{lockedVertices,       0,
                 quadCapacity,         {cellSize.x, cellSize.y, cellSize.z},
                 {uvStep, tilePeriod}, scratch[0].colour};
    for (uint32_t n = 0; n < drawnCount; ++n) {
        const DrawnCell& c = drawn[n];
        const uint32_t word = CellPtr(c.column, c.level, c.layer)->word;
        if ((word & 0xFu) == 0)
            continue;
        const float base[3] = {static_cast<float>(c.column) * cellSize.x + origin.x,
                               static_cast<float>(c.level) * cellSize.y + origin.y,
                               static_cast<float>(c.layer) * cellSize.z + origin.z};
        const uint32_t grid[3] = {c.column, c.level, c.layer};
        switch (pass) {
            case Pass::wall:
                w.Face<kNegZ>(word, base, grid);
                w.Face<kPosZ>(word, base, grid);
                w.Face<kPosX>(word, base, grid);
                w.Face<kNegX>(word, base, grid);
                break;
            case Pass::bottom:
                w.Face<kNegY>(word, base, grid);
                break;
            case Pass::top:
                w.Face<kPosY>(word, base, grid);
                break;
        }
    }
    return w.quads;
}

void CityMesh::MergeFaces(uint32_t layer, uint32_t column, uint32_t level) {
    if (layer >= store.layers || column >= store.columns || level >= store.levels)
        return;
    const CityCell* cell = CellPtr(column, level, layer);
    if (cell->solid() == 0 || !HasSingleFace(cell->word))
        return;
    const GridView g{store.cells, store.columns, store.levels, store.layers};
    // Each size is tried for the first face of a pair and then for the second;
    // the two never share cells' fields, so one face after the other gives the
    // same result.
    MergeFace<kY, kX>(g, CityCell::faceNegZ, kTriesZ, column, level, layer);
    MergeFace<kY, kX>(g, CityCell::facePosZ, kTriesZ, column, level, layer);
    MergeFace<kY, kZ>(g, CityCell::faceNegX, kTriesXY, column, level, layer);
    MergeFace<kY, kZ>(g, CityCell::facePosX, kTriesXY, column, level, layer);
    MergeFace<kX, kZ>(g, CityCell::facePosY, kTriesXY, column, level, layer);
    MergeFace<kX, kZ>(g, CityCell::faceNegY, kTriesXY, column, level, layer);
}

uint32_t CityMesh::EmitFaces(float x, float y, float z, CityCell cell, uint32_t column,
                             uint32_t level, uint32_t layer, Pass pass) {
    if (cell.solid() == 0 || scratch == nullptr)
        return 0;
    const CityCell::Face* faces = nullptr;
    int faceCount = 0;
    switch (pass) {
        case Pass::wall:
            faces = kWallFaces;
            faceCount = 4;
            break;
        case Pass::bottom:
            faces = &kNegY.field;
            faceCount = 1;
            break;
        case Pass::top:
            faces = &kPosY.field;
            faceCount = 1;
            break;
        default:
            return 0;
    }
    uint32_t written = 0;
    for (int f = 0; f < faceCount; ++f) {
        const uint32_t code = cell.face(faces[f]);
        if (code == 0)
            continue;
        SetFaceVertices(faces[f], code, x, y, z, column, level, layer);
        const uint32_t before = quadCursor;
        AppendQuad();
        written += quadCursor - before;
    }
    return written;
}

void CityMesh::SetFaceVertices(CityCell::Face face, uint32_t code, float x, float y, float z,
                               uint32_t column, uint32_t level, uint32_t layer) {
    const FaceShape& shape = ShapeOf(face);
    uint32_t extent[3] = {1, 1, 1};
    extent[shape.first] = kExtents[code & 0xF].first;
    extent[shape.second] = kExtents[code & 0xF].second;
    const float base[3] = {x, y, z};
    const float size[3] = {cellSize.x, cellSize.y, cellSize.z};
    const uint32_t grid[3] = {column, level, layer};
    // Each corner sits on the cell's own side or on the rectangle's far side of
    // every axis.
    const float far[3] = {base[0] + static_cast<float>(extent[0]) * size[0],
                          base[1] + static_cast<float>(extent[1]) * size[1],
                          base[2] + static_cast<float>(extent[2]) * size[2]};

    // The texture coordinate is anchored to the grid line of the edge where it is
    // smallest, so neighbouring quads of any size continue one another's texture.
    // value[0] is the coordinate on the cell's own side, value[1] on the far side.
    const auto edgeValues = [&](const TexAxis& axis, float value[2]) {
        const uint32_t e = extent[axis.axis];
        const uint32_t line = axis.increasing ? grid[axis.axis] : grid[axis.axis] + e;
        const uint32_t period = static_cast<uint32_t>(tilePeriod);
        const uint32_t wrapped = tilePeriod <= 0                ? line
                                 : (period & (period - 1)) == 0 ? line & (period - 1)
                                                                : line % period;
        const float smallest = static_cast<float>(wrapped) * uvStep;
        const float largest = smallest + static_cast<float>(e) * uvStep;
        value[0] = axis.increasing ? smallest : largest;
        value[1] = axis.increasing ? largest : smallest;
    };
    float u[2], v[2];
    edgeValues(shape.u, u);
    edgeValues(shape.v, v);

    for (int q = 0; q < 4; ++q) {
        CityVertex& out = scratch[q];
        const uint8_t* m = shape.corner[q];
        out.x = m[0] ? far[0] : base[0];
        out.y = m[1] ? far[1] : base[1];
        out.z = m[2] ? far[2] : base[2];
        out.nx = shape.normal[0];
        out.ny = shape.normal[1];
        out.nz = shape.normal[2];
        out.u = u[m[shape.u.axis]];
        out.v = v[m[shape.v.axis]];
    }
}

void CityMesh::AppendQuad() {
    // The capacities allow one quad per face and cell, which no rebuild exceeds;
    // the check keeps a stray call from writing past the locked buffer.
    if (lockedVertices == nullptr || scratch == nullptr || quadCursor >= quadCapacity)
        return;
    CityVertex* out = lockedVertices + static_cast<size_t>(quadCursor) * 6;
    static constexpr int kOrder[6] = {0, 1, 2, 1, 3, 2};
    for (int n = 0; n < 6; ++n) {
        out[n] = scratch[kOrder[n]];
        out[n].colour = scratch[0].colour;
    }
    ++quadCursor;
}

// ---- Drawing ------------------------------------------------------------------------------

void CityMesh::BindTexture(int32_t position) const {
    if (textureList == nullptr)
        return;
    if (position == -1) {
        boundTexture = -1;
        return;
    }
    if (position == boundTexture || CityDevice() == nullptr)
        return;
    // A negative position other than -1 names no texture: it becomes an index
    // past any list, so stage 0 is cleared like for any other missing one.
    CityDevice()->SetTexture(0, textureList->Get(static_cast<uint32_t>(position)));
    AddTextureChangeCount(1);
    boundTexture = position;
}

void CityMesh::Draw() const {
    if (CityDevice() == nullptr || wallBuffer == nullptr || bottomBuffer == nullptr ||
        topBuffer == nullptr) {
        return;
    }
    CityDevice()->SetMaterial(&material);
    CityDevice()->SetVertexShader(kVertexFormat);
    // Forget what was bound, so the walls get their texture whatever another
    // module left on stage 0.
    BindTexture(-1);
    const struct {
        gfx::VertexBuffer* buffer;
        int32_t texture;
        uint32_t triangles;
    } parts[] = {{wallBuffer, wallTexture, wallTriangles},
                 {bottomBuffer, bottomTexture, bottomTriangles},
                 {topBuffer, topTexture, topTriangles}};
    for (const auto& part : parts) {
        BindTexture(part.texture);
        CityDevice()->SetStreamSource(0, part.buffer, sizeof(CityVertex));
        CityDevice()->DrawPrimitive(gfx::D3DPT_TRIANGLELIST, 0, part.triangles);
    }
    AddTriangleCount(static_cast<int>(wallTriangles + bottomTriangles + topTriangles));
    AddDrawCallCount(3);
}

void CityMesh::ScrollWater(float seconds, float scrollSpeed) {
    waterScroll += seconds * scrollSpeed;
    // Back to 0 rather than down by 1: the jump is hidden by the wrap of the
    // texture. A broken frame time (NaN) would otherwise stick forever.
    if (!(std::fabs(waterScroll) < 1.0f))
        waterScroll = 0;
}

void CityMesh::DrawWater(float centreX, float centreZ, float squareSize, float repeats,
                         float seconds, float scrollSpeed) {
    if (CityDevice() == nullptr || scratch == nullptr)
        return;
    ScrollWater(seconds, scrollSpeed);
    DrawWaterPlane(centreX, centreZ, squareSize, repeats);
}

void CityMesh::DrawWaterPlane(float centreX, float centreZ, float squareSize, float repeats) const {
    if (CityDevice() == nullptr || scratch == nullptr)
        return;
    const float tile = squareSize / repeats;
    const float cu = centreX / tile;
    const float cv = centreZ / tile;
    const float s = waterScroll;

    CityDevice()->SetVertexShader(kVertexFormat);
    const float uv[4][2] = {{cu + s, -cv + s + repeats},
                            {cu + s, -cv + s},
                            {cu + s + repeats, -cv + s + repeats},
                            {cu + s + repeats, -cv + s}};
    for (int q = 0; q < 4; ++q) {
        CityVertex& v = scratch[q];
        v.colour = kWaterColour;
        v.nx = 0;
        v.ny = 1;
        v.nz = 0;
        v.y = 0;
        v.u = uv[q][0];
        v.v = uv[q][1];
    }
    float z0 = -2 * squareSize;
    for (int row = 0; row < 4; ++row, z0 += squareSize) {
        float x0 = -2 * squareSize;
        for (int square = 0; square < 4; ++square, x0 += squareSize) {
            scratch[0].x = x0;
            scratch[0].z = z0;
            scratch[1].x = x0;
            scratch[1].z = z0 + squareSize;
            scratch[2].x = x0 + squareSize;
            scratch[2].z = z0;
            scratch[3].x = x0 + squareSize;
            scratch[3].z = z0 + squareSize;
            CityDevice()->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, scratch, sizeof(CityVertex));
        }
    }
    AddDrawCallCount(16);
    AddTriangleCount(32);
}

void CityMesh::DrawFlatSquare(float x, float y, float z, float halfSize, gfx::Color colour) const {
    if (CityDevice() == nullptr || scratch == nullptr)
        return;
    CityDevice()->SetVertexShader(kVertexFormat);
    const float corner[4][4] = {{x - halfSize, z - halfSize, 0, 1},
                                {x - halfSize, z + halfSize, 0, 0},
                                {x + halfSize, z - halfSize, 1, 1},
                                {x + halfSize, z + halfSize, 1, 0}};
    for (int q = 0; q < 4; ++q) {
        scratch[q] = {corner[q][0], y, corner[q][1], 0, 1, 0, colour, corner[q][2], corner[q][3]};
    }
    CityDevice()->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, scratch, sizeof(CityVertex));
    AddDrawCallCount(1);
    AddTriangleCount(2);
}
