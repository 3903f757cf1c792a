#include "platform/d3dx/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/d3dx/math.h"
#include "platform/d3dx/mesh_data.h"
#include "platform/gfx/record/record.h"

namespace {

using gfx::Failed;
using gfx::HResult;
using gfx::record::Call;

constexpr uint32_t kNormalTex = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;

// A recording device for one test; the Live() counts tell whether meshes leaked.
class MeshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        direct3D_ = new gfx::record::Direct3D(gfx::record::Options());
        gfx::PresentParameters params;
        params.windowed = true;
        params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
        ASSERT_FALSE(Failed(
            direct3D_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, nullptr,
                                    gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_)));
    }
    void TearDown() override {
        for (d3dx::Mesh* mesh : held_) mesh->Release();
        if (device_ != nullptr)
            device_->Release();
        direct3D_->Release();
    }

    gfx::record::Device* record() const { return static_cast<gfx::record::Device*>(device_); }

    // Keeps the mesh until the test ends.
    d3dx::Mesh* Hold(d3dx::Mesh* mesh) {
        if (mesh != nullptr)
            held_.push_back(mesh);
        return mesh;
    }

    HResult LoadText(const std::string& text, d3dx::Mesh** mesh,
                     std::vector<d3dx::ExtendedMaterial>* materials = nullptr,
                     std::vector<uint32_t>* adjacency = nullptr, uint32_t options = 0x220) {
        uint32_t count = 0;
        const HResult r = d3dx::LoadMeshFromXInMemory(text.data(), text.size(), options, device_,
                                                      adjacency, materials, &count, mesh);
        if (!Failed(r)) {
            if (materials != nullptr) {
                EXPECT_EQ(count, materials->size());
            }
            Hold(*mesh);
        }
        return r;
    }

    gfx::record::Direct3D* direct3D_ = nullptr;
    gfx::Device* device_ = nullptr;
    std::vector<d3dx::Mesh*> held_;
};

// ---- .x texts --------------------------------------------------------------------------

// A cube of side 2 around the origin. Vertex v sits at x = bit 0, y = bit 1, z = bit 2
// (0 is -1, 1 is +1); the six quads are wound alike, so every edge runs one way in
// one face and the other way in its neighbour. Each face has its own normal, faces
// 2 and 3 and 5 use the second material, which names a texture.
std::string CubeText() {
    std::string x = "xof 0303txt 0032\nMesh Cube {\n 8;\n";
    for (int v = 0; v < 8; ++v) {
        char line[64];
        std::snprintf(line, sizeof line, " %d.0; %d.0; %d.0;%s\n", (v & 1) ? 1 : -1,
                      (v & 2) ? 1 : -1, (v & 4) ? 1 : -1, v == 7 ? ";" : ",");
        x += line;
    }
    x += " 6;\n 4; 0, 2, 3, 1;,\n 4; 4, 5, 7, 6;,\n 4; 0, 4, 6, 2;,\n"
         " 4; 1, 3, 7, 5;,\n 4; 0, 1, 5, 4;,\n 4; 2, 6, 7, 3;;\n";
    x += " MeshNormals {\n  6;\n  0.0; 0.0; -1.0;, 0.0; 0.0; 1.0;, -1.0; 0.0; 0.0;,\n"
         "  1.0; 0.0; 0.0;, 0.0; -1.0; 0.0;, 0.0; 1.0; 0.0;;\n  6;\n"
         "  4; 0, 0, 0, 0;, 4; 1, 1, 1, 1;, 4; 2, 2, 2, 2;,\n"
         "  4; 3, 3, 3, 3;, 4; 4, 4, 4, 4;, 4; 5, 5, 5, 5;;\n }\n";
    x += " MeshTextureCoords {\n  8;\n";
    for (int v = 0; v < 8; ++v) {
        char line[48];
        std::snprintf(line, sizeof line, "  %d.0; %d.0;%s\n", v & 1, (v >> 1) & 1,
                      v == 7 ? ";" : ",");
        x += line;
    }
    x += " }\n";
    x += " MeshMaterialList {\n  2;\n  6;\n  0, 0, 1, 1, 0, 1;;\n"
         "  Material Red { 1.0; 0.0; 0.0; 1.0;; 8.0; 0.5; 0.5; 0.5;; 0.0; 0.0; 0.1;; }\n"
         "  Material Wall { 0.0; 1.0; 0.0; 0.5;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;;\n"
         "   TextureFilename { \"wall.bmp\"; }\n  }\n }\n}\n";
    return x;
}

// One triangle, no normals, no materials: the smallest mesh there is.
const char kTriangle[] = R"(xof 0303txt 0032
Mesh Tri {
 3;
 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;
 1;
 3; 0, 1, 2;;
 MeshMaterialList { 1; 1; 0;; Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }
}
)";

struct Triangle {
    uint32_t attribute;
    std::array<float, 9> corners;  // turned so the smallest corner comes first
    bool operator<(const Triangle& o) const {
        return attribute != o.attribute ? attribute < o.attribute : corners < o.corners;
    }
    bool operator==(const Triangle&) const = default;
};

std::vector<uint32_t> Indices(d3dx::Mesh* mesh) {
    uint8_t* bytes = nullptr;
    std::vector<uint32_t> out;
    if (Failed(mesh->LockIndexBuffer(gfx::D3DLOCK_READONLY, &bytes)))
        return out;
    const bool wide = (mesh->GetOptions() & d3dx::D3DXMESH_32BIT) != 0;
    for (size_t i = 0; i < size_t(mesh->GetNumFaces()) * 3; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, bytes + i * (wide ? 4 : 2), wide ? 4 : 2);
        out.push_back(v);
    }
    mesh->UnlockIndexBuffer();
    return out;
}

std::vector<uint8_t> Vertices(d3dx::Mesh* mesh) {
    uint8_t* bytes = nullptr;
    std::vector<uint8_t> out;
    if (Failed(mesh->LockVertexBuffer(gfx::D3DLOCK_READONLY, &bytes)))
        return out;
    out.assign(bytes, bytes + size_t(mesh->GetNumVertices()) * mesh->GetNumBytesPerVertex());
    mesh->UnlockVertexBuffer();
    return out;
}

std::vector<uint32_t> Attributes(d3dx::Mesh* mesh) {
    uint32_t* a = nullptr;
    if (Failed(mesh->LockAttributeBuffer(gfx::D3DLOCK_READONLY, &a)))
        return {};
    std::vector<uint32_t> out(a, a + mesh->GetNumFaces());
    mesh->UnlockAttributeBuffer();
    return out;
}

gfx::Vector3 Position(const std::vector<uint8_t>& vertices, uint32_t stride, uint32_t v) {
    gfx::Vector3 p;
    std::memcpy(&p, vertices.data() + size_t(v) * stride, 12);
    return p;
}

// Face f as positions, turned to a canonical first corner.
Triangle FaceAt(const std::vector<uint8_t>& vertices, const std::vector<uint32_t>& indices,
                uint32_t stride, uint32_t attribute, uint32_t f) {
    std::array<std::array<float, 3>, 3> c;
    for (int k = 0; k < 3; ++k) {
        const gfx::Vector3 p = Position(vertices, stride, indices[f * 3 + k]);
        c[k] = {p.x, p.y, p.z};
    }
    const int first = static_cast<int>(std::min_element(c.begin(), c.end()) - c.begin());
    Triangle t{attribute, {}};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) t.corners[k * 3 + j] = c[(first + k) % 3][j];
    }
    return t;
}

// Every face as (attribute, positions), sorted: what the mesh draws, whatever the order.
std::vector<Triangle> TriangleSet(d3dx::Mesh* mesh) {
    const std::vector<uint8_t> vertices = Vertices(mesh);
    const std::vector<uint32_t> indices = Indices(mesh);
    const std::vector<uint32_t> attributes = Attributes(mesh);
    std::vector<Triangle> out;
    for (uint32_t f = 0; f < mesh->GetNumFaces(); ++f)
        out.push_back(FaceAt(vertices, indices, mesh->GetNumBytesPerVertex(), attributes[f], f));
    std::sort(out.begin(), out.end());
    return out;
}

void ExpectNear(const gfx::Vector3& got, const gfx::Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

void ExpectNoBuffersLive() {
    const gfx::record::LiveObjects live = gfx::record::Live();
    EXPECT_EQ(live.vertexBuffers, 0);
    EXPECT_EQ(live.indexBuffers, 0);
}

// ---- Loading --------------------------------------------------------------------------

TEST_F(MeshTest, CubeSplitsVerticesPerNormalAndKeepsMaterialsAndTexcoords) {
    const std::string text = CubeText();
    const std::string path = ::testing::TempDir() + "mesh_test_cube.x";
    std::ofstream(path, std::ios::binary) << text;
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        d3dx::Mesh* mesh = nullptr;
        std::vector<d3dx::ExtendedMaterial> materials;
        std::vector<uint32_t> adjacency;
        uint32_t count = 0;
        const HResult r =
            fromFile ? d3dx::LoadMeshFromX(path.c_str(), d3dx::D3DXMESH_MANAGED, device_,
                                           &adjacency, &materials, &count, &mesh)
                     : d3dx::LoadMeshFromXInMemory(text.data(), text.size(), d3dx::D3DXMESH_MANAGED,
                                                   device_, &adjacency, &materials, &count, &mesh);
        ASSERT_EQ(r, gfx::D3D_OK) << d3dx::LastMeshError();
        Hold(mesh);
        EXPECT_EQ(mesh->GetNumVertices(), 24u);
        EXPECT_EQ(mesh->GetNumFaces(), 12u);
        EXPECT_EQ(mesh->GetFVF(), kNormalTex);
        EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);
        EXPECT_EQ(mesh->GetOptions() & d3dx::D3DXMESH_32BIT, 0u);
        EXPECT_EQ(adjacency.size(), 36u);

        ASSERT_EQ(count, 2u);
        ASSERT_EQ(materials.size(), 2u);
        EXPECT_EQ(materials[0].material.diffuse.r, 1.0f);
        EXPECT_EQ(materials[0].material.power, 8.0f);
        EXPECT_EQ(materials[0].material.specular.g, 0.5f);
        EXPECT_EQ(materials[0].material.emissive.b, 0.1f);
        EXPECT_TRUE(materials[0].textureFilename.empty());
        EXPECT_EQ(materials[1].material.diffuse.a, 0.5f);
        EXPECT_EQ(materials[1].textureFilename, "wall.bmp");

        const std::vector<uint32_t> expectedAttributes = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1};
        EXPECT_EQ(Attributes(mesh), expectedAttributes);

        // Every corner carries its face's normal and its file vertex's coordinates.
        const std::vector<uint8_t> vertices = Vertices(mesh);
        const std::vector<uint32_t> indices = Indices(mesh);
        const float faceNormals[6][3] = {{0, 0, -1}, {0, 0, 1},  {-1, 0, 0},
                                         {1, 0, 0},  {0, -1, 0}, {0, 1, 0}};
        for (uint32_t i = 0; i < indices.size(); ++i) {
            float v[8];
            std::memcpy(v, vertices.data() + size_t(indices[i]) * 32, 32);
            const uint32_t face = i / 6;
            EXPECT_EQ(v[3], faceNormals[face][0]);
            EXPECT_EQ(v[4], faceNormals[face][1]);
            EXPECT_EQ(v[5], faceNormals[face][2]);
            EXPECT_EQ(v[6], v[0] > 0 ? 1.0f : 0.0f) << "u follows x";
            EXPECT_EQ(v[7], v[1] > 0 ? 1.0f : 0.0f) << "v follows y";
        }
        // The first quad 0, 2, 3, 1 becomes the fan (0 2 3) (0 3 1), winding kept.
        const Triangle first = FaceAt(vertices, indices, 32, 0, 0);
        const std::array<float, 9> expected = {-1, -1, -1, -1, 1, -1, 1, 1, -1};
        EXPECT_EQ(first.corners, expected);
    }
    std::remove(path.c_str());
}

TEST_F(MeshTest, PolygonsBecomeFans) {
    const std::string text = R"(xof 0303txt 0032
Mesh Polys {
 6;
 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 2.0; 1.0; 0.0;, 1.0; 2.0; 0.0;, 0.0; 1.0; 0.0;, 5.0; 5.0; 5.0;;
 2;
 5; 0, 1, 2, 3, 4;,
 4; 5, 0, 1, 2;;
})";
    d3dx::Mesh* mesh = nullptr;
    std::vector<d3dx::ExtendedMaterial> materials;
    ASSERT_EQ(LoadText(text, &mesh, &materials), gfx::D3D_OK) << d3dx::LastMeshError();
    EXPECT_EQ(mesh->GetNumFaces(), 5u);
    EXPECT_EQ(mesh->GetNumVertices(), 6u);
    EXPECT_EQ(mesh->GetFVF(), gfx::D3DFVF_XYZ);
    const std::vector<uint32_t> fans = {0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 0, 1, 5, 1, 2};
    EXPECT_EQ(Indices(mesh), fans);
    // No material list: one opaque white material for every face.
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0].material.diffuse.r, 1.0f);
    EXPECT_EQ(materials[0].material.diffuse.a, 1.0f);
    EXPECT_TRUE(materials[0].textureFilename.empty());
    EXPECT_EQ(Attributes(mesh), std::vector<uint32_t>(5, 0));
}

// What exporters write: the texture template in their own spelling and objects
// of templates of their own, never declared. The mesh loads with its texture,
// and LastMeshError says what was passed over; a clean load clears it.
TEST_F(MeshTest, ExporterSpellingsAndUndeclaredObjectsStillLoad) {
    const std::string text = R"(xof 0303txt 0032
ExporterInfo { "a modeller"; 7; }
Mesh Tri {
 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;
 1; 3; 0, 1, 2;;
 ExporterMeshTag { 12; "id"; }
 MeshMaterialList {
  1; 1; 0;;
  Material {
   1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;;
   TextureFileName { "wood.png"; }
  }
 }
})";
    d3dx::Mesh* mesh = nullptr;
    std::vector<d3dx::ExtendedMaterial> materials;
    ASSERT_EQ(LoadText(text, &mesh, &materials), gfx::D3D_OK) << d3dx::LastMeshError();
    EXPECT_EQ(mesh->GetNumFaces(), 1u);
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0].textureFilename, "wood.png");
    EXPECT_EQ(d3dx::LastMeshError(),
              "line 2: data object of unknown template \"ExporterInfo\" skipped (and 1 more)");
    ASSERT_EQ(LoadText(CubeText(), &mesh), gfx::D3D_OK);
    EXPECT_EQ(d3dx::LastMeshError(), "");
}

TEST_F(MeshTest, FramesTransformTheirMeshesAndMaterialsAreJoined) {
    // Inner frame scales by 2, outer moves by 10 in x: a point goes through the
    // inner matrix first. The top-level triangle carries vertex colours.
    const std::string text = R"(xof 0303txt 0032
Frame Outer {
 FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 10.0, 0.0, 0.0, 1.0;; }
 Frame Inner {
  FrameTransformMatrix { 2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 1.0;; }
  Mesh A {
   3; 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 0.0; 0.0; 1.0;;
   1; 3; 0, 1, 2;;
   MeshNormals { 1; 1.0; 0.0; 0.0;; 1; 3; 0, 0, 0;; }
  }
 }
}
Mesh B {
 3; 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 0.0; 0.0; 1.0;;
 1; 3; 0, 1, 2;;
 MeshVertexColors { 1; 2; 1.0; 0.0; 0.0; 1.0;;; }
 MeshMaterialList { 1; 1; 0;; Material { 0.0; 0.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; } }
}
)";
    d3dx::Mesh* mesh = nullptr;
    std::vector<d3dx::ExtendedMaterial> materials;
    ASSERT_EQ(LoadText(text, &mesh, &materials), gfx::D3D_OK) << d3dx::LastMeshError();
    ASSERT_EQ(mesh->GetNumVertices(), 6u);
    EXPECT_EQ(mesh->GetFVF(), gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_DIFFUSE);
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[1].material.diffuse.b, 1.0f);
    EXPECT_EQ(Attributes(mesh), (std::vector<uint32_t>{0, 1}));
    const std::vector<uint8_t> v = Vertices(mesh);
    const uint32_t stride = mesh->GetNumBytesPerVertex();
    ExpectNear(Position(v, stride, 0), {12, 0, 0});
    ExpectNear(Position(v, stride, 1), {10, 2, 0});
    ExpectNear(Position(v, stride, 2), {10, 0, 2});
    ExpectNear(Position(v, stride, 3), {1, 0, 0});
    uint32_t colour[6];
    for (uint32_t i = 0; i < 6; ++i) std::memcpy(&colour[i], &v[i * stride + 24], 4);
    EXPECT_EQ(colour[0], 0xFFFFFFFFu) << "a mesh without colours is white";
    EXPECT_EQ(colour[3], 0xFFFFFFFFu) << "a vertex the colour list leaves out is white";
    EXPECT_EQ(colour[5], 0xFFFF0000u);
    float normal[3];
    std::memcpy(normal, &v[12], 12);
    EXPECT_EQ(normal[0], 1.0f) << "scaling keeps the normal's length";
    EXPECT_EQ(Indices(mesh), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(MeshTest, MirroringFrameKeepsFacesFront) {
    const std::string text = R"(xof 0303txt 0032
Frame M {
 FrameTransformMatrix { -1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;; }
 Mesh { 3; 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;, 0.0; 0.0; 0.0;; 1; 3; 0, 1, 2;; }
})";
    d3dx::Mesh* mesh = nullptr;
    ASSERT_EQ(LoadText(text, &mesh), gfx::D3D_OK) << d3dx::LastMeshError();
    const std::vector<uint8_t> v = Vertices(mesh);
    const std::vector<uint32_t> i = Indices(mesh);
    // In the file the triangle is clockwise seen from +z, so it faces +z; a mirror in x
    // leaves z alone, so the loaded face must still be clockwise from +z.
    const gfx::Vector3 a = Position(v, 12, i[0]), b = Position(v, 12, i[1]),
                       c = Position(v, 12, i[2]);
    const gfx::Vector3 n = d3dx::Vec3Cross(d3dx::Vec3Subtract(b, a), d3dx::Vec3Subtract(c, a));
    EXPECT_GT(n.z, 0.0f);
}

TEST_F(MeshTest, ManyVerticesGetWideIndices) {
    d3dx::MeshData data;
    data.fvf = gfx::D3DFVF_XYZ;
    data.stride = 12;
    const uint32_t count = 70000;
    data.vertices.assign(size_t(count) * 12, 0);
    for (uint32_t v = 0; v < count; ++v) {
        const float x = static_cast<float>(v);
        std::memcpy(&data.vertices[size_t(v) * 12], &x, 4);
        data.originalVertex.push_back(v);
    }
    data.fileVertexCount = count;
    data.indices = {0, 1, count - 1};
    data.attributes = {0};
    d3dx::Mesh* mesh = nullptr;
    ASSERT_EQ(d3dx::CreateMeshFromData(data, d3dx::D3DXMESH_MANAGED, device_, &mesh), gfx::D3D_OK);
    Hold(mesh);
    EXPECT_NE(mesh->GetOptions() & d3dx::D3DXMESH_32BIT, 0u);
    EXPECT_EQ(Indices(mesh), (std::vector<uint32_t>{0, 1, count - 1}));
    gfx::BufferDesc desc;
    mesh->GetIndexBuffer()->GetDesc(&desc);
    EXPECT_EQ(desc.format, gfx::D3DFMT_INDEX32);
}

// ---- Bad input -------------------------------------------------------------------------

TEST_F(MeshTest, BadFilesFailCleanly) {
    struct Case {
        const char* name;
        std::string text;
        HResult result;
    };
    const std::string head = "xof 0303txt 0032\n";
    const std::string tri = "3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 2;;";
    const std::string material =
        "Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }";
    const Case cases[] = {
        {"not an x file", "hello", gfx::D3DXERR_INVALIDDATA},
        {"vertex count beyond the data", head + "Mesh { 4000000000; 0.0; 0.0; 0.0;; 0;; }",
         gfx::D3DXERR_INVALIDDATA},
        {"face index beyond the vertices",
         head + "Mesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 3;; }",
         gfx::D3DXERR_INVALIDDATA},
        {"material index beyond the list",
         head + "Mesh { " + tri + " MeshMaterialList { 1; 1; 1;; " + material + " } }",
         gfx::D3DXERR_INVALIDDATA},
        {"more materials named than given",
         head + "Mesh { " + tri + " MeshMaterialList { 4000000000; 1; 0;; " + material + " } }",
         gfx::D3DXERR_INVALIDDATA},
        {"normal faces fewer than faces",
         head + "Mesh { " + tri + " MeshNormals { 1; 0.0; 0.0; 1.0;; 0;; } }",
         gfx::D3DXERR_INVALIDDATA},
        {"normal face with other corners",
         head + "Mesh { " + tri + " MeshNormals { 1; 0.0; 0.0; 1.0;; 1; 4; 0, 0, 0, 0;; } }",
         gfx::D3DXERR_INVALIDDATA},
        {"normal index beyond the normals",
         head + "Mesh { " + tri + " MeshNormals { 1; 0.0; 0.0; 1.0;; 1; 3; 0, 1, 0;; } }",
         gfx::D3DXERR_INVALIDDATA},
        {"texture coordinates fewer than vertices",
         head + "Mesh { " + tri + " MeshTextureCoords { 2; 0.0; 0.0;, 1.0; 1.0;; } }",
         gfx::D3DXERR_INVALIDDATA},
        {"vertex colour for no vertex",
         head + "Mesh { " + tri + " MeshVertexColors { 1; 7; 1.0; 1.0; 1.0; 1.0;;; } }",
         gfx::D3DXERR_INVALIDDATA},
        {"a bad mesh beside a good one",
         head + "Mesh { " + tri + " } Mesh { 1; 0.0; 0.0; 0.0;; 1; 3; 0, 0, 1;; }",
         gfx::D3DXERR_INVALIDDATA},
        {"no faces anywhere", head + "Frame F { Mesh { 1; 0.0; 0.0; 0.0;; 0;; } }",
         d3dx::D3DXERR_LOADEDMESHHASNODATA},
        {"only lines", head + "Mesh { 2; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;; 1; 2; 0, 1;; }",
         d3dx::D3DXERR_LOADEDMESHHASNODATA},
        {"no objects at all", head, d3dx::D3DXERR_LOADEDMESHHASNODATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d3dx::Mesh* mesh = reinterpret_cast<d3dx::Mesh*>(&held_);  // must be overwritten
        std::vector<d3dx::ExtendedMaterial> materials;
        std::vector<uint32_t> adjacency = {7};
        EXPECT_EQ(LoadText(c.text, &mesh, &materials, &adjacency), c.result);
        EXPECT_EQ(mesh, nullptr);
        EXPECT_TRUE(materials.empty());
        EXPECT_EQ(adjacency, std::vector<uint32_t>{7}) << "outputs untouched on failure";
        EXPECT_FALSE(d3dx::LastMeshError().empty());
        EXPECT_EQ(d3dx::LastMeshError().find('\n'), std::string::npos);
        ExpectNoBuffersLive();
    }
}

TEST_F(MeshTest, EveryTruncationFailsCleanly) {
    const std::string whole = kTriangle;
    const size_t complete = whole.rfind('}') + 1;
    for (size_t size = 1; size < complete; ++size) {
        d3dx::Mesh* mesh = nullptr;
        const HResult r = d3dx::LoadMeshFromXInMemory(whole.data(), size, 0x220, device_, nullptr,
                                                      nullptr, nullptr, &mesh);
        ASSERT_TRUE(Failed(r)) << "cut at " << size;
        ASSERT_EQ(mesh, nullptr);
        ExpectNoBuffersLive();
    }
}

TEST_F(MeshTest, DeviceFailuresLeaveNothingBehind) {
    const std::string text = CubeText();
    for (Call call : {Call::CreateVertexBuffer, Call::CreateIndexBuffer, Call::IndexBufferLock}) {
        record()->FailCall(call, gfx::D3DERR_OUTOFVIDEOMEMORY, 1);
        d3dx::Mesh* mesh = nullptr;
        EXPECT_EQ(LoadText(text, &mesh), gfx::D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(mesh, nullptr);
        ExpectNoBuffersLive();
    }
    uint32_t count = 0;
    d3dx::Mesh* mesh = nullptr;
    EXPECT_EQ(d3dx::LoadMeshFromXInMemory(text.data(), text.size(), 0, nullptr, nullptr, nullptr,
                                          &count, &mesh),
              gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(
        d3dx::LoadMeshFromX("/nonexistent/mesh.x", 0, device_, nullptr, nullptr, &count, &mesh),
        gfx::D3DXERR_INVALIDDATA);
    EXPECT_EQ(mesh, nullptr);
}

// ---- The mesh object -------------------------------------------------------------------

TEST_F(MeshTest, CreateMeshChecksArgumentsAndPlacesBuffersByOptions) {
    struct Bad {
        const char* name;
        uint32_t faces, vertices, options, fvf;
        bool device;
    };
    const Bad bad[] = {
        {"no faces", 0, 3, 0, gfx::D3DFVF_XYZ, true},
        {"no vertices", 1, 0, 0, gfx::D3DFVF_XYZ, true},
        {"no position", 1, 3, 0, gfx::D3DFVF_NORMAL, true},
        {"too many for 16 bits", 1, 65536, 0, gfx::D3DFVF_XYZ, true},
        {"no device", 1, 3, 0, gfx::D3DFVF_XYZ, false},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        d3dx::Mesh* mesh = nullptr;
        EXPECT_EQ(d3dx::CreateMeshFVF(b.faces, b.vertices, b.options, b.fvf,
                                      b.device ? device_ : nullptr, &mesh),
                  gfx::D3DERR_INVALIDCALL);
        EXPECT_EQ(mesh, nullptr);
    }

    struct Placement {
        uint32_t options;
        uint32_t vbPool, vbUsage, ibPool, ibUsage, ibFormat;
    };
    const Placement placements[] = {
        {0, gfx::D3DPOOL_DEFAULT, 0, gfx::D3DPOOL_DEFAULT, 0, gfx::D3DFMT_INDEX16},
        {d3dx::D3DXMESH_MANAGED, gfx::D3DPOOL_MANAGED, 0, gfx::D3DPOOL_MANAGED, 0,
         gfx::D3DFMT_INDEX16},
        {d3dx::D3DXMESH_SYSTEMMEM | d3dx::D3DXMESH_32BIT, gfx::D3DPOOL_SYSTEMMEM, 0,
         gfx::D3DPOOL_SYSTEMMEM, 0, gfx::D3DFMT_INDEX32},
        {d3dx::D3DXMESH_VB_MANAGED | d3dx::D3DXMESH_IB_SYSTEMMEM | d3dx::D3DXMESH_WRITEONLY,
         gfx::D3DPOOL_MANAGED, gfx::D3DUSAGE_WRITEONLY, gfx::D3DPOOL_SYSTEMMEM,
         gfx::D3DUSAGE_WRITEONLY, gfx::D3DFMT_INDEX16},
        {d3dx::D3DXMESH_VB_DYNAMIC | d3dx::D3DXMESH_IB_SOFTWAREPROCESSING, gfx::D3DPOOL_DEFAULT,
         gfx::D3DUSAGE_DYNAMIC, gfx::D3DPOOL_DEFAULT, gfx::D3DUSAGE_SOFTWAREPROCESSING,
         gfx::D3DFMT_INDEX16},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.options);
        d3dx::Mesh* mesh = nullptr;
        ASSERT_EQ(d3dx::CreateMeshFVF(2, 4, p.options, kNormalTex, device_, &mesh), gfx::D3D_OK);
        Hold(mesh);
        gfx::BufferDesc vb, ib;
        mesh->GetVertexBuffer()->GetDesc(&vb);
        mesh->GetIndexBuffer()->GetDesc(&ib);
        EXPECT_EQ(vb.pool, p.vbPool);
        EXPECT_EQ(vb.usage, p.vbUsage);
        EXPECT_EQ(vb.fvf, kNormalTex);
        EXPECT_EQ(vb.size, 4u * 32u);
        EXPECT_EQ(ib.pool, p.ibPool);
        EXPECT_EQ(ib.usage, p.ibUsage);
        EXPECT_EQ(ib.format, p.ibFormat);
        EXPECT_EQ(Indices(mesh), std::vector<uint32_t>(6, 0)) << "starts zeroed";
        EXPECT_EQ(Attributes(mesh), std::vector<uint32_t>(2, 0));
    }
}

// Triangles an indexed draw shows, as positions with the attribute given.
std::vector<Triangle> Drawn(const gfx::record::DrawRecord& draw, uint32_t attribute) {
    std::vector<Triangle> out;
    for (uint32_t f = 0; f < draw.primitiveCount; ++f) {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> idx;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint8_t* v = draw.IndexedVertex(f * 3 + k);
            bytes.insert(bytes.end(), v, v + draw.stride);
            idx.push_back(k);
        }
        out.push_back(FaceAt(bytes, idx, draw.stride, attribute, 0));
    }
    return out;
}

TEST_F(MeshTest, DrawSubsetDrawsExactlyTheFacesOfTheSubset) {
    d3dx::Mesh* mesh = nullptr;
    ASSERT_EQ(LoadText(CubeText(), &mesh), gfx::D3D_OK) << d3dx::LastMeshError();
    const std::vector<Triangle> all = TriangleSet(mesh);
    ASSERT_EQ(device_->BeginScene(), gfx::D3D_OK);
    // Unsorted, each subset lies in two runs of faces; sorted, each is one range.
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "attribute table" : "runs");
        if (sorted) {
            ASSERT_EQ(mesh->OptimizeInplace(d3dx::D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr,
                                            nullptr),
                      gfx::D3D_OK);
        }
        std::vector<Triangle> seen;
        for (uint32_t subset : {0u, 1u, 2u}) {
            record()->ClearLogs();
            ASSERT_EQ(mesh->DrawSubset(subset), gfx::D3D_OK) << record()->LastInvalidReason();
            const auto& draws = record()->Draws();
            const size_t expectedDraws = subset == 2 ? 0 : (sorted ? 1 : 2);
            ASSERT_EQ(draws.size(), expectedDraws);
            for (const auto& d : draws) {
                EXPECT_EQ(d.primitiveType, gfx::D3DPT_TRIANGLELIST);
                EXPECT_EQ(d.fvf, kNormalTex);
                EXPECT_EQ(d.stride, 32u);
                EXPECT_EQ(d.indexFormat, gfx::D3DFMT_INDEX16);
                const std::vector<Triangle> t = Drawn(d, subset);
                seen.insert(seen.end(), t.begin(), t.end());
            }
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, all);
    }
    record()->FailCall(Call::DrawIndexedPrimitive, gfx::D3DERR_DEVICELOST, 1);
    EXPECT_EQ(mesh->DrawSubset(1), gfx::D3DERR_DEVICELOST);
    device_->EndScene();
}

TEST_F(MeshTest, CubeAdjacencyPairsEveryEdge) {
    d3dx::Mesh* mesh = nullptr;
    std::vector<uint32_t> loaded;
    ASSERT_EQ(LoadText(CubeText(), &mesh, nullptr, &loaded), gfx::D3D_OK);
    for (float epsilon : {0.0f, 1e-4f}) {
        SCOPED_TRACE(epsilon);
        std::vector<uint32_t> adjacency(36, 12345);
        ASSERT_EQ(mesh->GenerateAdjacency(epsilon, adjacency.data()), gfx::D3D_OK);
        EXPECT_EQ(adjacency, loaded);
        const std::vector<uint32_t> indices = Indices(mesh);
        const std::vector<uint8_t> v = Vertices(mesh);
        for (uint32_t f = 0; f < 12; ++f) {
            for (uint32_t e = 0; e < 3; ++e) {
                const uint32_t n = adjacency[f * 3 + e];
                ASSERT_LT(n, 12u) << "face " << f << " edge " << e;
                EXPECT_NE(n, f);
                // The neighbour names this face back across an edge with the same ends.
                const uint32_t* back = &adjacency[n * 3];
                EXPECT_TRUE(back[0] == f || back[1] == f || back[2] == f);
                const gfx::Vector3 a = Position(v, 32, indices[f * 3 + e]);
                const gfx::Vector3 b = Position(v, 32, indices[f * 3 + (e + 1) % 3]);
                int shared = 0;
                for (uint32_t k = 0; k < 3; ++k) {
                    const gfx::Vector3 p = Position(v, 32, indices[n * 3 + k]);
                    shared += (p.x == a.x && p.y == a.y && p.z == a.z) ||
                              (p.x == b.x && p.y == b.y && p.z == b.z);
                }
                EXPECT_EQ(shared, 2);
            }
        }
    }
}

TEST_F(MeshTest, AdjacencyWeldsWithinEpsilonOnly) {
    // Two triangles sharing an edge whose ends differ by 1e-3 in the second copy.
    d3dx::Mesh* mesh = nullptr;
    ASSERT_EQ(d3dx::CreateMeshFVF(2, 6, 0, gfx::D3DFVF_XYZ, device_, &mesh), gfx::D3D_OK);
    Hold(mesh);
    const float p[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.001f, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    uint8_t* bytes = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, &bytes), gfx::D3D_OK);
    std::memcpy(bytes, p, sizeof p);
    mesh->UnlockVertexBuffer();
    const uint16_t idx[6] = {0, 1, 2, 3, 5, 4};
    ASSERT_EQ(mesh->LockIndexBuffer(0, &bytes), gfx::D3D_OK);
    std::memcpy(bytes, idx, sizeof idx);
    mesh->UnlockIndexBuffer();
    struct Case {
        float epsilon;
        uint32_t acrossFirst;
    };
    for (const Case c :
         {Case{0.0f, d3dx::kNoNeighbour}, Case{1e-4f, d3dx::kNoNeighbour}, Case{1e-2f, 1u}}) {
        SCOPED_TRACE(c.epsilon);
        std::vector<uint32_t> adjacency(6);
        ASSERT_EQ(mesh->GenerateAdjacency(c.epsilon, adjacency.data()), gfx::D3D_OK);
        EXPECT_EQ(adjacency[1], c.acrossFirst) << "edge 1-2 of face 0";
        EXPECT_EQ(adjacency[5], c.acrossFirst == 1u ? 0u : d3dx::kNoNeighbour);
        EXPECT_EQ(adjacency[0], d3dx::kNoNeighbour);
    }
}

// Fills a mesh of `faces` triangles over a grid with unused vertices in between and
// attributes that alternate in blocks, so sorting, compaction and reordering all
// have work to do.
d3dx::Mesh* MakeGrid(gfx::Device* device, uint32_t side) {
    const uint32_t columns = side + 1;
    const uint32_t vertices = columns * columns * 2;  // every other vertex unused
    const uint32_t faces = side * side * 2;
    d3dx::Mesh* mesh = nullptr;
    if (Failed(d3dx::CreateMeshFVF(faces, vertices, 0, gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL, device,
                                   &mesh)))
        return nullptr;
    uint8_t* bytes = nullptr;
    mesh->LockVertexBuffer(0, &bytes);
    for (uint32_t v = 0; v < vertices; ++v) {
        const float p[6] = {
            float((v / 2) % columns), float((v / 2) / columns), float(v % 2), 0.0f, 0.0f, float(v)};
        std::memcpy(bytes + v * 24, p, 24);
    }
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &bytes);
    auto at = [&](uint32_t x, uint32_t y) { return uint16_t((y * columns + x) * 2); };
    uint32_t* attributes = nullptr;
    mesh->LockAttributeBuffer(0, &attributes);
    for (uint32_t y = 0, f = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x, f += 2) {
            const uint16_t quad[6] = {at(x, y), at(x, y + 1),     at(x + 1, y + 1),
                                      at(x, y), at(x + 1, y + 1), at(x + 1, y)};
            std::memcpy(bytes + f * 6, quad, 12);
            attributes[f] = attributes[f + 1] = (f / 6) % 3;
        }
    }
    mesh->UnlockAttributeBuffer();
    mesh->UnlockIndexBuffer();
    return mesh;
}

TEST_F(MeshTest, OptimizeKeepsTheTrianglesAndReportsItsRemaps) {
    const uint32_t kAttrSort = d3dx::D3DXMESHOPT_ATTRSORT;
    const uint32_t kCompact = d3dx::D3DXMESHOPT_COMPACT;
    const uint32_t kCache = d3dx::D3DXMESHOPT_VERTEXCACHE;
    const uint32_t kStrip = d3dx::D3DXMESHOPT_STRIPREORDER;
    struct Case {
        const char* name;
        std::vector<uint32_t> passes;
        bool compacts;
    };
    const Case cases[] = {
        {"attribute sort", {kAttrSort}, false},
        {"compact", {kCompact}, true},
        {"vertex cache", {kCache}, false},
        {"strips, compacted", {kStrip | kCompact}, true},
        {"vertices ignored", {kCache | kCompact | d3dx::D3DXMESHOPT_IGNOREVERTS}, false},
        {"as meshes are loaded", {kAttrSort, kStrip, kCompact, kCache}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d3dx::Mesh* mesh = Hold(MakeGrid(device_, 6));
        ASSERT_NE(mesh, nullptr);
        const std::vector<Triangle> before = TriangleSet(mesh);
        std::vector<uint32_t> adjacency(size_t(mesh->GetNumFaces()) * 3);
        ASSERT_EQ(mesh->GenerateAdjacency(0.0f, adjacency.data()), gfx::D3D_OK);
        for (uint32_t flags : c.passes) {
            SCOPED_TRACE(flags);
            const std::vector<uint8_t> oldVertices = Vertices(mesh);
            const std::vector<uint32_t> oldIndices = Indices(mesh);
            const std::vector<uint32_t> oldAttributes = Attributes(mesh);
            const uint32_t faces = mesh->GetNumFaces();
            std::vector<uint32_t> faceRemap(faces), vertexRemap(mesh->GetNumVertices());
            std::vector<uint32_t> adjacencyOut(size_t(faces) * 3);
            ASSERT_EQ(mesh->OptimizeInplace(flags, adjacency.data(), adjacencyOut.data(),
                                            faceRemap.data(), vertexRemap.data()),
                      gfx::D3D_OK);
            const std::vector<uint8_t> newVertices = Vertices(mesh);
            const std::vector<uint32_t> newIndices = Indices(mesh);
            const std::vector<uint32_t> newAttributes = Attributes(mesh);
            const uint32_t stride = mesh->GetNumBytesPerVertex();
            for (uint32_t f = 0; f < faces; ++f) {
                const uint32_t old = faceRemap[f];
                ASSERT_LT(old, faces);
                EXPECT_EQ(FaceAt(newVertices, newIndices, stride, newAttributes[f], f),
                          FaceAt(oldVertices, oldIndices, stride, oldAttributes[old], old));
            }
            for (uint32_t v = 0; v < mesh->GetNumVertices(); ++v) {
                ASSERT_LT(vertexRemap[v], oldVertices.size() / stride);
                EXPECT_EQ(0, std::memcmp(&newVertices[v * stride],
                                         &oldVertices[vertexRemap[v] * stride], stride));
            }
            std::vector<uint32_t> regenerated(adjacencyOut.size());
            ASSERT_EQ(mesh->GenerateAdjacency(0.0f, regenerated.data()), gfx::D3D_OK);
            EXPECT_EQ(adjacencyOut, regenerated);
            adjacency = adjacencyOut;
        }
        EXPECT_EQ(TriangleSet(mesh), before);
        // 36 quads over 49 grid points; the 49 vertices between them are never used.
        EXPECT_EQ(mesh->GetNumVertices(), c.compacts ? 49u : 98u);

        const std::vector<uint32_t> attributes = Attributes(mesh);
        const auto& table = mesh->GetAttributeTable();
        if (c.name == std::string("compact") || c.name == std::string("vertices ignored"))
            continue;
        EXPECT_TRUE(std::is_sorted(attributes.begin(), attributes.end()));
        ASSERT_EQ(table.size(), 3u);
        const std::vector<uint32_t> indices = Indices(mesh);
        for (uint32_t id = 0; id < 3; ++id) {
            const d3dx::AttributeRange& r = table[id];
            EXPECT_EQ(r.attribId, id);
            for (uint32_t f = r.faceStart; f < r.faceStart + r.faceCount; ++f) {
                EXPECT_EQ(attributes[f], id);
                for (uint32_t k = 0; k < 3; ++k) {
                    EXPECT_GE(indices[f * 3 + k], r.vertexStart);
                    EXPECT_LT(indices[f * 3 + k], r.vertexStart + r.vertexCount);
                }
            }
        }
        EXPECT_EQ(table[2].faceStart + table[2].faceCount, mesh->GetNumFaces());
    }
}

TEST_F(MeshTest, OptimizeWithoutAdjacencyGeneratesIt) {
    d3dx::Mesh* mesh = Hold(MakeGrid(device_, 3));
    ASSERT_NE(mesh, nullptr);
    std::vector<uint32_t> out(size_t(mesh->GetNumFaces()) * 3);
    ASSERT_EQ(
        mesh->OptimizeInplace(d3dx::D3DXMESHOPT_VERTEXCACHE, nullptr, out.data(), nullptr, nullptr),
        gfx::D3D_OK);
    std::vector<uint32_t> regenerated(out.size());
    ASSERT_EQ(mesh->GenerateAdjacency(0.0f, regenerated.data()), gfx::D3D_OK);
    EXPECT_EQ(out, regenerated);
    // A refused lock leaves the mesh as it was.
    const std::vector<Triangle> before = TriangleSet(mesh);
    const std::vector<uint32_t> indices = Indices(mesh);
    record()->FailCall(Call::IndexBufferLock, gfx::E_FAIL, 1);
    EXPECT_EQ(mesh->OptimizeInplace(d3dx::D3DXMESHOPT_STRIPREORDER | d3dx::D3DXMESHOPT_COMPACT,
                                    nullptr, nullptr, nullptr, nullptr),
              gfx::E_FAIL);
    EXPECT_EQ(Indices(mesh), indices);
    EXPECT_EQ(TriangleSet(mesh), before);
}

TEST_F(MeshTest, CloneConvertsTheVertexFormat) {
    d3dx::Mesh* mesh = nullptr;
    ASSERT_EQ(LoadText(CubeText(), &mesh), gfx::D3D_OK);
    ASSERT_EQ(mesh->OptimizeInplace(d3dx::D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr),
              gfx::D3D_OK);
    struct Case {
        uint32_t options;
        uint32_t fvf;
    };
    const Case cases[] = {
        {d3dx::D3DXMESH_MANAGED, gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1},
        {d3dx::D3DXMESH_MANAGED | d3dx::D3DXMESH_SOFTWAREPROCESSING | d3dx::D3DXMESH_32BIT,
         gfx::D3DFVF_XYZB2 | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1},
        {d3dx::D3DXMESH_SYSTEMMEM, gfx::D3DFVF_XYZ},
    };
    const std::vector<uint8_t> source = Vertices(mesh);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        d3dx::Mesh* clone = nullptr;
        ASSERT_EQ(mesh->CloneMeshFVF(c.options, c.fvf, device_, &clone), gfx::D3D_OK);
        Hold(clone);
        EXPECT_EQ(clone->GetFVF(), c.fvf);
        EXPECT_EQ(clone->GetOptions(), c.options);
        EXPECT_EQ(clone->GetNumBytesPerVertex(), gfx::VertexSizeOf(c.fvf));
        EXPECT_EQ(TriangleSet(clone), TriangleSet(mesh));
        EXPECT_EQ(Indices(clone), Indices(mesh));
        EXPECT_EQ(clone->GetAttributeTable().size(), mesh->GetAttributeTable().size());
        const std::vector<uint8_t> v = Vertices(clone);
        const uint32_t stride = clone->GetNumBytesPerVertex();
        for (uint32_t i = 0; i < clone->GetNumVertices(); ++i) {
            float tex[2], oldTex[2];
            std::memcpy(oldTex, &source[i * 32 + 24], 8);
            if (c.fvf == (gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1)) {
                uint32_t colour;
                std::memcpy(&colour, &v[i * stride + 12], 4);
                EXPECT_EQ(colour, 0xFFFFFFFFu);
                std::memcpy(tex, &v[i * stride + 16], 8);
                EXPECT_EQ(tex[0], oldTex[0]);
                EXPECT_EQ(tex[1], oldTex[1]);
            } else if (c.fvf & gfx::D3DFVF_NORMAL) {
                float weights[2], normal[3], oldNormal[3];
                std::memcpy(weights, &v[i * stride + 12], 8);
                EXPECT_EQ(weights[0], 0.0f);
                EXPECT_EQ(weights[1], 0.0f);
                std::memcpy(normal, &v[i * stride + 20], 12);
                std::memcpy(oldNormal, &source[i * 32 + 12], 12);
                EXPECT_EQ(0, std::memcmp(normal, oldNormal, 12));
                std::memcpy(tex, &v[i * stride + 32], 8);
                EXPECT_EQ(tex[0], oldTex[0]);
            }
        }
    }
}

}  // namespace
