// AnimatedXMesh: a .x model with a frame hierarchy, meshes (skinned to bones or
// not) and animation sets.
//
// Load reads the file's frames, meshes and animations into a tree of MeshFrame
// records; SetTime poses the tree from the animation keys; Draw walks it with
// the world matrix and draws every mesh, skinned in one of four ways chosen by
// SetSkinningMethod and by what the device can blend: blended (world matrices
// 256 + slot, the groups the hardware cannot blend drawn with software vertex
// processing), indexed blended (a matrix palette), software skinning into a
// 16-byte aligned matrix array, or not at all.
//
// A bone whose name matches no frame follows the identity: the model still
// loads and that bone simply stays at rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx/math.h"
#include "platform/d3dx/skin_mesh.h"
#include "platform/gfx/device.h"

class PackageFile;
class TextureList;

namespace xfile {
class Object;
class EnumObject;
}  // namespace xfile

// Sets the device every AnimatedXMesh loads onto and draws with, and reads the
// blending limits of its capabilities.
void SetAnimatedXMeshDevice(gfx::Device* device);

enum SkinningMethod : uint32_t {
    kSkinningBlended = 0,       // non-indexed vertex blending
    kSkinningIndexed = 1,       // matrix palette
    kSkinningSoftware = 2,      // vertices blended on the CPU every draw
    kSkinningNone = 3,          // skinned meshes are not drawn
    kSkinningNotGenerated = 4,  // a container whose drawable mesh was released
};

struct VectorKey {
    uint32_t time = 0;
    gfx::Vector3 value;
};

struct RotationKey {
    uint32_t time = 0;
    d3dx::Quaternion value;  // x, y, z, w
};

struct MatrixKey {
    uint32_t time = 0;
    gfx::Matrix matrix;
};

// Releases a device-side object when its owner goes.
struct ReleaseUnknown {
    void operator()(gfx::Unknown* object) const {
        if (object != nullptr)
            object->Release();
    }
};
template <typename T>
using UnknownPtr = std::unique_ptr<T, ReleaseUnknown>;

struct MeshContainer {
    MeshContainer() = default;
    ~MeshContainer();
    MeshContainer(const MeshContainer&) = delete;
    MeshContainer& operator=(const MeshContainer&) = delete;

    UnknownPtr<d3dx::Mesh> mesh;  // what is drawn; null until generated
    std::vector<gfx::Material> materials;
    std::vector<gfx::Texture*> textures;  // per material, borrowed from the texture list
    uint32_t groupCount = 0;              // combinations, attribute ranges or materials
    uint32_t materialCount = 0;
    uint32_t hardwareCount = 0;  // leading combinations the device blends (blended method)
    std::unique_ptr<MeshContainer> next;
    std::string name;
    UnknownPtr<d3dx::SkinMesh> skinMesh;               // null for an unskinned mesh
    std::vector<d3dx::AttributeRange> attributeTable;  // software method
    std::vector<const gfx::Matrix*> boneMatrices;      // per bone: a frame's combined matrix
    std::vector<std::string> boneNames;
    std::vector<gfx::Matrix> boneOffsets;
    std::vector<uint32_t> adjacency;  // 3 per face of the skin mesh
    uint32_t maxFaceInfluences = 0;
    std::vector<d3dx::BoneCombination> boneCombinations;
    SkinningMethod method = kSkinningNotGenerated;
    uint32_t paletteSize = 0;         // indexed method
    bool softwareProcessing = false;  // indexed method
};

// One record type for frames, animation sets and animations.
struct MeshFrame {
    MeshFrame();
    ~MeshFrame();
    MeshFrame(const MeshFrame&) = delete;
    MeshFrame& operator=(const MeshFrame&) = delete;

    std::unique_ptr<MeshContainer> containers;
    gfx::Matrix local;     // from FrameTransformMatrix, replaced by animation
    gfx::Matrix rest;      // FrameTransformMatrix as loaded
    gfx::Matrix combined;  // local x parent's combined; bones point here
    std::vector<VectorKey> positionKeys;
    std::vector<RotationKey> rotationKeys;
    std::vector<VectorKey> scaleKeys;
    std::vector<MatrixKey> matrixKeys;
    MeshFrame* nextAnimation = nullptr;  // the model's list of animations
    MeshFrame* target = nullptr;         // the frame an animation drives
    std::unique_ptr<MeshFrame> sibling;
    std::unique_ptr<MeshFrame> firstChild;
    uint8_t animation = 0;  // 1 for animation sets and animations
    std::string name;
};

struct LoadedModel {
    std::unique_ptr<MeshFrame> root;
    gfx::Vector3 boundingCentre;  // always the origin
    float boundingRadius = 0;
    std::string path;
    MeshFrame* animations = nullptr;  // linked through nextAnimation
    std::unique_ptr<LoadedModel> next;
    float time = 0;
};

class AnimatedXMesh {
  public:
    // Path capacity, terminator included.
    static constexpr int kPathCapacity = 256;
    // Frames nested deeper than this are refused; no exporter comes near it.
    static constexpr uint32_t kMaxFrameDepth = 128;

    AnimatedXMesh() = default;
    ~AnimatedXMesh();
    AnimatedXMesh(const AnimatedXMesh&) = delete;
    AnimatedXMesh& operator=(const AnimatedXMesh&) = delete;

    // method = indexed ? 1 : 0, then 2 when software.
    void SetSkinningMethod(bool indexed, bool software);
    SkinningMethod Method() const { return method_; }

    // source 0 file (directory + name), 1 "XFILE" resource `name`, 2 package
    // entry. The last five arguments load textures the list does not hold yet
    // when loadMissing is 1 (names as exporters store them are tried as
    // FindMaterialTexture says). The new model replaces the current one only
    // when the whole file loads; a failure logs its warning and then the
    // reason on the next line.
    bool Load(const char* name, const char* directory, TextureList* textures, int32_t source,
              PackageFile* package, uint8_t loadMissing, PackageFile* texturePackage,
              uint32_t format, uint32_t filter, uint32_t mipLevels);
    // The same from bytes in memory; `name` is the path the log lines show.
    bool LoadFromMemory(const void* data, size_t size, const char* name, const char* directory,
                        TextureList* textures, uint8_t loadMissing, PackageFile* texturePackage,
                        uint32_t format, uint32_t filter, uint32_t mipLevels);

    // Poses every model for `time` (above 1e15 counts as 0). Always true.
    bool SetTime(float time);
    // Draws every model under `world`. The opacity is not used. False at the
    // first device error.
    bool Draw(gfx::Matrix world, float opacity);
    void Release();

    // Poses one animation for time t, wrapped by `period` when non-zero.
    static void SampleAnimation(MeshFrame* animation, float t, uint32_t period);
    // The frame called `name` in the tree below `frame` (its own name, its first
    // child's subtree, then its siblings), or null.
    static MeshFrame* FindFrame(MeshFrame* frame, const char* name);

    // Why the last load failed; after a successful one, the data objects of
    // unknown templates it passed over, or nothing.
    const std::string& LastError() const { return lastError_; }

    MeshFrame* Root() const { return root_; }
    MeshContainer* FirstContainer() const { return firstContainer_; }
    LoadedModel* Current() const { return current_; }
    uint32_t MaxBones() const { return maxBones_; }
    uint32_t ContainerCount() const { return containerCount_; }
    const gfx::Matrix* BoneMatrices() const { return boneMatrices_.get(); }

    // Read directly by the game: the model's bounding radius, and the latest
    // last-key time of every animation loaded since the last Release.
    float radius = 0;
    uint32_t period = 0;

  private:
    struct LoadContext;
    struct AlignedFree {
        void operator()(gfx::Matrix* matrices) const;
    };

    bool LoadFrom(xfile::EnumObject* file, const char* path, LoadContext& context);
    bool LoadObject(const xfile::Object& object, MeshFrame* parent, LoadContext& context,
                    uint32_t depth);
    bool LoadAnimation(const xfile::Object& object, MeshFrame* parent, LoadContext& context,
                       uint32_t depth);
    bool LoadMesh(const xfile::Object& object, MeshFrame* frame, LoadContext& context);
    gfx::HResult GenerateMesh(MeshContainer* container);
    void BindBones(MeshFrame* frame, MeshFrame* root, uint32_t depth);
    void ComputeBounds(LoadedModel* model);
    gfx::HResult DrawFrames(MeshFrame* frame, uint32_t depth, uint64_t* triangles);
    gfx::HResult DrawMeshContainer(MeshContainer* container);
    gfx::HResult SetSkinMaterial(MeshContainer* container, uint32_t attribute);
    bool AllocateBoneMatrices(uint32_t count);

    MeshContainer* firstContainer_ = nullptr;
    MeshFrame* root_ = nullptr;
    LoadedModel* current_ = nullptr;
    std::unique_ptr<LoadedModel> models_;
    std::unique_ptr<gfx::Matrix[], AlignedFree> boneMatrices_;
    uint32_t boneMatrixCount_ = 0;
    uint32_t maxBones_ = 0;
    SkinningMethod method_ = kSkinningIndexed;
    uint32_t vertexFormat_ = 0x152;
    uint32_t containerCount_ = 0;
    std::string lastError_;
};
