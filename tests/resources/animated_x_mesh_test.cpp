/*
 * Runs an AnimatedXMesh through loading, posing and drawing, and checks the log lines, frame
 * matrices and recorded draw calls that result. The fixture packs a small model, a texture and an
 * empty entry into a package. A test then creates a SceneDevice, loads .x text, moves time or a
 * frame's local matrix, draws, and reads the recording device back. The device has to come first,
 * because its constructor hands it to the mesh and texture modules. debug.log and the files in the
 * working directory are shared between tests, so the fixture remembers how far it has read the log
 * and removes its package afterwards.
 */
#include "engine/resources/animated_x_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/graphics.h"
#include "engine/resources/package_file.h"
#include "engine/resources/package_writer.h"
#include "engine/resources/texture_list.h"
#include "platform/d3dx/math.h"
#include "platform/gfx/record/record.h"
#include "platform/os/resources.h"
#include "tests/resources/resource_files.h"

namespace {

using Lines = std::vector<std::string>;
using d3dx::operator*;

// Log lines are compared whole, so the prefixes must match to the character: a warning has no
// space after the bracket, a plain line has one.
std::string Warning(const std::string& text) {
    return ">WARNING: " + text;
}
std::string Plain(const std::string& text) {
    return "> " + text;
}

constexpr char kHeader[] = "xof 0302txt 0032\n";

// Bone slides along x over 100 time units; Still holds one rotation and one
// scale key and keeps the translation of its rest matrix.
const std::string kPosed = std::string(kHeader) + R"(
Frame Bone {
  FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 7.0, 0.0, 1.0;; }
}
Frame Still {
  FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 2.0, 3.0, 1.0;; }
}
AnimationSet Walk {
  Animation {
    { Bone }
    AnimationKey { 2; 2; 0; 3; 0.0, 0.0, 0.0;;, 100; 3; 100.0, 0.0, 0.0;;; }
  }
  Animation {
    { Still }
    AnimationKey { 0; 1; 5; 4; 0.7071068, 0.0, 0.7071068, 0.0;;; }
    AnimationKey { 1; 1; 5; 3; 2.0, 2.0, 2.0;;; }
  }
}
)";

// Arm jumps between two matrices 10 time units apart.
const std::string kMatrixKeyed = std::string(kHeader) + R"(
Frame Arm {
  FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;; }
}
Animation {
  { Arm }
  AnimationKey {
    4; 2;
    0; 16; 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 1.0;;,
    10; 16; 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 2.0, 0.0, 0.0, 1.0;;;
  }
}
)";

// An unskinned plate of two materials in a frame moved to (3, 4, 0).
const std::string kPlate = std::string(kHeader) + R"(
Frame Body {
  FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 3.0, 4.0, 0.0, 1.0;; }
  Mesh Plate {
    4; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 1.0; 1.0; 0.0;;
    2; 3; 0, 2, 1;, 3; 1, 2, 3;;
    MeshMaterialList {
      2; 2; 0, 1;;
      Material {
        0.5; 0.25; 1.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;;
        TextureFilename { "LISTED.tga"; }
      }
      Material { 1.0; 1.0; 0.0; 0.5;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    }
  }
}
)";

// A leg of two bones: Hip holds the top vertices, Knee (one unit down) the
// bottom right one, and the bottom left one is shared. At rest every bone's
// offset undoes its frame, so the mesh sits as written.
std::string Leg(const char* kneeName = "Knee") {
    // The name changes only in the second SkinWeights, while the frame stays Knee, so any other
    // name gives a bone that no frame answers to. The weights of each vertex add up to 1; vertex 2
    // takes 0.5 from each bone.
    return std::string(kHeader) + R"(
Frame Hip {
  FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;; }
  Frame Knee {
    FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, -1.0, 0.0, 1.0;; }
  }
  Mesh Leg {
    4; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; -1.0; 0.0;, 1.0; -1.0; 0.0;;
    2; 3; 0, 1, 2;, 3; 2, 1, 3;;
    XSkinMeshHeader { 2; 4; 2; }
    SkinWeights {
      "Hip";
      3; 0, 1, 2;
      1.0, 1.0, 0.5;
      1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;;
    }
    SkinWeights {
      ")" + kneeName +
           R"(";
      2; 2, 3;
      0.5, 1.0;
      1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0;;
    }
  }
}
)";
}

using resource_files::OnePixelTga;
using resource_files::WriteFile;

// The tolerance is absolute and applies to each of the 16 entries, so a single entry that is off
// by more than 1e-5 fails the comparison.
bool Near(const gfx::Matrix& a, const gfx::Matrix& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-5f)
                return false;
    return true;
}

// A recording device with the given blending caps, inside a scene, handed to
// the animated-mesh and texture modules.
class SceneDevice {
  public:
    // The defaults allow four blend matrices and a palette index up to 255, more than the two-bone
    // leg needs. Tests lower them to push skinning into software.
    explicit SceneDevice(uint32_t maxBlendMatrices = 4, uint32_t maxBlendIndex = 255) {
        gfx::record::Options options;
        options.caps.maxVertexBlendMatrices = maxBlendMatrices;
        options.caps.maxVertexBlendMatrixIndex = maxBlendIndex;
        direct3D_ = new gfx::record::Direct3D(options);
        gfx::PresentParameters params;
        params.windowed = true;
        params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
        direct3D_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, nullptr,
                                gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_);
        // The scene is opened here once and covers every draw a test makes. Both modules get the
        // same device, so meshes and textures belong together.
        device_->BeginScene();
        SetAnimatedXMeshDevice(device_);
        SetTextureDevice(device_);
    }
    // The modules are told to let go before the device is released, so neither keeps a pointer
    // this object no longer owns. The fixture's TearDown runs after this, since a test's
    // SceneDevice is local to the test body.
    ~SceneDevice() {
        SetAnimatedXMeshDevice(nullptr);
        SetTextureDevice(nullptr);
        device_->Release();
        direct3D_->Release();
    }
    gfx::Device* get() const { return device_; }
    // The cast holds because device_ was created by the recording Direct3D object above.
    gfx::record::Device* record() const { return static_cast<gfx::record::Device*>(device_); }
    // Reads the state as it stands now, which after a draw shows whether it was put back. The
    // state during a draw is in its draw record instead.
    uint32_t RenderState(uint32_t state) const {
        uint32_t value = 0;
        device_->GetRenderState(state, &value);
        return value;
    }
    gfx::Matrix Transform(uint32_t state) const {
        gfx::Matrix matrix;
        device_->GetTransform(state, &matrix);
        return matrix;
    }

  private:
    gfx::record::Direct3D* direct3D_ = nullptr;
    gfx::Device* device_ = nullptr;
};

class AnimatedXMeshTest : public ::testing::Test {
  protected:
    static constexpr const char* kPackage = "models.zpf";

    // The order of the entries matters: empty.x sits at index 2, the number expected in the log
    // when that entry cannot be read. Leg.x is stored in mixed case so that a lookup in capitals
    // proves case is ignored.
    void SetUp() override {
        const std::vector<PackageSource> entries = {
            {"Leg.x", Leg()},
            {"listed.tga", OnePixelTga()},
            {"empty.x", ""},
        };
        std::string error;
        ASSERT_TRUE(WritePackage(kPackage, kPackageScrambled, entries, error)) << error;
        ASSERT_TRUE(package_.Open(kPackage, ""));
        // logStart_ begins at 0 for each test, so this call skips everything that earlier tests
        // and the package set-up have logged.
        TakeLog();
    }

    // The model goes before the texture list it was loaded with, and the package is closed before
    // its file is removed.
    void TearDown() override {
        model_.Release();
        textures_.Release();
        package_.Close();
        os::ClearResources();
        std::remove(kPackage);
    }

    // Reads the whole file again on each call. A log that does not exist yet gives an empty list.
    static Lines ReadLog() {
        Lines lines;
        std::ifstream in("debug.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Lines logged since the last call.
    Lines TakeLog() {
        Lines lines = ReadLog();
        const size_t start = std::min(logStart_, lines.size());
        logStart_ = lines.size();
        return {lines.begin() + static_cast<long>(start), lines.end()};
    }

    // No package is passed, so a texture the text names has to be in textures_ already if the
    // model is to find it. The name is what the log reports as the model's path.
    bool LoadText(const std::string& text, const char* name = "model.x") {
        return model_.LoadFromMemory(text.data(), text.size(), name, "", &textures_, 0, nullptr, 0,
                                     2, 0);
    }

    // The pointer belongs to the loaded model and is good until the next successful load or
    // Release. A name the model lacks gives null, which one test uses to show that an old model is
    // gone.
    MeshFrame* Frame(const char* name) { return AnimatedXMesh::FindFrame(model_.Root(), name); }

    // The leg mesh is nested in frame Hip, so its container is the first one on that frame.
    MeshContainer* LegContainer() {
        MeshFrame* hip = Frame("Hip");
        return hip != nullptr ? hip->containers.get() : nullptr;
    }

    PackageFile package_;
    TextureList textures_;
    AnimatedXMesh model_;
    size_t logStart_ = 0;
};

TEST_F(AnimatedXMeshTest, EverySourceLoadsAndLogsTheBoneCount) {
    SceneDevice device;
    WriteFile("leg.x", Leg());
    const std::string leg = Leg();
    os::RegisterResource("LEG_RES", leg.data(), leg.size());
    struct Case {
        const char* what;
        const char* name;
        const char* directory;
        int32_t source;
        const char* path;
    };
    // The directory and name are joined without a separator: "le" and "g.x" make "leg.x". A
    // resource is reported under its directory text, "res", and a package entry under the spelling
    // that was asked for, not the stored one.
    const Case cases[] = {
        {"file", "leg.x", "", 0, "leg.x"},
        {"file with directory", "g.x", "le", 0, "leg.x"},
        {"resource", "LEG_RES", "res", 1, "res"},
        {"package", "LEG.X", "", 2, "LEG.X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Dropping the previous model first means the checks below can only pass on what this case
        // loaded.
        model_.Release();
        ASSERT_TRUE(
            model_.Load(c.name, c.directory, &textures_, c.source, &package_, 0, nullptr, 0, 2, 0));
        EXPECT_EQ(TakeLog(),
                  (Lines{Plain(std::string("X Mesh animado ") + c.path + " carregado com sucesso."),
                         Plain(" --> Número de Bones..: 2")}));
        ASSERT_NE(LegContainer(), nullptr);
        EXPECT_EQ(model_.Current()->path, c.path);
        EXPECT_EQ(model_.MaxBones(), 2u);
        EXPECT_EQ(model_.ContainerCount(), 1u);
        // The farthest vertex at rest is (1, -1, 0).
        EXPECT_NEAR(model_.radius, std::sqrt(2.0f), 1e-5f);
    }
    std::remove("leg.x");
}

TEST_F(AnimatedXMeshTest, FailedLoadsLogAndKeepThePreviousModel) {
    SceneDevice device;
    // This model must survive every failure below. It has a period of 100 and no mesh, which gives
    // the values checked after each case.
    ASSERT_TRUE(LoadText(kPosed));
    MeshFrame* root = model_.Root();
    TakeLog();
    // The reference to Hidden resolves in the parser, since the object appears earlier in the
    // text. Because it is nested in a mesh, no frame is built for it, and the load fails at the
    // later step that binds animations to frames.
    const std::string hidden = std::string(kHeader) + R"(
Mesh Holder {
  3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 2;;
  Frame Hidden { }
}
Animation { { Hidden } AnimationKey { 2; 1; 0; 3; 1.0, 0.0, 0.0;;; } }
)";
    const std::string frame = std::string(kHeader) + "Frame Bone { }\nFrame Arm { }\n";
    const auto animation = [&frame](const std::string& inside) {
        return frame + "Animation {\n" + inside + "\n}\n";
    };
    struct Case {
        const char* what;
        std::string text;
        const char* name;
        int32_t source;  // -1: from memory
        Lines log;
    };
    // The name is fixed in this message, so cases that use it must load as bad.x; the others spell
    // out their own lines.
    const std::string failed = "Não foi possível carregar X Mesh animado bad.x.";
    // The warning as it always was, then why.
    const auto why = [&failed](const std::string& reason) {
        return Lines{Warning(failed), Plain(" --> Motivo: " + reason)};
    };
    const Case cases[] = {
        {"reference to no frame of the file", animation("{ Nowhere }"), "bad.x", -1,
         why("memory: line 5: reference to \"Nowhere\", which no earlier object is")},
        {"reference to a frame never built", hidden, "bad.x", -1,
         why("an animation names frame \"Hidden\", which is not loaded")},
        {"second target", animation("{ Bone } { Arm }"), "bad.x", -1,
         why("an animation names two frames")},
        {"second key array of a type",
         animation("{ Bone } AnimationKey { 2; 1; 0; 3; 1.0, 0.0, 0.0;;; }"
                   " AnimationKey { 2; 1; 5; 3; 1.0, 0.0, 0.0;;; }"),
         "bad.x", -1, why("a second AnimationKey of type 2")},
        {"unknown key type", animation("{ Bone } AnimationKey { 3; 1; 0; 3; 1.0, 0.0, 0.0;;; }"),
         "bad.x", -1, why("an AnimationKey of unknown type 3")},
        {"value count of another type",
         animation("{ Bone } AnimationKey { 2; 1; 0; 4; 1.0, 0.0, 0.0, 0.0;;; }"), "bad.x", -1,
         why("key 0 of an AnimationKey of type 2 does not hold 3 numbers")},
        {"mesh with faces beyond its vertices",
         std::string(kHeader) + "Mesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;"
                                " 1; 3; 0, 1, 9;; }",
         "bad.x", -1, why("mesh \"\": Mesh faces: face 0 uses index 9 of 3")},
        {"not a .x file", "this is no model", "bad.x", -1,
         why("memory: not a version 3 .x file (no \"xof 03xx\" header)")},
        {"truncated", kPosed.substr(0, kPosed.size() / 2), "bad.x", -1,
         why("memory: line 9: file ends where '{' to open the object was expected")},
        {"path too short",
         kPosed,
         "b",
         -1,
         {Warning("Não foi possível carregar X Mesh animado b."),
          Plain(" --> Motivo: no file name")}},
        {"missing file", "", "none.x", 0, {Warning("Arquivo none.x não existe.")}},
        {"missing entry",
         "",
         "none.x",
         2,
         {Warning("Arquivo none.x não encontrado no pacote models.zpf."),
          Warning("Não foi possível carregar X Mesh animado none.x."),
          Plain(" --> Motivo: the package entry could not be read")}},
        {"empty entry",
         "",
         "empty.x",
         2,
         {Warning("Erro ao ler dados referentes ao índice 2 do pacote models.zpf."),
          Warning("Não foi possível carregar X Mesh animado empty.x."),
          Plain(" --> Motivo: the package entry could not be read")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool loaded = c.source < 0 ? LoadText(c.text, c.name)
                                         : model_.Load(c.name, "", &textures_, c.source, &package_,
                                                       0, nullptr, 0, 2, 0);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(TakeLog(), c.log);
        // The missing file logs one line and no reason, so LastError is compared only where a
        // reason follows. Taking off the first two characters removes the "> " that Plain put
        // there.
        if (c.log.size() > 1) {
            EXPECT_EQ(" --> Motivo: " + model_.LastError(), c.log.back().substr(2));
        }
        // An unchanged root pointer shows that the old model was kept, not rebuilt.
        EXPECT_EQ(model_.Root(), root);
        EXPECT_EQ(model_.period, 100u);
        EXPECT_EQ(model_.ContainerCount(), 0u);
    }
}

TEST_F(AnimatedXMeshTest, PositionKeysFollowTheTimeWrappedByThePeriod) {
    SceneDevice device;
    ASSERT_TRUE(LoadText(kPosed));
    ASSERT_EQ(model_.period, 100u);
    MeshFrame* bone = Frame("Bone");
    ASSERT_NE(bone, nullptr);
    struct Case {
        float time;
        float x;
    };
    // The order counts: a negative time leaves the pose alone, so the -5 case expects 0 only
    // because the case before it ended at 0. For 250, the remainder by 100 is 50, and the keys
    // interpolate to x = 50.
    const Case cases[] = {
        {0.0f, 0.0f},   {25.0f, 25.0f}, {250.0f, 50.0f},  // two whole periods dropped
        {99.5f, 99.5f}, {100.0f, 0.0f},  // the last key's time wraps to the first key
        {2e15f, 0.0f},                   // beyond 1e15 counts as 0
        {-5.0f, 0.0f},                   // before the start nothing moves (the previous pose stays)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_TRUE(model_.SetTime(c.time));
        EXPECT_NEAR(bone->local.m[3][0], c.x, 1e-4f);
        EXPECT_FLOAT_EQ(bone->local.m[3][1], 0.0f);  // the keys' y, not the rest matrix's 7
    }
}

TEST_F(AnimatedXMeshTest, OneKeyPerTrackHoldsItsPose) {
    SceneDevice device;
    ASSERT_TRUE(LoadText(kPosed));
    MeshFrame* still = Frame("Still");
    ASSERT_NE(still, nullptr);
    model_.SetTime(0);
    // This has to be a copy, because each SetTime call may write the frame's local matrix again.
    const gfx::Matrix pose = still->local;
    // The only key lies at time 5, so the times fall before, on and after it. 1e6 is a whole
    // number of periods and wraps to 0.
    for (float time : {3.0f, 5.0f, 42.5f, 99.0f, 1e6f}) {
        SCOPED_TRACE(time);
        model_.SetTime(time);
        EXPECT_TRUE(Near(still->local, pose));
    }
    // Scale 2, then the file's rotation (w first there, turned the other way
    // for the matrix maker), then the rest matrix's translation.
    const d3dx::Quaternion turned{0.0f, 0.7071068f, 0.0f, -0.7071068f};
    // Matrices apply from left to right here, so the scale comes first and the translation is not
    // scaled. Negating w alone reverses the rotation, because a quaternion and its negative turn
    // the same way.
    EXPECT_TRUE(Near(pose, d3dx::MatrixScaling(2, 2, 2) * d3dx::MatrixRotationQuaternion(turned) *
                               d3dx::MatrixTranslation(1, 2, 3)));
}

TEST_F(AnimatedXMeshTest, MatrixKeysSwitchPastHalfWay) {
    SceneDevice device;
    ASSERT_TRUE(LoadText(kMatrixKeyed));
    ASSERT_EQ(model_.period, 10u);
    MeshFrame* arm = Frame("Arm");
    ASSERT_NE(arm, nullptr);
    struct Case {
        float time;
        float x;
    };
    // Nothing is blended between matrix keys, so x is 1 or 2 and not a value in between. Exactly
    // half way, at 5.0, still takes the earlier key; 10.0 wraps to 0, and 25.1 wraps to 5.1, which
    // is past half way.
    const Case cases[] = {{0.0f, 1.0f}, {4.9f, 1.0f},  {5.0f, 1.0f}, {5.1f, 2.0f},
                          {9.9f, 2.0f}, {10.0f, 1.0f}, {25.1f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        model_.SetTime(c.time);
        EXPECT_FLOAT_EQ(arm->local.m[3][0], c.x);
    }
}

TEST_F(AnimatedXMeshTest, ModelWithoutBonesDrawsMaterialByMaterial) {
    SceneDevice device;
    // The texture goes into the list beforehand because LoadText gives the model no package to
    // read it from.
    ASSERT_TRUE(textures_.Load("listed.tga", "", 0, gfx::D3DFMT_A8R8G8B8, 0, 1, kTextureFromPackage,
                               &package_));
    ASSERT_TRUE(LoadText(kPlate));
    EXPECT_EQ(model_.MaxBones(), 0u);
    // The vertex at the frame's own origin does not count: (1, 1, 0) moved to (4, 5, 0).
    EXPECT_NEAR(model_.radius, std::sqrt(41.0f), 1e-5f);
    TakeLog();

    // The counters run on across tests, so only the differences around the draw mean anything.
    const int draws = Graphics::DrawCallCount();
    const int changes = Graphics::TextureChangeCount();
    const int triangles = Graphics::TriangleCount();
    ASSERT_TRUE(model_.Draw(d3dx::MatrixTranslation(0, 0, 10), 0.5f));
    const auto& recorded = device.record()->Draws();
    ASSERT_EQ(recorded.size(), 2u);
    // The second material names no texture, so its draw must have none set; the texture of the
    // first must not carry over.
    const gfx::Texture* textures[] = {textures_.Find("listed.tga", false), nullptr};
    const float diffuseRed[] = {0.5f, 1.0f};
    const float alpha[] = {1.0f, 0.5f};  // the opacity argument changes nothing
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorded[i].texture, textures[i]);
        EXPECT_FLOAT_EQ(recorded[i].material.diffuse.r, diffuseRed[i]);
        EXPECT_FLOAT_EQ(recorded[i].material.diffuse.a, alpha[i]);
        // The .x material holds no ambient colour, and the loader is expected to fill it with the
        // diffuse one.
        EXPECT_FLOAT_EQ(recorded[i].material.ambient.r, diffuseRed[i]);
        // The frame's (3, 4, 0) and the world's (0, 0, 10) combine to (3, 4, 10).
        EXPECT_TRUE(Near(recorded[i].world, d3dx::MatrixTranslation(3, 4, 10)));
        EXPECT_EQ(recorded[i].RenderState(gfx::D3DRS_VERTEXBLEND), 0u);
    }
    // The draw counter rises by three for two recorded draws, so one of its counts does not come
    // from a recorded primitive. The two triangles are one per material.
    EXPECT_EQ(Graphics::DrawCallCount() - draws, 1 + 2);
    EXPECT_EQ(Graphics::TextureChangeCount() - changes, 2);
    EXPECT_EQ(Graphics::TriangleCount() - triangles, 2);
    EXPECT_TRUE(TakeLog().empty());

    // A failure reported by the device during a draw has to reach the caller as false.
    device.record()->FailCall(gfx::record::Call::DrawIndexedPrimitive, gfx::E_FAIL, 1);
    EXPECT_FALSE(model_.Draw(d3dx::MatrixIdentity(), 1.0f));
}

// The plate as an exporter writes it: the texture template in its own spelling,
// the name with the modeller's folder, an object of a template it never
// declares. It loads with its texture, found by base name in the texture
// package, and LastError says what was passed over.
TEST_F(AnimatedXMeshTest, ExporterFilesLoadWithTheirTextures) {
    SceneDevice device;
    std::string text = kPlate;
    const size_t texture = text.find("TextureFilename { \"LISTED.tga\"; }");
    ASSERT_NE(texture, std::string::npos);
    text.replace(texture, 34, "TextureFileName { \"C:\\art\\LISTED.tga\"; }");
    text += "ExporterInfo { \"a modeller\"; }\n";
    ASSERT_TRUE(model_.LoadFromMemory(text.data(), text.size(), "plate.x", "", &textures_, 1,
                                      &package_, 0, 2, 0))
        << model_.LastError();
    const MeshContainer* plate = Frame("Body")->containers.get();
    ASSERT_NE(plate, nullptr);
    ASSERT_EQ(plate->textures.size(), 2u);
    EXPECT_NE(plate->textures[0], nullptr);
    EXPECT_EQ(plate->textures[0], textures_.Find("listed.tga", false));
    // LastError can hold text after a successful load: here it carries a notice about what was
    // skipped. The clean load that follows must empty it.
    EXPECT_EQ(model_.LastError(),
              "line 17: data object of unknown template \"ExporterInfo\" skipped");
    ASSERT_TRUE(LoadText(kPlate));
    EXPECT_EQ(model_.LastError(), "");
}

TEST_F(AnimatedXMeshTest, BlendingMethodsSetTheirStatesAndBoneMatrices) {
    struct Case {
        const char* what;
        bool indexed;
        uint32_t maxBlendMatrices;
        uint32_t maxBlendIndex;
        uint32_t vertexBlend;  // in every draw
        uint32_t indexedEnable;
        uint32_t software;
        bool softwareMesh;  // the drawable mesh carries software processing
    };
    // The shared vertex needs two bones. One stored weight is enough for that, as the second is
    // what remains up to 1, hence a blend state of 1 throughout. A limit of one matrix cannot hold
    // both bones, and a highest index of 0 cannot reach the second palette entry, so those cases
    // switch to software.
    const Case cases[] = {
        {"blended in hardware", false, 4, 255, 1, 0, 0, false},
        {"blended beyond the hardware", false, 1, 255, 1, 0, 1, true},
        {"palette in hardware", true, 4, 255, 1, 1, 0, false},
        {"palette too small", true, 4, 0, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneDevice device(c.maxBlendMatrices, c.maxBlendIndex);
        // The method is chosen before loading, because the container is prepared for the current
        // method during the load.
        model_.SetSkinningMethod(c.indexed, false);
        ASSERT_TRUE(LoadText(Leg()));
        MeshContainer* leg = LegContainer();
        ASSERT_NE(leg, nullptr);
        // Writing the local matrix directly replaces an animation step; Draw combines the frames
        // again and picks it up. Knee keeps its drop of one and moves 3 along z.
        Frame("Knee")->local = d3dx::MatrixTranslation(0, -1, 3);
        ASSERT_TRUE(model_.Draw(d3dx::MatrixTranslation(10, 0, 0), 1.0f));

        ASSERT_EQ(leg->method, c.indexed ? kSkinningIndexed : kSkinningBlended);
        const auto& recorded = device.record()->Draws();
        ASSERT_EQ(recorded.size(), leg->groupCount);
        ASSERT_FALSE(recorded.empty());
        for (const gfx::record::DrawRecord& draw : recorded) {
            EXPECT_EQ(draw.RenderState(gfx::D3DRS_VERTEXBLEND), c.vertexBlend);
            EXPECT_EQ(draw.RenderState(gfx::D3DRS_INDEXEDVERTEXBLENDENABLE), c.indexedEnable);
            EXPECT_EQ(draw.RenderState(gfx::D3DRS_SOFTWAREVERTEXPROCESSING), c.software);
        }
        EXPECT_EQ((leg->mesh->GetOptions() & d3dx::D3DXMESH_SOFTWAREPROCESSING) != 0,
                  c.softwareMesh);
        // Every state goes back once the mesh is drawn.
        EXPECT_EQ(device.RenderState(gfx::D3DRS_VERTEXBLEND), 0u);
        EXPECT_EQ(device.RenderState(gfx::D3DRS_INDEXEDVERTEXBLENDENABLE), 0u);
        EXPECT_EQ(device.RenderState(gfx::D3DRS_SOFTWAREVERTEXPROCESSING), 0u);

        // The last combination's slots hold offset x the bone's frame: Hip sits
        // at the world's (10, 0, 0), Knee's offset undoes its rest drop of one.
        const gfx::Matrix expected[] = {d3dx::MatrixTranslation(10, 0, 0),
                                        d3dx::MatrixTranslation(10, 0, 3)};
        // Each group overwrites the matrix slots of the one before, so after the draw the device
        // still holds only those of the last group.
        const d3dx::BoneCombination& last = leg->boneCombinations[leg->groupCount - 1];
        for (size_t j = 0; j < last.boneId.size(); ++j) {
            if (last.boneId[j] == d3dx::kUnusedBone)
                continue;
            ASSERT_LT(last.boneId[j], 2u);
            EXPECT_TRUE(Near(device.Transform(gfx::D3DTS_WORLDMATRIX(uint32_t(j))),
                             expected[last.boneId[j]]))
                << "slot " << j;
        }
        // The device ends with this pass of the loop, so the model is released while it still
        // exists.
        model_.Release();
    }
}

TEST_F(AnimatedXMeshTest, SoftwareSkinningBlendsTheVerticesItself) {
    SceneDevice device;
    model_.SetSkinningMethod(true, true);
    // Software wins when both flags are set.
    ASSERT_EQ(model_.Method(), kSkinningSoftware);
    ASSERT_TRUE(LoadText(Leg()));
    MeshContainer* leg = LegContainer();
    ASSERT_NE(leg, nullptr);
    ASSERT_NE(model_.BoneMatrices(), nullptr);
    // The bone matrices are expected on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(model_.BoneMatrices()) % 16, 0u);

    Frame("Knee")->local = d3dx::MatrixTranslation(0, -1, 3);
    ASSERT_TRUE(model_.Draw(d3dx::MatrixTranslation(10, 0, 0), 1.0f));
    const auto& recorded = device.record()->Draws();
    ASSERT_EQ(recorded.size(), leg->attributeTable.size());
    ASSERT_FALSE(recorded.empty());
    // The blended vertices are already in world space, so a world matrix other than the identity
    // would move them twice.
    EXPECT_TRUE(Near(recorded[0].world, d3dx::MatrixIdentity()));
    EXPECT_EQ(recorded[0].RenderState(gfx::D3DRS_VERTEXBLEND), 0u);
    // Top left follows Hip alone, bottom right Knee alone, bottom left half of each.
    const gfx::Vector3 wanted[] = {{10, 0, 0}, {11, 0, 0}, {10, -1, 1.5f}, {11, -1, 3}};
    for (const gfx::Vector3& want : wanted) {
        bool found = false;
        // Mesh processing may reorder vertices, so each wanted position is searched for through
        // the indices, not expected at a fixed place. The position is read from the first bytes of
        // a vertex.
        for (size_t k = 0; k < recorded[0].indices.size() && !found; ++k) {
            gfx::Vector3 p;
            std::memcpy(&p, recorded[0].IndexedVertex(k), sizeof p);
            found = std::fabs(p.x - want.x) < 1e-4f && std::fabs(p.y - want.y) < 1e-4f &&
                    std::fabs(p.z - want.z) < 1e-4f;
        }
        EXPECT_TRUE(found) << want.x << ", " << want.y << ", " << want.z;
    }
}

TEST_F(AnimatedXMeshTest, ChangingTheMethodRegeneratesAtTheNextDraw) {
    SceneDevice device;
    model_.SetSkinningMethod(true, false);
    ASSERT_TRUE(LoadText(Leg()));
    MeshContainer* leg = LegContainer();
    ASSERT_EQ(leg->method, kSkinningIndexed);
    const struct {
        bool indexed, software;
        SkinningMethod method;
    } steps[] = {{false, false, kSkinningBlended},
                 {true, true, kSkinningSoftware},
                 {true, false, kSkinningIndexed}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.method);
        model_.SetSkinningMethod(step.indexed, step.software);
        // Clearing the records makes the draw count below belong to this step alone. The same
        // container pointer is checked throughout, as regeneration changes it in place.
        device.record()->ClearLogs();
        ASSERT_TRUE(model_.Draw(d3dx::MatrixIdentity(), 1.0f));
        EXPECT_EQ(leg->method, step.method);
        EXPECT_EQ(device.record()->Draws().size(), leg->groupCount);
    }
}

TEST_F(AnimatedXMeshTest, BoneWithoutFrameFollowsTheIdentity) {
    SceneDevice device;
    model_.SetSkinningMethod(true, false);
    ASSERT_TRUE(LoadText(Leg("Ghost")));
    MeshContainer* leg = LegContainer();
    ASSERT_NE(leg, nullptr);
    ASSERT_EQ(leg->boneNames.size(), 2u);
    // A bone points at its frame's live combined matrix, so a later change of pose reaches it
    // without binding again. A bone without a frame still gets a valid pointer, so drawing needs
    // no special case.
    EXPECT_EQ(leg->boneMatrices[0], &Frame("Hip")->combined);
    ASSERT_NE(leg->boneMatrices[1], nullptr);
    EXPECT_TRUE(Near(*leg->boneMatrices[1], d3dx::MatrixIdentity()));
    ASSERT_TRUE(model_.Draw(d3dx::MatrixTranslation(10, 0, 0), 1.0f));
    // The world does not reach it: the ghost stays at its offset.
    const d3dx::BoneCombination& only = leg->boneCombinations[0];
    for (size_t j = 0; j < only.boneId.size(); ++j) {
        if (only.boneId[j] == 1) {
            EXPECT_TRUE(Near(device.Transform(gfx::D3DTS_WORLDMATRIX(uint32_t(j))),
                             d3dx::MatrixTranslation(0, 1, 0)));
        }
    }
}

TEST_F(AnimatedXMeshTest, ReleaseForgetsTheModelPeriodAndRadius) {
    SceneDevice device;
    ASSERT_TRUE(LoadText(Leg()));
    ASSERT_TRUE(LoadText(kPosed));
    EXPECT_EQ(model_.period, 100u);
    // The second load replaced the first: its frames are gone.
    EXPECT_EQ(Frame("Hip"), nullptr);
    // Leg has no animation of its own, so the period of 100 seen below can only come from the
    // model loaded before it.
    ASSERT_TRUE(LoadText(Leg()));
    EXPECT_GT(model_.radius, 0.0f);
    // The period remembers every animation since the last release.
    EXPECT_EQ(model_.period, 100u);

    model_.Release();
    EXPECT_EQ(model_.period, 0u);
    EXPECT_EQ(model_.radius, 0.0f);
    EXPECT_EQ(model_.Root(), nullptr);
    EXPECT_EQ(model_.Current(), nullptr);
    EXPECT_EQ(model_.BoneMatrices(), nullptr);
    // An empty model accepts a time and a draw as successes that do nothing, so callers need not
    // check for a loaded model first.
    EXPECT_TRUE(model_.SetTime(10));
    device.record()->ClearLogs();
    EXPECT_TRUE(model_.Draw(d3dx::MatrixIdentity(), 1.0f));
    EXPECT_TRUE(device.record()->Draws().empty());
    // The device is still alive here, so a count of zero shows that Release itself gave up the
    // mesh's vertex buffers.
    const gfx::record::LiveObjects live = gfx::record::Live();
    EXPECT_EQ(live.vertexBuffers, 0);
}

}  // namespace
