#include "platform/xfile/xfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/resources.h"
#include "tests/xfile/fixtures.h"
#include "tests/xfile/x_writer.h"

namespace {

using xfile::EnumObject;
using xfile::Object;
using xfile::Result;
using xfile_test::Encode;
using xfile_test::Encoding;
using xfile_test::kAnimation;
using xfile_test::kCube;
using xfile_test::kFileTemplate;
using xfile_test::kHierarchy;
using xfile_test::kNamesInAnyCase;
using xfile_test::kSkinned;
using xfile_test::kUndeclaredObjects;

constexpr Encoding kAllEncodings[] = {Encoding::Text, Encoding::Binary32, Encoding::Binary64,
                                      Encoding::TextZip, Encoding::BinaryZip};

class XFileTest : public testing::Test {
  protected:
    void SetUp() override {
        parser_ = xfile::CreateParser();
        ASSERT_EQ(parser_->RegisterTemplates(xfile::StandardTemplates()), Result::Ok)
            << parser_->LastError();
    }

    Result Parse(const std::vector<uint8_t>& bytes) {
        file_.reset();
        const Result result =
            parser_->CreateEnumObject(xfile::Source::Memory(bytes.data(), bytes.size()), &file_);
        if (result != Result::Ok) {
            EXPECT_EQ(file_, nullptr);
            EXPECT_FALSE(parser_->LastError().empty());
        } else {
            EXPECT_NE(file_, nullptr);
        }
        return result;
    }

    std::unique_ptr<xfile::Parser> parser_;
    std::unique_ptr<EnumObject> file_;
};

std::vector<float> Floats(const Object& object, const char* member) {
    std::vector<float> values;
    EXPECT_TRUE(object.GetFloats(member, &values)) << object.Type() << "." << member;
    return values;
}

std::vector<uint32_t> Dwords(const Object& object, const char* member) {
    std::vector<uint32_t> values;
    EXPECT_TRUE(object.GetDwords(member, &values)) << object.Type() << "." << member;
    return values;
}

uint32_t Dword(const Object& object, const char* member) {
    uint32_t value = 0xdeadbeef;
    EXPECT_TRUE(object.GetDword(member, &value)) << object.Type() << "." << member;
    return value;
}

TEST_F(XFileTest, TexturedCubeReadsAlikeInEveryEncoding) {
    for (Encoding encoding : kAllEncodings) {
        SCOPED_TRACE(xfile_test::EncodingName(encoding));
        // Small chunks make the compressed forms span several chunks, each
        // inflated against the output before it.
        ASSERT_EQ(Parse(Encode(kCube, encoding, 200)), Result::Ok) << parser_->LastError();

        ASSERT_EQ(file_->TopLevelCount(), 3u);
        const Object* header = file_->GetNextDataObject();
        const Object* red = file_->GetNextDataObject();
        const Object* cube = file_->GetNextDataObject();
        EXPECT_EQ(file_->GetNextDataObject(), nullptr);
        EXPECT_EQ(header->Type(), "Header");
        EXPECT_EQ(Dword(*header, "flags"), 1u);
        ASSERT_EQ(header->Data().size(), 8u);  // WORD, WORD, DWORD

        EXPECT_EQ(cube->Type(), "Mesh");
        EXPECT_EQ(cube->TypeGuid().ToString(), "3D82AB44-62DA-11CF-AB39-0020AF71E433");
        EXPECT_EQ(cube->Name(), "Cube");
        EXPECT_EQ(Dword(*cube, "nVertices"), 8u);
        const std::vector<float> vertices = Floats(*cube, "vertices");
        ASSERT_EQ(vertices.size(), 24u);
        EXPECT_EQ(vertices[3], 1.0f);
        EXPECT_EQ(vertices[23], 1.5f);
        EXPECT_EQ(Dword(*cube, "nFaces"), 6u);
        const std::vector<uint32_t> faces = Dwords(*cube, "faces");
        ASSERT_EQ(faces.size(), 30u);
        EXPECT_EQ((std::vector<uint32_t>(faces.begin(), faces.begin() + 5)),
                  (std::vector<uint32_t>{4, 0, 3, 2, 1}));
        EXPECT_EQ(faces[29], 5u);

        // The block layout: count, 24 floats, count, then the faces.
        const xfile::MemberInfo* facesInfo = cube->FindMember("faces");
        ASSERT_NE(facesInfo, nullptr);
        EXPECT_EQ(facesInfo->offset, 4u + 96u + 4u);
        EXPECT_EQ(facesInfo->count, 6u);
        EXPECT_EQ(cube->Data().size(), facesInfo->offset + 6u * 20u);

        ASSERT_EQ(cube->ChildCount(), 3u);
        const Object& list = cube->Child(0);
        EXPECT_EQ(list.Type(), "MeshMaterialList");
        EXPECT_EQ(Dword(list, "nMaterials"), 2u);
        EXPECT_EQ(Dwords(list, "faceIndexes"), (std::vector<uint32_t>{0, 0, 0, 1, 1, 1}));
        ASSERT_EQ(list.ChildCount(), 2u);
        EXPECT_TRUE(list.ChildIsReference(0));
        EXPECT_EQ(&list.Child(0), red);
        EXPECT_FALSE(list.ChildIsReference(1));
        const Object& textured = list.Child(1);
        EXPECT_EQ(Floats(textured, "faceColor"), (std::vector<float>{1, 1, 1, 0.5f}));
        EXPECT_EQ(Floats(textured, "emissiveColor"), (std::vector<float>{0.25f, 0.25f, 0.25f}));
        ASSERT_EQ(textured.ChildCount(), 1u);
        std::string texture;
        EXPECT_TRUE(textured.Child(0).GetString("filename", &texture));
        EXPECT_EQ(texture, "crate.bmp");
        float power = 0;
        EXPECT_TRUE(red->GetFloat("power", &power));
        EXPECT_EQ(power, 8.0f);

        const Object& normals = cube->Child(1);
        EXPECT_EQ(normals.Type(), "MeshNormals");
        const std::vector<float> n = Floats(normals, "normals");
        ASSERT_EQ(n.size(), 18u);
        EXPECT_EQ(n[2], -1.0f);
        EXPECT_EQ(Dwords(normals, "faceNormals").size(), 30u);

        const Object& coords = cube->Child(2);
        const std::vector<float> uv = Floats(coords, "textureCoords");
        ASSERT_EQ(uv.size(), 16u);
        EXPECT_EQ(uv[15], 0.75f);
    }
}

TEST_F(XFileTest, FrameHierarchyWithMatricesAndMeshReferences) {
    for (Encoding encoding : kAllEncodings) {
        SCOPED_TRACE(xfile_test::EncodingName(encoding));
        ASSERT_EQ(Parse(Encode(kHierarchy, encoding)), Result::Ok) << parser_->LastError();
        ASSERT_EQ(file_->TopLevelCount(), 2u);
        const Object& box = file_->TopLevel(0);
        const Object& root = file_->TopLevel(1);
        EXPECT_EQ(root.Type(), "Frame");
        EXPECT_EQ(root.Name(), "Root");
        EXPECT_TRUE(root.Data().empty());

        ASSERT_EQ(root.ChildCount(), 3u);
        const std::vector<float> matrix = Floats(root.Child(0), "frameMatrix");
        ASSERT_EQ(matrix.size(), 16u);
        EXPECT_EQ((std::vector<float>(matrix.begin() + 12, matrix.end())),
                  (std::vector<float>{5, 6, 7, 1}));

        const Object& arm = root.Child(1);
        EXPECT_EQ(arm.Name(), "Arm");
        EXPECT_FALSE(root.ChildIsReference(1));
        ASSERT_EQ(arm.ChildCount(), 2u);
        EXPECT_EQ(Floats(arm.Child(0), "frameMatrix")[13], 3.0f);
        EXPECT_TRUE(arm.ChildIsReference(1));
        EXPECT_EQ(&arm.Child(1), &box);
        EXPECT_TRUE(root.ChildIsReference(2));
        EXPECT_EQ(&root.Child(2), &box);
        EXPECT_EQ(file_->FindObject("Arm"), &arm);
        EXPECT_EQ(file_->FindObject("Nobody"), nullptr);
    }
}

TEST_F(XFileTest, AnimationSetKeysOfEveryType) {
    for (Encoding encoding : kAllEncodings) {
        SCOPED_TRACE(xfile_test::EncodingName(encoding));
        ASSERT_EQ(Parse(Encode(kAnimation, encoding)), Result::Ok) << parser_->LastError();
        ASSERT_EQ(file_->TopLevelCount(), 2u);
        const Object& bone = file_->TopLevel(0);
        const Object& set = file_->TopLevel(1);
        EXPECT_EQ(set.Type(), "AnimationSet");
        ASSERT_EQ(set.ChildCount(), 2u);

        const Object& first = set.Child(0);
        EXPECT_EQ(first.Type(), "Animation");
        EXPECT_TRUE(first.Name().empty());
        ASSERT_EQ(first.ChildCount(), 5u);
        EXPECT_TRUE(first.ChildIsReference(0));
        EXPECT_EQ(&first.Child(0), &bone);

        struct Expected {
            uint32_t keyType;
            std::vector<uint32_t> times;
            std::vector<float> values;  // all keys' values one after the other
        };
        const Expected expected[] = {
            {0, {0, 100}, {1, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f}},
            {1, {0}, {2, 2.5f, 3}},
            {2, {0, 50}, {0, 0, 0, 1, 2, 3}},
        };
        for (size_t k = 0; k < 3; ++k) {
            const Object& key = first.Child(1 + k);
            EXPECT_EQ(key.Type(), "AnimationKey");
            EXPECT_EQ(Dword(key, "keyType"), expected[k].keyType);
            EXPECT_EQ(Dword(key, "nKeys"), expected[k].times.size());
            xfile::DataCursor cursor;
            ASSERT_TRUE(key.Cursor("keys", &cursor));
            std::vector<float> values;
            for (uint32_t time : expected[k].times) {
                uint32_t t = 0, count = 0;
                ASSERT_TRUE(cursor.ReadDword(&t));
                ASSERT_TRUE(cursor.ReadDword(&count));
                EXPECT_EQ(t, time);
                std::vector<float> v(count);
                ASSERT_TRUE(cursor.ReadFloats(v.data(), count));
                values.insert(values.end(), v.begin(), v.end());
            }
            EXPECT_EQ(values, expected[k].values);
            uint32_t beyond = 0;
            EXPECT_EQ(cursor.Remaining(), 0u);
            EXPECT_FALSE(cursor.ReadDword(&beyond));
        }
        EXPECT_EQ(first.Child(4).Type(), "AnimationOptions");

        const Object& second = set.Child(1);
        EXPECT_EQ(second.Name(), "Second");
        const Object& matrixKey = second.Child(1);
        EXPECT_EQ(Dword(matrixKey, "keyType"), 4u);
        xfile::DataCursor cursor;
        ASSERT_TRUE(matrixKey.Cursor("keys", &cursor));
        uint32_t time = 0, count = 0;
        float m[16];
        ASSERT_TRUE(cursor.ReadDword(&time));
        ASSERT_TRUE(cursor.ReadDword(&count));
        ASSERT_EQ(count, 16u);
        ASSERT_TRUE(cursor.ReadFloats(m, 16));
        EXPECT_EQ(time, 10u);
        EXPECT_EQ(m[12], 4.0f);
        EXPECT_EQ(m[14], 6.0f);
    }
}

TEST_F(XFileTest, SkinnedMeshHeaderAndWeights) {
    for (Encoding encoding : kAllEncodings) {
        SCOPED_TRACE(xfile_test::EncodingName(encoding));
        ASSERT_EQ(Parse(Encode(kSkinned, encoding)), Result::Ok) << parser_->LastError();
        const Object& hip = file_->TopLevel(0);
        ASSERT_EQ(hip.ChildCount(), 3u);
        const Object& leg = hip.Child(2);
        EXPECT_EQ(leg.Type(), "Mesh");
        ASSERT_EQ(leg.ChildCount(), 3u);

        const Object& header = leg.Child(0);
        EXPECT_EQ(header.Type(), "XSkinMeshHeader");
        EXPECT_EQ(header.Data().size(), 6u);  // three WORDs
        EXPECT_EQ(Dword(header, "nMaxSkinWeightsPerVertex"), 2u);
        EXPECT_EQ(Dword(header, "nMaxSkinWeightsPerFace"), 4u);
        EXPECT_EQ(Dword(header, "nBones"), 2u);

        struct Expected {
            const char* bone;
            std::vector<uint32_t> indices;
            std::vector<float> weights;
            float offsetY;
        };
        const Expected expected[] = {
            {"Hip", {0, 1, 2}, {1.0f, 0.5f, 0.25f}, 0.0f},
            {"Knee", {2, 3}, {0.75f, 1.0f}, 1.0f},
        };
        for (size_t i = 0; i < 2; ++i) {
            const Object& weights = leg.Child(1 + i);
            EXPECT_EQ(weights.Type(), "SkinWeights");
            std::string bone;
            EXPECT_TRUE(weights.GetString("transformNodeName", &bone));
            EXPECT_EQ(bone, expected[i].bone);
            EXPECT_EQ(Dwords(weights, "vertexIndices"), expected[i].indices);
            EXPECT_EQ(Floats(weights, "weights"), expected[i].weights);
            const std::vector<float> offset = Floats(weights, "matrixOffset");
            ASSERT_EQ(offset.size(), 16u);
            EXPECT_EQ(offset[13], expected[i].offsetY);
            // A mixed member has no uniform type, so the flat readers refuse it.
            std::vector<float> none;
            EXPECT_FALSE(weights.GetFloats("transformNodeName", &none));
        }
    }
}

TEST_F(XFileTest, TemplateDefinedInTheFile) {
    for (Encoding encoding : kAllEncodings) {
        SCOPED_TRACE(xfile_test::EncodingName(encoding));
        ASSERT_EQ(Parse(Encode(kFileTemplate, encoding)), Result::Ok) << parser_->LastError();
        ASSERT_EQ(file_->FileTemplates().size(), 1u);
        const xfile::Template& sample = *file_->FileTemplates()[0];
        EXPECT_EQ(sample.name, "Sample");
        EXPECT_EQ(sample.guid.ToString(), "01234567-89AB-CDEF-0123-456789ABCDEF");
        EXPECT_EQ(sample.openness, xfile::Openness::Restricted);
        ASSERT_EQ(sample.restrictions.size(), 2u);
        EXPECT_EQ(sample.restrictions[1].name, "TextureFilename");
        ASSERT_EQ(sample.members.size(), 6u);
        EXPECT_EQ(sample.members[2].dimensions.size(), 2u);
        // The file's templates serve that file only.
        EXPECT_EQ(parser_->FindTemplate("Sample"), nullptr);

        ASSERT_EQ(file_->TopLevelCount(), 1u);
        const Object& one = file_->TopLevel(0);
        EXPECT_EQ(one.Type(), "Sample");
        EXPECT_EQ(Floats(one, "values"), (std::vector<float>{0.5f, 1.5f, 2.5f}));
        EXPECT_EQ(Dwords(one, "grid"), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(one.FindMember("grid")->size, 12u);
        std::string label;
        EXPECT_TRUE(one.GetString("label", &label));
        EXPECT_EQ(label, "first");
        EXPECT_EQ(static_cast<int32_t>(Dword(one, "offset")), -7);
        xfile::DataCursor cursor;
        ASSERT_TRUE(one.Cursor("precise", &cursor));
        double precise = 0;
        ASSERT_TRUE(cursor.ReadDouble(&precise));
        EXPECT_EQ(precise, 0.125);
        ASSERT_EQ(one.ChildCount(), 2u);
        EXPECT_EQ(one.Child(0).Type(), "Vector");
    }
}

TEST_F(XFileTest, StandardTemplatesRegisterFromTextAndBinary) {
    const xfile::Template* mesh = parser_->FindTemplate("Mesh");
    ASSERT_NE(mesh, nullptr);
    xfile::Guid guid;
    ASSERT_TRUE(xfile::Guid::Parse("3D82AB44-62DA-11CF-AB39-0020AF71E433", &guid));
    EXPECT_EQ(parser_->FindTemplate(guid), mesh);
    EXPECT_EQ(mesh->openness, xfile::Openness::Open);
    ASSERT_EQ(mesh->members.size(), 4u);
    EXPECT_EQ(mesh->members[3].typeName, "MeshFace");
    EXPECT_EQ(mesh->members[3].dimensions[0].member, "nFaces");
    const char* names[] = {"Header",
                           "Vector",
                           "Coords2d",
                           "Matrix4x4",
                           "ColorRGBA",
                           "ColorRGB",
                           "IndexedColor",
                           "Boolean",
                           "Boolean2d",
                           "MaterialWrap",
                           "TextureFilename",
                           "Material",
                           "MeshFace",
                           "MeshFaceWraps",
                           "MeshTextureCoords",
                           "MeshMaterialList",
                           "MeshNormals",
                           "MeshVertexColors",
                           "Mesh",
                           "FrameTransformMatrix",
                           "Frame",
                           "FloatKeys",
                           "TimedFloatKeys",
                           "AnimationKey",
                           "AnimationOptions",
                           "Animation",
                           "AnimationSet",
                           "XSkinMeshHeader",
                           "SkinWeights",
                           "VertexDuplicationIndices",
                           "DeclData"};
    for (const char* name : names) EXPECT_NE(parser_->FindTemplate(name), nullptr) << name;

    // The same set in the binary form gives the same templates.
    std::string_view text = xfile::StandardTemplates();
    text.remove_prefix(16);
    std::vector<uint8_t> binary = xfile_test::Encode(text, Encoding::Binary64);
    auto other = xfile::CreateParser();
    ASSERT_EQ(other->RegisterTemplates(binary.data(), binary.size()), Result::Ok)
        << other->LastError();
    for (const char* name : names) {
        const xfile::Template* a = parser_->FindTemplate(name);
        const xfile::Template* b = other->FindTemplate(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(a->guid, b->guid) << name;
        EXPECT_EQ(a->members.size(), b->members.size()) << name;
        EXPECT_EQ(a->openness, b->openness) << name;
    }

    // Template sets hold templates only.
    EXPECT_EQ(other->RegisterTemplates("xof 0302txt 0032\nHeader { 1; 0; 1; }"), Result::Syntax);
    EXPECT_NE(other->LastError().find("Header"), std::string::npos) << other->LastError();
}

TEST_F(XFileTest, ObjectsOfTemplatesNobodyRegisteredAreSkippedAndNoted) {
    auto bare = xfile::CreateParser();
    const std::vector<uint8_t> bytes = Encode("Header { 1; 0; 1; }", Encoding::Text);
    std::unique_ptr<EnumObject> file;
    ASSERT_EQ(bare->CreateEnumObject(xfile::Source::Memory(bytes.data(), bytes.size()), &file),
              Result::Ok)
        << bare->LastError();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->TopLevelCount(), 0u);
    EXPECT_EQ(file->SkippedCount(), 1u);
    EXPECT_EQ(file->SkippedNote(), "line 1: data object of unknown template \"Header\" skipped");
}

// Exporters write objects of their own templates without declaring them. Each
// is passed over whole (data, strings, lists, children, references), wherever
// it stands, and the rest of the file reads as if it were not there.
TEST_F(XFileTest, ObjectsOfUndeclaredTemplatesAreSkippedWhole) {
    for (Encoding encoding : kAllEncodings) {
        SCOPED_TRACE(xfile_test::EncodingName(encoding));
        ASSERT_EQ(Parse(Encode(kUndeclaredObjects, encoding)), Result::Ok) << parser_->LastError();
        ASSERT_EQ(file_->TopLevelCount(), 2u);
        EXPECT_EQ(file_->TopLevel(0).Type(), "Header");
        const Object& root = file_->TopLevel(1);
        EXPECT_EQ(root.Name(), "Root");
        ASSERT_EQ(root.ChildCount(), 2u);
        EXPECT_EQ(root.Child(0).Type(), "FrameTransformMatrix");
        EXPECT_EQ(root.Child(1).Name(), "Child");
        // The nested object and the reference went with the object around them.
        EXPECT_EQ(file_->SkippedCount(), 2u);
        const std::string note = file_->SkippedNote();
        EXPECT_NE(note.find("\"ExporterInfo\" skipped (and 1 more)"), std::string::npos) << note;
        if (encoding == Encoding::Text) {
            EXPECT_EQ(note.rfind("line 3: ", 0), 0u) << note;
        }
    }
    // A file without such objects says nothing.
    ASSERT_EQ(Parse(Encode(kHierarchy, Encoding::Text)), Result::Ok);
    EXPECT_EQ(file_->SkippedCount(), 0u);
    EXPECT_EQ(file_->SkippedNote(), "");
}

// Exporters spell the standard templates' names in their own case
// ("TextureFileName"); they are the standard templates all the same. A template
// a file declares itself keeps its exact name.
TEST_F(XFileTest, StandardTemplateNamesMatchInAnyCase) {
    for (Encoding encoding : kAllEncodings) {
        SCOPED_TRACE(xfile_test::EncodingName(encoding));
        ASSERT_EQ(Parse(Encode(kNamesInAnyCase, encoding)), Result::Ok) << parser_->LastError();
        ASSERT_EQ(file_->TopLevelCount(), 2u);
        const Object& mesh = file_->TopLevel(0);
        EXPECT_EQ(mesh.Type(), "Mesh");
        EXPECT_EQ(mesh.TypeGuid(), parser_->FindTemplate("Mesh")->guid);
        ASSERT_EQ(mesh.ChildCount(), 1u);
        const Object& list = mesh.Child(0);
        EXPECT_EQ(list.Type(), "MeshMaterialList");
        ASSERT_EQ(list.ChildCount(), 1u);
        ASSERT_EQ(list.Child(0).Type(), "Material");
        ASSERT_EQ(list.Child(0).ChildCount(), 1u);
        const Object& texture = list.Child(0).Child(0);
        EXPECT_EQ(texture.Type(), "TextureFilename");
        std::string name;
        EXPECT_TRUE(texture.GetString("filename", &name));
        EXPECT_EQ(name, "wood.png");
        EXPECT_EQ(file_->TopLevel(1).Type(), "Custom");
        EXPECT_EQ(file_->SkippedCount(), 1u);
        EXPECT_NE(file_->SkippedNote().find("\"custom\""), std::string::npos);
    }
}

TEST_F(XFileTest, FileAndResourceSources) {
    const std::vector<uint8_t> bytes = Encode(kHierarchy, Encoding::Binary32);
    ASSERT_TRUE(os::RegisterResource("HIERARCHY.X", bytes.data(), bytes.size()));
    EXPECT_EQ(parser_->CreateEnumObject(xfile::Source::Resource("hierarchy.x"), &file_), Result::Ok)
        << parser_->LastError();
    ASSERT_NE(file_, nullptr);
    EXPECT_EQ(file_->TopLevelCount(), 2u);
    EXPECT_EQ(parser_->CreateEnumObject(xfile::Source::Resource("other.x"), &file_),
              Result::NotFound);
    os::ClearResources();

    const char* path = "xfile_source_test.x";
    FILE* out = std::fopen(path, "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    EXPECT_EQ(parser_->CreateEnumObject(xfile::Source::File(path), &file_), Result::Ok)
        << parser_->LastError();
    ASSERT_NE(file_, nullptr);
    EXPECT_EQ(file_->TopLevel(1).Name(), "Root");
    std::remove(path);
    EXPECT_EQ(parser_->CreateEnumObject(xfile::Source::File(path), &file_), Result::NotFound);
    EXPECT_NE(parser_->LastError().find(path), std::string::npos);
    EXPECT_EQ(parser_->CreateEnumObject(xfile::Source::Memory(nullptr, 4), &file_),
              Result::InvalidArgument);
}

// Files that are wrong in what they say rather than in how they are written:
// each must fail alike whatever the encoding.
TEST_F(XFileTest, BadContentFailsInEveryEncoding) {
    struct Case {
        const char* name;
        std::string body;
        Result expected;
    };
    std::string deep;
    for (int i = 0; i < 70; ++i) deep += "Frame {\n";
    for (int i = 0; i < 70; ++i) deep += "}\n";
    const Case cases[] = {
        {"object of an unknown template without its end", "Thing { { 1; }", Result::Truncated},
        {"object of an unknown template without its brace", "Thing 5;", Result::Syntax},
        {"unknown member type",
         "template Bad { <01234567-89AB-CDEF-0123-456789ABCDEF> Missing m; } Bad { 1; }",
         Result::UnknownTemplate},
        {"array sized by a float",
         "template Bad { <01234567-89AB-CDEF-0123-456789ABCDEF> FLOAT f; array DWORD a[f]; }",
         Result::BadTemplate},
        {"array sized by a later member",
         "template Bad { <01234567-89AB-CDEF-0123-456789ABCDEF> array DWORD a[n]; DWORD n; }",
         Result::BadTemplate},
        {"vertex count beyond the data", "Mesh M { 4000000000; 0.0; 0.0; 0.0;; 0;; }",
         Result::BadData},
        {"vertex count a little beyond the data",
         "Mesh M { 3; 0.0; 0.0; 0.0;, 1.0; 1.0; 1.0;; 0;; }", Result::BadData},
        {"face index count beyond the data", "Mesh M { 1; 0.0; 0.0; 0.0;; 1; 900; 0, 0, 0;; }",
         Result::BadData},
        {"more values than the template holds", "Header { 1; 0; 1; 2; }", Result::BadData},
        {"string where a number belongs", "Header { \"one\"; 0; 1; }", Result::BadData},
        {"number where a string belongs", "TextureFilename { 12; }", Result::BadData},
        {"float where an integer belongs", "Header { 1.5; 0; 1; }", Result::BadData},
        {"reference to nothing", "Frame A { { Nowhere } }", Result::BadReference},
        {"reference ahead", "Frame A { { B } } Frame B { }", Result::BadReference},
        {"reference to itself", "Frame A { { A } }", Result::BadReference},
        {"reference to its parent", "Frame A { Frame B { { A } } }", Result::BadReference},
        {"child of a closed template", "Vector { 1.0; 2.0; 3.0; Header { 1; 0; 1; } }",
         Result::BadData},
        {"child outside the restrictions", "AnimationSet { Frame { } }", Result::BadData},
        {"reference outside the restrictions", "Frame F { } AnimationSet { { F } }",
         Result::BadData},
        {"deep nesting", deep, Result::TooDeep},
        {"self-containing template",
         "template Loop { <01234567-89AB-CDEF-0123-456789ABCDEF> DWORD a; Loop next; } "
         "Loop { 1; 2; 3; 4; 5; 6; 7; 8; 9; 10; 11; 12; 13; 14; 15; 16; 17; 18; 19; 20; 21; 22; "
         "23; 24; 25; 26; 27; 28; 29; 30; 31; 32; 33; 34; 35; 36; }",
         Result::TooDeep},
        {"object without its end", "Frame A { Frame B { }", Result::Truncated},
        {"stray close", "}", Result::Syntax},
    };
    for (const Case& c : cases) {
        for (Encoding encoding : kAllEncodings) {
            SCOPED_TRACE(std::string(c.name) + " / " + xfile_test::EncodingName(encoding));
            EXPECT_EQ(Parse(Encode(c.body, encoding)), c.expected) << parser_->LastError();
        }
    }
}

std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Files broken in how they are written.
TEST_F(XFileTest, MalformedBytesFail) {
    // Binary pieces: NAME "Header", '{', an integer list claiming 2^32-1 values.
    const std::vector<uint8_t> hugeList = {1,   0,   6,  0, 0, 0, 'H',  'e',  'a',  'd',
                                           'e', 'r', 10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff};
    const std::vector<uint8_t> hugeName = {1, 0, 0xff, 0xff, 0xff, 0x7f, 'M'};
    const std::vector<uint8_t> unknownToken = {99, 0};
    std::vector<uint8_t> compressed = Encode(kHierarchy, Encoding::TextZip, 100);
    std::vector<uint8_t> badSignature = compressed;
    badSignature[16 + 4 + 4] = 'X';
    std::vector<uint8_t> badTotal = compressed;
    badTotal[16] ^= 1;
    std::vector<uint8_t> badChunkSize = compressed;
    badChunkSize[16 + 4] ^= 1;
    std::vector<uint8_t> badStoredSize = compressed;
    badStoredSize[16 + 4 + 2] ^= 4;
    std::vector<uint8_t> garbage = compressed;
    for (size_t i = 16 + 4 + 6; i < 16 + 4 + 30; ++i) garbage[i] = static_cast<uint8_t>(i * 37);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Result expected;
    };
    const Case cases[] = {
        {"empty", {}, Result::BadHeader},
        {"short header", Bytes("xof 0302txt"), Result::BadHeader},
        {"wrong magic", Bytes("xog 0302txt 0032 Header { 1; 0; 1; }"), Result::BadHeader},
        {"wrong major version", Bytes("xof 0202txt 0032 Header { 1; 0; 1; }"), Result::BadHeader},
        {"wrong format", Bytes("xof 0302abc 0032 Header { 1; 0; 1; }"), Result::BadHeader},
        {"wrong float size", Bytes("xof 0302txt 0016 Header { 1; 0; 1; }"), Result::BadHeader},
        {"string without its end", Bytes("xof 0302txt 0032 TextureFilename { \"abc }"),
         Result::Truncated},
        {"GUID without its end", Bytes("xof 0302txt 0032 Frame { <0123"), Result::Truncated},
        {"malformed GUID", Bytes("xof 0302txt 0032 Frame { <not-a-guid> }"), Result::Syntax},
        {"integer out of range", Bytes("xof 0302txt 0032 Header { 99999999999; 0; 1; }"),
         Result::Syntax},
        {"stray character", Bytes("xof 0302txt 0032 Frame { @ }"), Result::Syntax},
        {"list longer than the file", Join(Bytes("xof 0302bin 0032"), hugeList), Result::Truncated},
        {"name longer than the file", Join(Bytes("xof 0302bin 0032"), hugeName), Result::Truncated},
        {"unknown token", Join(Bytes("xof 0302bin 0032"), unknownToken), Result::Syntax},
        {"compressed without its size", Bytes("xof 0302tzip0032"), Result::BadCompression},
        {"chunk without its signature", badSignature, Result::BadCompression},
        {"wrong total size", badTotal, Result::BadCompression},
        {"wrong chunk size", badChunkSize, Result::BadCompression},
        {"wrong stored size", badStoredSize, Result::BadCompression},
        {"garbage deflate data", garbage, Result::BadCompression},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.bytes), c.expected) << parser_->LastError();
    }
    // The untouched compressed file is fine, so each case above failed for its own fault.
    EXPECT_EQ(Parse(compressed), Result::Ok) << parser_->LastError();
}

// A file cut at any byte must fail cleanly: one top-level object, so no prefix
// is itself a whole file.
TEST_F(XFileTest, TruncatedAtEveryByteFails) {
    constexpr char kSmall[] = R"(Frame Root {
  FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 2.0, 3.0, 1.0;; }
  Material Skin { 1.0; 0.5; 0.25; 1.0;; 4.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "skin.bmp"; } }
  Mesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 2;; { Skin } }
})";
    for (Encoding encoding : kAllEncodings) {
        SCOPED_TRACE(xfile_test::EncodingName(encoding));
        const std::vector<uint8_t> whole = Encode(kSmall, encoding, 64);
        ASSERT_EQ(Parse(whole), Result::Ok) << parser_->LastError();
        const bool zipped = encoding == Encoding::TextZip || encoding == Encoding::BinaryZip;
        for (size_t size = 0; size < whole.size(); ++size) {
            // The header alone is an empty file, which is fine; a compressed file
            // cannot end there, since it still owes its inflated size.
            if (size == 16 && !zipped)
                continue;
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
            const Result result = Parse(cut);
            EXPECT_NE(result, Result::Ok) << "cut at " << size;
        }
    }
}

}  // namespace
