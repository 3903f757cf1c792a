#include "tools/assetgen/font_picture.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/d3dx/image.h"

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class FontPictureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(assetgen::MakeFontPicture(kFontPath, picture_, error)) << error;
        ASSERT_EQ(d3dx::DecodeImage(picture_.tga.data(), picture_.tga.size(), &decoded_),
                  d3dx::DecodeStatus::Ok);
    }

    // Largest alpha, and texels that are ink (bright, opaque) and outline (dark,
    // fairly opaque), in the cell of `code`.
    struct CellInk {
        int maxAlpha = 0, ink = 0, outline = 0;
    };
    static CellInk Cell(int code) {
        CellInk cell;
        const int cx = (code % 16) * 16, cy = (code / 16) * 16;
        for (int y = cy; y < cy + 16; ++y) {
            for (int x = cx; x < cx + 16; ++x) {
                const uint8_t* t = decoded_.image.At(uint32_t(x), uint32_t(y));
                cell.maxAlpha = std::max(cell.maxAlpha, int(t[3]));
                cell.ink += t[3] > 200 && t[0] > 200;
                cell.outline += t[3] > 150 && t[0] < 60;
            }
        }
        return cell;
    }

    static assetgen::FontPicture picture_;
    static d3dx::DecodedImage decoded_;
};

assetgen::FontPicture FontPictureTest::picture_;
d3dx::DecodedImage FontPictureTest::decoded_;

TEST_F(FontPictureTest, PictureIsASixteenBySixteenGridWithAlpha) {
    EXPECT_EQ(decoded_.image.width, 256u);
    EXPECT_EQ(decoded_.image.height, 256u);
    EXPECT_TRUE(decoded_.hasAlpha);
    EXPECT_EQ(decoded_.fileFormat, d3dx::D3DXIFF_TGA);
    // Letters, digits and Latin-1 accents have white ink in a dark outline;
    // control codes and the blank leave their cells empty.
    for (int code : std::initializer_list<int>{'A', 'H', 'g', '0', '9', 0xE3, 0xE7, 0xC9, 0xB0}) {
        const CellInk cell = Cell(code);
        EXPECT_GT(cell.ink, 2) << code;
        EXPECT_GT(cell.outline, 4) << code;
    }
    for (int code : std::initializer_list<int>{0, '\n', 0x1F, ' ', 0x7F, 0x80, 0x9F})
        EXPECT_EQ(Cell(code).maxAlpha, 0) << code;
    // The glyph lies in the cell, not at the edge: the outer ring stays clear,
    // so filtering never pulls in a neighbour.
    for (int code = 0; code < 256; ++code) {
        const uint32_t cx = uint32_t(code % 16) * 16, cy = uint32_t(code / 16) * 16;
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(decoded_.image.At(cx + i, cy)[3], 0) << code;
            EXPECT_EQ(decoded_.image.At(cx + i, cy + 15)[3], 0) << code;
            EXPECT_EQ(decoded_.image.At(cx, cy + i)[3], 0) << code;
            EXPECT_EQ(decoded_.image.At(cx + 15, cy + i)[3], 0) << code;
        }
    }
}

TEST_F(FontPictureTest, WidthTableMatchesTheGlyphs) {
    ASSERT_EQ(picture_.widths.size(), 256u);
    for (int code = 0; code < 256; ++code) {
        const int width = static_cast<int8_t>(picture_.widths[size_t(code)]);
        const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
        if (control)
            EXPECT_EQ(width, 0) << code;
        else
            EXPECT_GT(width, 0) << code;
        EXPECT_LE(width, 16) << code;
    }
    const auto w = [&](int code) { return int(picture_.widths[size_t(code)]); };
    EXPECT_LT(w('i'), w('m'));
    EXPECT_LT(w('l'), w('W'));
    EXPECT_EQ(w('0'), w('8'));  // tabular digits, so numbers do not jiggle
    EXPECT_EQ(w(0xE3), w('a'));
}

TEST(FontPictureErrors, AMissingFontIsReported) {
    assetgen::FontPicture picture;
    std::string error;
    EXPECT_FALSE(assetgen::MakeFontPicture("/nonexistent.ttf", picture, error));
    EXPECT_NE(error.find("/nonexistent.ttf"), std::string::npos);
}

}  // namespace
