#include "engine/resources/x_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/graphics.h"
#include "engine/resources/package_file.h"
#include "engine/resources/package_writer.h"
#include "engine/resources/texture_list.h"
#include "platform/gfx/record/record.h"
#include "tests/resources/resource_files.h"

namespace {

using Lines = std::vector<std::string>;
using gfx::record::Call;

std::string Warning(const std::string& text) {
    return ">WARNING: " + text;
}
std::string Plain(const std::string& text) {
    return "> " + text;
}

// Three triangles away from the origin, one per material: a plain red one with
// alpha 0.75, a green one whose texture the list holds, a blue one whose
// texture it does not.
const char kStrip[] = R"(xof 0302txt 0032
Mesh Strip {
  5;
  10.0; 0.0; 0.0;, 12.0; 0.0; 0.0;, 10.0; 2.0; 0.0;, 12.0; 2.0; 0.0;, 14.0; 0.0; 0.0;;
  3;
  3; 0, 2, 1;, 3; 1, 2, 3;, 3; 1, 3, 4;;
  MeshMaterialList {
    3; 3; 0, 1, 2;;
    Material { 1.0; 0.0; 0.0; 0.75;; 5.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0;; }
    Material {
      0.0; 1.0; 0.0; 1.0;; 5.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0;;
      TextureFilename { "Listed.TGA"; }
    }
    Material {
      0.0; 0.0; 1.0; 1.0;; 5.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0;;
      TextureFilename { "later.tga"; }
    }
  }
}
)";

using resource_files::OnePixelTga;
using resource_files::WriteFile;

// One triangle and a material per texture name, each naming it as given.
std::string MaterialsNaming(const std::vector<std::string>& names) {
    std::string text =
        "xof 0302txt 0032\nMesh Named {\n"
        "  3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;\n"
        "  1; 3; 0, 1, 2;;\n"
        "  MeshMaterialList {\n    " +
        std::to_string(names.size()) + "; 1; 0;;\n";
    for (const std::string& name : names) {
        text +=
            "    Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;;\n"
            "      TextureFilename { \"" +
            name + "\"; }\n    }\n";
    }
    return text + "  }\n}\n";
}

// The recording device the meshes and textures are made on.
class RecordDevice {
  public:
    explicit RecordDevice(const gfx::record::Options& options = gfx::record::Options()) {
        direct3D_ = new gfx::record::Direct3D(options);
        gfx::PresentParameters params;
        params.windowed = true;
        params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
        direct3D_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, nullptr,
                                gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_);
    }
    ~RecordDevice() {
        if (device_ != nullptr)
            device_->Release();
        direct3D_->Release();
    }
    gfx::Device* get() const { return device_; }
    gfx::record::Device* record() const { return static_cast<gfx::record::Device*>(device_); }

  private:
    gfx::record::Direct3D* direct3D_ = nullptr;
    gfx::Device* device_ = nullptr;
};

class XMeshTest : public ::testing::Test {
  protected:
    static constexpr const char* kPackage = "meshes.zpf";

    void SetUp() override {
        SetXMeshDevice(device_.get());
        SetTextureDevice(device_.get());
        WriteFile("strip.x", kStrip);
        const std::vector<PackageSource> entries = {
            {"Strip.x", kStrip},
            {"garbage.x", "xof 0302txt 0032\nMesh { 3; 1.0; oops"},
            {"listed.tga", OnePixelTga()},
            {"later.tga", OnePixelTga()},
        };
        std::string error;
        ASSERT_TRUE(WritePackage(kPackage, kPackageCompressed, entries, error)) << error;
        ASSERT_TRUE(package_.Open(kPackage, ""));
        ASSERT_TRUE(textures_.Load("listed.tga", "", 0, gfx::D3DFMT_A8R8G8B8, 0, 1,
                                   kTextureFromPackage, &package_));
        // The device draws only inside a scene.
        ASSERT_EQ(device_.get()->BeginScene(), gfx::D3D_OK);
        TakeLog();
    }

    void TearDown() override {
        device_.get()->EndScene();
        mesh_.Release();
        textures_.Release();
        package_.Close();
        SetXMeshDevice(nullptr);
        SetTextureDevice(nullptr);
        std::remove(kPackage);
        std::remove("strip.x");
    }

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

    bool LoadStrip(uint8_t loadMissing = 0, PackageFile* texturePackage = nullptr) {
        return mesh_.Load("Strip.x", "", &textures_, kXMeshFromPackage, &package_, loadMissing,
                          texturePackage, gfx::D3DFMT_A8R8G8B8, 0, 1);
    }

    std::vector<gfx::Vector3> Positions() {
        std::vector<gfx::Vector3> positions;
        d3dx::Mesh* mesh = mesh_.GetMesh();
        uint8_t* data = nullptr;
        if (mesh == nullptr || gfx::Failed(mesh->LockVertexBuffer(gfx::D3DLOCK_READONLY, &data)))
            return positions;
        for (uint32_t i = 0; i < mesh->GetNumVertices(); ++i) {
            gfx::Vector3 p;
            std::memcpy(&p, data + size_t(i) * mesh->GetNumBytesPerVertex(), sizeof p);
            positions.push_back(p);
        }
        mesh->UnlockVertexBuffer();
        return positions;
    }

    RecordDevice device_;
    PackageFile package_;
    TextureList textures_;
    XMesh mesh_;
    size_t logStart_ = 0;
};

TEST_F(XMeshTest, EverySourceLoadsTheSubsetsAndTheirTextures) {
    std::ifstream in("strip.x", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        int32_t source;  // -1: from memory
        const char* fileName;
        const char* directory;
        const char* path;
    };
    const Case cases[] = {
        {"file", kXMeshFromFile, "strip.x", "", "strip.x"},
        {"file with directory", kXMeshFromFile, "rip.x", "st", "strip.x"},
        {"package", kXMeshFromPackage, "STRIP.X", "", "STRIP.X"},
        {"memory", -1, "in memory", "", "in memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool loaded =
            c.source < 0 ? mesh_.LoadFromMemory(bytes.data(), bytes.size(), c.fileName, c.directory,
                                                &textures_, 0, nullptr, gfx::D3DFMT_A8R8G8B8, 0, 1)
                         : mesh_.Load(c.fileName, c.directory, &textures_, c.source, &package_, 0,
                                      nullptr, gfx::D3DFMT_A8R8G8B8, 0, 1);
        ASSERT_TRUE(loaded);
        // The texture the list lacks stays missing, silently: loadMissing is 0.
        EXPECT_EQ(TakeLog(),
                  Lines{Plain(std::string("X Mesh ") + c.path + " carregado com sucesso.")});
        ASSERT_EQ(mesh_.SubsetCount(), 3u);
        EXPECT_EQ(mesh_.GetMesh()->GetNumFaces(), 3u);
        EXPECT_FLOAT_EQ(mesh_.Material(0)->diffuse.r, 1.0f);
        EXPECT_FLOAT_EQ(mesh_.Material(2)->diffuse.b, 1.0f);
        EXPECT_EQ(mesh_.SubsetTexture(0), nullptr);
        EXPECT_EQ(mesh_.SubsetTexture(1), textures_.Find("listed.tga", false));
        EXPECT_EQ(mesh_.SubsetTexture(2), nullptr);
        // Sorted by attribute, one range per subset.
        EXPECT_EQ(mesh_.GetMesh()->GetAttributeTable().size(), 3u);
    }
}

TEST_F(XMeshTest, MissingTexturesLoadOnlyWhenAsked) {
    struct Case {
        const char* what;
        uint8_t loadMissing;
        bool texturePackage;
        bool textured;
        Lines textureLog;
    };
    const Case cases[] = {
        {"not asked", 0, true, false, {}},
        {"2 is not 1", 2, true, false, {}},
        {"from the texture package",
         1,
         true,
         true,
         {Plain("Textura later.tga carregada com sucesso.")}},
        // Without a texture package it is looked for on disk, in the directory.
        {"from disk",
         1,
         false,
         false,
         {Warning("Arquivo later.tga não existe."),
          Warning("Textura later.tga não encontrada na lista de texturas.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        textures_.Release();
        ASSERT_TRUE(textures_.Load("listed.tga", "", 0, gfx::D3DFMT_A8R8G8B8, 0, 1,
                                   kTextureFromPackage, &package_));
        TakeLog();
        ASSERT_TRUE(LoadStrip(c.loadMissing, c.texturePackage ? &package_ : nullptr));
        Lines expected = c.textureLog;
        expected.push_back(Plain("X Mesh Strip.x carregado com sucesso."));
        EXPECT_EQ(TakeLog(), expected);
        EXPECT_EQ(mesh_.SubsetTexture(2) != nullptr, c.textured);
        EXPECT_EQ(mesh_.SubsetTexture(2), textures_.Find("later.tga", false));
    }
}

// Each failure logs its warning as it always has, then why on the next line.
TEST_F(XMeshTest, FailedLoadsLogOnceAndHoldNothing) {
    struct Case {
        const char* what;
        const char* fileName;
        const char* directory;
        int32_t source;
        Call failing;  // kCount: none
        gfx::HResult failure;
        Lines log;
    };
    const Case cases[] = {
        {"missing file",
         "none.x",
         "dir/",
         kXMeshFromFile,
         Call::kCount,
         0,
         {Warning("Arquivo dir/none.x não existe.")}},
        {"missing entry",
         "none.x",
         "",
         kXMeshFromPackage,
         Call::kCount,
         0,
         {Warning("Arquivo none.x não encontrado no pacote meshes.zpf.")}},
        {"broken entry",
         "garbage.x",
         "",
         kXMeshFromPackage,
         Call::kCount,
         0,
         {Warning("Erro ao carregar X mesh garbage.x."),
          Plain(" --> Motivo: memory: line 2: expected a number")}},
        {"missing resource",
         "NO_SUCH",
         "res",
         kXMeshFromResource,
         Call::kCount,
         0,
         {Warning("Erro ao carregar X mesh res."),
          Plain(" --> Motivo: resource NO_SUCH: no such resource")}},
        {"unknown source",
         "strip.x",
         "",
         7,
         Call::kCount,
         0,
         {Warning("Erro ao carregar X mesh strip.x."), Plain(" --> Motivo: unknown source")}},
        {"out of memory",
         "strip.x",
         "",
         kXMeshFromPackage,
         Call::CreateVertexBuffer,
         gfx::E_OUTOFMEMORY,
         {Warning("Memoria insuficiente para carregar X mesh strip.x."),
          Plain(" --> Motivo: the mesh buffers could not be made")}},
        {"device failure",
         "strip.x",
         "",
         kXMeshFromPackage,
         Call::CreateIndexBuffer,
         gfx::E_FAIL,
         {Warning("Erro ao carregar X mesh strip.x."),
          Plain(" --> Motivo: the mesh buffers could not be made")}},
    };
    const gfx::record::LiveObjects before = gfx::record::Live();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(LoadStrip());
        TakeLog();
        if (c.failing != Call::kCount)
            device_.record()->FailCall(c.failing, c.failure);
        EXPECT_FALSE(mesh_.Load(c.fileName, c.directory, &textures_, c.source, &package_, 0,
                                nullptr, 0, 0, 0));
        device_.record()->ClearFailures();
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(mesh_.GetMesh(), nullptr);
        EXPECT_EQ(mesh_.SubsetCount(), 0u);
        EXPECT_FALSE(mesh_.Draw(1.0f));
    }
    const gfx::record::LiveObjects after = gfx::record::Live();
    EXPECT_EQ(after.vertexBuffers, before.vertexBuffers);
    EXPECT_EQ(after.indexBuffers, before.indexBuffers);

    SetXMeshDevice(nullptr);
    EXPECT_FALSE(LoadStrip());
    EXPECT_FALSE(mesh_.CreateBox(1, 1, 1, 1, 1, 1, nullptr));
    EXPECT_EQ(TakeLog(), Lines{Warning("Tentativa de carregar X Mesh sem setar Direct3d device.")});
}

// Exporters store texture names as they were on the modeller's disk. Each name
// is tried as written, then with native separators beside the model, then by
// its base name beside the model. A name that leads out of the model's folder
// finds nothing, although a file of that name lies just outside.
TEST_F(XMeshTest, TextureNamesAsExportersStoreThem) {
    namespace fs = std::filesystem;
    fs::remove_all("models");
    fs::create_directories("models/sub");
    fs::create_directories("models/inner");
    WriteFile("models/wood.tga", OnePixelTga());
    WriteFile("models/sub/bark.tga", OnePixelTga());
    WriteFile("models/sub\\bark.tga", OnePixelTga());  // a backslash in the file's own name
    WriteFile("models/inner/leaf.tga", OnePixelTga());
    WriteFile("secret.tga", OnePixelTga());
    const std::string outside = fs::absolute("secret.tga").string();
    const std::vector<std::string> names = {
        "wood.tga",      ".\\wood.tga",    "C:\\work\\models\\wood.tga",
        "sub\\bark.tga", "..\\secret.tga", "../secret.tga",
        outside,
    };
    WriteFile("models/crate.x", MaterialsNaming(names));
    textures_.Release();
    ASSERT_TRUE(mesh_.Load("crate.x", "models/", &textures_, kXMeshFromFile, nullptr, 1, nullptr,
                           gfx::D3DFMT_A8R8G8B8, 0, 1));
    ASSERT_EQ(mesh_.SubsetCount(), names.size());
    EXPECT_EQ(mesh_.SubsetTexture(0), textures_.Find("wood.tga", false));
    EXPECT_NE(mesh_.SubsetTexture(0), nullptr);
    // Windows reads the name as written; elsewhere its '/' form is found.
    EXPECT_TRUE(mesh_.SubsetTexture(1) == textures_.Find("./wood.tga", false) ||
                mesh_.SubsetTexture(1) == textures_.Find(".\\wood.tga", false));
    EXPECT_NE(mesh_.SubsetTexture(1), nullptr);
    EXPECT_EQ(mesh_.SubsetTexture(2), mesh_.SubsetTexture(0));  // its base name, found again
    // The name as written comes first.
    EXPECT_EQ(mesh_.SubsetTexture(3), textures_.Find("sub\\bark.tga", false));
    EXPECT_NE(mesh_.SubsetTexture(3), nullptr);
    EXPECT_EQ(textures_.Find("sub/bark.tga", false), nullptr);
    for (uint32_t i = 4; i < names.size(); ++i) EXPECT_EQ(mesh_.SubsetTexture(i), nullptr) << i;
    for (int32_t i = 0; i < textures_.Count(); ++i)
        EXPECT_EQ(textures_.Entry(uint32_t(i))->name.find("secret"), std::string::npos);
    // Only the names that stay inside were looked for on disk.
    for (const std::string& line : TakeLog()) {
        if (line.find("Arquivo") == std::string::npos)
            continue;
        EXPECT_EQ(line.find("../secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(outside), std::string::npos) << line;
    }

    // Beside the model is the model's own folder.
    WriteFile("models/inner/tree.x", MaterialsNaming({"D:\\art\\leaf.tga"}));
    ASSERT_TRUE(mesh_.Load("inner/tree.x", "models/", &textures_, kXMeshFromFile, nullptr, 1,
                           nullptr, gfx::D3DFMT_A8R8G8B8, 0, 1));
    EXPECT_NE(mesh_.SubsetTexture(0), nullptr);
    EXPECT_EQ(mesh_.SubsetTexture(0), textures_.Find("leaf.tga", false));

    // From a texture package, the base name is an entry of it.
    const std::string model = MaterialsNaming({"C:\\art\\later.tga", "..\\later.tga"});
    ASSERT_TRUE(mesh_.LoadFromMemory(model.data(), model.size(), "named.x", "", &textures_, 1,
                                     &package_, gfx::D3DFMT_A8R8G8B8, 0, 1));
    EXPECT_NE(mesh_.SubsetTexture(0), nullptr);
    EXPECT_EQ(mesh_.SubsetTexture(0), textures_.Find("later.tga", false));
    EXPECT_EQ(mesh_.SubsetTexture(1), mesh_.SubsetTexture(0));

    mesh_.Release();
    textures_.Release();
    fs::remove_all("models");
    std::remove("secret.tga");
}

TEST_F(XMeshTest, SecondLoadReleasesTheFirst) {
    ASSERT_TRUE(mesh_.CreateTorus(1, 2, 8, 8, 1, 1, 1, nullptr));
    const gfx::record::LiveObjects one = gfx::record::Live();
    ASSERT_TRUE(LoadStrip());
    ASSERT_TRUE(LoadStrip());
    const gfx::record::LiveObjects two = gfx::record::Live();
    EXPECT_EQ(two.vertexBuffers, one.vertexBuffers);
    EXPECT_EQ(two.indexBuffers, one.indexBuffers);
    EXPECT_EQ(mesh_.SubsetCount(), 3u);
}

TEST_F(XMeshTest, DrawSetsEachSubsetAndRestoresTheOpacity) {
    ASSERT_TRUE(LoadStrip());
    gfx::record::Device* record = device_.record();
    const float opacities[] = {1.0f, 0.5f};
    for (float opacity : opacities) {
        SCOPED_TRACE(opacity);
        record->ClearLogs();
        const int triangles = Graphics::TriangleCount();
        const int draws = Graphics::DrawCallCount();
        const int changes = Graphics::TextureChangeCount();
        ASSERT_TRUE(mesh_.Draw(opacity));
        ASSERT_EQ(record->Draws().size(), 3u);
        const float stored[] = {0.75f, 1.0f, 1.0f};
        for (uint32_t i = 0; i < 3; ++i) {
            const gfx::record::DrawRecord& draw = record->Draws()[i];
            EXPECT_EQ(draw.primitiveCount, 1u);
            EXPECT_FLOAT_EQ(draw.material.diffuse.a, opacity == 1.0f ? stored[i] : opacity);
            EXPECT_EQ(draw.texture, mesh_.SubsetTexture(i));
            EXPECT_FLOAT_EQ(mesh_.Material(i)->diffuse.a, stored[i]);
        }
        EXPECT_EQ(Graphics::TriangleCount() - triangles, 3);
        EXPECT_EQ(Graphics::DrawCallCount() - draws, 3);
        EXPECT_EQ(Graphics::TextureChangeCount() - changes, 3);
    }
    EXPECT_EQ(TakeLog(), Lines{Plain("X Mesh Strip.x carregado com sucesso.")});
}

TEST_F(XMeshTest, DrawStopsAtTheFirstFailureWithTheMaterialIntact) {
    ASSERT_TRUE(LoadStrip());
    TakeLog();
    struct Case {
        Call failing;
        std::string warning;
    };
    const Case cases[] = {
        {Call::SetTexture, "Erro ao setar textura de subset 0 em X Mesh."},
        {Call::DrawIndexedPrimitive, "Não foi possivel renderizar subset 0 de X Mesh."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        device_.record()->ClearLogs();
        device_.record()->FailCall(c.failing, gfx::E_FAIL);
        EXPECT_FALSE(mesh_.Draw(0.25f));
        device_.record()->ClearFailures();
        EXPECT_EQ(TakeLog(), Lines{Warning(c.warning)});
        EXPECT_TRUE(device_.record()->Draws().empty());
        EXPECT_FLOAT_EQ(mesh_.Material(0)->diffuse.a, 0.75f);
    }
}

TEST_F(XMeshTest, SetMaterialAndTextureFollowTheIndexRules) {
    gfx::Material marked;
    marked.power = 42;
    struct Case {
        int32_t index;
        std::vector<bool> changed;
    };
    const Case cases[] = {
        {-1, {true, true, true}},  {3, {false, false, false}},  {2, {false, false, true}},
        {0, {true, false, false}}, {-2, {false, false, false}},
    };
    gfx::Texture* texture = textures_.Find("listed.tga", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_TRUE(LoadStrip());
        mesh_.SetMaterial(c.index, marked);
        mesh_.SetSubsetTexture(c.index, texture);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(mesh_.Material(i)->power == 42.0f, c.changed[i]) << i;
            if (c.changed[i]) {
                EXPECT_EQ(mesh_.SubsetTexture(i), texture) << i;
            }
        }
    }
    // Nothing is held: nothing to set, nothing to crash on.
    mesh_.Release();
    mesh_.SetMaterial(-1, marked);
    mesh_.SetSubsetTexture(0, texture);
    EXPECT_EQ(mesh_.Material(0), nullptr);
}

TEST_F(XMeshTest, FitToSizePutsTheFarthestVertexAtTheSize) {
    struct Case {
        const char* what;
        uint8_t centre;
    };
    for (const Case& c : {Case{"centred", 1}, Case{"in place", 0}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(LoadStrip());
        ASSERT_TRUE(mesh_.FitToSize(100.0f, c.centre));
        const std::vector<gfx::Vector3> positions = Positions();
        ASSERT_FALSE(positions.empty());
        // The sphere's centre is the mean of the vertices: (11.6, 0.8, 0).
        const gfx::Vector3 mean{11.6f, 0.8f, 0.0f};
        float largest = 0;
        for (const gfx::Vector3& p : positions) {
            const float scale = 100.0f / std::sqrt(2.4f * 2.4f + 0.8f * 0.8f);
            const gfx::Vector3 from =
                c.centre ? gfx::Vector3{} : gfx::Vector3{mean.x * scale, mean.y * scale, 0};
            largest = std::max(largest, std::hypot(p.x - from.x, p.y - from.y, p.z - from.z));
        }
        EXPECT_NEAR(largest, 100.0f, 1e-3f);
    }
    mesh_.Release();
    EXPECT_FALSE(mesh_.FitToSize(100.0f, 1));
}

TEST_F(XMeshTest, ShapesMakeOneColouredSubset) {
    gfx::Texture* texture = textures_.Find("listed.tga", false);
    struct Case {
        const char* what;
        bool made;
        uint32_t faces;
    };
    const auto make = [&](int which) {
        switch (which) {
            case 0:
                return mesh_.CreateBox(2, 4, 2, 0.5f, 0.25f, 1, texture);
            case 1:
                return mesh_.CreateSphere(1, 8, 4, 0.5f, 0.25f, 1, texture);
            case 2:
                return mesh_.CreateTorus(1, 2, 2, 0, 0.5f, 0.25f, 1, texture);
            case 3:
                return mesh_.CreateCylinder(1, 2, 3, 6, 1, 0.5f, 0.25f, 1, texture);
            default:
                return mesh_.CreateTeapot(5, 0.5f, 0.25f, 1, texture);
        }
    };
    const Case cases[] = {
        {"box", true, 12},
        {"sphere", true, 0},
        // 2 sides and 0 rings are raised to 3 and 3.
        {"torus", true, 2 * 3 * 3},
        {"cylinder", true, 0},
        {"teapot", true, 0},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_EQ(make(i), cases[i].made);
        ASSERT_NE(mesh_.GetMesh(), nullptr);
        if (cases[i].faces != 0) {
            EXPECT_EQ(mesh_.GetMesh()->GetNumFaces(), cases[i].faces);
        }
        ASSERT_EQ(mesh_.SubsetCount(), 1u);
        const gfx::Material& material = *mesh_.Material(0);
        EXPECT_FLOAT_EQ(material.diffuse.g, 0.25f);
        EXPECT_FLOAT_EQ(material.diffuse.a, 1.0f);
        EXPECT_FLOAT_EQ(material.ambient.b, 1.0f);
        EXPECT_FLOAT_EQ(material.ambient.a, 1.0f);
        EXPECT_FLOAT_EQ(material.specular.r, 0.0f);
        EXPECT_EQ(mesh_.SubsetTexture(0), texture);
    }
    // The teapot is fitted to its size around the origin.
    float largest = 0;
    for (const gfx::Vector3& p : Positions())
        largest = std::max(largest, std::hypot(p.x, p.y, p.z));
    EXPECT_NEAR(largest, 5.0f, 1e-3f);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(XMeshTest, ShapeFailuresLogTheirWarningAndHoldNothing) {
    struct Case {
        int which;
        std::string warning;
    };
    const Case cases[] = {
        {0, "Não foi possivel criar cubo."},     {1, "Não foi possivel criar esfera."},
        {2, "Não foi possivel criar teapot."},   {3, "Não foi possivel criar torus."},
        {4, "Não foi possivel criar cilindro."}, {5, "Não foi possivel criar texto 3d."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        device_.record()->FailCall(Call::CreateVertexBuffer, gfx::E_OUTOFMEMORY);
        bool made = true;
        switch (c.which) {
            case 0:
                made = mesh_.CreateBox(1, 1, 1, 1, 1, 1, nullptr);
                break;
            case 1:
                made = mesh_.CreateSphere(1, 4, 4, 1, 1, 1, nullptr);
                break;
            case 2:
                made = mesh_.CreateTeapot(1, 1, 1, 1, nullptr);
                break;
            case 3:
                made = mesh_.CreateTorus(1, 2, 4, 4, 1, 1, 1, nullptr);
                break;
            case 4:
                made = mesh_.CreateCylinder(1, 1, 1, 4, 1, 1, 1, 1, nullptr);
                break;
            default:
                made = mesh_.CreateText("A", 0, 1, 12, 1, 0, 0, 'A', 1, 1, 1, nullptr);
                break;
        }
        device_.record()->ClearFailures();
        EXPECT_FALSE(made);
        EXPECT_EQ(TakeLog(), Lines{Warning(c.warning)});
        EXPECT_EQ(mesh_.GetMesh(), nullptr);
        EXPECT_EQ(mesh_.SubsetCount(), 0u);
    }
}

TEST_F(XMeshTest, TransformMeshVerticesAddsTheOffsetThenScales) {
    EXPECT_EQ(TransformMeshVertices(nullptr, 2.0f), gfx::D3DERR_INVALIDCALL);
    ASSERT_TRUE(LoadStrip());
    const std::vector<gfx::Vector3> before = Positions();
    const gfx::Vector3 offset{-10, 1, 2};
    ASSERT_EQ(TransformMeshVertices(mesh_.GetMesh(), 2.0f, &offset), gfx::D3D_OK);
    const std::vector<gfx::Vector3> after = Positions();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_FLOAT_EQ(after[i].x, (before[i].x - 10) * 2);
        EXPECT_FLOAT_EQ(after[i].y, (before[i].y + 1) * 2);
        EXPECT_FLOAT_EQ(after[i].z, (before[i].z + 2) * 2);
    }
}

}  // namespace
