/*
 * Loads a small skinned bar from X file text and checks every way of deforming it against a plain
 * weighted sum computed in the test. The fixture parses the text, loads it into skin_ on a
 * recording device, and releases everything in TearDown before comparing the live buffer counts.
 * Tests then make a software-skinned mesh, a blended mesh or an indexed blended mesh from skin_.
 * DeviceBlend imitates the blending the device would do on the converted vertices, while Expected
 * gives the reference; the two meet by way of FileVertexAt, which recognises a vertex by its rest
 * position. Broken weights, small palettes and refused buffers are covered at the end.
 */
#include "platform/d3dx/skin_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/d3dx/math.h"
#include "platform/gfx/record/record.h"
#include "platform/xfile/xfile.h"

namespace {

using d3dx::BoneCombination;
using d3dx::kUnusedBone;
using d3dx::operator*;
using gfx::Matrix;
using gfx::Vector3;

// A bar two units long along x, one unit high, in four quads (eight faces):
// file vertices 0..4 along the bottom at x = 0, 0.5, 1, 1.5, 2 and 5..9 above
// them. The left half uses material 0 and normal 0, the right half material 1
// and normal 1, so the two middle vertices (2 and 7) are split in two.
// Bones: Root at x = 0, Mid at x = 1, Tip at x = 2. Vertex 3/8 gets 0.3 from
// both Mid and Tip (unnormalised on purpose), vertex 4 gets 2.0 from Tip alone,
// vertex 9 gets nothing.
const char kBarHead[] = R"(xof 0303txt 0032
Mesh Bar {
 10;
 0.0; 0.0; 0.0;, 0.5; 0.0; 0.0;, 1.0; 0.0; 0.0;, 1.5; 0.0; 0.0;, 2.0; 0.0; 0.0;,
 0.0; 1.0; 0.0;, 0.5; 1.0; 0.0;, 1.0; 1.0; 0.0;, 1.5; 1.0; 0.0;, 2.0; 1.0; 0.0;;
 8;
 3; 0, 5, 1;, 3; 1, 5, 6;, 3; 1, 6, 2;, 3; 2, 6, 7;,
 3; 2, 7, 3;, 3; 3, 7, 8;, 3; 3, 8, 4;, 3; 4, 8, 9;;
 MeshNormals {
  2; 0.0; 0.0; -1.0;, 0.0; 0.6; -0.8;;
  8; 3; 0, 0, 0;, 3; 0, 0, 0;, 3; 0, 0, 0;, 3; 0, 0, 0;,
     3; 1, 1, 1;, 3; 1, 1, 1;, 3; 1, 1, 1;, 3; 1, 1, 1;;
 }
 MeshMaterialList {
  2; 8; 0, 0, 0, 0, 1, 1, 1, 1;;
  Material { 1.0; 0.0; 0.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
  Material { 0.0; 0.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
 }
 XSkinMeshHeader { 3; 3; 3; }
 SkinWeights { "Root"; 6; 0, 5, 1, 6, 2, 7; 1.0, 1.0, 0.75, 0.75, 0.25, 0.25;
  1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;; }
 SkinWeights { "Mid"; 6; 1, 6, 2, 7, 3, 8; 0.25, 0.25, 0.5, 0.5, 0.3, 0.3;
  1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 1.0;; }
 SkinWeights { "Tip"; 5; 2, 7, 3, 8, 4; 0.25, 0.25, 0.3, 0.3, 2.0;
  1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, -2.0, 0.0, 0.0, 1.0;; }
)";

// kBarHead leaves the Mesh object open, and the brace added here closes it. Whatever is passed as
// extra therefore becomes a further child of the mesh, such as one more SkinWeights.
std::string Bar(const std::string& extra = "") {
    return std::string(kBarHead) + extra + "}\n";
}

// The file's weights after normalising, per file vertex (Root, Mid, Tip); the
// unweighted vertex 9 follows Root.
const float kWeights[10][3] = {
    {1.0f, 0.0f, 0.0f}, {0.75f, 0.25f, 0.0f}, {0.25f, 0.5f, 0.25f}, {0.0f, 0.5f, 0.5f},
    {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f},   {0.75f, 0.25f, 0.0f}, {0.25f, 0.5f, 0.25f},
    {0.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f},
};

// The vertices come in two rows of five: vertex 7 has 7 % 5 = 2, so x = 1, and being 5 or more it
// has y = 1.
Vector3 FilePosition(int vertex) {
    return {0.5f * float(vertex % 5), vertex >= 5 ? 1.0f : 0.0f, 0.0f};
}

// Rest positions are distinct per file vertex, which lets a test find the file
// vertex any mesh vertex came from.
int FileVertexAt(const Vector3& p) {
    // Exact comparison works because the coordinates are multiples of 0.5, which floats hold
    // without rounding. It answers only for rest positions; a deformed vertex usually gives -1.
    for (int v = 0; v < 10; ++v) {
        const Vector3 f = FilePosition(v);
        if (f.x == p.x && f.y == p.y && f.z == p.z)
            return v;
    }
    return -1;
}

// The joints' angles about z; the bar hangs Root -> Mid -> Tip, a unit apart.
struct Pose {
    const char* name;
    float root, mid, tip;
};

// offset x combined per bone, as the renderer sets them.
std::vector<Matrix> BoneMatrices(const Pose& pose, const std::vector<Matrix>& offsets) {
    // Vectors multiply from the left, so the leftmost matrix acts first: a joint turns about its
    // own origin, then moves to its place in the parent, then follows the parent. The 0.2 shift of
    // Root makes even the pose without angles move the bar, so untouched vertices cannot pass for
    // skinned ones.
    const Matrix root = d3dx::MatrixRotationZ(pose.root) * d3dx::MatrixTranslation(0.2f, 0, 0);
    const Matrix mid = d3dx::MatrixRotationZ(pose.mid) * d3dx::MatrixTranslation(1, 0, 0) * root;
    const Matrix tip = d3dx::MatrixRotationZ(pose.tip) * d3dx::MatrixTranslation(1, 0, 0) * mid;
    // The offset carries a vertex from mesh space into the bone's space, so it has to come first.
    // At zero angles Mid's offset of -1 cancels its +1, leaving only Root's 0.2: the vertex at x =
    // 1 lands at 1.2.
    return {offsets[0] * root, offsets[1] * mid, offsets[2] * tip};
}

// The reference result: the rest position is carried by each bone and the results are added by
// weight. It uses the normalised weights, so vertex 3, with 0.3 for both Mid and Tip in the file,
// takes half from each, and vertex 4 takes Tip at 1, not 2.
Vector3 Expected(int fileVertex, const std::vector<Matrix>& bones) {
    Vector3 sum;
    for (int b = 0; b < 3; ++b)
        sum = d3dx::Vec3Add(sum, d3dx::Vec3Scale(d3dx::Vec3TransformCoord(FilePosition(fileVertex),
                                                                          bones[size_t(b)]),
                                                 kWeights[fileVertex][b]));
    return sum;
}

// The tolerance absorbs the different order of float operations in the two paths; the text names
// the vertex or face when a check fails.
void ExpectNear(const Vector3& got, const Vector3& want, const std::string& where) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << where;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << where;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << where;
}

// The bytes are copied while the lock is held, since the pointer is good only until the unlock. A
// failed lock gives an empty vector.
std::vector<uint8_t> ReadVertices(d3dx::Mesh* mesh) {
    uint8_t* bytes = nullptr;
    std::vector<uint8_t> out;
    if (gfx::Failed(mesh->LockVertexBuffer(gfx::D3DLOCK_READONLY, &bytes)))
        return out;
    out.assign(bytes, bytes + size_t(mesh->GetNumVertices()) * mesh->GetNumBytesPerVertex());
    mesh->UnlockVertexBuffer();
    return out;
}

std::vector<uint32_t> ReadIndices(d3dx::Mesh* mesh) {
    uint8_t* bytes = nullptr;
    std::vector<uint32_t> out;
    if (gfx::Failed(mesh->LockIndexBuffer(gfx::D3DLOCK_READONLY, &bytes)))
        return out;
    const bool wide = (mesh->GetOptions() & d3dx::D3DXMESH_32BIT) != 0;
    // i is a size_t, so the face count times three and the byte offsets are worked out at that
    // width.
    for (size_t i = 0; i < size_t(mesh->GetNumFaces()) * 3; ++i) {
        uint32_t v = 0;
        // v starts at zero and a 16-bit index fills only its first two bytes, which gives the
        // right number on a little-endian machine.
        std::memcpy(&v, bytes + i * (wide ? 4 : 2), wide ? 4 : 2);
        out.push_back(v);
    }
    mesh->UnlockIndexBuffer();
    return out;
}

// One subset number per face. In a converted mesh that number is expected to be the index of the
// face's bone combination.
std::vector<uint32_t> ReadAttributes(d3dx::Mesh* mesh) {
    uint32_t* data = nullptr;
    std::vector<uint32_t> out;
    if (gfx::Failed(mesh->LockAttributeBuffer(gfx::D3DLOCK_READONLY, &data)))
        return out;
    out.assign(data, data + mesh->GetNumFaces());
    mesh->UnlockAttributeBuffer();
    return out;
}

// The position takes the first 12 bytes of a vertex in each format used here; betas and normal
// follow, so the stride alone has to change between meshes.
Vector3 PositionOf(const std::vector<uint8_t>& bytes, uint32_t stride, uint32_t vertex) {
    Vector3 p;
    std::memcpy(&p, bytes.data() + size_t(vertex) * stride, 12);
    return p;
}

// Blend weights in a format (betas), the packed indices counting as one.
uint32_t BetasOf(uint32_t fvf) {
    const uint32_t position = fvf & gfx::D3DFVF_POSITION_MASK;
    // The position codes go up in steps of two from XYZRHW: XYZB1 is 2 above it and gives 1, XYZB3
    // is 6 above it and gives 3. Codes below XYZB1 carry no betas. The LASTBETA flag lies outside
    // the mask and does not disturb the result.
    return position >= gfx::D3DFVF_XYZB1 ? (position - gfx::D3DFVF_XYZRHW) / 2 : 0;
}

// What the device computes for one vertex of combination `c`, with the blend
// states the animated mesh sets: blended meshes blend slots 0..(last used slot)
// with the last weight implied; indexed meshes blend every beta of the format
// (one matrix when the format has a single beta) through the palette.
Vector3 DeviceBlend(const std::vector<uint8_t>& bytes, uint32_t fvf, uint32_t stride,
                    uint32_t vertex, const BoneCombination& c, const std::vector<Matrix>& bones,
                    bool indexed, std::string* problem) {
    const uint8_t* v = bytes.data() + size_t(vertex) * stride;
    Vector3 position;
    std::memcpy(&position, v, 12);
    // At most five betas exist; the clamps also keep the copies below provably
    // inside the arrays.
    const uint32_t betas = std::min<uint32_t>(BetasOf(fvf), 4);
    float weights[4] = {};
    // Without packed indices weight k belongs to slot k, so the identity order stands in for the
    // palette and both kinds of mesh can share the loop below.
    uint8_t palette[4] = {0, 1, 2, 3};
    uint32_t matrices = 0;
    if (indexed) {
        // In the indexed formats the last beta holds four byte indices in place of a weight. XYZB3
        // thus stores two weights at bytes 12 and 16 and the indices at byte 20.
        const uint32_t stored = betas == 0 ? 0 : betas - 1;
        std::memcpy(weights, v + 12, size_t(stored) * 4);
        std::memcpy(palette, v + 12 + size_t(stored) * 4, 4);
        // Three betas mean three matrices: two with stored weights and a third with the remainder.
        // A single beta means one matrix of weight 1.
        matrices = betas;
    } else {
        // The count runs to the last slot in use, not to the number of used slots, because an
        // empty slot may lie between two used ones and still takes its place in the weights.
        uint32_t last = 0;
        for (uint32_t s = 0; s < c.boneId.size(); ++s)
            if (c.boneId[s] != kUnusedBone)
                last = s;
        std::memcpy(weights, v + 12, size_t(betas) * 4);
        matrices = last + 1;
    }
    Vector3 sum;
    float used = 0;
    for (uint32_t k = 0; k < matrices; ++k) {
        // The last matrix gets whatever the others leave: stored weights of 0.25 and 0.5 imply
        // 0.25. This is why the stored weights must already be normalised; a wrong sum would
        // silently shift the remainder to the last bone.
        const float w = k + 1 == matrices ? 1.0f - used : weights[k];
        used += w;
        // The range is tested before the slot is read. A slot without a bone is harmless at weight
        // zero but is reported otherwise, since part of the vertex would then go missing from the
        // sum.
        if (palette[k] >= c.boneId.size() || c.boneId[palette[k]] == kUnusedBone) {
            if (std::fabs(w) > 1e-6f)
                *problem = "a weighted slot without a bone";
            continue;
        }
        sum = d3dx::Vec3Add(
            sum,
            d3dx::Vec3Scale(d3dx::Vec3TransformCoord(position, bones[c.boneId[palette[k]]]), w));
    }
    return sum;
}

// Every face of a converted mesh exactly once, in its combination's face range,
// using vertices of its combination's vertex range.
void ExpectCombinationsCoverFaces(d3dx::Mesh* mesh, const std::vector<BoneCombination>& combos,
                                  uint32_t faces) {
    const std::vector<uint32_t> indices = ReadIndices(mesh);
    const std::vector<uint32_t> attributes = ReadAttributes(mesh);
    ASSERT_EQ(mesh->GetNumFaces(), faces);
    // Counting visits, not just marking them, catches a face claimed by two combinations as well
    // as one claimed by none.
    std::vector<int> seen(faces, 0);
    for (uint32_t c = 0; c < combos.size(); ++c) {
        for (uint32_t f = combos[c].faceStart; f < combos[c].faceStart + combos[c].faceCount; ++f) {
            // Protects the write to seen below. An ASSERT in a helper leaves only the helper, so
            // the calling test carries on after a failure here.
            ASSERT_LT(f, faces);
            ++seen[f];
            // The attribute must equal the combination's index, because a renderer sets the bones
            // of combination c and then draws subset c.
            EXPECT_EQ(attributes[f], c) << "DrawSubset(" << c << ") must draw face " << f;
            for (uint32_t k = 0; k < 3; ++k) {
                // A vertex outside the stated range would break a draw call that passes
                // vertexStart and vertexCount to the device.
                const uint32_t v = indices[size_t(f) * 3 + k];
                EXPECT_GE(v, combos[c].vertexStart);
                EXPECT_LT(v, combos[c].vertexStart + combos[c].vertexCount);
            }
        }
    }
    for (uint32_t f = 0; f < faces; ++f) EXPECT_EQ(seen[f], 1) << "face " << f;
    // The attribute table must repeat the same face ranges. Its entries are matched by attribId,
    // so their order in the table does not matter.
    ASSERT_EQ(mesh->GetAttributeTable().size(), combos.size());
    for (const d3dx::AttributeRange& range : mesh->GetAttributeTable()) {
        ASSERT_LT(range.attribId, combos.size());
        EXPECT_EQ(range.faceStart, combos[range.attribId].faceStart);
        EXPECT_EQ(range.faceCount, combos[range.attribId].faceCount);
    }
}

class SkinMeshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counts are taken before anything is created, so TearDown can require the same
        // numbers once everything is released.
        live_ = gfx::record::Live();
        direct3D_ = new gfx::record::Direct3D(gfx::record::Options());
        gfx::PresentParameters params;
        params.windowed = true;
        params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(
            direct3D_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, nullptr,
                                    gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_),
            gfx::D3D_OK);
        // The parser needs the templates before it can make sense of the objects in the text, so
        // they are registered once here, ahead of any Load.
        parser_ = xfile::CreateParser();
        ASSERT_EQ(parser_->RegisterTemplates(xfile::StandardTemplates()), xfile::Result::Ok);
    }

    void TearDown() override {
        // Meshes and skin go before the device, and the device before its Direct3D object. The
        // counts are read last, since any buffer still held by these would look like a leak.
        for (auto* mesh : meshes_) mesh->Release();
        if (skin_ != nullptr)
            skin_->Release();
        if (device_ != nullptr)
            device_->Release();
        direct3D_->Release();
        const gfx::record::LiveObjects now = gfx::record::Live();
        EXPECT_EQ(now.vertexBuffers, live_.vertexBuffers) << "vertex buffers leaked";
        EXPECT_EQ(now.indexBuffers, live_.indexBuffers) << "index buffers leaked";
    }

    // Parses the text and loads its first object as a skin mesh into skin_.
    gfx::HResult Load(const std::string& text) {
        // Drops the enumeration of an earlier Load before the parser fills the pointer again.
        file_.reset();
        const xfile::Result parsed =
            parser_->CreateEnumObject(xfile::Source::Memory(text.data(), text.size()), &file_);
        // A text that does not parse ends here, so the loader is never given a missing file. The
        // parser's own message goes into the failure report.
        EXPECT_EQ(parsed, xfile::Result::Ok) << parser_->LastError();
        if (parsed != xfile::Result::Ok)
            return gfx::E_FAIL;
        // Everything the loader returns lands in fixture members. skin_ is overwritten without
        // being released, so a test that loads twice must have let go of the first skin, or have
        // had none.
        return d3dx::LoadSkinMeshFromXof(*file_->GetNextDataObject(), d3dx::D3DXMESH_MANAGED,
                                         device_, &adjacency_, &materials_, &materialCount_,
                                         &names_, &offsets_, &skin_);
    }

    // Hands a reference over to TearDown, which releases each kept mesh once without checking for
    // null. Call it only with a mesh that was really made, normally after an ASSERT on the result.
    d3dx::Mesh* Keep(d3dx::Mesh* mesh) {
        meshes_.push_back(mesh);
        return mesh;
    }

    gfx::record::LiveObjects live_;
    gfx::record::Direct3D* direct3D_ = nullptr;
    gfx::Device* device_ = nullptr;
    std::unique_ptr<xfile::Parser> parser_;
    std::unique_ptr<xfile::EnumObject> file_;
    std::vector<uint32_t> adjacency_;
    std::vector<d3dx::ExtendedMaterial> materials_;
    uint32_t materialCount_ = 0;
    std::vector<std::string> names_;
    std::vector<Matrix> offsets_;
    d3dx::SkinMesh* skin_ = nullptr;
    std::vector<d3dx::Mesh*> meshes_;
};

TEST_F(SkinMeshTest, LoadsBonesOffsetsAndWeightsSpreadOverSplitVertices) {
    ASSERT_EQ(Load(Bar()), gfx::D3D_OK) << d3dx::LastSkinMeshError();
    EXPECT_EQ(names_, (std::vector<std::string>{"Root", "Mid", "Tip"}));
    ASSERT_EQ(offsets_.size(), 3u);
    // Row 3 holds the translation. Tip sits at x = 2, so its offset moves vertices by -2 into
    // Tip's own space.
    EXPECT_FLOAT_EQ(offsets_[2].m[3][0], -2.0f);
    EXPECT_EQ(materialCount_, 2u);
    EXPECT_EQ(adjacency_.size(), size_t(8) * 3);
    ASSERT_EQ(skin_->GetNumBones(), 3u);
    // Ten file vertices plus one extra copy each of 2 and 7, whose faces use different normals on
    // the two sides.
    ASSERT_EQ(skin_->GetNumVertices(), 12u) << "the middle vertices split by their two normals";
    uint32_t influences = 0;
    // Vertex 2 is moved by Root, Mid and Tip, which makes three. A face cannot need more, as the
    // file has only three bones.
    ASSERT_EQ(skin_->GetMaxVertexInfluences(&influences), gfx::D3D_OK);
    EXPECT_EQ(influences, 3u);
    ASSERT_EQ(skin_->GetMaxFaceInfluences(&influences), gfx::D3D_OK);
    EXPECT_EQ(influences, 3u);

    // Mid weighs file vertices 1, 2, 3, 6, 7, 8; the split ones twice.
    d3dx::Mesh* original = Keep(skin_->GetOriginalMesh());
    const std::vector<uint8_t> rest = ReadVertices(original);
    std::vector<uint32_t> vertices;
    std::vector<float> weights;
    // Bones are numbered in the order of their SkinWeights objects, so 1 is Mid.
    ASSERT_EQ(skin_->GetBoneInfluence(1, &vertices, &weights), gfx::D3D_OK);
    // A multiset keeps both copies of a split vertex; with a set, a copy that had lost its weights
    // would go unnoticed.
    std::multiset<int> fileVertices;
    for (size_t i = 0; i < vertices.size(); ++i) {
        // Splitting renumbers the vertices, so the index from the skin is not a file index and has
        // to be traced back by position.
        const int file =
            FileVertexAt(PositionOf(rest, original->GetNumBytesPerVertex(), vertices[i]));
        fileVertices.insert(file);
        // These are the weights as written in the file: vertices 3 and 8 still show 0.3, not the
        // normalised 0.5.
        EXPECT_FLOAT_EQ(weights[i], file == 2 || file == 7 ? 0.5f : file % 5 == 1 ? 0.25f : 0.3f);
    }
    EXPECT_EQ(fileVertices, (std::multiset<int>{1, 2, 2, 3, 6, 7, 7, 8}));
}

TEST_F(SkinMeshTest, AMeshWithoutSkinDataHasNoBonesAndOnlyTheOriginalMesh) {
    const std::string text = R"(xof 0303txt 0032
Mesh Tri {
 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;
 1; 3; 0, 1, 2;;
}
)";
    // Skin data is optional: the load succeeds with zero bones and the mesh can still be had
    // through GetOriginalMesh.
    ASSERT_EQ(Load(text), gfx::D3D_OK) << d3dx::LastSkinMeshError();
    EXPECT_EQ(skin_->GetNumBones(), 0u);
    EXPECT_TRUE(names_.empty());
    d3dx::Mesh* original = Keep(skin_->GetOriginalMesh());
    EXPECT_EQ(original->GetNumFaces(), 1u);
    d3dx::Mesh* blended = nullptr;
    // With no bones there is nothing to blend, so the conversion is refused and the output pointer
    // stays null.
    EXPECT_EQ(skin_->ConvertToBlendedMesh(0x220, nullptr, nullptr, nullptr, nullptr, &blended),
              gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(blended, nullptr);
}

// For a table of poses the three forms must put every vertex where the file's
// weights say: software skinning from UpdateSkinnedMesh, the blended and the
// indexed meshes as the device blends them.
TEST_F(SkinMeshTest, AllThreeFormsDeformLikeTheWeightsSay) {
    ASSERT_EQ(Load(Bar()), gfx::D3D_OK) << d3dx::LastSkinMeshError();
    // Optimising may reorder faces and vertices, so nothing below compares by index with the
    // original mesh.
    const uint32_t optimise = d3dx::D3DXMESHOPT_COMPACT | d3dx::D3DXMESHOPT_VERTEXCACHE;

    d3dx::Mesh* skinned = nullptr;
    // A minimum weight of 0 keeps every influence, which the comparison with the full weights
    // needs.
    ASSERT_EQ(skin_->GenerateSkinnedMesh(d3dx::D3DXMESH_WRITEONLY, 0.0f, adjacency_.data(), nullptr,
                                         &skinned),
              gfx::D3D_OK);
    Keep(skinned);
    d3dx::Mesh* original = Keep(skin_->GetOriginalMesh());
    // The rest positions are read from the original because UpdateSkinnedMesh overwrites those of
    // the skinned mesh, after which a vertex can no longer be recognised.
    const std::vector<uint8_t> rest = ReadVertices(original);

    struct Converted {
        bool indexed = false;
        d3dx::Mesh* mesh = nullptr;
        std::vector<BoneCombination> combos;
    };
    // Both conversions go through the same checks; the flag picks the conversion to call and how
    // DeviceBlend reads its vertices.
    std::vector<Converted> forms(2);
    forms[1].indexed = true;
    for (Converted& form : forms) {
        uint32_t count = 0;
        // The conversion writes three entries per face through a bare pointer, so the vector must
        // have its full size beforehand.
        std::vector<uint32_t> adjacencyOut(adjacency_.size());
        const gfx::HResult hr =
            form.indexed ? skin_->ConvertToIndexedBlendedMesh(
                               d3dx::D3DXMESH_MANAGED | optimise, adjacency_.data(), 3,
                               adjacencyOut.data(), &count, &form.combos, &form.mesh)
                         : skin_->ConvertToBlendedMesh(d3dx::D3DXMESH_MANAGED | optimise,
                                                       adjacency_.data(), adjacencyOut.data(),
                                                       &count, &form.combos, &form.mesh);
        ASSERT_EQ(hr, gfx::D3D_OK) << d3dx::LastSkinMeshError();
        Keep(form.mesh);
        EXPECT_EQ(count, form.combos.size());
        ExpectCombinationsCoverFaces(form.mesh, form.combos, 8);
        for (const BoneCombination& c : form.combos) EXPECT_EQ(c.boneId.size(), 3u);
    }
    // Three bones per face at most: two weights and the implied third; the
    // indexed form carries the same two weights and the packed indices.
    EXPECT_EQ(forms[0].mesh->GetFVF(), gfx::D3DFVF_XYZB2 | gfx::D3DFVF_NORMAL);
    EXPECT_EQ(forms[1].mesh->GetFVF(),
              gfx::D3DFVF_XYZB3 | gfx::D3DFVF_LASTBETA_UBYTE4 | gfx::D3DFVF_NORMAL);

    // The poses range from no angles at all, where only Root's shift acts, to joints folded back
    // on themselves, where a wrong bone or weight moves a vertex far beyond the tolerance.
    const Pose poses[] = {
        {"rest", 0.0f, 0.0f, 0.0f},
        {"mid bent", 0.0f, 0.6f, 0.0f},
        {"s-curve", -0.4f, 0.9f, -1.2f},
        {"folded", 1.5f, -2.5f, 2.0f},
    };
    for (const Pose& pose : poses) {
        SCOPED_TRACE(pose.name);
        const std::vector<Matrix> bones = BoneMatrices(pose, offsets_);
        ASSERT_EQ(skin_->UpdateSkinnedMesh(bones.data(), nullptr, skinned), gfx::D3D_OK);
        const std::vector<uint8_t> soft = ReadVertices(skinned);
        const uint32_t stride = skinned->GetNumBytesPerVertex();
        for (uint32_t v = 0; v < skinned->GetNumVertices(); ++v) {
            // The file vertex is looked up in the rest bytes and used for the same index in the
            // skinned ones, so the two meshes must share vertex order and stride.
            const int file = FileVertexAt(PositionOf(rest, stride, v));
            ASSERT_GE(file, 0);
            ExpectNear(PositionOf(soft, stride, v), Expected(file, bones),
                       "software, file vertex " + std::to_string(file));
        }
        for (const Converted& form : forms) {
            // A converted mesh keeps its rest positions, as the device does the moving, so the
            // same bytes serve to recognise a vertex and to blend it.
            const std::vector<uint8_t> bytes = ReadVertices(form.mesh);
            const std::vector<uint32_t> indices = ReadIndices(form.mesh);
            for (const BoneCombination& c : form.combos)
                for (uint32_t f = c.faceStart; f < c.faceStart + c.faceCount; ++f)
                    for (uint32_t k = 0; k < 3; ++k) {
                        // The walk goes by combination and face corner, not by vertex, because the
                        // slots of a vertex mean something only together with the bone list of the
                        // combination that draws it.
                        const uint32_t v = indices[size_t(f) * 3 + k];
                        const int file =
                            FileVertexAt(PositionOf(bytes, form.mesh->GetNumBytesPerVertex(), v));
                        ASSERT_GE(file, 0);
                        std::string problem;
                        ExpectNear(DeviceBlend(bytes, form.mesh->GetFVF(),
                                               form.mesh->GetNumBytesPerVertex(), v, c, bones,
                                               form.indexed, &problem),
                                   Expected(file, bones),
                                   std::string(form.indexed ? "indexed" : "blended") +
                                       ", file vertex " + std::to_string(file));
                        EXPECT_EQ(problem, "");
                    }
        }
    }
}

TEST_F(SkinMeshTest, SoftwareSkinningTurnsNormalsAndDropsSmallWeights) {
    ASSERT_EQ(Load(Bar()), gfx::D3D_OK) << d3dx::LastSkinMeshError();
    d3dx::Mesh* original = Keep(skin_->GetOriginalMesh());
    const std::vector<uint8_t> rest = ReadVertices(original);
    const uint32_t stride = original->GetNumBytesPerVertex();
    // Above 0.3 only the strongest bones stay: vertex 1 keeps Root alone.
    d3dx::Mesh* skinned = nullptr;
    // Vertex 1 has 0.75 from Root and 0.25 from Mid; the latter is under 0.3 and goes, and Root
    // then has to count as the whole weight.
    ASSERT_EQ(skin_->GenerateSkinnedMesh(d3dx::D3DXMESH_MANAGED, 0.3f, nullptr, nullptr, &skinned),
              gfx::D3D_OK);
    Keep(skinned);
    EXPECT_EQ(skinned->GetFVF(), original->GetFVF());
    // The bar has two materials, so the skinned mesh must still have two ranges to draw.
    ASSERT_EQ(skinned->GetAttributeTable().size(), 2u);

    // Root keeps angle 0 while Mid turns, so if vertex 1 still had some of Mid's weight its
    // position would swing away from where Root alone puts it.
    const std::vector<Matrix> bones = BoneMatrices({"bent", 0.0f, 0.5f, 0.7f}, offsets_);
    ASSERT_EQ(skin_->UpdateSkinnedMesh(bones.data(), nullptr, skinned), gfx::D3D_OK);
    const std::vector<uint8_t> out = ReadVertices(skinned);
    for (uint32_t v = 0; v < skinned->GetNumVertices(); ++v) {
        const int file = FileVertexAt(PositionOf(rest, stride, v));
        Vector3 normal;
        Vector3 restNormal;
        // The normal lies right after the 12 position bytes, because this mesh has the original's
        // format without any betas.
        std::memcpy(&normal, out.data() + size_t(v) * stride + 12, 12);
        std::memcpy(&restNormal, rest.data() + size_t(v) * stride + 12, 12);
        // Adding normals turned by different bones gives a shorter vector, so the skinning must
        // bring it back to length 1.
        EXPECT_NEAR(d3dx::Vec3Length(normal), 1.0f, 1e-4f);
        if (file % 5 == 1) {
            ExpectNear(PositionOf(out, stride, v),
                       d3dx::Vec3TransformCoord(FilePosition(file), bones[0]),
                       "vertex 1 follows Root alone");
            ExpectNear(normal, d3dx::Vec3Normalize(d3dx::Vec3TransformNormal(restNormal, bones[0])),
                       "its normal turns with Root");
        }
        // Vertex 4 has the normal (0, 0.6, -0.8), whose y part makes a turn about z visible. The
        // left half's (0, 0, -1) would come out the same at any angle.
        if (file == 4) {
            ExpectNear(normal, d3dx::Vec3Normalize(d3dx::Vec3TransformNormal(restNormal, bones[2])),
                       "the tip's normal turns with Tip");
        }
    }

    // A target of another shape is refused.
    d3dx::Mesh* other = nullptr;
    ASSERT_EQ(d3dx::CreateMeshFVF(1, 3, d3dx::D3DXMESH_MANAGED, gfx::D3DFVF_XYZ, device_, &other),
              gfx::D3D_OK);
    Keep(other);
    EXPECT_EQ(skin_->UpdateSkinnedMesh(bones.data(), nullptr, other), gfx::D3DERR_INVALIDCALL);
}

TEST_F(SkinMeshTest, ASmallPaletteSplitsFacesIntoGroupsThatStillCoverTheMesh) {
    ASSERT_EQ(Load(Bar()), gfx::D3D_OK) << d3dx::LastSkinMeshError();
    // Both sizes are below the three bones that some faces need, so the conversion has to split
    // groups and also drop influences.
    for (uint32_t palette : {1u, 2u}) {
        SCOPED_TRACE("palette " + std::to_string(palette));
        d3dx::Mesh* mesh = nullptr;
        std::vector<BoneCombination> combos;
        uint32_t count = 0;
        ASSERT_EQ(skin_->ConvertToIndexedBlendedMesh(d3dx::D3DXMESH_MANAGED, nullptr, palette,
                                                     nullptr, &count, &combos, &mesh),
                  gfx::D3D_OK)
            << d3dx::LastSkinMeshError();
        Keep(mesh);
        ExpectCombinationsCoverFaces(mesh, combos, 8);
        // Each material alone already needs all three bones, so each splits.
        EXPECT_GT(combos.size(), 2u);
        for (const BoneCombination& c : combos) {
            // The slot list has the palette's size even when a group uses fewer bones. The ASSERT
            // also makes reading slot 0 below valid.
            ASSERT_EQ(c.boneId.size(), palette);
            EXPECT_NE(c.boneId[0], kUnusedBone) << "a group uses its first slot";
        }

        // Faces whose bones fit the palette deform exactly; the others lose
        // their weakest bones but every weighted slot still names a bone.
        const std::vector<Matrix> bones = BoneMatrices({"bent", 0.3f, 0.8f, -0.5f}, offsets_);
        const std::vector<uint8_t> bytes = ReadVertices(mesh);
        const std::vector<uint32_t> indices = ReadIndices(mesh);
        for (const BoneCombination& c : combos)
            for (uint32_t f = c.faceStart; f < c.faceStart + c.faceCount; ++f) {
                // Collects the bones the whole face needs, since its three corners are drawn with
                // one palette. With two slots, file faces 0, 1 and 6 fit; faces touching vertex 2
                // or 7 need all three bones, and with one slot no face fits.
                std::set<int> faceBones;
                std::vector<int> files;
                for (uint32_t k = 0; k < 3; ++k) {
                    const int file = FileVertexAt(PositionOf(bytes, mesh->GetNumBytesPerVertex(),
                                                             indices[size_t(f) * 3 + k]));
                    files.push_back(file);
                    for (int b = 0; b < 3; ++b)
                        if (kWeights[file][b] > 0)
                            faceBones.insert(b);
                }
                for (uint32_t k = 0; k < 3; ++k) {
                    std::string problem;
                    // Every corner is blended, even where the result cannot be exact, because a
                    // weight on an empty slot is wrong in either case.
                    const Vector3 got =
                        DeviceBlend(bytes, mesh->GetFVF(), mesh->GetNumBytesPerVertex(),
                                    indices[size_t(f) * 3 + k], c, bones, true, &problem);
                    EXPECT_EQ(problem, "");
                    if (faceBones.size() <= palette)
                        ExpectNear(got, Expected(files[k], bones), "face " + std::to_string(f));
                }
            }
    }
}

TEST_F(SkinMeshTest, BadSkinDataFailsCleanly) {
    // The matrix that ends each SkinWeights object. Keeping it valid leaves the index or the
    // weight as the only bad value in each case.
    const std::string identity =
        "1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;;";
    // The vertices run from 0 to 9, so index 10 is the first one outside. 1e39 is above the
    // largest float, about 3.4e38, and becomes infinite when stored as one.
    const struct {
        const char* name;
        std::string extra;
    } cases[] = {
        {"index beyond the file's vertices",
         "SkinWeights { \"X\"; 1; 10; 1.0; " + identity + " }\n"},
        {"negative weight", "SkinWeights { \"X\"; 1; 0; -0.5; " + identity + " }\n"},
        {"infinite weight", "SkinWeights { \"X\"; 1; 0; 1e39; " + identity + " }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(Bar(c.extra)), gfx::D3DXERR_INVALIDDATA);
        EXPECT_EQ(skin_, nullptr);
        EXPECT_FALSE(d3dx::LastSkinMeshError().empty());
        // Reached only when a bad text loaded after all. The skin is released so that the next
        // round's Load does not overwrite it and add a leak to the report.
        if (skin_ != nullptr) {
            skin_->Release();
            skin_ = nullptr;
        }
        const gfx::record::LiveObjects now = gfx::record::Live();
        // No mesh has been kept at this point, so the count must be back at the level from before
        // SetUp.
        EXPECT_EQ(now.vertexBuffers, live_.vertexBuffers) << "nothing of a failed load is kept";
    }
}

TEST_F(SkinMeshTest, TheHeaderIsOnlyAnAnnouncement) {
    // A header promising far more bones and weights than the file holds changes
    // nothing: the SkinWeights objects are what counts.
    std::string text = Bar();
    const std::string header = "XSkinMeshHeader { 3; 3; 3; }";
    // If the header text in kBarHead ever changes, find returns npos and replace throws, so the
    // test cannot quietly run on an unmodified file.
    text.replace(text.find(header), header.size(), "XSkinMeshHeader { 65535; 65535; 65535; }");
    ASSERT_EQ(Load(text), gfx::D3D_OK) << d3dx::LastSkinMeshError();
    EXPECT_EQ(skin_->GetNumBones(), 3u);
    uint32_t influences = 0;
    ASSERT_EQ(skin_->GetMaxFaceInfluences(&influences), gfx::D3D_OK);
    EXPECT_EQ(influences, 3u);
}

TEST_F(SkinMeshTest, ADeviceThatRefusesBuffersLeavesNothingBehind) {
    auto* record = static_cast<gfx::record::Device*>(device_);
    // Armed for a single failure: the second Load below succeeds without anything being reset in
    // between.
    record->FailCall(gfx::record::Call::CreateIndexBuffer, gfx::D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_EQ(Load(Bar()), gfx::D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(skin_, nullptr);

    // The same fixture must be able to load again after the failure, and the conversions below
    // need a working skin.
    ASSERT_EQ(Load(Bar()), gfx::D3D_OK) << d3dx::LastSkinMeshError();
    const struct {
        const char* name;
        gfx::record::Call call;
    } steps[] = {
        {"vertex buffer", gfx::record::Call::CreateVertexBuffer},
        {"index buffer", gfx::record::Call::CreateIndexBuffer},
        {"vertex lock", gfx::record::Call::VertexBufferLock},
    };
    // Each step breaks another stage of the conversion. The skin itself stays loaded and is used
    // again in the next round, so a failed conversion must not damage it.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        record->FailCall(step.call, gfx::D3DERR_OUTOFVIDEOMEMORY, 1);
        d3dx::Mesh* mesh = nullptr;
        // Adjacency, count and combinations are all left out here, which the conversion has to
        // accept. The palette of 4 is larger than the three bones, so size is no reason to refuse.
        EXPECT_EQ(skin_->ConvertToIndexedBlendedMesh(d3dx::D3DXMESH_MANAGED, nullptr, 4, nullptr,
                                                     nullptr, nullptr, &mesh),
                  gfx::D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(mesh, nullptr);
        // Sets the call back to succeeding, so a failure that was never used up cannot spill into
        // the next step.
        record->FailCall(step.call, gfx::D3D_OK, 0);
    }
}

}  // namespace
