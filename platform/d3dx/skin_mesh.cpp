/*
 * Turns a mesh read from an .x file, together with its bone weights, into meshes that can be drawn
 * deformed by a skeleton. LoadSkinMeshFromXof checks the data and fills a SkinMesh with its own
 * copies of vertices, indices and attributes plus a normalised influence list per vertex; the
 * conversions work from those copies. Convert builds both device-blended forms, while
 * GenerateSkinnedMesh makes a plain mesh whose vertices UpdateSkinnedMesh blends on the CPU for
 * each pose. GenerateSkinnedMesh stores the weight lists that later UpdateSkinnedMesh calls use.
 * Failures raised here leave a message in a per-thread string that LastSkinMeshError returns.
 */
#include "platform/d3dx/skin_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/d3dx/math.h"
#include "platform/d3dx/mesh_data.h"
#include "platform/xfile/xfile.h"

namespace d3dx {

namespace {

// The device blends at most four matrices per vertex, and a packed index
// carries four bytes.
constexpr uint32_t kMaxBlend = 4;
// Palette indices are bytes.
constexpr uint32_t kMaxPalette = 256;
// Spreading weights over split vertices multiplies entries; a file that asks for
// more than this is not a model anyone drew.
constexpr size_t kMaxWeightEntries = size_t{1} << 24;
// Face visits the multi-pass grouping may spend before it settles for one pass.
constexpr size_t kGroupingBudget = size_t{1} << 24;

// These requests are carried out on the finished mesh at the end of Convert. D3DXMESHOPT_ATTRSORT
// is not among them because it does not start an optimise pass by itself; Convert adds it to
// whichever pass runs.
constexpr uint32_t kOptimiseFlags =
    D3DXMESHOPT_COMPACT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER;
// The bits of an options word that describe the mesh itself.
constexpr uint32_t kMeshOptionMask = 0x00FFFFFFu;

// One message per thread, so a failure on one thread does not overwrite the text another is about
// to read. Success does not clear it, so it means something only right after a failed call.
thread_local std::string g_lastError;

// Hands the result code back so that a caller can record the message and return in one statement.
// The message arrives as a separate string, which lets a caller build it out of g_lastError
// itself.
gfx::HResult Fail(gfx::HResult result, std::string message) {
    g_lastError = std::move(message);
    return result;
}

bool OptimiseRequested(uint32_t options) {
    return (options & kOptimiseFlags) != 0;
}

// XYZ for no betas, else XYZB1.. (each step of 2 one beta more).
uint32_t PositionWithBetas(uint32_t betas) {
    // D3DFVF_XYZRHW is 4 and the blended formats follow it in steps of 2: one beta gives 6
    // (XYZB1), three give 10 (XYZB3). Zero betas needs its own case because the formula would
    // yield XYZRHW, a pre-transformed position.
    return betas == 0 ? gfx::D3DFVF_XYZ : gfx::D3DFVF_XYZRHW + 2 * betas;
}

// Keeps the strongest `limit` of a sorted list and scales them back to a sum of 1.
void Truncate(std::vector<SkinMeshInfluence>* list, uint32_t limit) {
    // A list that already fits is left exactly as it is, without rescaling, so untouched vertices
    // keep identical weights in every face that uses them.
    if (list->size() <= limit)
        return;
    // Cutting the tail drops the weakest entries only because the list was sorted strongest first
    // beforehand.
    list->resize(limit);
    float sum = 0;
    for (const auto& influence : *list) sum += influence.weight;
    // With a limit of 4, weights 0.4, 0.3, 0.2, 0.05, 0.05 lose the last entry and sum to 0.95, so
    // the first becomes about 0.421. The test avoids dividing by a zero sum.
    if (sum > 0)
        for (auto& influence : *list) influence.weight /= sum;
}

// Strongest first; equal weights by bone so every method orders alike.
void SortInfluences(std::vector<SkinMeshInfluence>* list) {
    // std::sort is not stable, so the tie on bone number is what makes the order repeatable. A
    // bone appears at most once in a vertex's list, so no two entries compare equal.
    std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.bone < b.bone;
    });
}

// Old face order to new through a face permutation: newAdjacency[new] =
// old neighbours renumbered. Neighbours outside the mesh become none.
void RemapAdjacency(const uint32_t* adjacency, const std::vector<uint32_t>& newToOld,
                    std::vector<uint32_t>* out) {
    const size_t faces = newToOld.size();
    // newToOld must be a permutation of all faces. This inverts it: {2, 0, 1} gives {1, 2, 0},
    // because old face 0 now sits at position 1.
    std::vector<uint32_t> oldToNew(faces, kNoNeighbour);
    for (size_t i = 0; i < faces; ++i) oldToNew[newToOld[i]] = static_cast<uint32_t>(i);
    out->assign(faces * 3, kNoNeighbour);
    // Without input adjacency the result still has its full size, three entries per face, each
    // saying no neighbour.
    if (adjacency == nullptr)
        return;
    for (size_t i = 0; i < faces; ++i)
        for (size_t k = 0; k < 3; ++k) {
            // The outer index picks the old face that now sits at i, and the value found there is
            // itself an old face number, so both sides need translating. The range test below
            // keeps a missing neighbour from being used as an index.
            const uint32_t old = adjacency[size_t(newToOld[i]) * 3 + k];
            (*out)[i * 3 + k] = old < faces ? oldToNew[old] : kNoNeighbour;
        }
}

// Makes a mesh and fills it; the attribute table goes in last because writing
// attributes drops it.
gfx::HResult BuildMesh(gfx::Device* device, uint32_t options, uint32_t fvf,
                       const std::vector<uint8_t>& vertices, uint32_t vertexCount,
                       const std::vector<uint32_t>& indices,
                       const std::vector<uint32_t>& attributes,
                       const std::vector<AttributeRange>& table, Mesh** out) {
    *out = nullptr;
    // Optimiser requests share the options word with the mesh's own flags, so only the low 24 bits
    // go on to mesh creation.
    options &= kMeshOptionMask;
    // 65535 vertices use indices 0 to 65534 and still fit 16 bits; one vertex more switches to 32
    // bits. A caller may also have asked for 32 bits itself, and that bit is kept.
    if (vertexCount > 0xFFFFu)
        options |= D3DXMESH_32BIT;
    // The attribute list holds one entry per face, so its length is the face count; indices must
    // hold three times as many.
    const auto faces = static_cast<uint32_t>(attributes.size());
    Mesh* mesh = nullptr;
    gfx::HResult hr = CreateMeshFVF(faces, vertexCount, options, fvf, device, &mesh);
    if (gfx::Failed(hr))
        return Fail(hr, "skin mesh: the device refused the new mesh");
    uint8_t* bytes = nullptr;
    hr = mesh->LockVertexBuffer(0, &bytes);
    // From here each step runs only if the one before succeeded, so hr ends up holding the first
    // failure. The copy assumes that vertices holds exactly vertexCount records of the size that
    // fvf implies.
    if (gfx::Succeeded(hr)) {
        std::memcpy(bytes, vertices.data(), vertices.size());
        hr = mesh->UnlockVertexBuffer();
    }
    if (gfx::Succeeded(hr))
        hr = mesh->LockIndexBuffer(0, &bytes);
    if (gfx::Succeeded(hr)) {
        // The index width is taken from the mesh that was made, since the buffer just locked has
        // that layout. In the 16-bit branch the narrowing loses nothing, because a larger vertex
        // count asked for 32 bits above.
        if ((mesh->GetOptions() & D3DXMESH_32BIT) != 0) {
            std::memcpy(bytes, indices.data(), indices.size() * 4);
        } else {
            for (size_t i = 0; i < indices.size(); ++i) {
                const auto index = static_cast<uint16_t>(indices[i]);
                std::memcpy(bytes + i * 2, &index, 2);
            }
        }
        hr = mesh->UnlockIndexBuffer();
    }
    uint32_t* attributeData = nullptr;
    if (gfx::Succeeded(hr))
        hr = mesh->LockAttributeBuffer(0, &attributeData);
    if (gfx::Succeeded(hr)) {
        std::memcpy(attributeData, attributes.data(), attributes.size() * 4);
        hr = mesh->UnlockAttributeBuffer();
    }
    if (gfx::Succeeded(hr))
        hr = mesh->SetAttributeTable(table.data(), static_cast<uint32_t>(table.size()));
    // Shared exit for a failure in any filling step. The half-filled mesh is released here and
    // *out is still null, so the caller has nothing to clean up.
    if (gfx::Failed(hr)) {
        mesh->Release();
        return Fail(hr, "skin mesh: filling the new mesh failed");
    }
    *out = mesh;
    return gfx::D3D_OK;
}

// Reads one SkinWeights object into a bone whose vertices are still file vertex
// indices (sorted, each once).
gfx::HResult ReadSkinWeights(const xfile::Object& object, uint32_t fileVertexCount,
                             std::string* name, std::vector<uint32_t>* vertices,
                             std::vector<float>* weights, gfx::Matrix* offset) {
    uint32_t count = 0;
    std::vector<uint32_t> indices;
    std::vector<float> values;
    std::vector<float> matrix;
    // The || chain stops at the first member that cannot be read. The name is fetched first so
    // that the later messages can quote it.
    if (!object.GetString("transformNodeName", name) || !object.GetDword("nWeights", &count) ||
        !object.GetDwords("vertexIndices", &indices) || !object.GetFloats("weights", &values) ||
        !object.GetFloats("matrixOffset", &matrix))
        return Fail(gfx::D3DXERR_INVALIDDATA, "SkinWeights: members missing or of the wrong type");
    // All three lengths must agree before anything is indexed by count, because the loop below
    // reads both arrays up to it.
    if (indices.size() != count || values.size() != count)
        return Fail(gfx::D3DXERR_INVALIDDATA,
                    "SkinWeights \"" + *name + "\": " + std::to_string(count) +
                        " weights announced, " + std::to_string(indices.size()) + " indices and " +
                        std::to_string(values.size()) + " weights given");
    if (matrix.size() != 16)
        return Fail(gfx::D3DXERR_INVALIDDATA,
                    "SkinWeights \"" + *name + "\": the offset is not a 4x4 matrix");
    for (float value : matrix)
        if (!std::isfinite(value))
            return Fail(gfx::D3DXERR_INVALIDDATA,
                        "SkinWeights \"" + *name + "\": the offset matrix is not finite");
    // The file lists the matrix row by row, so value 13 lands in m[3][1]. Row 3 holds the
    // translation, matching the row-vector arithmetic in UpdateSkinnedMesh.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) offset->m[r][c] = matrix[size_t(r) * 4 + size_t(c)];
    // By now count equals the number of values actually read, so a made-up announcement in the
    // file cannot size this allocation.
    std::vector<std::pair<uint32_t, float>> pairs(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The caller uses these numbers to index its table of split vertices without testing them
        // again.
        if (indices[i] >= fileVertexCount)
            return Fail(gfx::D3DXERR_INVALIDDATA, "SkinWeights \"" + *name + "\": vertex " +
                                                      std::to_string(indices[i]) + " of " +
                                                      std::to_string(fileVertexCount));
        // Negative weights would let a vertex's weights cancel to nothing.
        if (!std::isfinite(values[i]) || values[i] < 0)
            return Fail(gfx::D3DXERR_INVALIDDATA, "SkinWeights \"" + *name + "\": weight " +
                                                      std::to_string(i) +
                                                      " is negative or not a number");
        pairs[i] = {indices[i], values[i]};
    }
    // A vertex listed twice in one bone counts once with the sum of its weights.
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    vertices->clear();
    weights->clear();
    // Sorting put equal vertices side by side, so comparing with the last one stored is enough.
    // Vertices 5, 2, 5 with weights 0.25, 0.5, 0.5 become 2 and 5 with weights 0.5 and 0.75.
    for (const auto& [vertex, weight] : pairs) {
        if (!vertices->empty() && vertices->back() == vertex) {
            weights->back() += weight;
        } else {
            vertices->push_back(vertex);
            weights->push_back(weight);
        }
    }
    return gfx::D3D_OK;
}

}  // namespace

// The reference is to the calling thread's own string, whose text changes with the next failure on
// that thread. Copy it to keep it longer.
const std::string& LastSkinMeshError() {
    return g_lastError;
}

// Gives back the one reference that LoadSkinMeshFromXof handed over when it stored the mesh
// without an AddRef. The test covers an object that never received a mesh.
SkinMesh::~SkinMesh() {
    if (original_ != nullptr)
        original_->Release();
}

// This and the getters that follow ask the original mesh directly, so original_ must be set, which
// the loader does before it hands the object out.
uint32_t SkinMesh::GetNumFaces() const {
    return original_->GetNumFaces();
}

uint32_t SkinMesh::GetNumVertices() const {
    return original_->GetNumVertices();
}

uint32_t SkinMesh::GetFVF() const {
    return original_->GetFVF();
}

uint32_t SkinMesh::GetOptions() const {
    return original_->GetOptions();
}

// The caller receives a reference of its own and must Release it. Changes made through this mesh
// do not reach the conversions, which read the vertex, index and attribute copies held here.
Mesh* SkinMesh::GetOriginalMesh() const {
    original_->AddRef();
    return original_;
}

// Reports the count as loaded, before any cut, so it can exceed the four bones per vertex that
// Convert keeps.
gfx::HResult SkinMesh::GetMaxVertexInfluences(uint32_t* influences) const {
    if (influences == nullptr)
        return Fail(gfx::D3DERR_INVALIDCALL, "GetMaxVertexInfluences: no output");
    uint32_t most = 0;
    // Writing the test as v + 1 < size keeps an empty start array from wrapping around. Without
    // bones each count is 0, and so is the answer.
    for (size_t v = 0; v + 1 < influenceStart_.size(); ++v)
        most = std::max(most, InfluenceCount(static_cast<uint32_t>(v)));
    *influences = most;
    return gfx::D3D_OK;
}

gfx::HResult SkinMesh::GetMaxFaceInfluences(uint32_t* influences) const {
    if (influences == nullptr)
        return Fail(gfx::D3DERR_INVALIDCALL, "GetMaxFaceInfluences: no output");
    uint32_t most = 0;
    if (!bones_.empty()) {
        // A bone counts once per face: stamp it with the face it was last seen in.
        std::vector<uint32_t> seen(bones_.size(), kNoNeighbour);
        // Corners weighted to bones {0, 1}, {1} and {1, 2} count as 3, not 5. The lists are the
        // uncut ones, so a face may report more bones here than it keeps in Convert.
        for (size_t f = 0; f < attributes_.size(); ++f) {
            uint32_t count = 0;
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t v = indices_[f * 3 + k];
                for (uint32_t i = 0; i < InfluenceCount(v); ++i) {
                    const uint32_t bone = InfluencesOf(v)[i].bone;
                    if (seen[bone] != f) {
                        seen[bone] = static_cast<uint32_t>(f);
                        ++count;
                    }
                }
            }
            most = std::max(most, count);
        }
    }
    *influences = most;
    return gfx::D3D_OK;
}

// Returns the bone's weights as the file gave them, neither scaled to a sum of 1 nor stripped of
// zeros. The vertices are mesh vertices, so a file vertex that was split appears once per copy.
gfx::HResult SkinMesh::GetBoneInfluence(uint32_t bone, std::vector<uint32_t>* vertices,
                                        std::vector<float>* weights) const {
    if (bone >= bones_.size() || vertices == nullptr || weights == nullptr)
        return Fail(gfx::D3DERR_INVALIDCALL, "GetBoneInfluence: no such bone or no output");
    *vertices = bones_[bone].vertices;
    *weights = bones_[bone].weights;
    return gfx::D3D_OK;
}

// Without palette indices in the vertices, a weight's position alone names its matrix. All three
// corners of a face must therefore share one set of bones, and the limit of four applies to the
// whole face.
gfx::HResult SkinMesh::ConvertToBlendedMesh(uint32_t options, const uint32_t* adjacencyIn,
                                            uint32_t* adjacencyOut, uint32_t* combinationCount,
                                            std::vector<BoneCombination>* combinations,
                                            Mesh** mesh) const {
    return Convert(false, options, adjacencyIn, kMaxBlend, adjacencyOut, combinationCount,
                   combinations, mesh);
}

gfx::HResult SkinMesh::ConvertToIndexedBlendedMesh(uint32_t options, const uint32_t* adjacencyIn,
                                                   uint32_t paletteSize, uint32_t* adjacencyOut,
                                                   uint32_t* combinationCount,
                                                   std::vector<BoneCombination>* combinations,
                                                   Mesh** mesh) const {
    // Convert is not reached on this path, so the output has to be nulled here to match what the
    // other failures leave behind.
    if (paletteSize == 0) {
        if (mesh != nullptr)
            *mesh = nullptr;
        return Fail(gfx::D3DERR_INVALIDCALL, "ConvertToIndexedBlendedMesh: empty palette");
    }
    // The limit now applies to a whole palette instead of a face's blend slots. Capping it at 256
    // keeps the highest slot at 255, which still fits the byte each palette index is stored in.
    return Convert(true, options, adjacencyIn, std::min(paletteSize, kMaxPalette), adjacencyOut,
                   combinationCount, combinations, mesh);
}

// Both blended forms, built the same way:
// 1. every vertex keeps its four strongest bones;
// 2. every face gets its bone set, cut to `limit` bones where its vertices
//    together name more (the face's strongest bones by summed weight stay, and its
//    corners are reweighted over them);
// 3. faces of one material are grouped into combinations of at most `limit`
//    bones, several passes so that later faces can fill earlier groups;
// 4. vertices are copied per combination (and per distinct corner weighting), so
//    each combination's vertices form one range.
gfx::HResult SkinMesh::Convert(bool indexed, uint32_t options, const uint32_t* adjacencyIn,
                               uint32_t limit, uint32_t* adjacencyOut, uint32_t* combinationCount,
                               std::vector<BoneCombination>* combinations, Mesh** mesh) const {
    if (mesh == nullptr)
        return Fail(gfx::D3DERR_INVALIDCALL, "skin mesh conversion: no output mesh");
    *mesh = nullptr;
    // Later steps rely on each vertex having at least one influence, which the loader guarantees
    // only when there are bones.
    if (bones_.empty())
        return Fail(gfx::D3DERR_INVALIDCALL,
                    "skin mesh conversion: no bones (draw the original mesh instead)");
    // The code below takes the position to be the first 12 bytes with everything else right behind
    // it, which holds for plain XYZ but not for a format that already has betas.
    if ((fvf_ & gfx::D3DFVF_POSITION_MASK) != gfx::D3DFVF_XYZ)
        return Fail(gfx::D3DERR_INVALIDCALL, "skin mesh conversion: the mesh is already blended");
    try {
        const auto faceCount = static_cast<uint32_t>(attributes_.size());
        const auto boneCount = static_cast<uint32_t>(bones_.size());

        // Steps 1 and 2: per face its bones (ascending) and per corner its list.
        std::vector<uint32_t> faceBoneStart(size_t(faceCount) + 1, 0);
        // Face f owns the entries from faceBoneStart[f] up to faceBoneStart[f + 1]. The corner
        // lists use the same layout with f * 3 + k as the key.
        std::vector<uint32_t> faceBones;
        std::vector<uint32_t> cornerStart(size_t(faceCount) * 3 + 1, 0);
        std::vector<SkinMeshInfluence> cornerInfluences;
        // A score counts only while the bone's stamp equals the current face. Resetting it on
        // first sight spares clearing the whole array for each face.
        std::vector<float> score(boneCount, 0.0f);
        std::vector<uint32_t> stamp(boneCount, kNoNeighbour);
        std::vector<SkinMeshInfluence> corner[3];
        // Both maxima start at 1 so that a mesh without faces still yields one influence, and the
        // subtraction of 1 in step 4 cannot wrap around.
        uint32_t maxFace = 1;
        uint32_t maxVertex = 1;
        for (uint32_t f = 0; f < faceCount; ++f) {
            std::vector<uint32_t> bones;
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t v = indices_[size_t(f) * 3 + k];
                // Works on a copy because the cut below depends on the face: one vertex may need
                // different weights in two neighbouring faces.
                corner[k].assign(InfluencesOf(v), InfluencesOf(v) + InfluenceCount(v));
                // The loader sorted each list strongest first, which is the order Truncate needs.
                Truncate(&corner[k], kMaxBlend);
                for (const auto& influence : corner[k]) {
                    if (stamp[influence.bone] != f) {
                        stamp[influence.bone] = f;
                        score[influence.bone] = 0;
                        bones.push_back(influence.bone);
                    }
                    score[influence.bone] += influence.weight;
                }
            }
            // Three corners of four bones name at most 12, so an indexed palette of 12 or more
            // never gets here. With a limit of 4, corners {0: 0.6, 1: 0.4}, {2: 1.0}, {3: 0.7, 4:
            // 0.3} score bone 4 lowest; it is dropped and the third corner becomes {3: 1.0}.
            if (bones.size() > limit) {
                std::sort(bones.begin(), bones.end(), [&](uint32_t a, uint32_t b) {
                    return score[a] != score[b] ? score[a] > score[b] : a < b;
                });
                bones.resize(limit);
                // Bones that did not make the cut lose their stamp for this face.
                for (size_t k = 0; k < 3; ++k)
                    for (const auto& influence : corner[k])
                        if (std::find(bones.begin(), bones.end(), influence.bone) == bones.end())
                            stamp[influence.bone] = kNoNeighbour;
                // Each corner is filtered to the surviving bones and scaled back to a sum of 1.
                // The strongest-first order is kept because entries are only removed.
                for (size_t k = 0; k < 3; ++k) {
                    std::vector<SkinMeshInfluence> kept;
                    float sum = 0;
                    for (const auto& influence : corner[k])
                        if (stamp[influence.bone] == f) {
                            kept.push_back(influence);
                            sum += influence.weight;
                        }
                    // bones[0] is the strongest bone here only because the list is still in score
                    // order; the ascending sort comes after this block.
                    if (kept.empty() || sum <= 0) {
                        // A corner that had only dropped bones follows the face's
                        // strongest bone.
                        kept.assign(1, SkinMeshInfluence{bones[0], 1.0f});
                    } else {
                        for (auto& influence : kept) influence.weight /= sum;
                    }
                    corner[k] = std::move(kept);
                }
            }
            // Also the point from which bones[0] no longer means the strongest bone.
            std::sort(bones.begin(), bones.end());
            faceBones.insert(faceBones.end(), bones.begin(), bones.end());
            faceBoneStart[size_t(f) + 1] = static_cast<uint32_t>(faceBones.size());
            maxFace = std::max(maxFace, static_cast<uint32_t>(bones.size()));
            for (size_t k = 0; k < 3; ++k) {
                cornerInfluences.insert(cornerInfluences.end(), corner[k].begin(), corner[k].end());
                cornerStart[size_t(f) * 3 + k + 1] = static_cast<uint32_t>(cornerInfluences.size());
                maxVertex = std::max(maxVertex, static_cast<uint32_t>(corner[k].size()));
            }
        }
        // Blended: every combination has `influences` slots and the format that
        // many weights less one. Indexed: the palette is the group limit and the
        // format carries the largest per-vertex count.
        const uint32_t influences = indexed ? maxVertex : maxFace;
        // The blended form uses the largest face set actually found instead of the limit, so a
        // mesh whose faces name at most two bones gets two slots and one stored weight. Either way
        // no face has more bones than a group can hold.
        const uint32_t groupLimit = indexed ? limit : maxFace;
        const uint32_t slots = indexed ? limit : maxFace;

        // Step 3: grouping, material by material in ascending order.
        std::vector<uint32_t> order(faceCount);
        for (uint32_t f = 0; f < faceCount; ++f) order[f] = f;
        // A stable sort keeps the faces of one material in their original order, so the grouping
        // gives the same result on each run.
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return attributes_[a] < attributes_[b]; });
        std::vector<BoneCombination> groups;
        std::vector<uint32_t> faceOrder;  // new face -> old face
        faceOrder.reserve(faceCount);
        // Holds the group that last took each bone. Group numbers keep rising across materials, so
        // entries from earlier groups simply stop matching and need no clearing.
        std::vector<uint32_t> inGroup(boneCount, kNoNeighbour);
        // Shared by all materials, not renewed for each one, so it bounds the work of the whole
        // conversion.
        size_t budget = kGroupingBudget;
        size_t runStart = 0;
        while (runStart < order.size()) {
            const uint32_t attribute = attributes_[order[runStart]];
            size_t runEnd = runStart;
            while (runEnd < order.size() && attributes_[order[runEnd]] == attribute) ++runEnd;
            std::vector<uint32_t> remaining(order.begin() + static_cast<ptrdiff_t>(runStart),
                                            order.begin() + static_cast<ptrdiff_t>(runEnd));
            size_t head = 0;  // faces before it are placed
            // Each round closes one combination. It takes at least one face, because any face fits
            // an empty group, and that is what ends the loop.
            while (head < remaining.size()) {
                const auto group = static_cast<uint32_t>(groups.size());
                BoneCombination combination;
                combination.attribId = attribute;
                combination.faceStart = static_cast<uint32_t>(faceOrder.size());
                std::vector<uint32_t> bones;
                // Counts only the bones the face would add. With a limit of 4 and a group holding
                // {1, 4, 7}, face {4, 9} adds one and fits, while {2, 9} adds two and has to wait.
                const auto fits = [&](uint32_t f) {
                    uint32_t added = 0;
                    for (uint32_t i = faceBoneStart[f]; i < faceBoneStart[size_t(f) + 1]; ++i)
                        if (inGroup[faceBones[i]] != group)
                            ++added;
                    return bones.size() + added <= groupLimit;
                };
                // Does not check the limit itself, so fits must have accepted the same face just
                // before.
                const auto take = [&](uint32_t f) {
                    for (uint32_t i = faceBoneStart[f]; i < faceBoneStart[size_t(f) + 1]; ++i)
                        if (inGroup[faceBones[i]] != group) {
                            inGroup[faceBones[i]] = group;
                            bones.push_back(faceBones[i]);
                        }
                    faceOrder.push_back(f);
                };
                if (budget > 0) {
                    // Every pass offers each face still waiting to this group, so
                    // faces far apart that share bones end up drawn together.
                    std::vector<uint32_t> later;
                    // Bones only accumulate within a group, so one sweep is enough: a face refused
                    // early would still be refused at the end of it.
                    for (size_t i = head; i < remaining.size(); ++i) {
                        if (fits(remaining[i]))
                            take(remaining[i]);
                        else
                            later.push_back(remaining[i]);
                    }
                    // Charges one unit per face offered, and must do so before remaining is
                    // replaced. The min stops the unsigned budget at zero instead of wrapping.
                    budget -= std::min(budget, remaining.size() - head);
                    remaining = std::move(later);
                    head = 0;
                } else {
                    // Out of budget, a group closes at the first face that does
                    // not fit, which keeps the rest of the grouping linear.
                    while (head < remaining.size() && fits(remaining[head]))
                        take(remaining[head++]);
                }
                // Slots are numbered in ascending bone order, with the unused ones last.
                std::sort(bones.begin(), bones.end());
                combination.faceCount =
                    static_cast<uint32_t>(faceOrder.size()) - combination.faceStart;
                // The group limit and the slot count are equal in both forms, so the bones always
                // fit into the assigned slots.
                combination.boneId.assign(slots, kUnusedBone);
                std::copy(bones.begin(), bones.end(), combination.boneId.begin());
                groups.push_back(std::move(combination));
            }
            runStart = runEnd;
        }

        // Step 4: vertices per combination.
        const uint32_t weightsStored = influences - 1;
        // The indexed form needs one more beta, whose four bytes carry the palette indices. Three
        // influences give two weights plus the indices, hence three betas.
        const uint32_t betas = indexed ? influences : weightsStored;
        // Only the position type is exchanged; normal, colour and texture coordinate bits carry
        // over, matching the bytes copied as the tail.
        const uint32_t newFvf = (fvf_ & ~gfx::D3DFVF_POSITION_MASK) | PositionWithBetas(betas) |
                                (indexed ? gfx::D3DFVF_LASTBETA_UBYTE4 : 0u);
        const uint32_t tail = stride_ - 12;
        // A 32-byte vertex with normal and one pair of texture coordinates has a tail of 20. With
        // three betas the new stride is 12 + 12 + 20 = 44.
        const uint32_t newStride = 12 + betas * 4 + tail;

        // One output vertex made from a source vertex. Copies of the same source within a
        // combination form a linked list through next, ending in kNoNeighbour.
        struct Copy {
            uint32_t cornerStart;  // into cornerInfluences
            uint32_t cornerCount;
            uint32_t index;
            uint32_t next;  // the next copy of the same vertex in this combination
        };
        std::vector<Copy> copies;
        // copyHead[v] is valid only while copyStamp[v] equals the current combination, which saves
        // resetting both arrays for each one.
        std::vector<uint32_t> copyStamp(vertices_.size() / stride_, kNoNeighbour);
        std::vector<uint32_t> copyHead(copyStamp.size(), kNoNeighbour);
        std::vector<uint8_t> newVertices;
        std::vector<uint32_t> newIndices(size_t(faceCount) * 3);
        std::vector<uint32_t> newAttributes(faceCount);
        std::vector<AttributeRange> table;
        std::vector<uint32_t> slotOf(boneCount, 0);
        uint32_t vertexCount = 0;
        for (uint32_t g = 0; g < groups.size(); ++g) {
            BoneCombination& combination = groups[g];
            // Entries left over from earlier combinations are harmless, because a face refers only
            // to bones its own combination lists.
            for (uint32_t s = 0; s < slots; ++s)
                if (combination.boneId[s] != kUnusedBone)
                    slotOf[combination.boneId[s]] = s;
            // Vertices are only appended, and copies are not shared between combinations, so
            // everything added until the next combination starts forms one unbroken range.
            combination.vertexStart = vertexCount;
            for (uint32_t nf = combination.faceStart;
                 nf < combination.faceStart + combination.faceCount; ++nf) {
                const uint32_t f = faceOrder[nf];
                // In the new mesh the attribute is the number of the combination, not the
                // material. To draw subset g, a caller takes the material from
                // combinations[g].attribId.
                newAttributes[nf] = g;
                for (size_t k = 0; k < 3; ++k) {
                    const uint32_t v = indices_[size_t(f) * 3 + k];
                    const uint32_t first = cornerStart[size_t(f) * 3 + k];
                    const uint32_t count = cornerStart[size_t(f) * 3 + k + 1] - first;
                    // First use of this vertex in the combination: forgetting the old list makes
                    // copies from earlier combinations unreachable.
                    if (copyStamp[v] != g) {
                        copyStamp[v] = g;
                        copyHead[v] = kNoNeighbour;
                    }
                    uint32_t found = kNoNeighbour;
                    // Looks for a copy with the same bones and weights. Exact float comparison
                    // works because uncut corners start from the same stored list and undergo the
                    // same arithmetic; a corner reweighted for its face gets its own copy.
                    for (uint32_t c = copyHead[v]; c != kNoNeighbour; c = copies[c].next) {
                        const Copy& copy = copies[c];
                        if (copy.cornerCount == count &&
                            std::equal(cornerInfluences.begin() + copy.cornerStart,
                                       cornerInfluences.begin() + copy.cornerStart + count,
                                       cornerInfluences.begin() + first,
                                       [](const auto& a, const auto& b) {
                                           return a.bone == b.bone && a.weight == b.weight;
                                       })) {
                            found = copy.index;
                            break;
                        }
                    }
                    if (found == kNoNeighbour) {
                        found = vertexCount++;
                        // The new copy points to the previous head before copyHead is moved on to
                        // it, which keeps the older copies reachable.
                        copies.push_back({first, count, found, copyHead[v]});
                        copyHead[v] = static_cast<uint32_t>(copies.size() - 1);
                        const uint8_t* source = vertices_.data() + size_t(v) * stride_;
                        const size_t at = newVertices.size();
                        newVertices.resize(at + newStride, 0);
                        // Taken after the resize, since growing the vector can move its storage.
                        uint8_t* out = newVertices.data() + at;
                        std::memcpy(out, source, 12);
                        // Zeroed so that slots this vertex does not use have no effect. An indexed
                        // vertex with one bone in a three-influence mesh stores weights 1 and 0,
                        // leaving 0 for the last.
                        float weights[kMaxBlend] = {};
                        uint8_t palette[4] = {};
                        const SkinMeshInfluence* list = cornerInfluences.data() + first;
                        if (indexed) {
                            // The vertex's own bones in its own order; the last
                            // weight is what the others leave.
                            for (uint32_t i = 0; i < count; ++i) {
                                weights[i] = list[i].weight;
                                palette[i] = static_cast<uint8_t>(slotOf[list[i].bone]);
                            }
                        } else {
                            // Here the position names the matrix, so each weight goes to its
                            // bone's slot. With boneId {2, 5, 7}, a vertex with 7: 0.75 and 2:
                            // 0.25 gives {0.25, 0, 0.75}; the first two are stored and the device
                            // derives the 0.75.
                            for (uint32_t i = 0; i < count; ++i)
                                weights[slotOf[list[i].bone]] = list[i].weight;
                        }
                        // The last weight is left out in both forms. This works only because each
                        // corner's weights sum to 1 by now.
                        std::memcpy(out + 12, weights, size_t(weightsStored) * 4);
                        if (indexed)
                            std::memcpy(out + 12 + size_t(weightsStored) * 4, palette, 4);
                        std::memcpy(out + 12 + size_t(betas) * 4, source + 12, tail);
                    }
                    newIndices[size_t(nf) * 3 + k] = found;
                }
            }
            combination.vertexCount = vertexCount - combination.vertexStart;
            // Entry g describes combination g, and its attribute is g as well. The copy back after
            // optimising depends on that match.
            table.push_back({g, combination.faceStart, combination.faceCount,
                             combination.vertexStart, combination.vertexCount});
        }

        Mesh* made = nullptr;
        gfx::HResult hr = BuildMesh(original_->GetDevice(), options, newFvf, newVertices,
                                    vertexCount, newIndices, newAttributes, table, &made);
        // BuildMesh has already recorded the message.
        if (gfx::Failed(hr))
            return hr;

        std::vector<uint32_t> adjacency;
        // Declared outside the branch because adjacencyIn may point into it until RemapAdjacency
        // has run.
        std::vector<uint32_t> generated;
        if (adjacencyIn == nullptr) {
            generated.resize(size_t(faceCount) * 3);
            // An epsilon of 0 joins only corners at exactly the same position. If this fails, the
            // conversion goes on with no neighbours instead of giving up.
            if (gfx::Failed(original_->GenerateAdjacency(0.0f, generated.data())))
                generated.assign(size_t(faceCount) * 3, kNoNeighbour);
            adjacencyIn = generated.data();
        }
        // Splitting vertices does not alter which faces touch, so the neighbours only need
        // renumbering into the grouped face order.
        RemapAdjacency(adjacencyIn, faceOrder, &adjacency);

        if (OptimiseRequested(options)) {
            // Reordering is an improvement, not a promise: a mesh the optimiser
            // refuses is still correct as built.
            std::vector<uint32_t> optimised(adjacency.size());
            // Sorting by attribute here means by combination, which the face and vertex ranges
            // read back below depend on.
            const uint32_t flags = (options & kOptimiseFlags) | D3DXMESHOPT_ATTRSORT;
            if (gfx::Succeeded(made->OptimizeInplace(flags, adjacency.data(), optimised.data(),
                                                     nullptr, nullptr))) {
                adjacency = std::move(optimised);
                // The optimiser may have moved faces and vertices, so the ranges recorded while
                // building are replaced by the mesh's current ones. Material and bone list stay,
                // because the attribute still names the combination.
                for (const AttributeRange& range : made->GetAttributeTable()) {
                    if (range.attribId >= groups.size())
                        continue;
                    BoneCombination& combination = groups[range.attribId];
                    combination.faceStart = range.faceStart;
                    combination.faceCount = range.faceCount;
                    combination.vertexStart = range.vertexStart;
                    combination.vertexCount = range.vertexCount;
                }
            }
        }

        // The caller's array must have room for three entries per face. The face count is the same
        // as in the original mesh.
        if (adjacencyOut != nullptr)
            std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
        // Read before the groups are moved out below, which would leave the vector without its
        // contents.
        if (combinationCount != nullptr)
            *combinationCount = static_cast<uint32_t>(groups.size());
        if (combinations != nullptr)
            *combinations = std::move(groups);
        *mesh = made;
        return gfx::D3D_OK;
    } catch (const std::bad_alloc&) {
        return Fail(gfx::E_OUTOFMEMORY, "skin mesh conversion: out of memory");
    }
}

gfx::HResult SkinMesh::GenerateSkinnedMesh(uint32_t options, float minWeight,
                                           const uint32_t* adjacencyIn, uint32_t* adjacencyOut,
                                           Mesh** mesh) const {
    if (mesh == nullptr)
        return Fail(gfx::D3DERR_INVALIDCALL, "GenerateSkinnedMesh: no output mesh");
    *mesh = nullptr;
    // NaN would fail every comparison with a weight and silently reduce each vertex to a single
    // bone.
    if (!std::isfinite(minWeight))
        return Fail(gfx::D3DERR_INVALIDCALL,
                    "GenerateSkinnedMesh: the minimum weight is not finite");
    try {
        const auto faceCount = static_cast<uint32_t>(attributes_.size());
        const auto vertexCount = static_cast<uint32_t>(vertices_.size() / stride_);

        // Faces sorted by material so the result has an attribute table to draw
        // from, whatever order the file gave.
        std::vector<uint32_t> order(faceCount);
        for (uint32_t f = 0; f < faceCount; ++f) order[f] = f;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return attributes_[a] < attributes_[b]; });
        std::vector<uint32_t> indices(size_t(faceCount) * 3);
        std::vector<uint32_t> attributes(faceCount);
        std::vector<AttributeRange> table;
        // Only faces are reordered. Vertex numbers stay as they are, which is what lets
        // UpdateSkinnedMesh write vertex v straight to position v.
        for (uint32_t nf = 0; nf < faceCount; ++nf) {
            const uint32_t f = order[nf];
            attributes[nf] = attributes_[f];
            for (size_t k = 0; k < 3; ++k)
                indices[size_t(nf) * 3 + k] = indices_[size_t(f) * 3 + k];
            // Opens a range at the first face of each material. The faces are sorted, so each
            // material gets exactly one.
            if (table.empty() || table.back().attribId != attributes[nf])
                table.push_back({attributes[nf], nf, 0, 0, 0});
            ++table.back().faceCount;
        }
        // Vertices are not sorted by material, so ranges may overlap: a face on vertices 4, 9 and
        // 6 gives start 4 and count 6. Each range has at least one face, so low is set before it
        // is used.
        for (AttributeRange& range : table) {
            uint32_t low = kNoNeighbour;
            uint32_t high = 0;
            for (size_t i = size_t(range.faceStart) * 3;
                 i < size_t(range.faceStart + range.faceCount) * 3; ++i) {
                low = std::min(low, indices[i]);
                high = std::max(high, indices[i]);
            }
            range.vertexStart = low;
            range.vertexCount = high - low + 1;
        }

        // The weights this mesh will be blended with: those at or above the
        // minimum, scaled back to a sum of 1; a vertex whose every weight is
        // below it keeps its strongest bone.
        std::vector<uint32_t> start(size_t(vertexCount) + 1, 0);
        std::vector<SkinMeshInfluence> kept;
        if (!bones_.empty()) {
            for (uint32_t v = 0; v < vertexCount; ++v) {
                const size_t first = kept.size();
                float sum = 0;
                // With a minimum of 0.1, weights 0.6, 0.35, 0.05 keep the first two, whose sum of
                // 0.95 scales them to about 0.632 and 0.368.
                for (uint32_t i = 0; i < InfluenceCount(v); ++i)
                    if (InfluencesOf(v)[i].weight >= minWeight) {
                        kept.push_back(InfluencesOf(v)[i]);
                        sum += InfluencesOf(v)[i].weight;
                    }
                if (kept.size() == first || sum <= 0) {
                    kept.resize(first);
                    // Entry 0 is the strongest, and it exists because the loader gives each vertex
                    // at least one influence when there are bones.
                    kept.push_back({InfluencesOf(v)[0].bone, 1.0f});
                } else {
                    for (size_t i = first; i < kept.size(); ++i) kept[i].weight /= sum;
                }
                start[size_t(v) + 1] = static_cast<uint32_t>(kept.size());
            }
        }

        Mesh* made = nullptr;
        // No optimiser pass follows, whatever options asks for, because a reordered vertex buffer
        // would no longer line up with vertices_ and the lists built above.
        gfx::HResult hr = BuildMesh(original_->GetDevice(), options, fvf_, vertices_, vertexCount,
                                    indices, attributes, table, &made);
        if (gfx::Failed(hr))
            return hr;
        if (adjacencyOut != nullptr) {
            std::vector<uint32_t> generated;
            if (adjacencyIn == nullptr) {
                generated.resize(size_t(faceCount) * 3);
                if (gfx::Failed(original_->GenerateAdjacency(0.0f, generated.data())))
                    generated.assign(size_t(faceCount) * 3, kNoNeighbour);
                adjacencyIn = generated.data();
            }
            std::vector<uint32_t> adjacency;
            RemapAdjacency(adjacencyIn, order, &adjacency);
            std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
        }
        // Stored only once the mesh exists, so a failed call leaves the earlier lists in force.
        // There is one set per SkinMesh: a later call with another minimum also changes how meshes
        // generated before are blended.
        skinStart_ = std::move(start);
        skinInfluences_ = std::move(kept);
        *mesh = made;
        return gfx::D3D_OK;
    } catch (const std::bad_alloc&) {
        return Fail(gfx::E_OUTOFMEMORY, "GenerateSkinnedMesh: out of memory");
    }
}

// boneTransforms is indexed by bone number in load order. The bone offsets from the file are not
// applied here, so the matrices must already include them.
gfx::HResult SkinMesh::UpdateSkinnedMesh(const gfx::Matrix* boneTransforms,
                                         const gfx::Matrix* boneInvTranspose, Mesh* target) const {
    // A mesh without bones needs no matrices, so null is accepted for it.
    if (target == nullptr || (boneTransforms == nullptr && !bones_.empty()))
        return Fail(gfx::D3DERR_INVALIDCALL, "UpdateSkinnedMesh: no matrices or no target");
    const auto vertexCount = static_cast<uint32_t>(vertices_.size() / stride_);
    // Compares layout and size, which is what the copies below depend on: they write stride_ bytes
    // for each of vertexCount vertices.
    if (target->GetFVF() != fvf_ || target->GetNumVertices() != vertexCount ||
        target->GetNumBytesPerVertex() != stride_)
        return Fail(gfx::D3DERR_INVALIDCALL,
                    "UpdateSkinnedMesh: the target was not made by GenerateSkinnedMesh");
    // Without a GenerateSkinnedMesh of its own the full weights apply.
    const bool ownList = skinStart_.size() == size_t(vertexCount) + 1;
    const uint32_t* start = ownList ? skinStart_.data() : influenceStart_.data();
    const SkinMeshInfluence* list = ownList ? skinInfluences_.data() : influences_.data();
    const bool hasNormal = (fvf_ & gfx::D3DFVF_NORMAL) != 0;

    uint8_t* out = nullptr;
    gfx::HResult hr = target->LockVertexBuffer(0, &out);
    if (gfx::Failed(hr))
        return Fail(hr, "UpdateSkinnedMesh: the target's vertices cannot be locked");
    // Colours and texture coordinates come along unchanged; the write-only
    // target may hold anything before this.
    std::memcpy(out, vertices_.data(), vertices_.size());
    if (!bones_.empty()) {
        for (uint32_t v = 0; v < vertexCount; ++v) {
            // Reads the undeformed vertex each time and not the target's previous contents, so
            // poses do not build up from call to call.
            const uint8_t* source = vertices_.data() + size_t(v) * stride_;
            uint8_t* dest = out + size_t(v) * stride_;
            gfx::Vector3 position;
            gfx::Vector3 normal;
            std::memcpy(&position, source, 12);
            if (hasNormal)
                std::memcpy(&normal, source + 12, 12);
            // Like the device's blend: affine rows, no division by w.
            float p[3] = {0, 0, 0};
            float n[3] = {0, 0, 0};
            // A vertex at x = 2 with weight 0.75 on an identity matrix and 0.25 on one that shifts
            // x by 4 ends at 0.75 * 2 + 0.25 * 6 = 3.
            for (uint32_t i = start[v]; i < start[size_t(v) + 1]; ++i) {
                const float w = list[i].weight;
                const gfx::Matrix& m = boneTransforms[list[i].bone];
                for (int c = 0; c < 3; ++c)
                    p[c] += w * (position.x * m.m[0][c] + position.y * m.m[1][c] +
                                 position.z * m.m[2][c] + m.m[3][c]);
                if (hasNormal) {
                    // The plain matrix turns normals correctly for rotations and uniform scale;
                    // other scaling needs the inverse transpose. Row 3 is left out below because a
                    // direction has no translation.
                    const gfx::Matrix& nm =
                        boneInvTranspose != nullptr ? boneInvTranspose[list[i].bone] : m;
                    for (int c = 0; c < 3; ++c)
                        n[c] += w * (normal.x * nm.m[0][c] + normal.y * nm.m[1][c] +
                                     normal.z * nm.m[2][c]);
                }
            }
            std::memcpy(dest, &p, 12);
            if (hasNormal) {
                // A weighted sum of turned normals is generally shorter than 1, and scale in the
                // matrices changes its length too.
                const gfx::Vector3 unit = Vec3Normalize({n[0], n[1], n[2]});
                std::memcpy(dest + 12, &unit, 12);
            }
        }
    }
    return target->UnlockVertexBuffer();
}

gfx::HResult LoadSkinMeshFromXof(const xfile::Object& meshObject, uint32_t options,
                                 gfx::Device* device, std::vector<uint32_t>* adjacency,
                                 std::vector<ExtendedMaterial>* materials, uint32_t* materialCount,
                                 std::vector<std::string>* boneNames,
                                 std::vector<gfx::Matrix>* boneOffsets, SkinMesh** skin) {
    if (skin == nullptr || device == nullptr)
        return Fail(gfx::D3DERR_INVALIDCALL, "LoadSkinMeshFromXof: no device or no output");
    *skin = nullptr;
    try {
        MeshData data;
        std::string error;
        gfx::HResult hr = ReadMeshData(meshObject, &data, &error);
        if (gfx::Failed(hr))
            return Fail(hr, "mesh \"" + meshObject.Name() + "\": " + error);
        const uint32_t vertexCount = data.VertexCount();
        // SkinMesh methods step through these arrays by stride and face without bounds checks, so
        // their sizes are settled here once.
        if (data.stride < 12 || data.vertices.size() != size_t(vertexCount) * data.stride ||
            data.indices.size() != size_t(data.FaceCount()) * 3)
            return Fail(gfx::D3DXERR_INVALIDDATA,
                        "mesh \"" + meshObject.Name() + "\": vertex data of the wrong size");
        // Checked for the same reason: the conversions use each index directly to address vertices
        // and influence lists.
        for (uint32_t index : data.indices)
            if (index >= vertexCount)
                return Fail(gfx::D3DXERR_INVALIDDATA,
                            "mesh \"" + meshObject.Name() + "\": a face names a missing vertex");

        // Mesh vertices grouped by the file vertex they were split from.
        std::vector<uint32_t> splitStart(size_t(data.fileVertexCount) + 1, 0);
        // Counts are stored one place ahead so that the running sum below turns them into start
        // positions. With copies of file vertices {0, 1, 0}, splitStart becomes {0, 2, 3} and
        // splits {0, 2, 1}.
        for (uint32_t file : data.originalVertex) {
            if (file >= data.fileVertexCount)
                return Fail(gfx::D3DXERR_INVALIDDATA,
                            "mesh \"" + meshObject.Name() + "\": a vertex copies no file vertex");
            ++splitStart[size_t(file) + 1];
        }
        for (size_t i = 1; i < splitStart.size(); ++i) splitStart[i] += splitStart[i - 1];
        std::vector<uint32_t> splits(vertexCount);
        {
            // A scratch copy of the starts serves as write positions, because splitStart itself is
            // still needed to look up ranges.
            std::vector<uint32_t> fill(splitStart.begin(), splitStart.end() - 1);
            for (uint32_t v = 0; v < vertexCount; ++v) splits[fill[data.originalVertex[v]]++] = v;
        }

        // XSkinMeshHeader only announces what SkinWeights hold; the weights
        // themselves are the truth, so the header is not trusted for anything.
        std::vector<SkinMesh::Bone> bones;
        // Counts entries over all bones together and is tested before each batch is added, so the
        // limit takes effect before the memory is spent.
        size_t entries = 0;
        for (size_t c = 0; c < meshObject.ChildCount(); ++c) {
            const xfile::Object& child = meshObject.Child(c);
            if (child.Type() != "SkinWeights")
                continue;
            // A bone's number is its place among the SkinWeights children. Influences, names,
            // offsets and the matrices given to UpdateSkinnedMesh all use that number.
            SkinMesh::Bone bone;
            std::vector<uint32_t> fileVertices;
            std::vector<float> fileWeights;
            hr = ReadSkinWeights(child, data.fileVertexCount, &bone.name, &fileVertices,
                                 &fileWeights, &bone.offset);
            // The new text is put together from the reader's message before Fail replaces it, so
            // both parts survive.
            if (gfx::Failed(hr))
                return Fail(hr, "mesh \"" + meshObject.Name() + "\": " + g_lastError);
            for (size_t i = 0; i < fileVertices.size(); ++i) {
                const uint32_t file = fileVertices[i];
                // A file vertex split into three mesh vertices adds three entries with the same
                // weight; one that no mesh vertex copies adds none.
                entries += splitStart[size_t(file) + 1] - splitStart[file];
                if (entries > kMaxWeightEntries)
                    return Fail(gfx::D3DXERR_INVALIDDATA,
                                "mesh \"" + meshObject.Name() + "\": too many skin weights");
                for (uint32_t s = splitStart[file]; s < splitStart[size_t(file) + 1]; ++s) {
                    bone.vertices.push_back(splits[s]);
                    bone.weights.push_back(fileWeights[i]);
                }
            }
            bones.push_back(std::move(bone));
        }

        // Per vertex: its bones with a weight above zero, strongest first, scaled
        // to a sum of 1. A vertex no bone weighs follows bone 0 entirely: with
        // the implicit last weight of the blended formats it could not stay put
        // anyway, and this way all three forms move it alike.
        std::vector<uint32_t> count(size_t(vertexCount) + 1, 0);
        for (const auto& bone : bones)
            for (size_t i = 0; i < bone.vertices.size(); ++i)
                if (bone.weights[i] > 0)
                    ++count[size_t(bone.vertices[i]) + 1];
        std::vector<uint32_t> start(size_t(vertexCount) + 1, 0);
        std::vector<SkinMeshInfluence> influences;
        if (!bones.empty()) {
            // Reserves at least one place per vertex, for the fallback to bone 0. Counts of 2, 0
            // and 1 give starts 0, 2, 3, 4.
            for (uint32_t v = 0; v < vertexCount; ++v)
                start[size_t(v) + 1] = start[v] + std::max<uint32_t>(count[size_t(v) + 1], 1);
            influences.resize(start[vertexCount]);
            std::vector<uint32_t> fill(start.begin(), start.end() - 1);
            // The test for a positive weight must match the one used for counting, or a vertex
            // would write past its reserved places.
            for (uint32_t b = 0; b < bones.size(); ++b)
                for (size_t i = 0; i < bones[b].vertices.size(); ++i)
                    if (bones[b].weights[i] > 0) {
                        const uint32_t v = bones[b].vertices[i];
                        influences[fill[v]++] = {b, bones[b].weights[i]};
                    }
            std::vector<SkinMeshInfluence> list;
            for (uint32_t v = 0; v < vertexCount; ++v) {
                // Nothing was written for this vertex, so its one reserved place takes the
                // fallback.
                if (fill[v] == start[v]) {
                    influences[start[v]] = {0, 1.0f};
                    continue;
                }
                list.assign(influences.begin() + start[v],
                            influences.begin() + start[size_t(v) + 1]);
                SortInfluences(&list);
                // Summing in double keeps large but finite float weights from overflowing. An
                // entry that became infinite when duplicates were added up is caught by the test
                // below.
                double sum = 0;
                for (const auto& influence : list) sum += influence.weight;
                if (!(sum > 0) || !std::isfinite(sum))
                    return Fail(gfx::D3DXERR_INVALIDDATA,
                                "mesh \"" + meshObject.Name() + "\": weights that do not add up");
                // Only proportions matter in the file: weights 2 and 6 end up as 0.75 and 0.25,
                // strongest first.
                for (auto& influence : list)
                    influence.weight = static_cast<float>(influence.weight / sum);
                std::copy(list.begin(), list.end(), influences.begin() + start[v]);
            }
        }

        // The device mesh is made after the weights have been checked, so the error returns above
        // have nothing to release. It also has to come before data is emptied by the moves below.
        Mesh* original = nullptr;
        hr = CreateMeshFromData(data, options, device, &original);
        if (gfx::Failed(hr))
            return Fail(hr, "mesh \"" + meshObject.Name() + "\": the device refused the mesh");
        std::vector<uint32_t> faceAdjacency(size_t(data.FaceCount()) * 3, kNoNeighbour);
        hr = original->GenerateAdjacency(0.0f, faceAdjacency.data());
        if (gfx::Failed(hr)) {
            original->Release();
            return Fail(hr, "mesh \"" + meshObject.Name() + "\": no adjacency");
        }

        auto* made = new SkinMesh();
        // The creation reference passes to the SkinMesh, whose destructor releases it.
        made->original_ = original;
        made->fvf_ = data.fvf;
        made->stride_ = data.stride;
        made->vertices_ = std::move(data.vertices);
        made->indices_ = std::move(data.indices);
        made->attributes_ = std::move(data.attributes);
        made->influenceStart_ = std::move(start);
        made->influences_ = std::move(influences);
        // Names and offsets are copied out while bones is still intact; it is moved into the
        // object afterwards.
        if (boneNames != nullptr) {
            boneNames->clear();
            for (const auto& bone : bones) boneNames->push_back(bone.name);
        }
        if (boneOffsets != nullptr) {
            boneOffsets->clear();
            for (const auto& bone : bones) boneOffsets->push_back(bone.offset);
        }
        made->bones_ = std::move(bones);
        if (adjacency != nullptr)
            *adjacency = std::move(faceAdjacency);
        // The count is read before the materials are moved to the caller.
        if (materialCount != nullptr)
            *materialCount = static_cast<uint32_t>(data.materials.size());
        if (materials != nullptr)
            *materials = std::move(data.materials);
        *skin = made;
        return gfx::D3D_OK;
    } catch (const std::bad_alloc&) {
        return Fail(gfx::E_OUTOFMEMORY, "LoadSkinMeshFromXof: out of memory");
    }
}

}  // namespace d3dx
