// Skinned meshes: a mesh whose vertices follow bones. Each bone has a name (the
// frame that moves it), an offset matrix (from the mesh's space into the bone's
// rest space) and weights on some vertices.
//
// A SkinMesh is not drawn itself; it makes drawable meshes three ways:
// - ConvertToBlendedMesh: vertices carry blend weights and faces are grouped into
//   bone combinations of at most (max face influences) bones, drawn with the
//   device's world matrices 256 + slot and D3DRS_VERTEXBLEND;
// - ConvertToIndexedBlendedMesh: vertices carry weights and palette indices (the
//   last beta as UBYTE4), faces grouped so each group needs at most `paletteSize`
//   bones, drawn with D3DRS_INDEXEDVERTEXBLENDENABLE;
// - GenerateSkinnedMesh + UpdateSkinnedMesh: a plain mesh whose positions and
//   normals are blended on the CPU each frame.
//
// Weights are scaled per vertex to a sum of 1. A vertex that no bone weighs
// follows bone 0 entirely, in all three forms alike (the blended formats imply
// their last weight, so "no bone" cannot be expressed there). The blended forms
// keep a vertex's four strongest bones; where a face's three vertices together
// name more bones than a group may hold, the face keeps its strongest ones and
// its corners are reweighted over them. Software skinning uses every weight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/mesh.h"
#include "platform/gfx/types.h"

namespace xfile {
class Object;
}

namespace d3dx {

constexpr uint32_t kUnusedBone = 0xFFFFFFFFu;

// One group of faces drawn with one set of bones. boneId has one entry per blend
// slot (method: blended) or palette slot (indexed); kUnusedBone where empty.
struct BoneCombination {
    uint32_t attribId = 0;
    uint32_t faceStart = 0;
    uint32_t faceCount = 0;
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    std::vector<uint32_t> boneId;
};

// One bone's share of a vertex.
struct SkinMeshInfluence {
    uint32_t bone = 0;
    float weight = 0;
};

class SkinMesh final : public gfx::Unknown {
  public:
    uint32_t GetNumBones() const { return static_cast<uint32_t>(bones_.size()); }
    uint32_t GetNumFaces() const;
    uint32_t GetNumVertices() const;
    uint32_t GetFVF() const;
    uint32_t GetOptions() const;
    // The mesh as loaded, without skinning data; adds a reference.
    Mesh* GetOriginalMesh() const;
    // The largest number of bones that influence one vertex / one face (the bones
    // of its three vertices together).
    gfx::HResult GetMaxVertexInfluences(uint32_t* influences) const;
    gfx::HResult GetMaxFaceInfluences(uint32_t* influences) const;

    // The vertex indices and weights of a bone.
    gfx::HResult GetBoneInfluence(uint32_t bone, std::vector<uint32_t>* vertices,
                                  std::vector<float>* weights) const;

    // options are mesh options plus optimisation flags for the result. The bone
    // combinations are in face order of the new mesh, whose attribute table
    // has one range per combination (attribId = combination index), so
    // DrawSubset(i) draws combination i; BoneCombination::attribId is the
    // material. D3DERR_INVALIDCALL for a skin mesh without bones.
    //
    // Blended: n = the most bones one face needs (at most 4); the format is
    // XYZ (n = 1) or XYZB(n - 1), the weights in slot order with the last one
    // implied; boneId has n slots, used from slot 0 up.
    // Indexed: n = the most bones one vertex needs (at most 4); the format is
    // XYZB(n) | LASTBETA_UBYTE4: n - 1 weights, then four palette slot indices
    // (a byte each); boneId has paletteSize (at most 256) slots. Drawn with
    // D3DRS_VERTEXBLEND = n - 1, or D3DVBF_0WEIGHTS (256) when n is 1.
    gfx::HResult ConvertToBlendedMesh(uint32_t options, const uint32_t* adjacencyIn,
                                      uint32_t* adjacencyOut, uint32_t* combinationCount,
                                      std::vector<BoneCombination>* combinations,
                                      Mesh** mesh) const;
    gfx::HResult ConvertToIndexedBlendedMesh(uint32_t options, const uint32_t* adjacencyIn,
                                             uint32_t paletteSize, uint32_t* adjacencyOut,
                                             uint32_t* combinationCount,
                                             std::vector<BoneCombination>* combinations,
                                             Mesh** mesh) const;
    // A mesh in the original format to be filled by UpdateSkinnedMesh; weights
    // below minWeight are ignored. Its attribute table is that of the original.
    gfx::HResult GenerateSkinnedMesh(uint32_t options, float minWeight, const uint32_t* adjacencyIn,
                                     uint32_t* adjacencyOut, Mesh** mesh) const;
    // target positions and normals = sum over bones of weight x (original x
    // boneTransforms[bone]); normals use boneInvTranspose when given, else the
    // bone transforms themselves (renormalised). target must come from
    // GenerateSkinnedMesh of this skin mesh.
    gfx::HResult UpdateSkinnedMesh(const gfx::Matrix* boneTransforms,
                                   const gfx::Matrix* boneInvTranspose, Mesh* target) const;

  private:
    friend gfx::HResult LoadSkinMeshFromXof(const xfile::Object&, uint32_t, gfx::Device*,
                                            std::vector<uint32_t>*, std::vector<ExtendedMaterial>*,
                                            uint32_t*, std::vector<std::string>*,
                                            std::vector<gfx::Matrix>*, SkinMesh**);
    struct Bone {
        std::string name;
        gfx::Matrix offset;
        std::vector<uint32_t> vertices;  // mesh vertex indices
        std::vector<float> weights;
    };

    SkinMesh() = default;
    ~SkinMesh() override;

    gfx::HResult Convert(bool indexed, uint32_t options, const uint32_t* adjacencyIn,
                         uint32_t limit, uint32_t* adjacencyOut, uint32_t* combinationCount,
                         std::vector<BoneCombination>* combinations, Mesh** mesh) const;
    uint32_t InfluenceCount(uint32_t vertex) const {
        return influenceStart_[vertex + 1] - influenceStart_[vertex];
    }
    const SkinMeshInfluence* InfluencesOf(uint32_t vertex) const {
        return influences_.data() + influenceStart_[vertex];
    }

    Mesh* original_ = nullptr;  // owned reference
    std::vector<Bone> bones_;
    // A copy of the original's vertices and faces, so conversions and the
    // per-frame software blend never read back from device buffers.
    uint32_t fvf_ = 0;
    uint32_t stride_ = 0;
    std::vector<uint8_t> vertices_;
    std::vector<uint32_t> indices_;
    std::vector<uint32_t> attributes_;
    // Per mesh vertex, strongest first, weights summing to 1: influences_ from
    // influenceStart_[v] to influenceStart_[v + 1].
    std::vector<uint32_t> influenceStart_;
    std::vector<SkinMeshInfluence> influences_;
    // The same after GenerateSkinnedMesh dropped the weights below its minimum.
    mutable std::vector<uint32_t> skinStart_;
    mutable std::vector<SkinMeshInfluence> skinInfluences_;
};

// Why the last failed skin-mesh call of this thread failed, in one line.
const std::string& LastSkinMeshError();

// Reads one Mesh object with its skin data (XSkinMeshHeader and SkinWeights
// children) into a skin mesh: bone names and offset matrices are returned in bone
// order. A mesh without skin data gives a skin mesh with no bones. The file's
// weights, given per file vertex, are spread to every mesh vertex split from it.
// Outputs other than `skin` may be null. Results as LoadMeshFromX, plus
// D3DXERR_INVALIDDATA for weights on vertices the mesh does not have, weights
// that are negative or not finite, counts that disagree, and an offset that is
// not a finite 4x4 matrix; the reason is in LastSkinMeshError(). The header's
// counts are only an announcement and are not relied on.
gfx::HResult LoadSkinMeshFromXof(const xfile::Object& meshObject, uint32_t options,
                                 gfx::Device* device, std::vector<uint32_t>* adjacency,
                                 std::vector<ExtendedMaterial>* materials, uint32_t* materialCount,
                                 std::vector<std::string>* boneNames,
                                 std::vector<gfx::Matrix>* boneOffsets, SkinMesh** skin);

}  // namespace d3dx
