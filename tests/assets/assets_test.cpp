// The game's generated assets: what the packages hold and in which order,
// whether every picture decodes with the layout the game cuts it into, whether
// the tiling textures and the sky box are free of seams, and how the generator
// treats an input directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/wave_file.h"
#include "engine/resources/package_file.h"
#include "game/view/sound_cues.h"
#include "platform/d3dx/image.h"
#include "platform/xfile/xfile.h"
#include "tools/assetgen/catalogue.h"
#include "tools/assetgen/icon_picture.h"
#include "tools/assetgen/models.h"
#include "tools/assetgen/sounds.h"

namespace {

namespace fs = std::filesystem;

// The texture table of the first package, in load order; fonte03.tga is made
// by the font's own tool and may be absent.
const std::vector<std::string> kDataTable = {
    "loading.tga",    "barras.tga",   "setas.tga",    "direcao.tga",      "fonte03.tga",
    "agua.bmp",       "circagua.tga", "explosao.tga", "particulas01.tga", "predio.bmp",
    "ladrilho01.bmp", "pedra02.bmp",  "mac_01.tga"};
const std::vector<std::string> kSkyTable = {"back.bmp",  "front.bmp", "left.bmp",
                                            "right.bmp", "top.bmp",   "bottom.bmp"};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> EntryNames(PackageFile& package) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < package.EntryCount(); ++i) {
        names.emplace_back(package.EntryName(i));
    }
    return names;
}

std::string ReadEntry(PackageFile& package, const std::string& name) {
    const int32_t index = package.Find(name.c_str(), true);
    void* block = nullptr;
    const int32_t length = package.Read(index, block, true);
    std::string bytes;
    if (length > 0 && block != nullptr) {
        bytes.assign(static_cast<const char*>(block), static_cast<size_t>(length));
    }
    std::free(block);
    return bytes;
}

// The names of `table` that `names` holds, in the order `names` holds them.
std::vector<std::string> TableNamesInPackageOrder(const std::vector<std::string>& names,
                                                  const std::vector<std::string>& table) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (std::find(table.begin(), table.end(), name) != table.end()) {
            out.push_back(name);
        }
    }
    return out;
}

d3dx::DecodedImage Decode(const std::string& bytes) {
    d3dx::DecodedImage image;
    EXPECT_EQ(d3dx::DecodeImage(bytes.data(), bytes.size(), &image), d3dx::DecodeStatus::Ok);
    return image;
}

uint8_t AlphaAt(const d3dx::Rgba8Image& image, uint32_t x, uint32_t y) {
    return image.At(x, y)[3];
}

bool IsPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Opens both packages of the build once per test.
class BuiltPackages : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(data_.Open("dados.zpf", BUILT_RUN_DIR "/"));
        ASSERT_TRUE(sky_.Open("skybox6.zpf", BUILT_RUN_DIR "/"));
    }

    PackageFile data_;
    PackageFile sky_;
};

TEST_F(BuiltPackages, HoldEveryPictureOfTheTableInLoadOrder) {
    EXPECT_TRUE(data_.IsCompressed());
    EXPECT_TRUE(data_.IsScrambled());
    EXPECT_TRUE(sky_.IsCompressed());
    EXPECT_TRUE(sky_.IsScrambled());

    std::vector<std::string> expected = kDataTable;
    const std::vector<std::string> dataNames = EntryNames(data_);
    if (std::find(dataNames.begin(), dataNames.end(), "fonte03.tga") == dataNames.end()) {
        expected.erase(std::find(expected.begin(), expected.end(), "fonte03.tga"));
    }
    EXPECT_EQ(TableNamesInPackageOrder(dataNames, kDataTable), expected);
    EXPECT_EQ(TableNamesInPackageOrder(EntryNames(sky_), kSkyTable), kSkyTable);
}

struct PictureLayout {
    const char* name;
    uint32_t width;
    uint32_t height;
    bool alpha;   // shape carried by alpha: some texels clear, some opaque
    int columns;  // frame grid the game cuts the picture into
    int rows;
    bool clearCellBorders;  // each cell fades out before its border
};

const PictureLayout kLayouts[] = {
    {"loading.tga", 512, 512, true, 1, 4, false},  {"barras.tga", 128, 128, true, 1, 2, false},
    {"setas.tga", 64, 64, true, 2, 2, true},       {"direcao.tga", 128, 128, true, 1, 1, true},
    {"agua.bmp", 256, 256, false, 1, 1, false},    {"circagua.tga", 128, 128, true, 1, 1, true},
    {"explosao.tga", 256, 256, true, 1, 1, true},  {"particulas01.tga", 256, 256, true, 2, 2, true},
    {"predio.bmp", 256, 256, false, 1, 1, false},  {"ladrilho01.bmp", 256, 256, false, 1, 1, false},
    {"pedra02.bmp", 256, 256, false, 1, 1, false}, {"mac_01.tga", 64, 64, true, 1, 1, false},
    {"retratos.tga", 256, 128, true, 4, 2, false},
};

TEST_F(BuiltPackages, EveryPictureDecodesWithTheFrameLayoutTheGameUses) {
    for (const PictureLayout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const d3dx::DecodedImage decoded = Decode(ReadEntry(data_, layout.name));
        const d3dx::Rgba8Image& image = decoded.image;
        ASSERT_EQ(image.width, layout.width);
        ASSERT_EQ(image.height, layout.height);
        EXPECT_TRUE(IsPowerOfTwo(image.width) && IsPowerOfTwo(image.height));
        EXPECT_EQ(image.width % layout.columns, 0u);
        EXPECT_EQ(image.height % layout.rows, 0u);
        EXPECT_EQ(decoded.hasAlpha, layout.alpha);

        const uint32_t cellW = image.width / layout.columns;
        const uint32_t cellH = image.height / layout.rows;
        for (int row = 0; row < layout.rows; ++row) {
            for (int column = 0; column < layout.columns; ++column) {
                SCOPED_TRACE("cell " + std::to_string(column) + "," + std::to_string(row));
                const uint32_t x0 = column * cellW;
                const uint32_t y0 = row * cellH;
                int clear = 0;
                int opaque = 0;
                int borderMax = 0;
                for (uint32_t y = y0; y < y0 + cellH; ++y) {
                    for (uint32_t x = x0; x < x0 + cellW; ++x) {
                        const uint8_t a = AlphaAt(image, x, y);
                        clear += a == 0;
                        opaque += a >= 200;
                        if (x == x0 || y == y0 || x == x0 + cellW - 1 || y == y0 + cellH - 1) {
                            borderMax = std::max<int>(borderMax, a);
                        }
                    }
                }
                if (!layout.alpha) {
                    EXPECT_EQ(opaque, static_cast<int>(cellW * cellH));
                    continue;
                }
                // The loading picture's lower cells are never shown and stay empty.
                if (std::string(layout.name) == "loading.tga" && row > 0) {
                    EXPECT_EQ(clear, static_cast<int>(cellW * cellH));
                    continue;
                }
                EXPECT_GT(opaque, 0) << "the cell shows nothing solid";
                if (layout.clearCellBorders) {
                    EXPECT_EQ(borderMax, 0) << "filtering would bleed into the neighbour";
                }
            }
        }
    }
}

// The pictures have a top and a bottom; a reader or writer that flips rows
// would show the banner off screen, the arrows the wrong way round.
TEST_F(BuiltPackages, PicturesAreTheRightWayUp) {
    const d3dx::Rgba8Image loading = Decode(ReadEntry(data_, "loading.tga")).image;
    EXPECT_EQ(AlphaAt(loading, 256, 64), 255) << "the banner is in the top quarter";
    EXPECT_EQ(AlphaAt(loading, 256, 320), 0);

    // The direction arrow and the turn marker (frame 0) point at the tip:
    // the arrow's head is its widest part, the shaft is narrower.
    const auto widestRow = [](const d3dx::Rgba8Image& image, uint32_t x0, uint32_t y0,
                              uint32_t size) {
        uint32_t bestRow = 0;
        int bestWidth = -1;
        for (uint32_t y = y0; y < y0 + size; ++y) {
            int width = 0;
            for (uint32_t x = x0; x < x0 + size; ++x) {
                width += image.At(x, y)[3] >= 128;
            }
            if (width > bestWidth) {
                bestWidth = width;
                bestRow = y - y0;
            }
        }
        return bestRow;
    };
    const d3dx::Rgba8Image arrow = Decode(ReadEntry(data_, "direcao.tga")).image;
    EXPECT_LT(widestRow(arrow, 0, 0, 128), 64u) << "the arrow points to the top";
    const d3dx::Rgba8Image turn = Decode(ReadEntry(data_, "setas.tga")).image;
    EXPECT_GE(widestRow(turn, 0, 0, 32), 8u) << "the turn marker points down";
    EXPECT_LT(widestRow(turn, 0, 0, 32), 20u);

    // The player panel's health trough runs along the top of frame 0.
    const d3dx::Rgba8Image panel = Decode(ReadEntry(data_, "barras.tga")).image;
    const uint8_t* trough = panel.At(60, 11);
    const uint8_t* body = panel.At(60, 46);
    EXPECT_LT(trough[0] + trough[1] + trough[2], body[0] + body[1] + body[2]);
}

// A texture that tiles changes across its wrap no more than between the
// neighbouring columns (rows) inside it where it changes most: a seam stands
// out above the texture's own edges, such as its joints and window frames.
// Both the mean and the median along the line are compared, so a joint that
// happens to run beside the wrap does not count as a seam.
TEST_F(BuiltPackages, WorldTexturesTileWithoutSeams) {
    for (const char* name : {"agua.bmp", "predio.bmp", "ladrilho01.bmp", "pedra02.bmp"}) {
        SCOPED_TRACE(name);
        const d3dx::Rgba8Image image = Decode(ReadEntry(data_, name)).image;
        const uint32_t w = image.width;
        const uint32_t h = image.height;
        ASSERT_EQ(w, h);
        const auto difference = [&](uint32_t ax, uint32_t ay, uint32_t bx, uint32_t by) {
            const uint8_t* a = image.At(ax, ay);
            const uint8_t* b = image.At(bx, by);
            return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        };
        struct LineStats {
            double mean;
            int median;
        };
        // Line i compares column (row) i with column (row) i + 1, wrapping.
        const auto stats = [&](uint32_t i, bool columns) {
            std::vector<int> d;
            for (uint32_t k = 0; k < h; ++k) {
                d.push_back(columns ? difference(i, k, (i + 1) % w, k)
                                    : difference(k, i, k, (i + 1) % h));
            }
            double sum = 0;
            for (int v : d) {
                sum += v;
            }
            std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
            return LineStats{sum / d.size(), d[d.size() / 2]};
        };
        for (bool columns : {true, false}) {
            SCOPED_TRACE(columns ? "left and right edges" : "top and bottom edges");
            double maxMean = 0;
            int maxMedian = 0;
            for (uint32_t i = 0; i + 1 < w; ++i) {
                const LineStats s = stats(i, columns);
                maxMean = std::max(maxMean, s.mean);
                maxMedian = std::max(maxMedian, s.median);
            }
            const LineStats seam = stats(w - 1, columns);
            EXPECT_LE(seam.mean, maxMean);
            EXPECT_LE(seam.median, maxMedian);
        }
    }
}

// The sky box's faces as the mesh maps them: the direction each picture looks
// at, and the directions of its columns (right) and rows (up), in world axes.
struct FaceBasis {
    const char* name;
    double forward[3];
    double right[3];
    double up[3];
};
const FaceBasis kFaces[] = {
    {"back.bmp", {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    {"front.bmp", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {"left.bmp", {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {"right.bmp", {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {"top.bmp", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    {"bottom.bmp", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
};

double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST_F(BuiltPackages, SkyFacesMeetWithoutSeams) {
    std::vector<d3dx::Rgba8Image> faces;
    for (const FaceBasis& face : kFaces) {
        faces.push_back(Decode(ReadEntry(sky_, face.name)).image);
        ASSERT_EQ(faces.back().width, faces.back().height) << face.name;
        ASSERT_EQ(faces.back().width, faces.front().width) << face.name;
        ASSERT_TRUE(IsPowerOfTwo(faces.back().width)) << face.name;
    }
    const uint32_t n = faces.front().width;
    const double span = n - 1;
    int compared = 0;
    int worst = 0;
    std::string worstWhere;
    for (size_t f = 0; f < 6; ++f) {
        for (uint32_t i = 0; i < n; ++i) {
            // Walk the four borders of face f.
            const uint32_t border[4][2] = {{i, 0}, {i, n - 1}, {0, i}, {n - 1, i}};
            for (const auto& pixel : border) {
                const double s = 2.0 * pixel[0] / span - 1.0;
                const double t = 1.0 - 2.0 * pixel[1] / span;
                double d[3];
                for (int k = 0; k < 3; ++k) {
                    d[k] = kFaces[f].forward[k] + s * kFaces[f].right[k] + t * kFaces[f].up[k];
                }
                for (size_t g = 0; g < 6; ++g) {
                    const double depth = Dot(d, kFaces[g].forward);
                    if (g == f || depth <= 0.0) {
                        continue;
                    }
                    const double gs = Dot(d, kFaces[g].right) / depth;
                    const double gt = Dot(d, kFaces[g].up) / depth;
                    if (std::abs(gs) > 1.0 + 1e-9 || std::abs(gt) > 1.0 + 1e-9) {
                        continue;
                    }
                    const auto column = static_cast<uint32_t>(std::lround((gs + 1.0) / 2.0 * span));
                    const auto row = static_cast<uint32_t>(std::lround((1.0 - gt) / 2.0 * span));
                    const uint8_t* a = faces[f].At(pixel[0], pixel[1]);
                    const uint8_t* b = faces[g].At(column, row);
                    const int diff = std::max(
                        {std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
                    if (diff > worst) {
                        worst = diff;
                        worstWhere = std::string(kFaces[f].name) + " / " + kFaces[g].name;
                    }
                    ++compared;
                }
            }
        }
    }
    // Every border pixel has at least one partner face; corners have two.
    EXPECT_GE(compared, static_cast<int>(6 * 4 * n));
    EXPECT_LE(worst, 2) << worstWhere;

    // Sky above, sea below: the side faces' top rows are bluer and brighter.
    for (size_t f = 0; f < 4; ++f) {
        const uint8_t* high = faces[f].At(n / 2, n / 8);
        const uint8_t* low = faces[f].At(n / 2, n - 1 - n / 8);
        EXPECT_GT(high[0] + high[1] + high[2], low[0] + low[1] + low[2]) << kFaces[f].name;
    }
}

// A parsed .x entry of a package; the objects live as long as this does.
struct ParsedModel {
    std::unique_ptr<xfile::Parser> parser = xfile::CreateParser();
    std::unique_ptr<xfile::EnumObject> file;
    std::string bytes;
};

void ParseModel(PackageFile& package, const char* name, ParsedModel& model) {
    model.bytes = ReadEntry(package, name);
    ASSERT_EQ(model.bytes.rfind("xof 0303txt 0032", 0), 0u) << name << " is not .x text";
    ASSERT_EQ(model.parser->RegisterTemplates(xfile::StandardTemplates()), xfile::Result::Ok);
    ASSERT_EQ(model.parser->CreateEnumObject(
                  xfile::Source::Memory(model.bytes.data(), model.bytes.size()), &model.file),
              xfile::Result::Ok)
        << name << ": " << model.parser->LastError();
}

// Every object of `type` at any depth under `object` (references not followed).
void Collect(const xfile::Object& object, const std::string& type,
             std::vector<const xfile::Object*>& out) {
    if (object.Type() == type) {
        out.push_back(&object);
    }
    for (size_t i = 0; i < object.ChildCount(); ++i) {
        if (!object.ChildIsReference(i)) {
            Collect(object.Child(i), type, out);
        }
    }
}

std::vector<const xfile::Object*> CollectAll(const xfile::EnumObject& file,
                                             const std::string& type) {
    std::vector<const xfile::Object*> out;
    for (size_t i = 0; i < file.TopLevelCount(); ++i) {
        Collect(file.TopLevel(i), type, out);
    }
    return out;
}

const xfile::Object* FirstChild(const xfile::Object& object, const std::string& type) {
    for (size_t i = 0; i < object.ChildCount(); ++i) {
        if (object.Child(i).Type() == type) {
            return &object.Child(i);
        }
    }
    return nullptr;
}

struct Triangle {
    uint32_t corner[3];
};

// The faces of a Mesh object, which the models write as triangles.
std::vector<Triangle> Triangles(const xfile::Object& mesh, const char* member) {
    std::vector<uint32_t> flat;
    EXPECT_TRUE(mesh.GetDwords(member, &flat));
    std::vector<Triangle> out;
    for (size_t i = 0; i + 3 < flat.size() && flat[i] == 3; i += 4) {
        out.push_back({{flat[i + 1], flat[i + 2], flat[i + 3]}});
    }
    EXPECT_EQ(out.size() * 4, flat.size()) << "faces other than triangles";
    return out;
}

// The sky box puts each picture on the face it was drawn for: every face is
// wound to be seen from the centre, its normals point inward, and each corner
// carries the texture coordinates of the picture's corner texel centres, the
// texels that sample the cube's edges themselves.
TEST_F(BuiltPackages, SkyBoxMapsEachPictureOntoItsFaceFromInside) {
    ParsedModel model;
    ParseModel(sky_, "skybox.x", model);
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<const xfile::Object*> meshes = CollectAll(*model.file, "Mesh");
    ASSERT_EQ(meshes.size(), 1u);
    const xfile::Object& mesh = *meshes[0];

    std::vector<float> positions, normals, coords;
    ASSERT_TRUE(mesh.GetFloats("vertices", &positions));
    const xfile::Object* normalList = FirstChild(mesh, "MeshNormals");
    const xfile::Object* coordList = FirstChild(mesh, "MeshTextureCoords");
    const xfile::Object* materialList = FirstChild(mesh, "MeshMaterialList");
    ASSERT_TRUE(normalList && coordList && materialList);
    ASSERT_TRUE(normalList->GetFloats("normals", &normals));
    ASSERT_TRUE(coordList->GetFloats("textureCoords", &coords));
    ASSERT_EQ(positions.size(), 24u * 3);
    ASSERT_EQ(coords.size(), 24u * 2);
    const std::vector<Triangle> faces = Triangles(mesh, "faces");
    const std::vector<Triangle> normalFaces = Triangles(*normalList, "faceNormals");
    ASSERT_EQ(normalFaces.size(), faces.size());

    // Materials name the six pictures, each once, white and self-lit.
    std::vector<std::string> textures;
    for (size_t i = 0; i < materialList->ChildCount(); ++i) {
        const xfile::Object& material = materialList->Child(i);
        std::vector<float> colour;
        ASSERT_TRUE(material.GetFloats("faceColor", &colour));
        EXPECT_EQ(colour, std::vector<float>({1, 1, 1, 1}));
        const xfile::Object* texture = FirstChild(material, "TextureFilename");
        ASSERT_NE(texture, nullptr);
        std::string file;
        ASSERT_TRUE(texture->GetString("filename", &file));
        textures.push_back(file);
    }
    ASSERT_EQ(textures, kSkyTable);
    std::vector<uint32_t> faceMaterial;
    ASSERT_TRUE(materialList->GetDwords("faceIndexes", &faceMaterial));
    ASSERT_EQ(faceMaterial.size(), faces.size());

    const uint32_t n = Decode(ReadEntry(sky_, "front.bmp")).image.width;
    const double lo = 0.5 / n;
    std::vector<int> facesPerPicture(6, 0);
    for (size_t f = 0; f < faces.size(); ++f) {
        SCOPED_TRACE("face " + std::to_string(f));
        ASSERT_LT(faceMaterial[f], 6u);
        const FaceBasis& basis = *std::find_if(std::begin(kFaces), std::end(kFaces), [&](auto& b) {
            return textures[faceMaterial[f]] == b.name;
        });
        ++facesPerPicture[faceMaterial[f]];
        double p[3][3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = faces[f].corner[k];
            ASSERT_LT(v, 24u);
            for (int a = 0; a < 3; ++a) {
                p[k][a] = positions[v * 3 + a];
            }
            EXPECT_NEAR(Dot(p[k], basis.forward), 1.0, 1e-6) << "corner off its face";
            const double s = Dot(p[k], basis.right);
            const double t = Dot(p[k], basis.up);
            EXPECT_NEAR(coords[v * 2], lo + (s + 1) / 2 * (1 - 2 * lo), 1e-6);
            EXPECT_NEAR(coords[v * 2 + 1], lo + (1 - t) / 2 * (1 - 2 * lo), 1e-6);
            const uint32_t nv = normalFaces[f].corner[k];
            ASSERT_LT(nv * 3 + 2, normals.size());
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(normals[nv * 3 + a], -basis.forward[a], 1e-6);
            }
        }
        // Clockwise seen from the centre in left-handed axes: the cross product
        // of the edges points back at the viewer.
        double e1[3], e2[3], cross[3], centroid[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = p[1][a] - p[0][a];
            e2[a] = p[2][a] - p[0][a];
            centroid[a] = (p[0][a] + p[1][a] + p[2][a]) / 3;
        }
        cross[0] = e1[1] * e2[2] - e1[2] * e2[1];
        cross[1] = e1[2] * e2[0] - e1[0] * e2[2];
        cross[2] = e1[0] * e2[1] - e1[1] * e2[0];
        EXPECT_LT(Dot(cross, centroid), 0.0) << "culled when seen from inside";
    }
    EXPECT_EQ(facesPerPicture, std::vector<int>(6, 2)) << "each picture covers one whole face";
}

// The wind sock: a skinned sock whose bones are frames of the file, weights
// that move every vertex wholly, an animation that drives every bone and
// loops without a jump, and a sock that trails along -z (the way the game's
// turn of the model points downwind).
TEST_F(BuiltPackages, WindSockIsSkinnedToAnimatedBones) {
    ParsedModel model;
    ParseModel(data_, "birutas.x", model);
    if (HasFatalFailure()) {
        return;
    }

    std::vector<std::string> frames;
    for (const xfile::Object* frame : CollectAll(*model.file, "Frame")) {
        frames.push_back(frame->Name());
    }
    const xfile::Object* sock = nullptr;
    for (const xfile::Object* mesh : CollectAll(*model.file, "Mesh")) {
        if (FirstChild(*mesh, "SkinWeights") != nullptr) {
            ASSERT_EQ(sock, nullptr) << "one skinned mesh";
            sock = mesh;
        }
    }
    ASSERT_NE(sock, nullptr);
    ASSERT_NE(FirstChild(*sock, "XSkinMeshHeader"), nullptr);
    const xfile::Object* materials = FirstChild(*sock, "MeshMaterialList");
    ASSERT_NE(materials, nullptr);
    uint32_t materialCount = 0;
    ASSERT_TRUE(materials->GetDword("nMaterials", &materialCount));
    EXPECT_EQ(materialCount, 2u) << "red and white stripes";

    std::vector<float> positions;
    ASSERT_TRUE(sock->GetFloats("vertices", &positions));
    const size_t vertexCount = positions.size() / 3;
    double meanZ = 0;
    for (size_t v = 0; v < vertexCount; ++v) {
        EXPECT_LT(positions[v * 3 + 2], 0.0f) << "the sock trails along -z";
        meanZ += positions[v * 3 + 2] / vertexCount;
    }
    double maxAbsX = 0;
    for (size_t v = 0; v < vertexCount; ++v) {
        maxAbsX = std::max<double>(maxAbsX, std::abs(positions[v * 3]));
    }
    EXPECT_GT(-meanZ, 2 * maxAbsX) << "longer along z than it is wide";

    std::vector<double> weightSum(vertexCount, 0.0);
    std::vector<std::string> bones;
    for (size_t i = 0; i < sock->ChildCount(); ++i) {
        const xfile::Object& skin = sock->Child(i);
        if (skin.Type() != "SkinWeights") {
            continue;
        }
        std::string bone;
        ASSERT_TRUE(skin.GetString("transformNodeName", &bone));
        EXPECT_NE(std::find(frames.begin(), frames.end(), bone), frames.end())
            << bone << " names no frame";
        bones.push_back(bone);
        std::vector<uint32_t> indices;
        std::vector<float> weights;
        ASSERT_TRUE(skin.GetDwords("vertexIndices", &indices));
        ASSERT_TRUE(skin.GetFloats("weights", &weights));
        ASSERT_EQ(indices.size(), weights.size());
        for (size_t k = 0; k < indices.size(); ++k) {
            ASSERT_LT(indices[k], vertexCount);
            EXPECT_GT(weights[k], 0.0f);
            weightSum[indices[k]] += weights[k];
        }
    }
    EXPECT_EQ(bones.size(), static_cast<size_t>(assetgen::kWindSockBones));
    for (size_t v = 0; v < vertexCount; ++v) {
        ASSERT_NEAR(weightSum[v], 1.0, 1e-4) << "vertex " << v;
    }

    const std::vector<const xfile::Object*> sets = CollectAll(*model.file, "AnimationSet");
    ASSERT_EQ(sets.size(), 1u);
    std::vector<std::string> animated;
    for (size_t i = 0; i < sets[0]->ChildCount(); ++i) {
        const xfile::Object& animation = sets[0]->Child(i);
        ASSERT_EQ(animation.Type(), "Animation");
        for (size_t c = 0; c < animation.ChildCount(); ++c) {
            if (animation.ChildIsReference(c)) {
                animated.push_back(animation.Child(c).Name());
            }
        }
        const xfile::Object* key = FirstChild(animation, "AnimationKey");
        ASSERT_NE(key, nullptr);
        uint32_t type = 99, count = 0;
        ASSERT_TRUE(key->GetDword("keyType", &type));
        ASSERT_TRUE(key->GetDword("nKeys", &count));
        EXPECT_EQ(type, 0u) << "rotation keys";
        ASSERT_GE(count, 2u);
        xfile::DataCursor cursor;
        ASSERT_TRUE(key->Cursor("keys", &cursor));
        std::vector<std::vector<float>> values;
        uint32_t time = 0, lastTime = 0;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t size = 0;
            ASSERT_TRUE(cursor.ReadDword(&time));
            ASSERT_TRUE(cursor.ReadDword(&size));
            ASSERT_EQ(size, 4u);
            std::vector<float> q(4);
            ASSERT_TRUE(cursor.ReadFloats(q.data(), 4));
            EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-4);
            EXPECT_TRUE(k == 0 || time > lastTime) << "key times rise";
            lastTime = time;
            values.push_back(q);
        }
        EXPECT_EQ(lastTime, static_cast<uint32_t>(assetgen::kWindSockPeriod));
        EXPECT_EQ(values.front(), values.back()) << "the loop ends where it starts";
        // It really moves: some key turns away from the first one.
        double spread = 0;
        for (const auto& q : values) {
            spread = std::max(spread, 1.0 - std::abs(q[0] * values[0][0] + q[1] * values[0][1] +
                                                     q[2] * values[0][2] + q[3] * values[0][3]));
        }
        EXPECT_GT(spread, 1e-4);
    }
    std::sort(animated.begin(), animated.end());
    std::sort(bones.begin(), bones.end());
    EXPECT_EQ(animated, bones) << "every bone is animated, nothing else";
}

// Every sound of the game: a WAVE file the mixer's gate takes, at the one
// loudness, below the ceiling; a one-shot starts and ends on silence, and a
// loop's last sample runs on into its first no harder than the sound moves
// anywhere else (a jump there clicks at every turn of the loop).
TEST_F(BuiltPackages, SoundsAreAtOneLoudnessWithoutClicks) {
    const std::vector<std::string> names = EntryNames(data_);
    for (int cue = 0; cue < kSoundCueCount; ++cue) {
        const std::string name = SoundCueEntry(static_cast<SoundCue>(cue));
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // The ceiling, to the nearest step of the samples.
    const auto ceiling =
        static_cast<int16_t>(std::lround(32767 * std::pow(10.0f, assetgen::kPeakCeiling / 20.0f)));
    for (const assetgen::SoundRecipe& recipe : assetgen::SoundRecipes()) {
        SCOPED_TRACE(recipe.name);
        const std::string bytes = ReadEntry(data_, recipe.name);
        WaveFormat format;
        std::string problem;
        ASSERT_TRUE(CheckWave(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &format,
                              &problem))
            << problem;
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.sampleRate, assetgen::kSoundRate);
        std::vector<int16_t> samples(format.frames);
        std::memcpy(samples.data(), bytes.data() + format.dataOffset, format.dataBytes);

        const float loudness = assetgen::MomentaryMaxLoudness(assetgen::ToFloat(samples));
        EXPECT_LE(loudness, assetgen::kLoudnessTarget + 0.1f);
        EXPECT_GE(loudness, assetgen::kLoudnessTarget - 0.5f);
        std::vector<int> steps;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_LE(std::abs(samples[i]), ceiling) << "at " << i;
            if (std::abs(samples[i]) > ceiling)
                break;
            if (i > 0)
                steps.push_back(std::abs(samples[i] - samples[i - 1]));
        }
        if (recipe.loop) {
            // No larger than the sound's own steps, but for the largest 1 %.
            std::nth_element(steps.begin(), steps.begin() + steps.size() * 99 / 100, steps.end());
            EXPECT_LE(std::abs(samples.front() - samples.back()), steps[steps.size() * 99 / 100]);
        } else {
            EXPECT_EQ(samples.front(), 0);
            EXPECT_EQ(samples.back(), 0);
        }
    }
}

// The application icon the build drew into build/icons, at every size: square,
// opaque in the middle, its corners rounded off (at the sizes that have room
// for it), and the right way up. Inside the frame, the glowing shot, the
// brightest thing there, flies in the upper right, and the city makes the
// bottom mostly dark.
TEST(BuiltIcons, EverySizeIsASquareIconTheRightWayUp) {
    for (const int size : assetgen::kIconSizes) {
        SCOPED_TRACE(size);
        const std::string edge = std::to_string(size);
        const std::string bytes =
            ReadFile(fs::path(BUILT_ICONS_DIR) / (edge + "x" + edge) / "apps" / "brakka3d.png");
        ASSERT_FALSE(bytes.empty());
        const d3dx::Rgba8Image image = Decode(bytes).image;
        ASSERT_EQ(image.width, static_cast<uint32_t>(size));
        ASSERT_EQ(image.height, static_cast<uint32_t>(size));
        const uint32_t n = image.width;
        EXPECT_EQ(AlphaAt(image, n / 2, n / 2), 255);
        if (size >= 22) {
            EXPECT_EQ(AlphaAt(image, 0, 0), 0);
            EXPECT_EQ(AlphaAt(image, n - 1, n - 1), 0);
        }
        const auto brightness = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = image.At(x, y);
            return p[0] + p[1] + p[2];
        };
        const uint32_t inner = n / 6;
        uint32_t brightX = 0, brightY = 0;
        int brightest = -1;
        for (uint32_t y = inner; y < n - inner; ++y) {
            for (uint32_t x = inner; x < n - inner; ++x) {
                if (brightness(x, y) > brightest) {
                    brightest = brightness(x, y);
                    brightX = x;
                    brightY = y;
                }
            }
        }
        EXPECT_GT(brightest, 3 * 180);
        EXPECT_GT(brightX, n / 2);
        EXPECT_LT(brightY, n / 2);
        uint32_t dark = 0;
        for (uint32_t x = inner; x < n - inner; ++x) dark += brightness(x, n - inner - 1) < 3 * 60;
        EXPECT_GT(dark * 2, n - 2 * inner);
    }
}

// Runs the generator into a fresh directory of the test's working directory.
class Generator : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::current_path() / (std::string("gen_") + info->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "input" / "dados");
        fs::create_directories(root_ / "input" / "skybox6");
        options_.outputDirectory = (root_ / "out").string();
        options_.picturesDirectory = (root_ / "pictures").string();
        options_.inputDirectory = (root_ / "input").string();
    }

    fs::path root_;
    assetgen::GenerateOptions options_;
};

TEST_F(Generator, InputFilesFillTheirSlotsOverridePicturesAndAppendTheRest) {
    WriteFile(root_ / "input" / "dados" / "fonte03.tga", "font picture");
    WriteFile(root_ / "input" / "dados" / "fonte03.dat", "widths");
    WriteFile(root_ / "input" / "dados" / "AGUA.BMP", "hand-made water");
    WriteFile(root_ / "input" / "dados" / "zz_later.bin", "zz");
    WriteFile(root_ / "input" / "dados" / "aa_later.bin", "aa");
    WriteFile(root_ / "input" / "skybox6" / "skybox.x", "xof 0303txt 0032");
    fs::create_directories(root_ / "input" / "dados" / "not_a_file");

    assetgen::GenerateResult result;
    std::string error;
    ASSERT_TRUE(assetgen::GenerateAssets(options_, result, error)) << error;

    PackageFile data;
    ASSERT_TRUE(data.Open("dados.zpf", (options_.outputDirectory + "/").c_str()));
    const std::vector<std::string> names = EntryNames(data);
    // The slots keep the load order, the input files taking theirs among the
    // generated pictures; files no slot names follow, sorted.
    std::vector<std::string> slots = kDataTable;
    slots.insert(slots.end(), {"fonte03.dat", "birutas.x"});
    std::vector<std::string> expectedSlots;
    for (const std::string& name : slots) {
        if (name != "birutas.x" || std::find(names.begin(), names.end(), name) != names.end()) {
            expectedSlots.push_back(name);
        }
    }
    EXPECT_EQ(TableNamesInPackageOrder(names, slots), expectedSlots);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "aa_later.bin");
    EXPECT_EQ(names.back(), "zz_later.bin");
    EXPECT_EQ(ReadEntry(data, "agua.bmp"), "hand-made water");
    EXPECT_EQ(ReadEntry(data, "fonte03.tga"), "font picture");
    // An overridden picture is not written out as a generated one.
    EXPECT_FALSE(fs::exists(fs::path(options_.picturesDirectory) / "agua.bmp"));

    PackageFile sky;
    ASSERT_TRUE(sky.Open("skybox6.zpf", (options_.outputDirectory + "/").c_str()));
    const std::vector<std::string> skyNames = EntryNames(sky);
    ASSERT_EQ(skyNames.size(), 7u);
    EXPECT_EQ(skyNames.back(), "skybox.x");
    EXPECT_EQ(ReadEntry(sky, "skybox.x"), "xof 0303txt 0032");
}

// Fixed seeds: a second run, in another process, draws the same bytes as the
// build did.
TEST_F(Generator, DrawsTheSamePicturesEveryRun) {
    assetgen::GenerateResult result;
    std::string error;
    ASSERT_TRUE(assetgen::GenerateAssets(options_, result, error)) << error;
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(options_.picturesDirectory)) {
        const fs::path built = fs::path(BUILT_PICTURES_DIR) / entry.path().filename();
        ASSERT_TRUE(fs::exists(built)) << built;
        EXPECT_EQ(ReadFile(entry.path()), ReadFile(built)) << entry.path().filename();
        ++compared;
    }
    EXPECT_GE(compared, 12 + 6);
}

TEST_F(Generator, FailsCleanlyOnBadSetUp) {
    struct Case {
        const char* what;
        std::function<void(assetgen::GenerateOptions&, const fs::path&)> spoil;
        const char* errorMentions;
    };
    const Case cases[] = {
        {"missing font",
         [](assetgen::GenerateOptions& o, const fs::path& root) {
             o.fontPath = (root / "no-such-font.ttf").string();
         },
         "no-such-font.ttf"},
        {"output path is a file",
         [](assetgen::GenerateOptions& o, const fs::path& root) {
             WriteFile(root / "blocker", "x");
             o.outputDirectory = (root / "blocker" / "out").string();
         },
         "blocker"},
        {"two inputs differ only in case",
         [](assetgen::GenerateOptions&, const fs::path& root) {
             WriteFile(root / "input" / "dados" / "Extra.bin", "1");
             WriteFile(root / "input" / "dados" / "extra.BIN", "2");
         },
         "extra.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.spoil(options_, root_);
        // A file system that folds case (Windows') holds one of the two names.
        const fs::path dados = root_ / "input" / "dados";
        if (c.errorMentions == std::string("extra.bin") &&
            std::distance(fs::directory_iterator(dados), fs::directory_iterator()) < 2) {
            continue;
        }
        assetgen::GenerateResult result;
        std::string error;
        EXPECT_FALSE(assetgen::GenerateAssets(options_, result, error));
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(fs::path(options_.outputDirectory) / "dados.zpf"));
    }
}

}  // namespace
