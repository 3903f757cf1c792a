#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/resources/package_file.h"
#include "engine/resources/package_writer.h"
#include "platform/d3dx/math.h"
#include "tests/draw2d/draw2d_fixture.h"

namespace {

using d3dx::operator*;
using draw2d_testing::VertexAt;

constexpr const char* kTable = "widths_test.dat";
constexpr const char* kPackage = "widths_test.zpf";

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BitmapFontTest : public draw2d_testing::RecordFixture {
  protected:
    void SetUp() override {
        RecordFixture::SetUp();
        font_.CreateVertices();
        ASSERT_TRUE(font_.SetTexture(MakeTexture(256, 256)));
    }
    void TearDown() override {
        std::remove(kTable);
        std::remove(kPackage);
        RecordFixture::TearDown();
    }

    // A width table of 10 everywhere but the given codes.
    void LoadWidths(std::initializer_list<std::pair<uint8_t, int8_t>> widths) {
        std::string table(256, '\x0A');
        for (auto [code, width] : widths) table[code] = static_cast<char>(width);
        WriteBytes(kTable, table);
        ASSERT_TRUE(font_.LoadSizes(kTable, "", 0, nullptr));
    }

    // x of each glyph drawn by the last print, from the world translations.
    std::vector<float> GlyphXs(size_t firstDraw) const {
        std::vector<float> xs;
        for (size_t i = firstDraw; i < Draws().size(); ++i) xs.push_back(Draws()[i].world(3, 0));
        return xs;
    }

    BitmapFont font_;
};

TEST_F(BitmapFontTest, CellSizeIsASixteenthOfThePicture) {
    struct Case {
        uint32_t width, height;
        int cellWidth, cellHeight;
    };
    for (const Case& c : {Case{256, 256, 16, 16}, Case{250, 250, 15, 15}, Case{512, 128, 32, 8},
                          Case{15, 15, 0, 0}}) {
        ASSERT_TRUE(font_.SetTexture(MakeTexture(c.width, c.height)));
        EXPECT_EQ(font_.CellWidth(), c.cellWidth) << c.width;
        EXPECT_EQ(font_.GetHeight(), c.cellHeight) << c.height;
        EXPECT_EQ(font_.ReferenceWidth(), c.cellWidth);
    }
    ASSERT_TRUE(font_.SetTexture(nullptr));  // no picture: nothing else changes
    EXPECT_EQ(font_.CellWidth(), 0);
    EXPECT_TRUE(Wrote("Vertex Buffers para fontes criado com sucesso."));
    EXPECT_EQ(font_.Width('A'), 16);
}

TEST_F(BitmapFontTest, GlyphQuadAndCellOfACode) {
    const size_t first = Draws().size();
    ASSERT_TRUE(font_.Print(100, 0, 0xFF102030, 0, "%c", 0xE3));
    ASSERT_EQ(Draws().size(), first + 1);
    const auto& draw = Draws().back();
    EXPECT_EQ(draw.fvf, kScreenVertexFormat);
    EXPECT_EQ(draw.primitiveType, gfx::D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draw.primitiveCount, 2u);
    EXPECT_EQ(draw.stride, 24u);
    // Row 14, column 3; bottom-left, top-left, bottom-right, top-right.
    const float expected[4][4] = {{0, 0, 3 / 16.f, 15 / 16.f},
                                  {0, 16, 3 / 16.f, 14 / 16.f},
                                  {16, 0, 4 / 16.f, 15 / 16.f},
                                  {16, 16, 4 / 16.f, 14 / 16.f}};
    for (size_t i = 0; i < 4; ++i) {
        const ScreenVertex v = VertexAt(draw, i);
        EXPECT_FLOAT_EQ(v.x, expected[i][0]);
        EXPECT_FLOAT_EQ(v.y, expected[i][1]);
        EXPECT_FLOAT_EQ(v.u, expected[i][2]);
        EXPECT_FLOAT_EQ(v.v, expected[i][3]);
        EXPECT_EQ(v.color, 0xFF102030u);
    }
    // The top edge of the line at y = 0: bottom-left corner at 480 - 16 - 0.
    EXPECT_FLOAT_EQ(draw.world(3, 0), 100);
    EXPECT_FLOAT_EQ(draw.world(3, 1), 464);
}

TEST_F(BitmapFontTest, HorizontalCentringMovesByHalfTheWidthRoundedDown) {
    font_.SetCentering(true, false);
    struct Case {
        int8_t a, b;
        float firstX;
    };
    // 50 + 51 = 101 starts at x - 50; -1 + -2 = -3 starts at x + 2.
    for (const Case& c : {Case{50, 51, 270}, Case{-1, -2, 322}, Case{10, 10, 310}}) {
        LoadWidths({{'a', c.a}, {'b', c.b}});
        const size_t first = Draws().size();
        ASSERT_TRUE(font_.Print(320, 100, 0xFFFFFFFF, 0, "ab"));
        const std::vector<float> xs = GlyphXs(first);
        ASSERT_EQ(xs.size(), 2u);
        EXPECT_FLOAT_EQ(xs[0], c.firstX);
        EXPECT_FLOAT_EQ(xs[1], c.firstX + c.a);
    }
}

TEST_F(BitmapFontTest, LinesOutsideTheScreenVerticallyAreDropped) {
    struct Case {
        bool centred;
        int y;
        bool drawn;
        float offset;  // bottom-left corner in the camera's y-up space
    };
    const Case cases[] = {
        {false, 480, true, -16}, {false, 481, false, 0}, {false, -16, true, 480},
        {false, -17, false, 0},  {true, 488, true, -16}, {true, 489, false, 0},
        {true, -8, true, 480},   {true, -9, false, 0},   {true, 240, true, 232},
    };
    for (const Case& c : cases) {
        font_.SetCentering(false, c.centred);
        const size_t first = Draws().size();
        EXPECT_EQ(font_.Print(10, c.y, 0xFFFFFFFF, 0, "A"), c.drawn) << c.y;
        ASSERT_EQ(Draws().size(), first + (c.drawn ? 1 : 0)) << c.y;
        if (c.drawn) {
            EXPECT_FLOAT_EQ(Draws().back().world(3, 1), c.offset) << c.y;
        }
    }
}

TEST_F(BitmapFontTest, PenRulesBlanksLineFeedsAndOverprint) {
    LoadWidths({{' ', 7}, {'a', 12}, {'b', 0}, {'\n', 5}});
    Added();
    const size_t first = Draws().size();
    ASSERT_TRUE(font_.Print(20, 0, 0xFFFFFFFF, 0, "a b\nba"));
    const std::vector<float> xs = GlyphXs(first);
    // The blank costs no draw but moves the pen; the line feed is a glyph of
    // its own (row 0, column 10); a width of 0 makes the next glyph overprint.
    ASSERT_EQ(xs.size(), 5u);
    const float expected[] = {20, 39, 39, 44, 44};
    for (size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(xs[i], expected[i]) << i;
    const ScreenVertex lineFeed = VertexAt(Draws()[first + 2], 1);
    EXPECT_FLOAT_EQ(lineFeed.u, 10 / 16.f);
    EXPECT_FLOAT_EQ(lineFeed.v, 0);
    const draw2d_testing::Counts added = Added();
    EXPECT_EQ(added.triangles, 10);
    EXPECT_EQ(added.drawCalls, 5);
    EXPECT_EQ(added.textureChanges, 1);
}

TEST_F(BitmapFontTest, GlyphsLeftOfTheScreenAreSkippedAndTheLineStopsAtTheRight) {
    LoadWidths({{'a', 16}});
    size_t first = Draws().size();
    // Pens at -32 and -16 are skipped, -15 is not.
    ASSERT_TRUE(font_.Print(-32, 0, 0xFFFFFFFF, 0, "aaa"));
    EXPECT_EQ(GlyphXs(first), std::vector<float>({0}));
    first = Draws().size();
    ASSERT_TRUE(font_.Print(-31, 0, 0xFFFFFFFF, 0, "aaa"));
    EXPECT_EQ(GlyphXs(first), std::vector<float>({-15, 1}));
    // Starting at 600 the pen passes 656 after the fourth glyph.
    first = Draws().size();
    ASSERT_TRUE(font_.Print(600, 0, 0xFFFFFFFF, 0, "aaaaaaaa"));
    EXPECT_EQ(GlyphXs(first), std::vector<float>({600, 616, 632, 648}));
}

TEST_F(BitmapFontTest, RotationTiltsEachGlyphAboutItsCorner) {
    LoadWidths({});
    const size_t first = Draws().size();
    ASSERT_TRUE(font_.Print(10, 20, 0xFFFFFFFF, 0.25f, "ab"));
    ASSERT_EQ(Draws().size(), first + 2);
    const gfx::Matrix expected =
        d3dx::MatrixRotationZ(0.25f) * d3dx::MatrixTranslation(20, 480 - 16 - 20, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(Draws().back().world(r, c), expected(r, c));
}

TEST_F(BitmapFontTest, SetSizeModes) {
    LoadWidths({{'a', 10}, {'b', -3}});
    // Mode 1 to twice the size: widths doubled, the reference follows.
    ASSERT_TRUE(font_.SetSize(32, 32, 1));
    EXPECT_EQ(font_.CellWidth(), 32);
    EXPECT_EQ(font_.ReferenceWidth(), 32);
    EXPECT_EQ(font_.Width('a'), 20);
    EXPECT_EQ(font_.Width('b'), -6);
    // Mode 2 now changes nothing.
    ASSERT_TRUE(font_.SetSize(99, 99, 2));
    EXPECT_EQ(font_.CellWidth(), 32);
    EXPECT_EQ(font_.Width('a'), 20);
    // Mode 0 to half, then mode 2 brings size and widths back.
    ASSERT_TRUE(font_.SetSize(16, 16, 0));
    EXPECT_EQ(font_.CellWidth(), 16);
    EXPECT_EQ(font_.ReferenceWidth(), 32);
    EXPECT_EQ(font_.Width('a'), 10);
    ASSERT_TRUE(font_.SetSize(0, 0, 2));
    EXPECT_EQ(font_.CellWidth(), 32);
    EXPECT_EQ(font_.GetHeight(), 32);
    EXPECT_EQ(font_.Width('a'), 20);
    EXPECT_EQ(font_.Width('b'), -6);
    // Widths held at the ends of a signed byte rather than wrapping.
    ASSERT_TRUE(font_.SetSize(320, 320, 0));
    EXPECT_EQ(font_.Width('a'), 127);
    EXPECT_EQ(font_.Width('b'), -60);
    // The glyph quad follows the size.
    ASSERT_TRUE(font_.Print(0, 0, 0xFFFFFFFF, 0, "a"));
    EXPECT_FLOAT_EQ(VertexAt(Draws().back(), 3).x, 320);

    BitmapFont blank;
    blank.CreateVertices();
    EXPECT_FALSE(blank.SetSize(32, 32, 1));  // no picture, no size to scale from
    EXPECT_EQ(blank.Width('a'), 16);
}

TEST_F(BitmapFontTest, TextWidthSumsTheFormattedText) {
    LoadWidths({{'H', 13}, {'1', 5}, {'2', -2}});
    EXPECT_EQ(font_.TextWidth("H%d", 12), 16);
    EXPECT_EQ(font_.TextWidth(nullptr), 13);
    EXPECT_EQ(font_.TextWidth("%s", ""), 0);
    const std::string longText(400, '1');
    EXPECT_EQ(font_.TextWidth("%s", longText.c_str()), 255 * 5);  // cut at 255 characters
    BitmapFont blank;
    EXPECT_EQ(blank.TextWidth("HHH"), 0);
}

TEST_F(BitmapFontTest, WidthTableFromFileResourceAndPackage) {
    // A short file sets only its own bytes; a long one is read up to 256.
    WriteBytes(kTable, std::string("\x05\x06\xFD", 3));
    ASSERT_TRUE(font_.LoadSizes(kTable, "", 0, nullptr));
    EXPECT_EQ(font_.Width(0), 5);
    EXPECT_EQ(font_.Width(2), -3);
    EXPECT_FLOAT_EQ(font_.PreciseWidth(2), -3.0f);
    EXPECT_EQ(font_.Width(3), 16);
    EXPECT_TRUE(Wrote(std::string("Tamanho de fonte lido com sucesso em ") + kTable + "."));
    WriteBytes(kTable, std::string(256, '\x09') + std::string(100, '\x7F'));
    ASSERT_TRUE(font_.LoadSizes(kTable, "", 0, nullptr));
    EXPECT_EQ(font_.Width(255), 9);
    WriteBytes(kTable, "");
    ASSERT_TRUE(font_.LoadSizes(kTable, "", 0, nullptr));  // an empty table changes nothing
    EXPECT_EQ(font_.Width(255), 9);

    EXPECT_FALSE(font_.LoadSizes("missing.dat", "nowhere/", 0, nullptr));
    EXPECT_TRUE(Warned("Erro ao ler tamanhos de fonte em nowhere/missing.dat."));
    EXPECT_FALSE(font_.LoadSizes(kTable, "", 1, nullptr));
    EXPECT_TRUE(Warned("Leitura de tamanhos de fontes por resource não suportada."));
    EXPECT_EQ(font_.Width(0), 9);  // untouched by the failures

    std::string error;
    const PackageSource entries[] = {{"Fonte03.dat", std::string(200, '\x04')}, {"other.bin", "x"}};
    ASSERT_TRUE(WritePackage(kPackage, kPackageCompressedScrambled, entries, error)) << error;
    PackageFile package;
    ASSERT_TRUE(package.Open(kPackage, ""));
    ASSERT_TRUE(font_.LoadSizes("fonte03.dat", "", 2, &package));
    EXPECT_EQ(font_.Width(0), 4);
    EXPECT_EQ(font_.Width(199), 4);
    EXPECT_EQ(font_.Width(200), 9);
    EXPECT_FALSE(font_.LoadSizes("absent.dat", "", 2, &package));
    EXPECT_TRUE(Warned("Erro ao ler tamanho de fonte em absent.dat."));
    EXPECT_FALSE(font_.LoadSizes("fonte03.dat", "", 2, nullptr));
    EXPECT_FALSE(font_.LoadSizes("fonte03.dat", "", 7, &package));
    EXPECT_EQ(font_.Width(0), 4);
}

TEST_F(BitmapFontTest, AnyWidthTableIsSafeToPrintWith) {
    // Extreme and random tables: the pen may run far back or far ahead, but
    // every print ends and every draw stays within the font's own quad.
    uint32_t seed = 12345;
    for (int round = 0; round < 20; ++round) {
        std::string table(256, '\0');
        for (char& byte : table) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<char>(round == 0 ? 0x80 : round == 1 ? 0x7F : (seed >> 24));
        }
        WriteBytes(kTable, table);
        ASSERT_TRUE(font_.LoadSizes(kTable, "", 0, nullptr));
        std::string text;
        for (int i = 1; i < 256; ++i) text.push_back(static_cast<char>(i));
        EXPECT_TRUE(font_.Print(320, 200, 0xFFFFFFFF, 0, "%s", text.c_str()));
        font_.SetCentering(round % 2 == 0, round % 3 == 0);
        (void)font_.TextWidth("%s", text.c_str());
    }
}

TEST_F(BitmapFontTest, PrintNeedsTheScratchArrayAndTheVertexFormat) {
    BitmapFont blank;
    EXPECT_FALSE(blank.Print(0, 0, 0xFFFFFFFF, 0, "a"));
    device_->FailCall(gfx::record::Call::SetVertexShader, gfx::D3DERR_INVALIDCALL, 1);
    EXPECT_FALSE(font_.Print(0, 0, 0xFFFFFFFF, 0, "a"));
    EXPECT_TRUE(Warned("Erro ao setar vertex shader da classe de fontes."));
    EXPECT_TRUE(Draws().empty());

    SetFontDevice(nullptr);
    BitmapFont orphan;
    orphan.CreateVertices();
    EXPECT_TRUE(Warned("Tentativa de criar vertexbuffer sem setar direct3d device."));
    EXPECT_FALSE(orphan.HasVertices());
}

}  // namespace
