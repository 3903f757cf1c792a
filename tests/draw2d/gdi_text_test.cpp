#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3dx/font.h"
#include "tests/draw2d/draw2d_fixture.h"

namespace {

using gfx::record::Call;

d3dx::FontVertex FontVertexAt(const gfx::record::DrawRecord& draw, size_t i) {
    d3dx::FontVertex vertex{};
    if (const uint8_t* bytes = draw.Vertex(i))
        std::memcpy(&vertex, bytes, sizeof vertex);
    return vertex;
}

std::string BaseName(const std::string& path) {
    return path.substr(path.find_last_of("/\\") + 1);  // Windows' separator too
}

class GdiTextTest : public draw2d_testing::RecordFixture {};

TEST(GdiTextFont, LogicalFontFlags) {
    struct Case {
        uint8_t bold, underline, italic, fixedPitch;
        int32_t weight;
        uint8_t pitch;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 700, 1},
        {0, 0, 0, 0, 400, 0},
        {2, 3, 2, 2, 400, 0},  // only 1 means yes for bold and pitch
        {255, 1, 1, 255, 400, 0},
    };
    for (const Case& c : cases) {
        d3dx::LogFont font;
        GdiText::DescribeFont(14, c.bold, c.underline, c.italic, c.fixedPitch, "Courier New",
                              &font);
        EXPECT_EQ(font.height, 14);
        EXPECT_EQ(font.weight, c.weight);
        EXPECT_EQ(font.italic, c.italic);  // passed through as given
        EXPECT_EQ(font.underline, c.underline);
        EXPECT_EQ(font.pitchAndFamily, c.pitch);
        EXPECT_EQ(font.strikeOut, 0);
        EXPECT_EQ(font.charSet, 1);
        EXPECT_EQ(font.quality, 4);
        EXPECT_EQ(font.width, 0);
        EXPECT_STREQ(font.faceName, "Courier New");
    }
    d3dx::LogFont font;
    const std::string longName(40, 'x');
    GdiText::DescribeFont(14, 0, 0, 0, 0, longName.c_str(), &font);
    EXPECT_EQ(std::string(font.faceName), std::string(31, 'x'));
    for (size_t i = 31; i < sizeof font.faceName; ++i) EXPECT_EQ(font.faceName[i], '\0');
    GdiText::DescribeFont(14, 0, 0, 0, 0, nullptr, &font);
    EXPECT_STREQ(font.faceName, "");
}

TEST_F(GdiTextTest, FacesResolveToTheirInstalledRelatives) {
    struct Case {
        const char* face;
        uint8_t bold, italic, fixedPitch;
        const char* file;  // empty: any face of fixed pitch
    };
    const Case cases[] = {
        {"Courier New", 1, 0, 1, "LiberationMono-Bold.ttf"},
        {"Courier New", 0, 0, 1, "LiberationMono-Regular.ttf"},
        {"Courier New", 0, 1, 1, "LiberationMono-Italic.ttf"},
        {"Arial", 0, 0, 0, "LiberationSans-Regular.ttf"},
        {"No Such Face At All", 0, 0, 1, ""},
    };
    for (const Case& c : cases) {
        GdiText text;
        ASSERT_TRUE(text.Create(14, c.bold, 0, c.italic, c.fixedPitch, c.face)) << c.face;
        const d3dx::Font* font = text.GetFont();
        ASSERT_NE(font, nullptr);
        if (c.file[0] != '\0') {
            EXPECT_EQ(BaseName(font->FaceFile()), c.file) << c.face;
        } else {
            EXPECT_EQ(font->Advance('i'), font->Advance('W')) << font->FaceFile();
            EXPECT_GT(font->Advance('i'), 0);
        }
        EXPECT_EQ(font->LineHeight(), 14);  // a positive height is the cell height
    }
    // A negative height asks for the character (em) height instead: a taller cell.
    GdiText em;
    ASSERT_TRUE(em.Create(-14, 0, 0, 0, 1, "Courier New"));
    EXPECT_GT(em.GetFont()->LineHeight(), 14);
}

TEST_F(GdiTextTest, PrintDrawsOneTexturedListAndRestoresTheDeviceState) {
    GdiText text;
    ASSERT_TRUE(text.Create(14, 1, 0, 0, 1, "Courier New"));
    const d3dx::Font* font = text.GetFont();
    device_->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_TRUE);
    device_->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
    device_->SetVertexShader(kScreenVertexFormat);
    gfx::Texture* callers = MakeTexture(4, 4);
    device_->SetTexture(0, callers);

    ASSERT_TRUE(text.Print(1, 28, 0xFFFFFFFF, "Calls: %d", 42));
    ASSERT_EQ(Draws().size(), 1u);
    const auto& draw = Draws()[0];
    EXPECT_EQ(draw.primitiveType, gfx::D3DPT_TRIANGLELIST);
    EXPECT_EQ(draw.fvf, d3dx::kFontVertexFormat);
    EXPECT_EQ(draw.primitiveCount, 2u * 8);  // "Calls:42" inked, the blank not
    EXPECT_EQ(draw.texture, font->AtlasTexture());
    EXPECT_EQ(draw.RenderState(gfx::D3DRS_ZENABLE), 0u);
    EXPECT_EQ(draw.RenderState(gfx::D3DRS_ALPHABLENDENABLE), 1u);
    // Glyphs start near the left edge given, inside the 14-pixel line below y.
    float left = 1e9f, top = 1e9f, bottom = -1e9f;
    for (size_t i = 0; i < draw.VertexCount(); ++i) {
        const d3dx::FontVertex v = FontVertexAt(draw, i);
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
        left = std::min(left, v.x);
        top = std::min(top, v.y);
        bottom = std::max(bottom, v.y);
    }
    EXPECT_NEAR(left, 1, 2.0f);
    EXPECT_GE(top, 28 - 0.5f);
    EXPECT_LE(bottom, 28 + 14);
    // The caller's state is back.
    uint32_t value = 0;
    device_->GetRenderState(gfx::D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, gfx::D3DZB_TRUE);
    device_->GetRenderState(gfx::D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);
    device_->GetVertexShader(&value);
    EXPECT_EQ(value, kScreenVertexFormat);
    EXPECT_EQ(device_->BoundTexture(0), callers);
}

TEST_F(GdiTextTest, TheAtlasIsBuiltOncePerFont) {
    GdiText text;
    ASSERT_TRUE(text.Create(14, 1, 0, 0, 1, "Courier New"));
    const uint32_t textures = device_->CallCount(Call::CreateTexture);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(text.Print(1, 1, 0xFFFFFFFF, "%d", i));
    text.RefreshDevice();
    ASSERT_TRUE(text.Print(1, 1, 0xFFFFFFFF, "after a reset"));
    EXPECT_EQ(text.GetFont()->AtlasBuilds(), 1);
    EXPECT_EQ(device_->CallCount(Call::CreateTexture), textures);
}

TEST_F(GdiTextTest, UnderlineAndLineFeeds) {
    GdiText plain, underlined;
    ASSERT_TRUE(plain.Create(14, 0, 0, 0, 1, "Courier New"));
    ASSERT_TRUE(underlined.Create(14, 0, 1, 0, 1, "Courier New"));
    ASSERT_TRUE(plain.Print(0, 0, 0xFFFFFFFF, "ab"));
    ASSERT_TRUE(underlined.Print(0, 0, 0xFFFFFFFF, "ab"));
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[1].primitiveCount, Draws()[0].primitiveCount + 2);

    gfx::Rect rect{10, 20, 0, 0};
    d3dx::Font* font = plain.GetFont();
    EXPECT_EQ(font->DrawTextA("ab\ncd", -1, &rect, d3dx::DT_CALCRECT, 0xFFFFFFFF), 28);
    EXPECT_EQ(rect.bottom, 48);
    EXPECT_EQ(rect.right, 10 + 2 * font->Advance('a'));
    rect = {10, 20, 0, 0};
    EXPECT_EQ(
        font->DrawTextA("ab\ncd", -1, &rect, d3dx::DT_CALCRECT | d3dx::DT_SINGLELINE, 0xFFFFFFFF),
        14);
}

TEST_F(GdiTextTest, FailuresAndTheirMessages) {
    GdiText text;
    EXPECT_FALSE(text.Print(0, 0, 0xFFFFFFFF, "x"));  // no font: false, nothing logged
    EXPECT_TRUE(NewLogLines().empty());

    ASSERT_TRUE(text.Create(14, 1, 0, 0, 1, "Courier New"));
    // Drawing fails: logged, and the font is still ended (it can begin again).
    device_->FailCall(Call::DrawPrimitiveUP, gfx::E_FAIL, 1);
    EXPECT_FALSE(text.Print(0, 0, 0xFFFFFFFF, "x"));
    EXPECT_TRUE(Warned("Não foi possivel escrever com a fonte gdi."));
    ASSERT_EQ(text.GetFont()->Begin(), gfx::D3D_OK);
    // Begin refused while the font is begun elsewhere.
    EXPECT_FALSE(text.Print(0, 0, 0xFFFFFFFF, "x"));
    EXPECT_TRUE(Warned("Não foi possivel iniciar escrita com a fonte gdi."));
    ASSERT_EQ(text.GetFont()->End(), gfx::D3D_OK);
    // Nothing to draw.
    EXPECT_FALSE(text.Print(0, 0, 0xFFFFFFFF, "%s", ""));

    struct Case {
        gfx::HResult result;
        bool logged;
    };
    for (const Case& c :
         {Case{gfx::E_OUTOFMEMORY, true}, Case{gfx::D3DERR_OUTOFVIDEOMEMORY, false}}) {
        const size_t before = NewLogLines().size();
        device_->FailCall(Call::CreateTexture, c.result, 1);
        EXPECT_FALSE(text.Create(14, 1, 0, 0, 1, "Courier New"));
        EXPECT_EQ(text.GetFont(), nullptr);
        EXPECT_EQ(NewLogLines().size(), before + (c.logged ? 1 : 0));
    }
    EXPECT_TRUE(Warned("Sem memoria para criar fonte."));

    SetGdiTextDevice(nullptr);
    EXPECT_FALSE(text.Create(14, 1, 0, 0, 1, "Courier New"));
    EXPECT_TRUE(Warned("Tentativa de criar fonte sem setar direct3d device."));
    EXPECT_FALSE(text.Print(0, 0, 0xFFFFFFFF, "x"));
    EXPECT_TRUE(Warned("Tentativa de escrever com fonte gdi sem setar direct3d device."));
}

TEST(GdiTextFontFiles, RegistrationIsCounted) {
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    EXPECT_FALSE(GdiText::AddFontResource("/nonexistent/font.ttf"));
    EXPECT_FALSE(GdiText::AddFontResource("debug.log"));  // not a font
    EXPECT_FALSE(GdiText::AddFontResource(nullptr));
    EXPECT_FALSE(GdiText::RemoveFontResource(font));
    ASSERT_TRUE(GdiText::AddFontResource(font));
    ASSERT_TRUE(GdiText::AddFontResource(font));
    EXPECT_TRUE(GdiText::RemoveFontResource(font));
    EXPECT_TRUE(GdiText::RemoveFontResource(font));
    EXPECT_FALSE(GdiText::RemoveFontResource(font));
}

}  // namespace
