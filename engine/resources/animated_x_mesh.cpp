#include "engine/resources/animated_x_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"
#include "engine/resources/material_texture.h"
#include "engine/resources/package_file.h"
#include "platform/os/port.h"
#include "platform/xfile/xfile.h"

using d3dx::operator*;

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;
gfx::Caps caps;

// Mesh options of the loads and conversions, as the drawing paths expect them.
constexpr uint32_t kLoadOptions = d3dx::D3DXMESH_MANAGED;
constexpr uint32_t kOptimised = d3dx::D3DXMESHOPT_VERTEXCACHE | d3dx::D3DXMESHOPT_COMPACT;
constexpr uint32_t kBlendedOptions = kOptimised | d3dx::D3DXMESH_MANAGED;
constexpr uint32_t kPaletteSoftwareOptions = kOptimised | d3dx::D3DXMESH_SYSTEMMEM;
constexpr uint32_t kPaletteHardwareOptions = kOptimised | d3dx::D3DXMESH_MANAGED;
constexpr uint32_t kSoftwareSkinOptions = d3dx::D3DXMESH_WRITEONLY;
constexpr uint32_t kMaxFaceInfluences = 12;
constexpr uint32_t kMaxPalette = 256;
// More bones than any mesh could carry in a file the reader accepts; a larger
// count is a corrupt request, not an allocation to try.
constexpr uint32_t kMaxBoneMatrices = 1u << 20;
// Times above this are taken as the start of the animation.
constexpr float kLargestTime = 1e15f;

enum KeyType : uint32_t {
    kRotationKeys = 0,
    kScaleKeys = 1,
    kPositionKeys = 2,
    kMatrixKeys = 4,
};

// The bone of a name no frame carries stays at rest.
const gfx::Matrix& Identity() {
    static const gfx::Matrix identity = d3dx::MatrixIdentity();
    return identity;
}

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Betas of a position format: XYZ and XYZRHW have none, XYZB1 .. XYZB5 one to five.
uint32_t BetaCount(uint32_t fvf) {
    const uint32_t position = fvf & gfx::D3DFVF_POSITION_MASK;
    if (position < gfx::D3DFVF_XYZB1)
        return 0;
    return (position - gfx::D3DFVF_XYZRHW) / 2;
}

bool PlainPosition(uint32_t fvf) {
    return (fvf & gfx::D3DFVF_POSITION_MASK) == gfx::D3DFVF_XYZ;
}

void AddChild(MeshFrame* parent, std::unique_ptr<MeshFrame> child) {
    if (parent->firstChild == nullptr) {
        parent->firstChild = std::move(child);
    } else {
        child->sibling = std::move(parent->firstChild->sibling);
        parent->firstChild->sibling = std::move(child);
    }
}

void UpdateFrames(MeshFrame* frame, const gfx::Matrix& parent) {
    for (MeshFrame* each = frame; each != nullptr; each = each->sibling.get()) {
        each->combined = each->local * parent;
        if (each->firstChild != nullptr)
            UpdateFrames(each->firstChild.get(), each->combined);
    }
}

MeshFrame* FindIn(MeshFrame* frame, std::string_view name) {
    for (MeshFrame* each = frame; each != nullptr; each = each->sibling.get()) {
        if (each->name == name)
            return each;
        if (MeshFrame* found = FindIn(each->firstChild.get(), name))
            return found;
    }
    return nullptr;
}

// The previous and next key around time tm and the blend between them; key 0
// for both when no key lies after tm.
template <typename Key>
void FindKeys(const std::vector<Key>& keys, float t, size_t* previous, size_t* next, float* blend) {
    const float last = static_cast<float>(keys.back().time);
    const float tm = last > 0 ? std::fmod(t, last) : 0.0f;
    *previous = 0;
    *next = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (static_cast<float>(keys[i].time) > tm) {
            *next = i;
            *previous = i > 0 ? i - 1 : i;
            break;
        }
    }
    const float from = static_cast<float>(keys[*previous].time);
    const float to = static_cast<float>(keys[*next].time);
    *blend = to != from ? (tm - from) / (to - from) : 0.0f;
}

gfx::Vector3 Lerp(const gfx::Vector3& a, const gfx::Vector3& b, float s) {
    return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s};
}

template <typename Key>
uint32_t LastTime(const std::vector<Key>& keys) {
    return keys.empty() ? 0 : keys.back().time;
}

// The largest squared distance from the origin of any vertex not at the
// origin, in the pose of the frames' combined matrices.
void MeasureFrames(MeshFrame* frame, float* largest, bool* any) {
    for (MeshFrame* each = frame; each != nullptr; each = each->sibling.get()) {
        for (MeshContainer* container = each->containers.get(); container != nullptr;
             container = container->next.get()) {
            // Skinned meshes are measured as loaded: the drawable copy may be
            // write-only or not made at all.
            UnknownPtr<d3dx::Mesh> original;
            d3dx::Mesh* mesh = container->mesh.get();
            if (container->skinMesh != nullptr) {
                original.reset(container->skinMesh->GetOriginalMesh());
                mesh = original.get();
            }
            uint8_t* vertices = nullptr;
            if (mesh == nullptr ||
                gfx::Failed(mesh->LockVertexBuffer(gfx::D3DLOCK_READONLY, &vertices)))
                continue;
            const uint32_t stride = gfx::VertexSizeOf(mesh->GetFVF());
            if (vertices != nullptr && stride >= 12) {
                for (uint32_t v = 0; v < mesh->GetNumVertices(); ++v) {
                    gfx::Vector3 p;
                    std::memcpy(&p, vertices + size_t(v) * stride, 12);
                    if (p.x == 0 && p.y == 0 && p.z == 0)
                        continue;
                    const gfx::Vector3 q = d3dx::Vec3TransformCoord(p, each->combined);
                    *largest = std::max(*largest, q.x * q.x + q.y * q.y + q.z * q.z);
                    *any = true;
                }
            }
            mesh->UnlockVertexBuffer();
        }
        if (each->firstChild != nullptr)
            MeasureFrames(each->firstChild.get(), largest, any);
    }
}

}  // namespace

// What a load carries down the object tree: the texture arguments, the model
// being built and the identities of the templates it acts on.
struct AnimatedXMesh::LoadContext {
    MaterialTextureSource textures;
    LoadedModel* model = nullptr;
    std::string error;  // why the load failed

    struct Kind {
        const char* name;
        xfile::Guid guid;
    };
    Kind mesh{"Mesh", {}};
    Kind frameTransform{"FrameTransformMatrix", {}};
    Kind animationSet{"AnimationSet", {}};
    Kind animation{"Animation", {}};
    Kind frame{"Frame", {}};
    Kind animationKey{"AnimationKey", {}};

    // Takes the identities from the standard set, so a file's own template
    // that merely borrows a name is passed over like any unknown one.
    bool Resolve(const xfile::Parser& parser) {
        for (Kind* kind :
             {&mesh, &frameTransform, &animationSet, &animation, &frame, &animationKey}) {
            const xfile::Template* known = parser.FindTemplate(kind->name);
            if (known == nullptr)
                return false;
            kind->guid = known->guid;
        }
        return true;
    }
    static bool Is(const xfile::Object& object, const Kind& kind) {
        return object.TypeGuid() == kind.guid && object.Type() == kind.name;
    }
    // Notes why the load fails; false for the caller to return.
    bool Fail(std::string why) {
        error = std::move(why);
        return false;
    }
};

void SetAnimatedXMeshDevice(gfx::Device* newDevice) {
    device = newDevice;
    caps = gfx::Caps{};
    if (device != nullptr && gfx::Failed(device->GetDeviceCaps(&caps)))
        caps = gfx::Caps{};
}

MeshContainer::~MeshContainer() {
    // A long chain is freed link by link rather than by nested destructors.
    std::unique_ptr<MeshContainer> rest = std::move(next);
    while (rest != nullptr) {
        std::unique_ptr<MeshContainer> after = std::move(rest->next);
        rest = std::move(after);
    }
}

MeshFrame::MeshFrame()
    : local(d3dx::MatrixIdentity()),
      rest(d3dx::MatrixIdentity()),
      combined(d3dx::MatrixIdentity()) {}

MeshFrame::~MeshFrame() {
    // Siblings can run into the thousands in a hostile file; unlinking them one
    // at a time keeps the stack flat. Children nest only as deep as the loader
    // allows.
    std::unique_ptr<MeshFrame> rest = std::move(sibling);
    while (rest != nullptr) {
        std::unique_ptr<MeshFrame> after = std::move(rest->sibling);
        rest = std::move(after);
    }
}

void AnimatedXMesh::AlignedFree::operator()(gfx::Matrix* matrices) const {
    os::FreeAligned(matrices);
}

AnimatedXMesh::~AnimatedXMesh() {
    Release();
}

void AnimatedXMesh::SetSkinningMethod(bool indexed, bool software) {
    method_ = indexed ? kSkinningIndexed : kSkinningBlended;
    if (software)
        method_ = kSkinningSoftware;
}

bool AnimatedXMesh::Load(const char* name, const char* directory, TextureList* textures,
                         int32_t source, PackageFile* package, uint8_t loadMissing,
                         PackageFile* texturePackage, uint32_t format, uint32_t filter,
                         uint32_t mipLevels) {
    name = OrEmpty(name);
    directory = OrEmpty(directory);
    char path[kPathCapacity];
    const int length = source == 1 ? std::snprintf(path, sizeof path, "%s", directory)
                                   : std::snprintf(path, sizeof path, "%s%s", directory, name);

    LoadContext context;
    context.textures = {textures,    directory,      source == 0 ? FolderOf(path) : directory,
                        loadMissing, texturePackage, format,
                        filter,      mipLevels};

    const auto fail = [&](std::string reason) {
        lastError_ = std::move(reason);
        debugLog.Warning("Não foi possível carregar X Mesh animado %s.", path);
        debugLog.Write(" --> Motivo: %s", lastError_.c_str());
        return false;
    };
    if (std::strlen(path) < 2)
        return fail("no file name");

    std::unique_ptr<xfile::Parser> parser = xfile::CreateParser();
    if (parser == nullptr ||
        parser->RegisterTemplates(xfile::StandardTemplates()) != xfile::Result::Ok ||
        !context.Resolve(*parser)) {
        return fail("the standard templates could not be registered");
    }

    std::unique_ptr<xfile::EnumObject> file;
    xfile::Result parsed = xfile::Result::InvalidArgument;
    switch (source) {
        case 0: {
            // A path cut to fit names some other file, never this one.
            FILE* probe = length < kPathCapacity ? std::fopen(path, "rb") : nullptr;
            if (probe == nullptr) {
                debugLog.Warning("Arquivo %s não existe.", path);
                return false;
            }
            std::fclose(probe);
            parsed = parser->CreateEnumObject(xfile::Source::File(path), &file);
            break;
        }
        case 1:
            parsed = parser->CreateEnumObject(xfile::Source::Resource(name), &file);
            break;
        case 2: {
            if (package == nullptr)
                return fail("no package");
            uint8_t* block = nullptr;
            const int32_t read = package->Read(package->Find(name, true), block, true);
            if (read > 0 && block != nullptr) {
                parsed = parser->CreateEnumObject(
                    xfile::Source::Memory(block, static_cast<size_t>(read)), &file);
            }
            // The parsed objects own copies of their data; the block is done.
            std::free(block);
            if (read <= 0)
                return fail("the package entry could not be read");
            break;
        }
        default:
            return fail("unknown source");
    }
    if (parsed != xfile::Result::Ok || file == nullptr)
        return fail(parser->LastError());
    return LoadFrom(file.get(), path, context);
}

bool AnimatedXMesh::LoadFromMemory(const void* data, size_t size, const char* name,
                                   const char* directory, TextureList* textures,
                                   uint8_t loadMissing, PackageFile* texturePackage,
                                   uint32_t format, uint32_t filter, uint32_t mipLevels) {
    char path[kPathCapacity];
    std::snprintf(path, sizeof path, "%s", OrEmpty(name));
    LoadContext context;
    context.textures = {textures,    OrEmpty(directory), OrEmpty(directory),
                        loadMissing, texturePackage,     format,
                        filter,      mipLevels};

    std::unique_ptr<xfile::Parser> parser = xfile::CreateParser();
    std::unique_ptr<xfile::EnumObject> file;
    if (std::strlen(path) < 2) {
        lastError_ = "no file name";
    } else if (data == nullptr || size == 0) {
        lastError_ = "no data";
    } else if (parser == nullptr ||
               parser->RegisterTemplates(xfile::StandardTemplates()) != xfile::Result::Ok ||
               !context.Resolve(*parser)) {
        lastError_ = "the standard templates could not be registered";
    } else if (parser->CreateEnumObject(xfile::Source::Memory(data, size), &file) !=
                   xfile::Result::Ok ||
               file == nullptr) {
        lastError_ = parser->LastError();
    } else {
        return LoadFrom(file.get(), path, context);
    }
    debugLog.Warning("Não foi possível carregar X Mesh animado %s.", path);
    debugLog.Write(" --> Motivo: %s", lastError_.c_str());
    return false;
}

bool AnimatedXMesh::LoadFrom(xfile::EnumObject* file, const char* path, LoadContext& context) {
    // What a failed load may have raised is put back: nothing of it stays.
    const uint32_t maxBonesBefore = maxBones_;
    const uint32_t containersBefore = containerCount_;
    bool loaded = false;
    std::unique_ptr<LoadedModel> model;
    try {
        model = std::make_unique<LoadedModel>();
        model->root = std::make_unique<MeshFrame>();
        context.model = model.get();
        loaded = true;
        while (const xfile::Object* object = file->GetNextDataObject()) {
            if (!LoadObject(*object, model->root.get(), context, 0)) {
                loaded = false;
                break;
            }
        }
        if (loaded) {
            BindBones(model->root.get(), model->root.get(), 0);
            model->path = path;
        }
    } catch (const std::bad_alloc&) {
        loaded = context.Fail("out of memory");
    }
    if (!loaded) {
        model.reset();
        maxBones_ = maxBonesBefore;
        containerCount_ = containersBefore;
        lastError_ = context.error;
        debugLog.Warning("Não foi possível carregar X Mesh animado %s.", path);
        debugLog.Write(" --> Motivo: %s", lastError_.c_str());
        return false;
    }
    lastError_ = file->SkippedNote();

    // The list holds one model: the current one leaves, the new one heads it.
    std::unique_ptr<LoadedModel> rest;
    if (models_ != nullptr && models_.get() == current_) {
        rest = std::move(models_->next);
        models_.reset();
    } else {
        rest = std::move(models_);
    }
    model->next = std::move(rest);
    models_ = std::move(model);
    current_ = models_.get();
    root_ = current_->root.get();
    firstContainer_ = root_->containers.get();

    ComputeBounds(current_);
    current_->time = 0;
    const gfx::Matrix centring = d3dx::MatrixTranslation(
        -current_->boundingCentre.x, -current_->boundingCentre.y, -current_->boundingCentre.z);
    root_->local = centring;
    root_->rest = centring;

    radius = models_->boundingRadius;
    for (LoadedModel* each = models_.get(); each != nullptr; each = each->next.get()) {
        for (MeshFrame* animation = each->animations; animation != nullptr;
             animation = animation->nextAnimation) {
            period = std::max({period, LastTime(animation->positionKeys),
                               LastTime(animation->rotationKeys), LastTime(animation->scaleKeys),
                               LastTime(animation->matrixKeys)});
        }
    }
    debugLog.Write("X Mesh animado %s carregado com sucesso.", path);
    debugLog.Write(" --> Número de Bones..: %d", static_cast<int>(maxBones_));
    return true;
}

bool AnimatedXMesh::LoadObject(const xfile::Object& object, MeshFrame* parent, LoadContext& context,
                               uint32_t depth) {
    if (depth > kMaxFrameDepth)
        return context.Fail("frames nested deeper than " + std::to_string(kMaxFrameDepth));
    if (LoadContext::Is(object, context.mesh))
        return LoadMesh(object, parent, context);

    if (LoadContext::Is(object, context.frameTransform)) {
        xfile::DataCursor cursor = object.Cursor();
        gfx::Matrix matrix;
        if (!cursor.ReadFloats(&matrix.m[0][0], 16))
            return context.Fail("a FrameTransformMatrix holds fewer than 16 numbers");
        parent->local = matrix;
        parent->rest = matrix;
        return true;
    }

    if (LoadContext::Is(object, context.animationSet)) {
        auto set = std::make_unique<MeshFrame>();
        set->animation = 1;
        set->name = object.Name();
        MeshFrame* frame = set.get();
        AddChild(parent, std::move(set));
        for (size_t i = 0; i < object.ChildCount(); ++i) {
            const xfile::Object& child = object.Child(i);
            if (object.ChildIsReference(i) || !LoadContext::Is(child, context.animation))
                continue;
            if (!LoadAnimation(child, frame, context, depth + 1))
                return false;
        }
        return true;
    }

    if (LoadContext::Is(object, context.animation))
        return LoadAnimation(object, parent, context, depth + 1);

    if (LoadContext::Is(object, context.frame)) {
        auto made = std::make_unique<MeshFrame>();
        made->name = object.Name();
        MeshFrame* frame = made.get();
        AddChild(parent, std::move(made));
        for (size_t i = 0; i < object.ChildCount(); ++i) {
            if (object.ChildIsReference(i))
                continue;
            if (!LoadObject(object.Child(i), frame, context, depth + 1))
                return false;
        }
        return true;
    }
    return true;
}

bool AnimatedXMesh::LoadAnimation(const xfile::Object& object, MeshFrame* parent,
                                  LoadContext& context, uint32_t depth) {
    if (depth > kMaxFrameDepth)
        return context.Fail("frames nested deeper than " + std::to_string(kMaxFrameDepth));
    auto made = std::make_unique<MeshFrame>();
    made->animation = 1;
    MeshFrame* animation = made.get();
    AddChild(parent, std::move(made));
    animation->nextAnimation = context.model->animations;
    context.model->animations = animation;

    bool seen[kMatrixKeys + 1] = {};
    for (size_t i = 0; i < object.ChildCount(); ++i) {
        const xfile::Object& child = object.Child(i);
        if (object.ChildIsReference(i)) {
            if (!LoadContext::Is(child, context.frame))
                continue;
            if (animation->target != nullptr)
                return context.Fail("an animation names two frames");
            if (child.Name().empty())
                return context.Fail("an animation names a frame without a name");
            animation->target = FindIn(context.model->root.get(), child.Name());
            if (animation->target == nullptr)
                return context.Fail("an animation names frame \"" + child.Name() +
                                    "\", which is not loaded");
            continue;
        }
        if (LoadContext::Is(child, context.frame)) {
            if (!LoadObject(child, animation, context, depth + 1))
                return false;
            continue;
        }
        if (!LoadContext::Is(child, context.animationKey))
            continue;

        xfile::DataCursor cursor = child.Cursor();
        uint32_t type = 0;
        uint32_t count = 0;
        if (!cursor.ReadDword(&type) || !cursor.ReadDword(&count))
            return context.Fail("an AnimationKey without its type and count");
        uint32_t values = 0;
        switch (type) {
            case kRotationKeys:
                values = 4;
                break;
            case kScaleKeys:
            case kPositionKeys:
                values = 3;
                break;
            case kMatrixKeys:
                values = 16;
                break;
            default:
                return context.Fail("an AnimationKey of unknown type " + std::to_string(type));
        }
        if (seen[type])
            return context.Fail("a second AnimationKey of type " + std::to_string(type));
        seen[type] = true;
        // Each key is its time, its value count and the values; a count the
        // bytes cannot hold is refused before anything is reserved for it.
        const uint64_t keyBytes = 8 + 4 * uint64_t{values};
        if (uint64_t{count} * keyBytes > cursor.Remaining())
            return context.Fail("an AnimationKey of " + std::to_string(count) +
                                " keys larger than its data");
        float v[16];
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t time = 0;
            uint32_t given = 0;
            if (!cursor.ReadDword(&time) || !cursor.ReadDword(&given) || given != values ||
                !cursor.ReadFloats(v, values)) {
                return context.Fail("key " + std::to_string(k) + " of an AnimationKey of type " +
                                    std::to_string(type) + " does not hold " +
                                    std::to_string(values) + " numbers");
            }
            switch (type) {
                case kRotationKeys:
                    // Stored w first in the file.
                    animation->rotationKeys.push_back(
                        {time, d3dx::Quaternion{v[1], v[2], v[3], v[0]}});
                    break;
                case kScaleKeys:
                    animation->scaleKeys.push_back({time, gfx::Vector3{v[0], v[1], v[2]}});
                    break;
                case kPositionKeys:
                    animation->positionKeys.push_back({time, gfx::Vector3{v[0], v[1], v[2]}});
                    break;
                default: {
                    MatrixKey key;
                    key.time = time;
                    std::memcpy(&key.matrix.m[0][0], v, sizeof v);
                    animation->matrixKeys.push_back(key);
                    break;
                }
            }
        }
    }
    return true;
}

bool AnimatedXMesh::LoadMesh(const xfile::Object& object, MeshFrame* frame, LoadContext& context) {
    auto container = std::make_unique<MeshContainer>();
    container->name = object.Name();

    std::vector<uint32_t> adjacency;
    std::vector<d3dx::ExtendedMaterial> found;
    uint32_t materialCount = 0;
    d3dx::SkinMesh* skin = nullptr;
    const gfx::HResult loaded =
        d3dx::LoadSkinMeshFromXof(object, kLoadOptions, device, &adjacency, &found, &materialCount,
                                  &container->boneNames, &container->boneOffsets, &skin);
    container->skinMesh.reset(skin);
    if (loaded == d3dx::D3DXERR_LOADEDMESHHASNODATA)
        return true;
    if (gfx::Failed(loaded) || skin == nullptr)
        return context.Fail(d3dx::LastSkinMeshError());

    const uint32_t faces = skin->GetNumFaces();
    if (adjacency.size() != size_t(faces) * 3)
        return context.Fail("the adjacency of mesh \"" + object.Name() + "\" is incomplete");
    container->adjacency = std::move(adjacency);

    const uint32_t bones = skin->GetNumBones();
    if (bones > 0) {
        if (bones > kMaxBoneMatrices || container->boneNames.size() != bones ||
            container->boneOffsets.size() != bones) {
            return context.Fail("mesh \"" + object.Name() + "\" has " + std::to_string(bones) +
                                " bones, not all with a name and an offset");
        }
        maxBones_ = std::max(maxBones_, bones);
        container->boneMatrices.assign(bones, &Identity());
    }

    if (found.empty()) {
        gfx::Material plain;
        plain.diffuse = {1, 1, 1, 1};
        plain.ambient = {1, 1, 1, 0};
        plain.specular = {1, 1, 1, 1};
        container->materials.push_back(plain);
        container->textures.push_back(nullptr);
    } else {
        for (const d3dx::ExtendedMaterial& each : found) {
            gfx::Material material = each.material;
            material.ambient = material.diffuse;
            container->materials.push_back(material);
            container->textures.push_back(
                FindMaterialTexture(context.textures, each.textureFilename));
        }
    }
    container->materialCount = static_cast<uint32_t>(container->materials.size());

    if (bones > 0) {
        if (gfx::Failed(GenerateMesh(container.get())))
            return context.Fail("skinned mesh \"" + object.Name() +
                                "\" could not be made ready to draw");
    } else {
        container->mesh.reset(skin->GetOriginalMesh());
        container->skinMesh.reset();
        if (container->mesh == nullptr)
            return context.Fail("mesh \"" + object.Name() + "\" has no geometry");
        container->groupCount = container->materialCount;
    }

    container->next = std::move(frame->containers);
    frame->containers = std::move(container);
    ++containerCount_;
    return true;
}

bool AnimatedXMesh::AllocateBoneMatrices(uint32_t count) {
    boneMatrices_.reset();
    boneMatrixCount_ = 0;
    if (count == 0)
        return true;
    if (count > kMaxBoneMatrices)
        return false;
    void* block = os::AllocateAligned(16, size_t(count) * sizeof(gfx::Matrix));
    if (block == nullptr)
        return false;
    auto* matrices = static_cast<gfx::Matrix*>(block);
    std::uninitialized_default_construct_n(matrices, count);
    boneMatrices_.reset(matrices);
    boneMatrixCount_ = count;
    return true;
}

gfx::HResult AnimatedXMesh::GenerateMesh(MeshContainer* container) {
    container->mesh.reset();
    boneMatrices_.reset();
    boneMatrixCount_ = 0;
    container->method = method_;
    container->boneCombinations.clear();
    container->attributeTable.clear();
    container->groupCount = 0;
    container->hardwareCount = 0;
    container->paletteSize = 0;
    container->softwareProcessing = false;

    const d3dx::SkinMesh* skin = container->skinMesh.get();
    if (skin == nullptr)
        return gfx::D3DERR_INVALIDCALL;
    const uint32_t* adjacency = container->adjacency.data();
    d3dx::Mesh* made = nullptr;
    uint32_t count = 0;
    gfx::HResult result = gfx::D3D_OK;

    switch (method_) {
        case kSkinningBlended: {
            result = skin->ConvertToBlendedMesh(kBlendedOptions, adjacency, nullptr, &count,
                                                &container->boneCombinations, &made);
            if (gfx::Failed(result))
                return result;
            container->mesh.reset(made);
            const uint32_t fvf = made->GetFVF();
            container->maxFaceInfluences = PlainPosition(fvf) ? 1 : BetaCount(fvf) + 1;
            count = std::min<uint32_t>(count, container->boneCombinations.size());
            uint32_t hardware = count;
            if (caps.maxVertexBlendMatrices <= 2) {
                for (uint32_t i = 0; i < count; ++i) {
                    const d3dx::BoneCombination& combination = container->boneCombinations[i];
                    const size_t slots =
                        std::min<size_t>(container->maxFaceInfluences, combination.boneId.size());
                    uint32_t used = 0;
                    for (size_t j = 0; j < slots; ++j)
                        used += combination.boneId[j] != d3dx::kUnusedBone ? 1 : 0;
                    if (used > caps.maxVertexBlendMatrices) {
                        hardware = i;
                        break;
                    }
                }
                // The groups past the hardware's reach need a mesh the software
                // vertex pipeline may read.
                if (hardware < count) {
                    d3dx::Mesh* clone = nullptr;
                    result =
                        made->CloneMeshFVF(made->GetOptions() | d3dx::D3DXMESH_SOFTWAREPROCESSING,
                                           fvf, device, &clone);
                    if (gfx::Failed(result))
                        return result;
                    container->mesh.reset(clone);
                }
            }
            container->groupCount = count;
            container->hardwareCount = hardware;
            return gfx::D3D_OK;
        }
        case kSkinningIndexed: {
            uint32_t influences = 0;
            result = skin->GetMaxFaceInfluences(&influences);
            if (gfx::Failed(result))
                return result;
            influences = std::min(influences, kMaxFaceInfluences);
            const uint32_t bones = skin->GetNumBones();
            const uint64_t hardwarePalette = uint64_t{caps.maxVertexBlendMatrixIndex} + 1;
            uint32_t options = 0;
            if (hardwarePalette < influences) {
                container->paletteSize = std::min(bones, kMaxPalette);
                container->softwareProcessing = true;
                options = kPaletteSoftwareOptions;
            } else {
                container->paletteSize =
                    static_cast<uint32_t>(std::min<uint64_t>(hardwarePalette, bones));
                options = kPaletteHardwareOptions;
            }
            result = skin->ConvertToIndexedBlendedMesh(options, adjacency, container->paletteSize,
                                                       nullptr, &count,
                                                       &container->boneCombinations, &made);
            if (gfx::Failed(result))
                return result;
            container->mesh.reset(made);
            const uint32_t fvf = made->GetFVF();
            container->maxFaceInfluences = PlainPosition(fvf) ? 1 : BetaCount(fvf);
            container->groupCount = std::min<uint32_t>(count, container->boneCombinations.size());
            return gfx::D3D_OK;
        }
        case kSkinningSoftware: {
            result =
                skin->GenerateSkinnedMesh(kSoftwareSkinOptions, 0.0f, adjacency, nullptr, &made);
            if (gfx::Failed(result))
                return result;
            container->mesh.reset(made);
            container->attributeTable = made->GetAttributeTable();
            container->groupCount = static_cast<uint32_t>(container->attributeTable.size());
            result = skin->GetMaxFaceInfluences(&container->maxFaceInfluences);
            if (gfx::Failed(result))
                return result;
            if (!AllocateBoneMatrices(maxBones_))
                return gfx::E_OUTOFMEMORY;
            return gfx::D3D_OK;
        }
        default:
            return gfx::D3D_OK;
    }
}

void AnimatedXMesh::BindBones(MeshFrame* frame, MeshFrame* root, uint32_t depth) {
    for (MeshFrame* each = frame; each != nullptr; each = each->sibling.get()) {
        for (MeshContainer* container = each->containers.get(); container != nullptr;
             container = container->next.get()) {
            if (container->skinMesh == nullptr)
                continue;
            for (size_t i = 0; i < container->boneMatrices.size(); ++i) {
                MeshFrame* bone = FindIn(root, container->boneNames[i]);
                container->boneMatrices[i] = bone != nullptr ? &bone->combined : &Identity();
            }
        }
        if (depth < kMaxFrameDepth + 2)
            BindBones(each->firstChild.get(), root, depth + 1);
    }
}

MeshFrame* AnimatedXMesh::FindFrame(MeshFrame* frame, const char* name) {
    return name != nullptr ? FindIn(frame, name) : nullptr;
}

void AnimatedXMesh::ComputeBounds(LoadedModel* model) {
    model->boundingCentre = gfx::Vector3{};
    model->boundingRadius = 0;
    UpdateFrames(model->root.get(), d3dx::MatrixIdentity());
    float largest = 0;
    bool any = false;
    MeasureFrames(model->root.get(), &largest, &any);
    if (any)
        model->boundingRadius = std::sqrt(largest);
}

bool AnimatedXMesh::SetTime(float time) {
    for (LoadedModel* model = models_.get(); model != nullptr; model = model->next.get()) {
        model->time = time > kLargestTime ? 0.0f : time;
        for (MeshFrame* animation = model->animations; animation != nullptr;
             animation = animation->nextAnimation) {
            SampleAnimation(animation, model->time, period);
        }
    }
    return true;
}

void AnimatedXMesh::SampleAnimation(MeshFrame* animation, float t, uint32_t period) {
    // Not-a-number fails this test too, and an animation without a target has
    // nothing to pose.
    if (animation == nullptr || animation->target == nullptr || !(t >= 0))
        return;
    if (period != 0 && static_cast<float>(period) < t) {
        // Whole periods are dropped in integer arithmetic; past 2^63 there is no
        // integer to take, and such a time is no real pose anyway.
        if (!(t < 9.2e18f))
            return;
        const uint64_t whole = static_cast<uint64_t>(t);
        t -= static_cast<float>((whole / period) * period);
    }
    MeshFrame* target = animation->target;

    size_t previous = 0;
    size_t next = 0;
    float blend = 0;
    if (!animation->matrixKeys.empty()) {
        const auto& keys = animation->matrixKeys;
        t = std::min(t, static_cast<float>(keys.back().time));
        FindKeys(keys, t, &previous, &next, &blend);
        target->local = blend > 0.5f ? keys[next].matrix : keys[previous].matrix;
        return;
    }

    gfx::Matrix m = d3dx::MatrixIdentity();
    if (!animation->scaleKeys.empty()) {
        const auto& keys = animation->scaleKeys;
        t = std::min(t, static_cast<float>(keys.back().time));
        FindKeys(keys, t, &previous, &next, &blend);
        const gfx::Vector3 s = Lerp(keys[previous].value, keys[next].value, blend);
        m = m * d3dx::MatrixScaling(s.x, s.y, s.z);
    }
    if (!animation->rotationKeys.empty()) {
        const auto& keys = animation->rotationKeys;
        t = std::min(t, static_cast<float>(keys.back().time));
        FindKeys(keys, t, &previous, &next, &blend);
        d3dx::Quaternion q = d3dx::QuaternionSlerp(keys[previous].value, keys[next].value, blend);
        // The file's rotations turn the other way round from the matrix maker's.
        q.w = -q.w;
        m = m * d3dx::MatrixRotationQuaternion(q);
    }
    if (!animation->positionKeys.empty()) {
        const auto& keys = animation->positionKeys;
        t = std::min(t, static_cast<float>(keys.back().time));
        FindKeys(keys, t, &previous, &next, &blend);
        const gfx::Vector3 p = Lerp(keys[previous].value, keys[next].value, blend);
        m = m * d3dx::MatrixTranslation(p.x, p.y, p.z);
    } else {
        m = m * d3dx::MatrixTranslation(target->rest.m[3][0], target->rest.m[3][1],
                                        target->rest.m[3][2]);
    }
    if (!animation->scaleKeys.empty() || !animation->rotationKeys.empty() ||
        !animation->positionKeys.empty()) {
        target->local = m;
    }
}

bool AnimatedXMesh::Draw(gfx::Matrix world, float /*opacity*/) {
    if (device == nullptr)
        return false;
    for (LoadedModel* model = models_.get(); model != nullptr; model = model->next.get()) {
        UpdateFrames(model->root.get(), world);
        uint64_t triangles = 0;
        const gfx::HResult result = DrawFrames(model->root.get(), 0, &triangles);
        AddDrawCallCount(1);
        AddTriangleCount(static_cast<int>(std::min<uint64_t>(triangles, INT32_MAX)));
        if (gfx::Failed(result))
            return false;
    }
    return true;
}

gfx::HResult AnimatedXMesh::DrawFrames(MeshFrame* frame, uint32_t depth, uint64_t* triangles) {
    for (MeshFrame* each = frame; each != nullptr; each = each->sibling.get()) {
        for (MeshContainer* container = each->containers.get(); container != nullptr;
             container = container->next.get()) {
            // Set again for every container: the blending paths overwrite world
            // matrix 0, so a second mesh of the frame would inherit a bone.
            gfx::HResult result = device->SetTransform(gfx::D3DTS_WORLD, &each->combined);
            if (gfx::Failed(result))
                return result;
            result = DrawMeshContainer(container);
            if (gfx::Failed(result))
                return result;
            if (container->mesh != nullptr)
                *triangles += container->mesh->GetNumFaces();
        }
        if (each->firstChild != nullptr && depth < kMaxFrameDepth + 2) {
            const gfx::HResult result = DrawFrames(each->firstChild.get(), depth + 1, triangles);
            if (gfx::Failed(result))
                return result;
        }
    }
    return gfx::D3D_OK;
}

gfx::HResult AnimatedXMesh::SetSkinMaterial(MeshContainer* container, uint32_t attribute) {
    if (attribute >= container->materials.size())
        return gfx::D3D_OK;
    gfx::HResult result = device->SetMaterial(&container->materials[attribute]);
    if (gfx::Failed(result))
        return result;
    return device->SetTexture(0, container->textures[attribute]);
}

gfx::HResult AnimatedXMesh::DrawMeshContainer(MeshContainer* container) {
    gfx::HResult result = gfx::D3D_OK;
    const auto check = [&result](gfx::HResult step) {
        result = step;
        return gfx::Succeeded(step);
    };
    const auto blendMatrix = [&](uint32_t slot, uint32_t bone) {
        // A bone id past the mesh's bones leaves the slot as it is.
        if (bone >= container->boneMatrices.size() || bone >= container->boneOffsets.size())
            return gfx::D3D_OK;
        const gfx::Matrix matrix = container->boneOffsets[bone] * *container->boneMatrices[bone];
        return device->SetTransform(gfx::D3DTS_WORLDMATRIX(slot), &matrix);
    };

    if (container->skinMesh != nullptr) {
        if (container->method != method_ && !check(GenerateMesh(container)))
            return result;
        d3dx::Mesh* mesh = container->mesh.get();
        switch (method_) {
            case kSkinningBlended: {
                if (mesh == nullptr)
                    break;
                const uint32_t influences = container->maxFaceInfluences;
                uint32_t lastAttribute = d3dx::kUnusedBone;
                const auto blendCount = [influences](const d3dx::BoneCombination& combination) {
                    uint32_t count = 0;
                    const size_t slots = std::min<size_t>(influences, combination.boneId.size());
                    for (size_t j = 0; j < slots; ++j)
                        if (combination.boneId[j] != d3dx::kUnusedBone)
                            count = static_cast<uint32_t>(j);
                    return count;
                };
                const auto drawCombination = [&](uint32_t i, uint32_t blend) {
                    const d3dx::BoneCombination& combination = container->boneCombinations[i];
                    const size_t slots = std::min<size_t>(influences, combination.boneId.size());
                    for (size_t j = 0; j < slots; ++j) {
                        const uint32_t bone = combination.boneId[j];
                        if (bone != d3dx::kUnusedBone &&
                            !check(blendMatrix(static_cast<uint32_t>(j), bone)))
                            return false;
                    }
                    if (!check(device->SetRenderState(gfx::D3DRS_VERTEXBLEND, blend)))
                        return false;
                    if (combination.attribId != lastAttribute) {
                        if (!check(SetSkinMaterial(container, combination.attribId)))
                            return false;
                        lastAttribute = combination.attribId;
                    }
                    return check(mesh->DrawSubset(i));
                };
                for (uint32_t i = 0; i < container->groupCount; ++i) {
                    const uint32_t blend = blendCount(container->boneCombinations[i]);
                    if (caps.maxVertexBlendMatrices >= blend + 1 && !drawCombination(i, blend))
                        return result;
                }
                if (container->hardwareCount < container->groupCount) {
                    if (!check(device->SetRenderState(gfx::D3DRS_SOFTWAREVERTEXPROCESSING, 1)))
                        return result;
                    for (uint32_t i = container->hardwareCount; i < container->groupCount; ++i) {
                        const uint32_t blend = blendCount(container->boneCombinations[i]);
                        if (caps.maxVertexBlendMatrices < blend + 1 && !drawCombination(i, blend))
                            return result;
                    }
                    if (!check(device->SetRenderState(gfx::D3DRS_SOFTWAREVERTEXPROCESSING, 0)))
                        return result;
                }
                if (!check(device->SetRenderState(gfx::D3DRS_VERTEXBLEND, 0)))
                    return result;
                break;
            }
            case kSkinningIndexed: {
                if (mesh == nullptr)
                    break;
                const uint32_t influences = container->maxFaceInfluences;
                if (container->softwareProcessing &&
                    !check(device->SetRenderState(gfx::D3DRS_SOFTWAREVERTEXPROCESSING, 1)))
                    return result;
                const uint32_t blend = influences <= 1 ? gfx::D3DVBF_0WEIGHTS : influences - 1;
                if (!check(device->SetRenderState(gfx::D3DRS_VERTEXBLEND, blend)))
                    return result;
                if (influences > 0 &&
                    !check(device->SetRenderState(gfx::D3DRS_INDEXEDVERTEXBLENDENABLE, 1)))
                    return result;
                for (uint32_t i = 0; i < container->groupCount; ++i) {
                    const d3dx::BoneCombination& combination = container->boneCombinations[i];
                    const size_t slots =
                        std::min<size_t>(container->paletteSize, combination.boneId.size());
                    for (size_t j = 0; j < slots; ++j) {
                        const uint32_t bone = combination.boneId[j];
                        if (bone != d3dx::kUnusedBone &&
                            !check(blendMatrix(static_cast<uint32_t>(j), bone)))
                            return result;
                    }
                    if (!check(SetSkinMaterial(container, combination.attribId)) ||
                        !check(mesh->DrawSubset(i)))
                        return result;
                }
                if (!check(device->SetRenderState(gfx::D3DRS_INDEXEDVERTEXBLENDENABLE, 0)) ||
                    !check(device->SetRenderState(gfx::D3DRS_VERTEXBLEND, 0)))
                    return result;
                if (container->softwareProcessing &&
                    !check(device->SetRenderState(gfx::D3DRS_SOFTWAREVERTEXPROCESSING, 0)))
                    return result;
                break;
            }
            case kSkinningSoftware: {
                if (mesh == nullptr)
                    break;
                const size_t bones =
                    std::min(container->boneOffsets.size(), container->boneMatrices.size());
                if (bones > boneMatrixCount_ &&
                    !AllocateBoneMatrices(std::max<uint32_t>(maxBones_, uint32_t(bones))))
                    return gfx::E_OUTOFMEMORY;
                for (size_t i = 0; i < bones; ++i)
                    boneMatrices_[i] = container->boneOffsets[i] * *container->boneMatrices[i];
                const gfx::Matrix identity = d3dx::MatrixIdentity();
                if (!check(device->SetTransform(gfx::D3DTS_WORLD, &identity)) ||
                    !check(
                        container->skinMesh->UpdateSkinnedMesh(boneMatrices_.get(), nullptr, mesh)))
                    return result;
                for (const d3dx::AttributeRange& range : container->attributeTable) {
                    if (!check(SetSkinMaterial(container, range.attribId)) ||
                        !check(mesh->DrawSubset(range.attribId)))
                        return result;
                }
                break;
            }
            default:
                break;
        }
    } else if (container->mesh != nullptr) {
        for (uint32_t i = 0; i < container->materialCount; ++i) {
            if (!check(device->SetMaterial(&container->materials[i])) ||
                !check(device->SetTexture(0, container->textures[i])) ||
                !check(container->mesh->DrawSubset(i)))
                return result;
        }
    }
    AddDrawCallCount(static_cast<int>(container->groupCount));
    AddTextureChangeCount(static_cast<int>(container->groupCount));
    return gfx::D3D_OK;
}

void AnimatedXMesh::Release() {
    // Freeing the models releases every container's meshes and interfaces.
    boneMatrices_.reset();
    boneMatrixCount_ = 0;
    period = 0;
    radius = 0;
    current_ = nullptr;
    root_ = nullptr;
    firstContainer_ = nullptr;
    models_.reset();
    containerCount_ = 0;
}
