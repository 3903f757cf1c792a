// libFuzzer target: any bytes as a .x model in memory, loaded the way a package
// entry is, through XMesh and AnimatedXMesh on a recording device whose caps
// make every skinning path reachable (two blend matrices, a palette of four).
// A static mesh that loads is drawn with and without opacity and fitted to a
// size; an animated model that loads is posed at a few times and drawn under
// all three skinning methods, so every method regenerates from the same data.
// Besides the sanitizers it aborts on broken promises: a load that reports
// success with nothing held or failure with something held, device resources
// that outlive the objects that made them, or an opacity that stays in a
// material after the draw.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/resources/animated_x_mesh.h"
#include "engine/resources/texture_list.h"
#include "engine/resources/x_mesh.h"
#include "fuzz/record_device.h"
#include "platform/d3dx/math.h"
#include "platform/gfx/record/record.h"

namespace {

gfx::Device* Device() {
    static gfx::Device* device = [] {
        gfx::record::Options options;
        options.logDraws = false;
        options.caps.maxVertexBlendMatrices = 2;
        options.caps.maxVertexBlendMatrixIndex = 3;
        gfx::Device* made = fuzzing::MakeRecordDevice(options, true);
        SetXMeshDevice(made);
        SetAnimatedXMeshDevice(made);
        SetTextureDevice(made);
        return made;
    }();
    return device;
}

bool SameMaterial(const gfx::Material& a, const gfx::Material& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void StaticMesh(const uint8_t* data, size_t size, TextureList* textures) {
    XMesh mesh;
    const bool loaded =
        mesh.LoadFromMemory(data, size, "fuzz.x", "", textures, 0, nullptr, 0, 0, 0);
    if (loaded != (mesh.GetMesh() != nullptr))
        std::abort();
    if (!loaded) {
        if (mesh.SubsetCount() != 0)
            std::abort();
        return;
    }
    const gfx::Material* first = mesh.Material(0);
    const gfx::Material before = first != nullptr ? *first : gfx::Material{};
    mesh.Draw(0.5f);
    if (first != nullptr && !SameMaterial(before, *mesh.Material(0)))
        std::abort();
    mesh.FitToSize(10.0f, 1);
    mesh.Draw(1.0f);
}

void AnimatedModel(const uint8_t* data, size_t size, TextureList* textures) {
    AnimatedXMesh model;
    model.SetSkinningMethod(size % 2 == 0, false);
    const bool loaded =
        model.LoadFromMemory(data, size, "fuzz.x", "", textures, 0, nullptr, 0, 0, 0);
    if (loaded != (model.Root() != nullptr))
        std::abort();
    if (!loaded)
        return;
    const float times[] = {0.0f, 0.5f, 37.0f, 1e9f, 2e15f, -1.0f};
    const gfx::Matrix world = d3dx::MatrixIdentity();
    const bool methods[][2] = {{true, false}, {false, false}, {true, true}};
    for (const auto& method : methods) {
        model.SetSkinningMethod(method[0], method[1]);
        for (float time : times) {
            model.SetTime(time);
            model.Draw(world, 1.0f);
        }
    }
    model.Release();
    if (model.Root() != nullptr || model.period != 0 || model.radius != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Device();
    const gfx::record::LiveObjects before = gfx::record::Live();
    {
        TextureList textures;
        StaticMesh(data, size, &textures);
        AnimatedModel(data, size, &textures);
    }
    // The device keeps a reference on what the last draw bound.
    gfx::Device* device = Device();
    device->SetStreamSource(0, nullptr, 0);
    device->SetIndices(nullptr, 0);
    device->SetTexture(0, nullptr);
    const gfx::record::LiveObjects after = gfx::record::Live();
    if (after.vertexBuffers != before.vertexBuffers || after.indexBuffers != before.indexBuffers ||
        after.textures != before.textures) {
        std::abort();
    }
    return 0;
}
