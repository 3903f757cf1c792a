// In-place optimisation of a mesh: faces sorted by attribute (stable, so the order a
// modeller gave within a subset survives), unused vertices dropped, and faces of each
// subset reordered for the post-transform vertex cache by meshoptimizer, followed by
// vertices in the order the faces first use them.
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "platform/d3dx/mesh.h"
#include "platform/d3dx/mesh_data.h"

namespace d3dx {

namespace {

using gfx::D3D_OK;
using gfx::D3DERR_INVALIDCALL;
using gfx::E_OUTOFMEMORY;
using gfx::Failed;
using gfx::HResult;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// A triangle turned so that its smallest rotation comes first, with how far it was
// turned: two index triples are the same face, perhaps started at another corner,
// exactly when their canonical forms match.
struct Canonical {
    std::array<uint32_t, 3> v;
    uint32_t rotation;
    uint32_t position;  // where the triangle sits in its list
};

Canonical Canonicalise(const uint32_t* t, uint32_t position) {
    Canonical best{{t[0], t[1], t[2]}, 0, position};
    for (uint32_t r = 1; r < 3; ++r) {
        const std::array<uint32_t, 3> turned{t[r], t[(r + 1) % 3], t[(r + 2) % 3]};
        if (turned < best.v) {
            best.v = turned;
            best.rotation = r;
        }
    }
    return best;
}

bool CanonicalLess(const Canonical& a, const Canonical& b) {
    return a.v != b.v ? a.v < b.v : a.position < b.position;
}

// Reorders the faces [first, first + count) of `order` / `indices` (three per face)
// for the vertex cache. `rotation` gets, per face, how many corners the reordered
// triangle was turned against the one it came from. Left untouched if meshoptimizer
// gives back anything but the same triangles.
void ReorderRange(uint32_t first, uint32_t count, bool strips, std::vector<uint32_t>* order,
                  std::vector<uint32_t>* indices, std::vector<uint32_t>* rotation,
                  std::vector<uint32_t>* localOf) {
    const size_t indexCount = size_t(count) * 3;
    uint32_t* range = indices->data() + size_t(first) * 3;
    // Work on local vertex numbers so each subset costs only its own vertices.
    std::vector<uint32_t> globalOf;
    std::vector<uint32_t> local(indexCount);
    for (size_t i = 0; i < indexCount; ++i) {
        uint32_t& slot = (*localOf)[range[i]];
        if (slot == kNone) {
            slot = static_cast<uint32_t>(globalOf.size());
            globalOf.push_back(range[i]);
        }
        local[i] = slot;
    }
    for (uint32_t g : globalOf) (*localOf)[g] = kNone;

    std::vector<uint32_t> reordered(indexCount);
    if (strips)
        meshopt_optimizeVertexCacheStrip(reordered.data(), local.data(), indexCount,
                                         globalOf.size());
    else
        meshopt_optimizeVertexCache(reordered.data(), local.data(), indexCount, globalOf.size());

    // meshoptimizer hands back indices only; find which face each new triangle is by
    // matching canonical triples, duplicates paired in their original order.
    std::vector<Canonical> before(count), after(count);
    for (uint32_t f = 0; f < count; ++f) {
        before[f] = Canonicalise(&local[size_t(f) * 3], f);
        after[f] = Canonicalise(&reordered[size_t(f) * 3], f);
    }
    std::sort(before.begin(), before.end(), CanonicalLess);
    std::sort(after.begin(), after.end(), CanonicalLess);
    std::vector<uint32_t> source(count), turn(count);
    for (uint32_t k = 0; k < count; ++k) {
        if (before[k].v != after[k].v)
            return;
        source[after[k].position] = before[k].position;
        turn[after[k].position] = (before[k].rotation + 3 - after[k].rotation) % 3;
    }
    std::vector<uint32_t> oldOrder(order->begin() + first, order->begin() + first + count);
    for (uint32_t f = 0; f < count; ++f) {
        (*order)[first + f] = oldOrder[source[f]];
        (*rotation)[first + f] = turn[f];
        for (uint32_t k = 0; k < 3; ++k) range[size_t(f) * 3 + k] = globalOf[reordered[f * 3 + k]];
    }
}

}  // namespace

HResult Mesh::OptimizeInplace(uint32_t flags, const uint32_t* adjacencyIn, uint32_t* adjacencyOut,
                              uint32_t* faceRemap, uint32_t* vertexRemap) {
    const bool reorder = (flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) != 0;
    const bool strips = (flags & D3DXMESHOPT_VERTEXCACHE) == 0;
    // Reordering works within subsets, so it needs them sorted first.
    const bool sort = reorder || (flags & D3DXMESHOPT_ATTRSORT) != 0;
    const bool compact = (flags & D3DXMESHOPT_COMPACT) != 0;
    const bool moveVertices = (flags & D3DXMESHOPT_IGNOREVERTS) == 0 && (compact || reorder);
    const bool wide = (options_ & D3DXMESH_32BIT) != 0;
    const uint32_t faces = faceCount_;
    const uint32_t vertices = vertexCount_;

    try {
        std::vector<uint32_t> indices(size_t(faces) * 3);
        {
            uint8_t* bytes = nullptr;
            if (HResult r = indexBuffer_->Lock(0, 0, &bytes, gfx::D3DLOCK_READONLY); Failed(r))
                return r;
            for (size_t i = 0; i < indices.size(); ++i) indices[i] = ReadIndex(bytes, wide, i);
            indexBuffer_->Unlock();
        }
        for (uint32_t v : indices) {
            if (v >= vertices)
                return D3DERR_INVALIDCALL;  // a caller wrote indices past the vertices
        }

        std::vector<uint32_t> adjacency;
        if (adjacencyOut != nullptr) {
            adjacency.resize(size_t(faces) * 3);
            if (adjacencyIn != nullptr) {
                std::copy(adjacencyIn, adjacencyIn + adjacency.size(), adjacency.begin());
            } else if (HResult r = GenerateAdjacency(0.0f, adjacency.data()); Failed(r)) {
                return r;
            }
        }

        // order[new face] = old face.
        std::vector<uint32_t> order(faces);
        for (uint32_t f = 0; f < faces; ++f) order[f] = f;
        if (sort) {
            std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return attributes_[a] < attributes_[b];
            });
        }
        std::vector<AttributeRange> table;
        if (sort) {
            for (uint32_t f = 0; f < faces;) {
                AttributeRange range;
                range.attribId = attributes_[order[f]];
                range.faceStart = f;
                while (f < faces && attributes_[order[f]] == range.attribId) ++f;
                range.faceCount = f - range.faceStart;
                table.push_back(range);
            }
        } else {
            table = attributeTable_;
        }

        std::vector<uint32_t> newIndices(indices.size());
        for (uint32_t f = 0; f < faces; ++f) {
            for (uint32_t k = 0; k < 3; ++k)
                newIndices[size_t(f) * 3 + k] = indices[size_t(order[f]) * 3 + k];
        }
        std::vector<uint32_t> rotation(faces, 0);
        if (reorder) {
            std::vector<uint32_t> localOf(vertices, kNone);
            for (const AttributeRange& range : table) {
                if (range.faceCount > 1)
                    ReorderRange(range.faceStart, range.faceCount, strips, &order, &newIndices,
                                 &rotation, &localOf);
            }
        }

        // newOf[old vertex] = new vertex; oldOf[new vertex] = old vertex.
        std::vector<uint32_t> newOf(vertices);
        uint32_t kept = vertices;
        if (moveVertices) {
            if (reorder) {
                meshopt_optimizeVertexFetchRemap(newOf.data(), newIndices.data(), newIndices.size(),
                                                 vertices);
            } else {
                std::fill(newOf.begin(), newOf.end(), kNone);
                uint32_t next = 0;
                std::vector<bool> used(vertices, false);
                for (uint32_t v : newIndices) used[v] = true;
                for (uint32_t v = 0; v < vertices; ++v) {
                    if (used[v])
                        newOf[v] = next++;
                }
            }
            kept = 0;
            for (uint32_t v = 0; v < vertices; ++v) {
                if (newOf[v] != kNone)
                    ++kept;
            }
            if (!compact) {
                // Vertices no face uses stay, after the used ones, in their old order.
                uint32_t next = kept;
                for (uint32_t v = 0; v < vertices; ++v) {
                    if (newOf[v] == kNone)
                        newOf[v] = next++;
                }
                kept = vertices;
            }
            if (kept == 0)
                return D3DERR_INVALIDCALL;  // cannot happen with a face; keeps the mesh whole
            for (uint32_t& v : newIndices) v = newOf[v];
        } else {
            for (uint32_t v = 0; v < vertices; ++v) newOf[v] = v;
        }
        std::vector<uint32_t> oldOf(kept, kNone);
        for (uint32_t v = 0; v < vertices; ++v) {
            if (newOf[v] != kNone)
                oldOf[newOf[v]] = v;
        }

        for (AttributeRange& range : table) {
            uint32_t low = kNone, high = 0;
            for (size_t i = size_t(range.faceStart) * 3;
                 i < size_t(range.faceStart + range.faceCount) * 3; ++i) {
                low = std::min(low, newIndices[i]);
                high = std::max(high, newIndices[i]);
            }
            range.vertexStart = range.faceCount > 0 ? low : 0;
            range.vertexCount = range.faceCount > 0 ? high - low + 1 : 0;
        }

        std::vector<uint32_t> newAttributes(faces);
        for (uint32_t f = 0; f < faces; ++f) newAttributes[f] = attributes_[order[f]];

        std::vector<uint32_t> newAdjacency;
        if (adjacencyOut != nullptr) {
            std::vector<uint32_t> newFaceOf(faces);
            for (uint32_t f = 0; f < faces; ++f) newFaceOf[order[f]] = f;
            newAdjacency.resize(size_t(faces) * 3);
            for (uint32_t f = 0; f < faces; ++f) {
                for (uint32_t e = 0; e < 3; ++e) {
                    // Edge e of the new triangle is edge e + rotation of the old one.
                    const uint32_t n = adjacency[size_t(order[f]) * 3 + (e + rotation[f]) % 3];
                    newAdjacency[size_t(f) * 3 + e] = n < faces ? newFaceOf[n] : kNoNeighbour;
                }
            }
        }

        std::vector<uint8_t> oldVertices;
        if (moveVertices) {
            uint8_t* bytes = nullptr;
            if (HResult r = vertexBuffer_->Lock(0, 0, &bytes, gfx::D3DLOCK_READONLY); Failed(r))
                return r;
            oldVertices.assign(bytes, bytes + size_t(vertices) * stride_);
            vertexBuffer_->Unlock();
        }

        // Both buffers are locked before either is written, so a refused lock leaves
        // the mesh as it was; nothing below allocates.
        uint8_t* vertexBytes = nullptr;
        uint8_t* indexBytes = nullptr;
        if (moveVertices) {
            if (HResult r = vertexBuffer_->Lock(0, 0, &vertexBytes, 0); Failed(r))
                return r;
        }
        if (HResult r = indexBuffer_->Lock(0, 0, &indexBytes, 0); Failed(r)) {
            if (vertexBytes != nullptr)
                vertexBuffer_->Unlock();
            return r;
        }
        if (vertexBytes != nullptr) {
            for (uint32_t v = 0; v < kept; ++v) {
                std::memcpy(vertexBytes + size_t(v) * stride_,
                            oldVertices.data() + size_t(oldOf[v]) * stride_, stride_);
            }
            vertexBuffer_->Unlock();
        }
        for (size_t i = 0; i < newIndices.size(); ++i) {
            if (wide) {
                std::memcpy(indexBytes + i * 4, &newIndices[i], 4);
            } else {
                const uint16_t narrow = static_cast<uint16_t>(newIndices[i]);
                std::memcpy(indexBytes + i * 2, &narrow, 2);
            }
        }
        indexBuffer_->Unlock();

        attributes_ = std::move(newAttributes);
        attributeTable_ = std::move(table);
        vertexCount_ = kept;
        if (faceRemap != nullptr)
            std::copy(order.begin(), order.end(), faceRemap);
        if (vertexRemap != nullptr) {
            std::copy(oldOf.begin(), oldOf.end(), vertexRemap);
            std::fill(vertexRemap + kept, vertexRemap + vertices, kNone);
        }
        if (adjacencyOut != nullptr)
            std::copy(newAdjacency.begin(), newAdjacency.end(), adjacencyOut);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

}  // namespace d3dx
