// The mesh object: buffers, locks, the attribute table, drawing by subset, adjacency
// and cloning into another vertex format.
#include "platform/d3dx/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/d3dx/mesh_data.h"

namespace d3dx {

namespace {

using gfx::D3D_OK;
using gfx::D3DERR_INVALIDCALL;
using gfx::E_OUTOFMEMORY;
using gfx::Failed;
using gfx::HResult;

// Builds a mesh from a device's vertex and index buffers plus a per-face attribute array kept in
// ordinary memory, then draws, analyses or copies it. CreateMeshFVF does the checking and
// allocation, and CloneMeshFVF goes through it too, so the methods here can count on both buffers
// existing and the format having a position. DrawSubset trusts the attribute table first and scans
// the attributes only when the table lacks the id, which is why write locks on the attributes
// clear the table. GenerateAdjacency welds vertices into point ids, then pairs faces through
// sorted edges. Internal buffer access goes through ScopedLock, so early returns still unlock.
uint32_t VertexPool(uint32_t options) {
    if (options & D3DXMESH_VB_MANAGED)
        return gfx::D3DPOOL_MANAGED;
    if (options & D3DXMESH_VB_SYSTEMMEM)
        return gfx::D3DPOOL_SYSTEMMEM;
    return gfx::D3DPOOL_DEFAULT;
}

// Reads the index buffer's own bits, so the two buffers can live in different pools.
// D3DXMESH_MANAGED (0x220) sets 0x020 and 0x200 and puts both in the managed pool; 0x020 alone
// leaves the indices in the default pool. Managed wins if the system memory bit is set as well.
uint32_t IndexPool(uint32_t options) {
    if (options & D3DXMESH_IB_MANAGED)
        return gfx::D3DPOOL_MANAGED;
    if (options & D3DXMESH_IB_SYSTEMMEM)
        return gfx::D3DPOOL_SYSTEMMEM;
    return gfx::D3DPOOL_DEFAULT;
}

// Unlike the pools, usages combine: each option bit adds its own flag, so a write-only dynamic
// buffer gets both.
uint32_t VertexUsage(uint32_t options) {
    uint32_t usage = 0;
    if (options & D3DXMESH_VB_WRITEONLY)
        usage |= gfx::D3DUSAGE_WRITEONLY;
    if (options & D3DXMESH_VB_DYNAMIC)
        usage |= gfx::D3DUSAGE_DYNAMIC;
    if (options & D3DXMESH_VB_SOFTWAREPROCESSING)
        usage |= gfx::D3DUSAGE_SOFTWAREPROCESSING;
    return usage;
}

// Same mapping as VertexUsage over the index bits. A combined option such as D3DXMESH_DYNAMIC
// (0x880) carries 0x080 for the vertices and 0x800 for the indices, so it reaches both functions.
uint32_t IndexUsage(uint32_t options) {
    uint32_t usage = 0;
    if (options & D3DXMESH_IB_WRITEONLY)
        usage |= gfx::D3DUSAGE_WRITEONLY;
    if (options & D3DXMESH_IB_DYNAMIC)
        usage |= gfx::D3DUSAGE_DYNAMIC;
    if (options & D3DXMESH_IB_SOFTWAREPROCESSING)
        usage |= gfx::D3DUSAGE_SOFTWAREPROCESSING;
    return usage;
}

// Only the bits that describe the mesh itself are kept: callers hand in option words
// that also carry optimisation flags.
constexpr uint32_t kMeshOptionBits = 0x1FFFF;

// Where each member of a vertex sits; -1 for a member the format lacks.
struct VertexLayout {
    // Bytes from one vertex to the next. The offsets below are also in bytes, counted from the
    // start of the vertex.
    uint32_t stride = 0;
    uint32_t positionFloats = 0;  // 3 for XYZ, 4 for XYZRHW, 3 + weights for XYZBn
    uint32_t weights = 0;         // blend weights after the position
    int normal = -1;
    int pointSize = -1;
    int diffuse = -1;
    int specular = -1;
    uint32_t texSets = 0;
    // Only the first texSets entries mean anything. The rest stay 0, not -1, so test the index
    // against texSets rather than the offset.
    int texOffset[8] = {};
    uint32_t texFloats[8] = {};
};

// Walks the members in the fixed order a flexible vertex format stores them, adding each one's
// size to a running offset. Position, normal and one two-float texture set give normal = 12,
// texOffset[0] = 24 and stride = 32.
VertexLayout LayoutOf(uint32_t fvf) {
    VertexLayout layout;
    uint32_t offset = 0;
    switch (fvf & gfx::D3DFVF_POSITION_MASK) {
        case gfx::D3DFVF_XYZ:
            layout.positionFloats = 3;
            break;
        case gfx::D3DFVF_XYZRHW:
            layout.positionFloats = 4;
            break;
        // No position at all: positionFloats stays 0 and the next member starts at offset 0.
        case 0:
            break;
        default:
            // The blended position codes follow XYZRHW in steps of 2, one step per extra float.
            // XYZB2 is 8 and XYZRHW is 4, so (8 - 4) / 2 = 2 weights, 5 floats and 20 bytes before
            // the next member.
            layout.weights = ((fvf & gfx::D3DFVF_POSITION_MASK) - gfx::D3DFVF_XYZRHW) / 2;
            layout.positionFloats = 3 + layout.weights;
            break;
    }
    offset = 4 * layout.positionFloats;
    if (fvf & gfx::D3DFVF_NORMAL) {
        layout.normal = static_cast<int>(offset);
        offset += 12;
    }
    if (fvf & gfx::D3DFVF_PSIZE) {
        layout.pointSize = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & gfx::D3DFVF_DIFFUSE) {
        layout.diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & gfx::D3DFVF_SPECULAR) {
        layout.specular = static_cast<int>(offset);
        offset += 4;
    }
    // The count field is four bits wide and could say up to 15, while the layout arrays have room
    // for 8.
    layout.texSets =
        std::min<uint32_t>((fvf & gfx::D3DFVF_TEXCOUNT_MASK) >> gfx::D3DFVF_TEXCOUNT_SHIFT, 8);
    for (uint32_t i = 0; i < layout.texSets; ++i) {
        // Each set has a two-bit size code starting at bit 16, and the codes do not run in order
        // of size: 0 means two floats, 1 three, 2 four and 3 one. A format that leaves these bits
        // clear therefore gets two floats per set.
        static constexpr uint32_t kFloats[4] = {2, 3, 4, 1};
        layout.texOffset[i] = static_cast<int>(offset);
        layout.texFloats[i] = kFloats[(fvf >> (16 + 2 * i)) & 3];
        offset += 4 * layout.texFloats[i];
    }
    layout.stride = offset;
    return layout;
}

// Copies one vertex between formats: shared members as they are, new blend weights
// and texture coordinates zero, new colours opaque white.
void ConvertVertex(const VertexLayout& from, const uint8_t* src, const VertexLayout& to,
                   uint8_t* dst) {
    // Clearing first supplies the zeros for whatever the source lacks, so the copies below need no
    // else branches except for colours.
    std::memset(dst, 0, to.stride);
    std::memcpy(dst, src, 12);  // x, y, z lead every positioned format
    if (to.positionFloats == 4 && from.positionFloats == 4)
        std::memcpy(dst + 12, src + 12, 4);  // rhw
    // Weights begin at byte 12 in both formats, so one copy of the shorter run is enough. Going
    // from 2 weights to 3 copies 8 bytes and leaves the third weight at zero.
    const uint32_t weights = std::min(from.weights, to.weights);
    std::memcpy(dst + 12, src + 12, 4 * weights);
    if (to.normal >= 0 && from.normal >= 0)
        std::memcpy(dst + to.normal, src + from.normal, 12);
    if (to.pointSize >= 0 && from.pointSize >= 0)
        std::memcpy(dst + to.pointSize, src + from.pointSize, 4);
    static constexpr uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (to.diffuse >= 0)
        std::memcpy(dst + to.diffuse, from.diffuse >= 0 ? src + from.diffuse : kWhite, 4);
    if (to.specular >= 0)
        std::memcpy(dst + to.specular, from.specular >= 0 ? src + from.specular : kWhite, 4);
    // Sets are matched by number. When their sizes differ only the common leading floats move: two
    // floats into three leave the third zero, and three into two drop the last.
    for (uint32_t i = 0; i < to.texSets && i < from.texSets; ++i) {
        const uint32_t floats = std::min(to.texFloats[i], from.texFloats[i]);
        std::memcpy(dst + to.texOffset[i], src + from.texOffset[i], 4 * floats);
    }
}

// Unlocks a buffer when the scope ends, whatever path leaves it.
template <typename Buffer>
class ScopedLock {
  public:
    // Offset 0 and size 0 ask for the whole buffer. Callers must check result() before using
    // data(), which is null after a failure.
    ScopedLock(Buffer* buffer, uint32_t flags) : buffer_(buffer) {
        result_ = buffer_->Lock(0, 0, &data_, flags);
        if (Failed(result_))
            data_ = nullptr;
    }
    // A null pointer means the lock failed, and then there is nothing to unlock.
    ~ScopedLock() {
        if (data_ != nullptr)
            buffer_->Unlock();
    }
    // A copy would unlock the same buffer a second time.
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    HResult result() const { return result_; }
    uint8_t* data() const { return data_; }

  private:
    Buffer* buffer_;
    uint8_t* data_ = nullptr;
    HResult result_ = D3D_OK;
};

// Union-find over vertex ids, for the welding of positions within epsilon.
uint32_t Root(std::vector<uint32_t>& parent, uint32_t v) {
    // Halves the path while climbing by pointing each visited entry at its grandparent, which
    // keeps later lookups short. Entries that are their own parent are roots, so the loop ends
    // there.
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// One point id per vertex: vertices whose positions lie within epsilon of each other
// share an id, so split copies of one corner (different normals or texture
// coordinates) still count as the same corner for adjacency.
std::vector<uint32_t> WeldPositions(const uint8_t* vertices, uint32_t count, uint32_t stride,
                                    float epsilon) {
    std::vector<uint32_t> point(count);
    auto position = [&](uint32_t v) {
        gfx::Vector3 p;
        std::memcpy(&p, vertices + size_t(v) * stride, 12);
        // -0 and +0 are the same place.
        p.x += 0.0f;
        p.y += 0.0f;
        p.z += 0.0f;
        return p;
    };
    // Written as a negated test so that a NaN epsilon, like zero or a negative one, takes the
    // exact-match path.
    if (!(epsilon > 0.0f)) {
        // Compares the bit patterns of the coordinates. This is why position() turns -0 into +0
        // first: the two are equal as floats but differ in their bits.
        struct Key {
            uint32_t x, y, z;
            bool operator==(const Key&) const = default;
        };
        struct KeyHash {
            // Mixes the three words so that nearby coordinates spread over the buckets. Equality
            // is still decided by Key, so a collision costs time but cannot merge two positions.
            size_t operator()(const Key& k) const {
                uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
                h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
                h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
                return static_cast<size_t>(h ^ (h >> 32));
            }
        };
        std::unordered_map<Key, uint32_t, KeyHash> seen;
        seen.reserve(count);
        for (uint32_t v = 0; v < count; ++v) {
            const gfx::Vector3 p = position(v);
            Key key;
            std::memcpy(&key.x, &p.x, 4);
            std::memcpy(&key.y, &p.y, 4);
            std::memcpy(&key.z, &p.z, 4);
            // emplace keeps an existing entry, so each id is the first vertex seen at that
            // position. If vertices 0 and 2 coincide and 1 does not, the ids are 0, 1, 0.
            point[v] = seen.emplace(key, v).first->second;
        }
        return point;
    }
    // Sweep along x: only vertices within epsilon in x can be within epsilon at all.
    std::vector<uint32_t> order;
    order.reserve(count);
    std::vector<gfx::Vector3> p(count);
    for (uint32_t v = 0; v < count; ++v) {
        p[v] = position(v);
        // A position that is not a number is near nothing; leaving it out of the
        // sweep also keeps the sort's ordering well defined.
        if (!std::isnan(p[v].x) && !std::isnan(p[v].y) && !std::isnan(p[v].z))
            order.push_back(v);
    }
    const uint32_t sweep = static_cast<uint32_t>(order.size());
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return p[a].x < p[b].x; });
    // Each vertex starts as its own group. Those left out of the sweep are never joined to another
    // and keep their own id.
    std::vector<uint32_t> parent(count);
    for (uint32_t v = 0; v < count; ++v) parent[v] = v;
    const float eps2 = epsilon * epsilon;
    for (uint32_t i = 0; i < sweep; ++i) {
        const gfx::Vector3& a = p[order[i]];
        // The x values ascend, so the first vertex too far away in x ends the search for this one;
        // everything after it is at least as far.
        for (uint32_t j = i + 1; j < sweep && p[order[j]].x - a.x <= epsilon; ++j) {
            const gfx::Vector3& b = p[order[j]];
            const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
            if (dx * dx + dy * dy + dz * dz <= eps2) {
                const uint32_t ra = Root(parent, order[i]), rb = Root(parent, order[j]);
                // Hanging the larger root under the smaller makes a group's id its lowest vertex
                // number, as in the exact path. Groups grow through chains: with epsilon 1, points
                // at x = 0, 0.9 and 1.8 all share one id although the ends are 1.8 apart.
                if (ra != rb)
                    parent[std::max(ra, rb)] = std::min(ra, rb);
            }
        }
    }
    // Resolves every vertex to its final root, since joins made late in the sweep can leave
    // parents that are not roots.
    for (uint32_t v = 0; v < count; ++v) point[v] = Root(parent, v);
    return point;
}

}  // namespace

// The null tests matter for meshes abandoned halfway through CreateMeshFVF, where some members
// were never set. The device goes last, after the buffers created from it.
Mesh::~Mesh() {
    if (vertexBuffer_ != nullptr)
        vertexBuffer_->Release();
    if (indexBuffer_ != nullptr)
        indexBuffer_->Release();
    if (device_ != nullptr)
        device_->Release();
}

HResult CreateMeshFVF(uint32_t numFaces, uint32_t numVertices, uint32_t options, uint32_t fvf,
                      gfx::Device* device, Mesh** mesh) {
    if (mesh == nullptr)
        return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    if (device == nullptr || numFaces == 0 || numVertices == 0)
        return D3DERR_INVALIDCALL;
    // Pre-transformed XYZRHW positions are refused along with formats that have no position, so a
    // mesh always starts its vertices with plain x, y, z.
    const uint32_t position = fvf & gfx::D3DFVF_POSITION_MASK;
    if (position == 0 || position == gfx::D3DFVF_XYZRHW)
        return D3DERR_INVALIDCALL;
    options &= kMeshOptionBits;
    const bool wide = (options & D3DXMESH_32BIT) != 0;
    if (!wide && numVertices > 0xFFFF)
        return D3DERR_INVALIDCALL;
    const uint32_t stride = gfx::VertexSizeOf(fvf);
    // Sizes are computed in 64 bits because the device takes 32-bit ones. 400,000,000 faces with
    // 32-bit indices need 4,800,000,000 bytes, which would wrap to 505,032,704 and produce a
    // buffer far too small.
    const uint64_t vertexBytes = uint64_t{numVertices} * stride;
    const uint64_t indexBytes = uint64_t{numFaces} * 3 * (wide ? 4 : 2);
    if (vertexBytes > 0xFFFFFFFFu || indexBytes > 0xFFFFFFFFu)
        return E_OUTOFMEMORY;

    Mesh* made = nullptr;
    // The attributes are allocated before the device is stored, so a failure here releases a mesh
    // that holds no references yet. `made` is still null if the mesh itself could not be
    // allocated.
    try {
        made = new Mesh();
        made->attributes_.assign(numFaces, 0);
    } catch (const std::bad_alloc&) {
        if (made != nullptr)
            made->Release();
        return E_OUTOFMEMORY;
    }
    made->device_ = device;
    // Balanced by the Release in the destructor. Storing the pointer and adding the reference
    // belong together, before any step that can fail.
    device->AddRef();
    made->faceCount_ = numFaces;
    made->vertexCount_ = numVertices;
    made->fvf_ = fvf;
    made->stride_ = stride;
    made->options_ = options;

    // From here each step runs only if the previous ones succeeded, and the first failure falls
    // through to the single cleanup below, which returns that step's code.
    HResult result =
        device->CreateVertexBuffer(static_cast<uint32_t>(vertexBytes), VertexUsage(options), fvf,
                                   VertexPool(options), &made->vertexBuffer_);
    if (!Failed(result)) {
        result = device->CreateIndexBuffer(static_cast<uint32_t>(indexBytes), IndexUsage(options),
                                           wide ? gfx::D3DFMT_INDEX32 : gfx::D3DFMT_INDEX16,
                                           IndexPool(options), &made->indexBuffer_);
    }
    // New buffers start zeroed so that a caller who fills only part of them never
    // draws leftovers.
    if (!Failed(result)) {
        // The block ends the lock before the next step, and before the cleanup could release the
        // buffer.
        ScopedLock<gfx::VertexBuffer> lock(made->vertexBuffer_, 0);
        result = lock.result();
        if (lock.data() != nullptr)
            std::memset(lock.data(), 0, static_cast<size_t>(vertexBytes));
    }
    if (!Failed(result)) {
        ScopedLock<gfx::IndexBuffer> lock(made->indexBuffer_, 0);
        result = lock.result();
        if (lock.data() != nullptr)
            std::memset(lock.data(), 0, static_cast<size_t>(indexBytes));
    }
    if (Failed(result)) {
        made->Release();
        return result;
    }
    *mesh = made;
    return D3D_OK;
}

HResult Mesh::LockVertexBuffer(uint32_t flags, uint8_t** data) {
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    return vertexBuffer_->Lock(0, 0, data, flags);
}

HResult Mesh::UnlockVertexBuffer() {
    return vertexBuffer_->Unlock();
}

HResult Mesh::LockIndexBuffer(uint32_t flags, uint8_t** data) {
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    return indexBuffer_->Lock(0, 0, data, flags);
}

HResult Mesh::UnlockIndexBuffer() {
    return indexBuffer_->Unlock();
}

// Hands out the attribute array itself, not a copy, so writes take effect immediately. The table
// is dropped at lock time for that reason: the unlock has no record of whether anything was
// written.
HResult Mesh::LockAttributeBuffer(uint32_t flags, uint32_t** data) {
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    // Whoever may write attributes may break the sorted runs the table describes.
    if ((flags & gfx::D3DLOCK_READONLY) == 0)
        attributeTable_.clear();
    *data = attributes_.data();
    return D3D_OK;
}

HResult Mesh::UnlockAttributeBuffer() {
    return D3D_OK;
}

HResult Mesh::SetAttributeTable(const AttributeRange* table, uint32_t count) {
    if (table == nullptr && count != 0)
        return D3DERR_INVALIDCALL;
    // Every range is checked before anything is stored, so a rejected table leaves the old one in
    // place. The sums are 64-bit because a start of 0xFFFFFFFF plus a count of 1 would wrap to 0
    // and pass.
    for (uint32_t i = 0; i < count; ++i) {
        const AttributeRange& r = table[i];
        if (uint64_t{r.faceStart} + r.faceCount > faceCount_ ||
            uint64_t{r.vertexStart} + r.vertexCount > vertexCount_) {
            return D3DERR_INVALIDCALL;
        }
    }
    try {
        // A count of 0 empties the table, and DrawSubset then goes back to scanning the
        // attributes.
        attributeTable_.assign(table, table + count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HResult Mesh::DrawSubset(uint32_t attribId) {
    // The buffers are bound once, before the first draw of the subset.
    bool bound = false;
    // Draws one range, setting the format, vertex stream and indices on the first call only. A
    // failed binding is returned to the caller, which stops there, so no draw follows it.
    auto draw = [&](const AttributeRange& r) {
        HResult result = D3D_OK;
        if (!bound) {
            bound = true;
            result = device_->SetVertexShader(fvf_);
            if (!Failed(result))
                result = device_->SetStreamSource(0, vertexBuffer_, stride_);
            if (!Failed(result))
                result = device_->SetIndices(indexBuffer_, 0);
            if (Failed(result))
                return result;
        }
        // The vertex start and count only tell the device which vertices the indices refer to;
        // they are not added to the indices. The start index is faceStart * 3 because a face has
        // three.
        return device_->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, r.vertexStart, r.vertexCount,
                                             r.faceStart * 3, r.faceCount);
    };

    // The usual case, every frame: the table names the subset's ranges.
    bool inTable = false;
    for (const AttributeRange& range : attributeTable_) {
        // An empty range does not count as found, so an id with only empty entries still falls
        // through to the scan.
        if (range.attribId != attribId || range.faceCount == 0)
            continue;
        inTable = true;
        const HResult result = draw(range);
        if (Failed(result))
            return result;
    }
    if (inTable)
        return D3D_OK;

    // No table entry: find the runs of faces with this id and the vertices each
    // run touches, so each draw names exactly the range it reads.
    std::vector<AttributeRange> runs;
    try {
        // The lock lives only inside this try block. Runs are collected first and drawn afterwards
        // so that the index buffer is unlocked by the time the device reads from it.
        ScopedLock<gfx::IndexBuffer> lock(indexBuffer_, gfx::D3DLOCK_READONLY);
        if (Failed(lock.result()))
            return lock.result();
        const bool wide = (options_ & D3DXMESH_32BIT) != 0;
        uint32_t face = 0;
        while (face < faceCount_) {
            if (attributes_[face] != attribId) {
                ++face;
                continue;
            }
            // With attributes 0, 1, 1, 0, 1, subset 1 gives two runs: start 1 with 2 faces, and
            // start 4 with 1 face. A run has at least one face, so low and high are set from real
            // indices.
            AttributeRange run;
            run.attribId = attribId;
            run.faceStart = face;
            uint32_t low = 0xFFFFFFFFu, high = 0;
            for (; face < faceCount_ && attributes_[face] == attribId; ++face) {
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t v = ReadIndex(lock.data(), wide, size_t(face) * 3 + k);
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            }
            run.faceCount = face - run.faceStart;
            run.vertexStart = low;
            // Both ends are included: indices 4, 7, 5 give low 4, high 7 and a count of 4, even
            // though vertex 6 is not used.
            run.vertexCount = high - low + 1;
            runs.push_back(run);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const AttributeRange& run : runs) {
        const HResult result = draw(run);
        if (Failed(result))
            return result;
    }
    return D3D_OK;
}

HResult Mesh::GenerateAdjacency(float epsilon, uint32_t* adjacency) const {
    if (adjacency == nullptr)
        return D3DERR_INVALIDCALL;
    try {
        std::vector<uint32_t> point;
        {
            // The inner scope unlocks the vertices as soon as the point ids exist; the rest works
            // on those ids and the indices.
            ScopedLock<gfx::VertexBuffer> lock(vertexBuffer_, gfx::D3DLOCK_READONLY);
            if (Failed(lock.result()))
                return lock.result();
            point = WeldPositions(lock.data(), vertexCount_, stride_, epsilon);
        }
        // One record per face edge keyed by its two point ids, smaller first; after
        // sorting, the edges two faces share sit next to each other.
        struct EdgeRecord {
            uint64_t key;
            uint32_t face;
            uint8_t edge;
            bool reversed;
        };
        std::vector<EdgeRecord> edges;
        edges.reserve(size_t(faceCount_) * 3);
        {
            ScopedLock<gfx::IndexBuffer> lock(indexBuffer_, gfx::D3DLOCK_READONLY);
            if (Failed(lock.result()))
                return lock.result();
            const bool wide = (options_ & D3DXMESH_32BIT) != 0;
            for (uint32_t f = 0; f < faceCount_; ++f) {
                uint32_t p[3];
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t v = ReadIndex(lock.data(), wide, size_t(f) * 3 + k);
                    // An index past the last vertex must not read `point`. The marker cannot clash
                    // with a real id, since ids are vertex numbers below vertexCount_.
                    p[k] = v < vertexCount_ ? point[v] : 0xFFFFFFFFu;
                }
                for (uint8_t e = 0; e < 3; ++e) {
                    const uint32_t a = p[e], b = p[(e + 1) % 3];
                    // A collapsed edge (or one through an index past the vertices)
                    // borders nothing.
                    if (a == b || a == 0xFFFFFFFFu || b == 0xFFFFFFFFu)
                        continue;
                    // Ordering the ends gives both directions of an edge the same key. An edge
                    // from 5 to 2 is stored as high half 2, low half 5 with reversed = true; its
                    // partner from 2 to 5 has the same key and reversed = false.
                    const uint64_t key = (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
                    edges.push_back({key, f, e, a > b});
                }
            }
        }
        std::sort(edges.begin(), edges.end(), [](const EdgeRecord& x, const EdgeRecord& y) {
            return x.key != y.key ? x.key < y.key : x.face < y.face;
        });
        // The array needs room for 3 * faceCount_ entries. It is first written here, after both
        // locks have succeeded, so a failed lock leaves it untouched.
        std::fill(adjacency, adjacency + size_t(faceCount_) * 3, kNoNeighbour);
        std::vector<bool> paired(edges.size(), false);
        // Handles one group of equal keys at a time; [begin, end) holds all records of one edge.
        for (size_t begin = 0; begin < edges.size();) {
            size_t end = begin + 1;
            while (end < edges.size() && edges[end].key == edges[begin].key) ++end;
            // Pair each edge with an opposite-running one first (two faces wound the
            // same way), then with any other face on that edge.
            for (int pass = 0; pass < 2; ++pass) {
                for (size_t i = begin; i < end; ++i) {
                    if (paired[i])
                        continue;
                    for (size_t j = i + 1; j < end; ++j) {
                        // A face can list the same edge twice when two of its corners are welded,
                        // and it must not become its own neighbour.
                        if (paired[j] || edges[j].face == edges[i].face)
                            continue;
                        if (pass == 0 && edges[j].reversed == edges[i].reversed)
                            continue;
                        // Each record is paired at most once and both directions are written
                        // together, so the links are mutual. If faces 0 and 1 run one way along an
                        // edge and face 2 the other, pass 0 joins 0 with 2, and face 1 keeps
                        // kNoNeighbour there.
                        paired[i] = paired[j] = true;
                        adjacency[size_t(edges[i].face) * 3 + edges[i].edge] = edges[j].face;
                        adjacency[size_t(edges[j].face) * 3 + edges[j].edge] = edges[i].face;
                        break;
                    }
                }
            }
            begin = end;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HResult Mesh::CloneMeshFVF(uint32_t options, uint32_t fvf, gfx::Device* device,
                           Mesh** clone) const {
    if (clone == nullptr)
        return D3DERR_INVALIDCALL;
    *clone = nullptr;
    if (device == nullptr)
        device = device_;
    options &= kMeshOptionBits;
    // The copy must be able to hold every vertex the source holds.
    if (vertexCount_ > 0xFFFF)
        options |= D3DXMESH_32BIT;
    Mesh* made = nullptr;
    // Checks the new format and reports its own errors; on failure it leaves `made` null, so there
    // is nothing to release.
    HResult result = CreateMeshFVF(faceCount_, vertexCount_, options, fvf, device, &made);
    if (Failed(result))
        return result;
    try {
        // Faces and vertices keep their numbers in the copy, so the attributes and the table's
        // ranges remain valid unchanged.
        made->attributes_ = attributes_;
        made->attributeTable_ = attributeTable_;
    } catch (const std::bad_alloc&) {
        made->Release();
        return E_OUTOFMEMORY;
    }
    const VertexLayout from = LayoutOf(fvf_);
    const VertexLayout to = LayoutOf(fvf);
    {
        ScopedLock<gfx::VertexBuffer> src(vertexBuffer_, gfx::D3DLOCK_READONLY);
        ScopedLock<gfx::VertexBuffer> dst(made->vertexBuffer_, 0);
        // Both locks must hold before either pointer is used; if both fail, the source's error is
        // the one returned.
        result = Failed(src.result()) ? src.result() : dst.result();
        if (!Failed(result)) {
            for (uint32_t v = 0; v < vertexCount_; ++v) {
                ConvertVertex(from, src.data() + size_t(v) * from.stride, to,
                              dst.data() + size_t(v) * to.stride);
            }
        }
    }
    if (!Failed(result)) {
        ScopedLock<gfx::IndexBuffer> src(indexBuffer_, gfx::D3DLOCK_READONLY);
        ScopedLock<gfx::IndexBuffer> dst(made->indexBuffer_, 0);
        result = Failed(src.result()) ? src.result() : dst.result();
        if (!Failed(result)) {
            const bool srcWide = (options_ & D3DXMESH_32BIT) != 0;
            const bool dstWide = (made->options_ & D3DXMESH_32BIT) != 0;
            for (size_t i = 0; i < size_t(faceCount_) * 3; ++i) {
                // The index sizes may differ between the meshes, so each index is widened to 32
                // bits and written back in the copy's size.
                const uint32_t v = ReadIndex(src.data(), srcWide, i);
                if (dstWide) {
                    std::memcpy(dst.data() + i * 4, &v, 4);
                } else {
                    // Reached only when the source has at most 65535 vertices, so an index that
                    // names one of them fits in 16 bits.
                    const uint16_t narrow = static_cast<uint16_t>(v);
                    std::memcpy(dst.data() + i * 2, &narrow, 2);
                }
            }
        }
    }
    // Both locking blocks have ended by now, so the copy's buffers are unlocked before it is
    // released. `*clone` is still null on this path.
    if (Failed(result)) {
        made->Release();
        return result;
    }
    *clone = made;
    return D3D_OK;
}

}  // namespace d3dx
