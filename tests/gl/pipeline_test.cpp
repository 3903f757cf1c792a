// The fixed-function pipeline drawn for real on the offscreen GL device: every
// case draws, reads pixels back and compares them with what the state asks for.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/math.h"
#include "tests/gl/draw_fixture.h"

namespace {

using namespace gfx;
using gltest::Box;
using gltest::ColorTexVertex;
using gltest::DrawFixture;
using gltest::FloatBits;
using gltest::LitVertex;
using gltest::Near;
using gltest::ScreenVertex;
using d3dx::operator*;

constexpr uint32_t kWhite = 0xFFFFFFFF;

class PipelineTest : public DrawFixture {
  protected:
    // A camera at `eye` looking at the origin with the default projection.
    void Camera(const Vector3& eye) {
        view_ = d3dx::MatrixLookAtLH(eye, Vector3{0, 0, 0}, Vector3{0, 1, 0});
        projection_ = d3dx::MatrixPerspectiveFovLH(
            d3dx::kPi / 4, static_cast<float>(width_) / static_cast<float>(height_), 0.1f, 100.0f);
        device_->SetTransform(D3DTS_VIEW, &view_);
        device_->SetTransform(D3DTS_PROJECTION, &projection_);
    }

    // Where a world point lands on the screen, in pixels from the top-left.
    void Project(const Vector3& p, int* x, int* y) const {
        const Vector3 ndc = d3dx::Vec3TransformCoord(p, view_ * projection_);
        *x = static_cast<int>(std::floor((ndc.x + 1) * 0.5f * static_cast<float>(width_)));
        *y = static_cast<int>(std::floor((1 - ndc.y) * 0.5f * static_cast<float>(height_)));
    }

    // A green quad over the whole screen in pretransformed pixels, at depth 0.5.
    HResult DrawGreenScreen() {
        const float w = static_cast<float>(width_);
        const float h = static_cast<float>(height_);
        const ScreenVertex quad[4] = {{0, h, 0.5f, 1, 0xFF00FF00, 0, 0},
                                      {0, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
                                      {w, h, 0.5f, 1, 0xFF00FF00, 0, 0},
                                      {w, 0, 0.5f, 1, 0xFF00FF00, 0, 0}};
        device_->SetVertexShader(gltest::kScreenFvf);
        return device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    }

    Matrix view_;
    Matrix projection_;
};

// The two lights the game switches on at start: light 0 made and turned off,
// light 1 from above and behind.
void GameLights(Device* device) {
    Light light0;
    light0.type = D3DLIGHT_DIRECTIONAL;
    light0.direction = Vector3{0, 0, -1};
    light0.diffuse = ColorValue{1, 1, 1, 1};
    light0.ambient = ColorValue{0.4f, 0.4f, 0.4f, 1};
    light0.range = 100;
    Light light1 = light0;
    light1.direction = Vector3{0.3f, -0.45f, -0.4f};
    light1.diffuse = ColorValue{0.85f, 0.85f, 0.85f, 1};
    light1.ambient = ColorValue{0.45f, 0.45f, 0.45f, 1};
    device->SetLight(0, &light0);
    device->LightEnable(0, false);
    device->SetLight(1, &light1);
    device->LightEnable(1, true);
}

TEST_F(PipelineTest, BoxUnderTheGameLightsIsLitOnTheSidesFacingTheLight) {
    BeginFrame(0xFF000000);
    Camera(Vector3{-4, 5, -6});
    GameLights(device_);
    Material white;
    white.diffuse = white.ambient = ColorValue{1, 1, 1, 1};
    device_->SetMaterial(&white);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_AMBIENT, 0);
    device_->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    // Vertex colours would replace the material; the box's are black to prove
    // that the material is what lights it once vertex colour is off.
    device_->SetRenderState(D3DRS_COLORVERTEX, 0);
    const std::vector<LitVertex> box = Box(1.0f, 0xFF000000);
    device_->SetVertexShader(gltest::kLitFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, box.data(), sizeof(LitVertex)),
              D3D_OK);

    // ambient 0.45 everywhere, plus 0.85 * N.L on the faces the light reaches.
    const float len = std::sqrt(0.3f * 0.3f + 0.45f * 0.45f + 0.4f * 0.4f);
    const struct {
        const char* face;
        Vector3 centre;
        float nDotL;
    } faces[] = {
        {"top", {0, 1, 0}, 0.45f / len},
        {"left (-x)", {-1, 0, 0}, 0.3f / len},
        {"front (-z), turned away", {0, 0, -1}, 0.0f},
    };
    for (const auto& f : faces) {
        SCOPED_TRACE(f.face);
        int x = 0, y = 0;
        Project(f.centre, &x, &y);
        const float level = std::min(1.0f, 0.45f + 0.85f * f.nDotL);
        const auto v = static_cast<uint32_t>(std::lround(level * 255));
        EXPECT_TRUE(Near(Pixel(x, y), v * 0x010101u, 3)) << std::hex << Pixel(x, y);
    }
    int tx = 0, ty = 0, fx = 0, fy = 0;
    Project(Vector3{0, 1, 0}, &tx, &ty);
    Project(Vector3{0, 0, -1}, &fx, &fy);
    EXPECT_GT(gltest::Red(Pixel(tx, ty)), gltest::Red(Pixel(fx, fy)));
    EndFrame();
}

TEST_F(PipelineTest, LightKindsAndSpecularFollowTheirFormulas) {
    // A quad from (-1,-1) to (1,1) facing the camera, lit per vertex: every
    // corner sits at the same distance and angle from the lights below, so
    // the whole quad takes the corner's colour.
    const float corner = std::sqrt(6.0f);  // from (0, 0, -2) to (1, 1, 0)
    const float cosine = 2.0f / corner;    // between the normal and that line
    const struct {
        const char* name;
        Light light;
        bool specular, localViewer;
        float expected;  // grey level
    } cases[] = {
        {"directional head-on",
         {D3DLIGHT_DIRECTIONAL, {0.5f, 0.5f, 0.5f, 1}, {}, {}, {}, {0, 0, 1}},
         false,
         false,
         0.5f},
        {"point, 1 / (1 + 0.5 d)",
         {D3DLIGHT_POINT, {1, 1, 1, 1}, {}, {}, {0, 0, -2}, {}, 10, 0, 1, 0.5f, 0},
         false,
         false,
         cosine / (1 + 0.5f * corner)},
        {"point, 1 / (0.5 d^2)",
         {D3DLIGHT_POINT, {1, 1, 1, 1}, {}, {}, {0, 0, -2}, {}, 10, 0, 0, 0, 0.5f},
         false,
         false,
         cosine / (0.5f * corner * corner)},
        {"point out of range",
         {D3DLIGHT_POINT, {1, 1, 1, 1}, {}, {}, {0, 0, -2}, {}, 2.0f, 0, 1, 0, 0},
         false,
         false,
         0.0f},
        {"spot, corners inside the inner cone",
         {D3DLIGHT_SPOT, {1, 1, 1, 1}, {}, {}, {0, 0, -2}, {0, 0, 1}, 10, 1, 1, 0, 0, 2.0f, 2.5f},
         false,
         false,
         cosine},
        {"spot, corners outside the outer cone",
         {D3DLIGHT_SPOT, {1, 1, 1, 1}, {}, {}, {0, 0, -2}, {0, 0, 1}, 10, 1, 1, 0, 0, 0.5f, 1.0f},
         false,
         false,
         0.0f},
        {"spot, corners in the falloff band",
         {D3DLIGHT_SPOT, {1, 1, 1, 1}, {}, {}, {0, 0, -2}, {0, 0, 1}, 10, 1, 1, 0, 0, 1.0f, 2.0f},
         false,
         false,
         cosine * (cosine - std::cos(1.0f)) / (std::cos(0.5f) - std::cos(1.0f))},
        {"specular, distant viewer",
         {D3DLIGHT_DIRECTIONAL, {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1}, {}, {}, {0, 0, 1}},
         true,
         false,
         0.75f},
        {"specular, local viewer",
         {D3DLIGHT_DIRECTIONAL, {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1}, {}, {}, {0, 0, 1}},
         true,
         true,
         0.25f + 0.5f * std::pow(0.98568f, 10.0f)},
        {"specular switched off",
         {D3DLIGHT_DIRECTIONAL, {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1}, {}, {}, {0, 0, 1}},
         false,
         false,
         0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        Camera(Vector3{0, 0, -4});
        Material m;
        m.diffuse = m.specular = ColorValue{1, 1, 1, 1};
        m.power = 10;
        device_->SetMaterial(&m);
        device_->SetRenderState(D3DRS_AMBIENT, 0);
        device_->SetRenderState(D3DRS_SPECULARENABLE, c.specular ? 1 : 0);
        device_->SetRenderState(D3DRS_LOCALVIEWER, c.localViewer ? 1 : 0);
        device_->SetRenderState(D3DRS_COLORVERTEX, 0);
        device_->SetLight(0, &c.light);
        device_->LightEnable(0, true);
        const LitVertex quad[4] = {{-1, -1, 0, 0, 0, -1, kWhite, 0, 1},
                                   {-1, 1, 0, 0, 0, -1, kWhite, 0, 0},
                                   {1, -1, 0, 0, 0, -1, kWhite, 1, 1},
                                   {1, 1, 0, 0, 0, -1, kWhite, 1, 0}};
        device_->SetVertexShader(gltest::kLitFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)),
                  D3D_OK);
        const auto v = static_cast<uint32_t>(std::lround(c.expected * 255));
        EXPECT_TRUE(Near(Pixel(width_ / 2, height_ / 2), v * 0x010101u, 3))
            << std::hex << Pixel(width_ / 2, height_ / 2) << " want " << v;
        EndFrame();
    }
}

TEST_F(PipelineTest, VertexColoursStandInForTheMaterialAsTheColourSourcesSay) {
    // The city's way of drawing: lit vertices with a diffuse colour, under the
    // game's sun, a white material, no global ambient, a texture modulated by
    // the lit colour and blended by its alpha over the black background. A
    // roof (normal up) seen from above and behind.
    constexpr uint32_t kVertex = 0x80604020;  // a, r, g, b
    constexpr uint32_t kTexel = 0xFFC0A080;
    const float vertex[3] = {0x60 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f};
    const float texel[3] = {0xC0 / 255.0f, 0xA0 / 255.0f, 0x80 / 255.0f};
    const float vertexAlpha = 0x80 / 255.0f;
    // The sun: ambient 0.45, diffuse 0.85 times N.L, N = +y.
    const float nDotL = 0.45f / std::sqrt(0.3f * 0.3f + 0.45f * 0.45f + 0.4f * 0.4f);
    const float sunAmbient = 0.45f;
    const float sunDiffuse = 0.85f * nDotL;
    const struct {
        const char* name;
        uint32_t colorVertex, diffuse, ambient, emissive;
    } cases[] = {
        {"the city's: diffuse from the vertex, ambient from the material", 1, D3DMCS_COLOR1,
         D3DMCS_MATERIAL, D3DMCS_MATERIAL},
        {"diffuse, ambient and emissive from the vertex", 1, D3DMCS_COLOR1, D3DMCS_COLOR1,
         D3DMCS_COLOR1},
        {"ambient alone from the vertex", 1, D3DMCS_MATERIAL, D3DMCS_COLOR1, D3DMCS_MATERIAL},
        {"specular colour asked for, which these vertices lack: the material's", 1, D3DMCS_COLOR2,
         D3DMCS_COLOR1, D3DMCS_COLOR2},
        {"vertex colour off: the material whatever the sources say", 0, D3DMCS_COLOR1,
         D3DMCS_COLOR1, D3DMCS_COLOR1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        Camera(Vector3{0, 4, -3});
        GameLights(device_);
        Material white;
        white.diffuse = white.ambient = ColorValue{1, 1, 1, 1};
        device_->SetMaterial(&white);
        device_->SetRenderState(D3DRS_AMBIENT, 0);
        device_->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetRenderState(D3DRS_COLORVERTEX, c.colorVertex);
        device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuse);
        device_->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, c.ambient);
        device_->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, c.emissive);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        PointFilter();
        Texture* texture = MakeTexture(D3DFMT_A8R8G8B8, 1, 1, {kTexel});
        ASSERT_NE(texture, nullptr);
        device_->SetTexture(0, texture);
        const LitVertex roof[4] = {{-1, 0, -1, 0, 1, 0, kVertex, 0, 1},
                                   {-1, 0, 1, 0, 1, 0, kVertex, 0, 0},
                                   {1, 0, -1, 0, 1, 0, kVertex, 1, 1},
                                   {1, 0, 1, 0, 1, 0, kVertex, 1, 0}};
        device_->SetVertexShader(gltest::kLitFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, roof, sizeof(LitVertex)),
                  D3D_OK);

        // emissive + ambient material * ambient light + diffuse material *
        // diffuse light, each material colour the vertex's where its source
        // says so and the vertex carries it; alpha is the diffuse material's.
        const auto from = [&](uint32_t source, float material, float fromVertex) {
            return c.colorVertex != 0 && source == D3DMCS_COLOR1 ? fromVertex : material;
        };
        const float alpha = from(c.diffuse, 1.0f, vertexAlpha);
        uint32_t expected = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const float lit =
                std::min(1.0f, from(c.emissive, 0.0f, vertex[channel]) +
                                   from(c.ambient, 1.0f, vertex[channel]) * sunAmbient +
                                   from(c.diffuse, 1.0f, vertex[channel]) * sunDiffuse);
            const auto level =
                static_cast<uint32_t>(std::lround(lit * texel[channel] * alpha * 255));
            expected = expected << 8 | level;
        }
        int x = 0, y = 0;
        Project(Vector3{0, 0, 0}, &x, &y);
        EXPECT_TRUE(Near(Pixel(x, y), expected, 3))
            << std::hex << Pixel(x, y) << " want " << expected;
        device_->SetTexture(0, nullptr);
        texture->Release();
        EndFrame();
    }
}

TEST_F(PipelineTest, FogFadesToTheFogColourWithDepth) {
    const struct {
        const char* name;
        uint32_t vertexMode, tableMode;
        float depth;
        uint32_t expected;
    } cases[] = {
        {"linear, before the start", D3DFOG_LINEAR, D3DFOG_NONE, 8, 0xFFFFFF},
        {"linear, half way", D3DFOG_LINEAR, D3DFOG_NONE, 20, 0xFF8080},
        {"linear, past the end", D3DFOG_LINEAR, D3DFOG_NONE, 40, 0xFF0000},
        {"exp, density 0.05 at 20", D3DFOG_EXP, D3DFOG_NONE, 20, 0xFF5E5E},
        {"exp2, density 0.05 at 20", D3DFOG_EXP2, D3DFOG_NONE, 20, 0xFF5E5E},
        {"table linear overrides vertex exp", D3DFOG_EXP, D3DFOG_LINEAR, 20, 0xFF8080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        Camera(Vector3{0, 0, -1});
        device_->SetRenderState(D3DRS_LIGHTING, 0);
        device_->SetRenderState(D3DRS_FOGENABLE, 1);
        device_->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
        device_->SetRenderState(D3DRS_FOGSTART, FloatBits(10));
        device_->SetRenderState(D3DRS_FOGEND, FloatBits(30));
        device_->SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.05f));
        device_->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
        device_->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
        // The quad sits at view depth c.depth (the eye is at z = -1).
        const float z = c.depth - 1;
        const float s = c.depth;
        const ColorTexVertex quad[4] = {{-s, -s, z, kWhite, 0, 0},
                                        {-s, s, z, kWhite, 0, 0},
                                        {s, -s, z, kWhite, 0, 0},
                                        {s, s, z, kWhite, 0, 0}};
        device_->SetVertexShader(gltest::kColorTexFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorTexVertex)),
                  D3D_OK);
        EXPECT_TRUE(Near(Pixel(width_ / 2, height_ / 2), c.expected, 3))
            << std::hex << Pixel(width_ / 2, height_ / 2);
        EndFrame();
    }
}

TEST_F(PipelineTest, AlphaBlendingMixesWithTheBackground) {
    const struct {
        const char* name;
        bool enable;
        uint32_t src, dest;
        uint32_t expected;
    } cases[] = {
        {"src alpha / inv src alpha", true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80007F},
        {"blending off", false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFF0000},
        {"additive", true, D3DBLEND_ONE, D3DBLEND_ONE, 0xFF00FF},
        {"zero / src colour", true, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0x000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF0000FF);
        Set2D();
        // The game's stage: colour texture x diffuse, alpha texture x diffuse.
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, c.enable ? 1 : 0);
        device_->SetRenderState(D3DRS_SRCBLEND, c.src);
        device_->SetRenderState(D3DRS_DESTBLEND, c.dest);
        ASSERT_EQ(DrawScreenQuad(8, 8, 40, 40, 0x80FF0000), D3D_OK);
        EXPECT_TRUE(Near(Pixel(20, 20), c.expected, 2)) << std::hex << Pixel(20, 20);
        EXPECT_EQ(Pixel(50, 20), 0x0000FFu);
        EndFrame();
    }
}

// Blending by source alpha with an alpha that is certainly one writes the source
// unchanged, so such draws leave GL's blending off; any draw whose alpha may be
// less keeps it. Either way the picture is the blended one.
TEST_F(PipelineTest, DrawsOfAlphaOneSkipBlendingAndDrawTheSame) {
    constexpr uint32_t kRed = 0xFFFF0000, kHalfRed = 0x80FF0000;
    const struct {
        const char* name;
        uint32_t format;
        uint32_t texels[2];  // the quad samples the first; the second only counts for alpha
        uint32_t vertex;
        uint32_t alphaOp, alphaArg1, alphaArg2;
        bool blends;
        uint32_t expected;
    } cases[] = {
        {"opaque texture, opaque vertices",
         D3DFMT_A8R8G8B8,
         {kRed, kRed},
         kWhite,
         D3DTOP_MODULATE,
         D3DTA_TEXTURE,
         D3DTA_DIFFUSE,
         false,
         0xFF0000},
        {"one texel anywhere below one",
         D3DFMT_A8R8G8B8,
         {kRed, kHalfRed},
         kWhite,
         D3DTOP_MODULATE,
         D3DTA_TEXTURE,
         D3DTA_DIFFUSE,
         true,
         0xFF0000},
        {"vertex alpha below one",
         D3DFMT_A8R8G8B8,
         {kRed, kRed},
         0x80FFFFFF,
         D3DTOP_MODULATE,
         D3DTA_TEXTURE,
         D3DTA_DIFFUSE,
         true,
         0x80007F},
        {"a format without alpha",
         D3DFMT_X8R8G8B8,
         {0x00FF0000, 0x00FF0000},
         kWhite,
         D3DTOP_SELECTARG1,
         D3DTA_TEXTURE,
         D3DTA_DIFFUSE,
         false,
         0xFF0000},
        {"16-bit alpha bit clear",
         D3DFMT_A1R5G5B5,
         {0xFC00, 0x7C00},
         kWhite,
         D3DTOP_SELECTARG1,
         D3DTA_TEXTURE,
         D3DTA_DIFFUSE,
         true,
         0xFF0000},
        {"alpha from the opaque vertices alone",
         D3DFMT_A8R8G8B8,
         {kHalfRed, kHalfRed},
         kWhite,
         D3DTOP_SELECTARG2,
         D3DTA_TEXTURE,
         D3DTA_DIFFUSE,
         false,
         0xFF0000},
        {"complement of an opaque texture",
         D3DFMT_A8R8G8B8,
         {kRed, kRed},
         kWhite,
         D3DTOP_SELECTARG1,
         D3DTA_TEXTURE | D3DTA_COMPLEMENT,
         D3DTA_DIFFUSE,
         true,
         0x0000FF},
        {"opaque texture factor",
         D3DFMT_A8R8G8B8,
         {kHalfRed, kHalfRed},
         0x80FFFFFF,
         D3DTOP_SELECTARG1,
         D3DTA_TFACTOR,
         D3DTA_DIFFUSE,
         false,
         0xFF0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF0000FF);
        Set2D();
        PointFilter();
        Texture* texture = MakeTexture(c.format, 2, 1, {c.texels[0], c.texels[1]});
        ASSERT_NE(texture, nullptr);
        device_->SetTexture(0, texture);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
        ASSERT_EQ(DrawScreenQuad(0, 0, 16, 16, c.vertex, 0.25f, 0.5f, 0.25f, 0.5f), D3D_OK);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blends);
        EXPECT_TRUE(Near(Pixel(8, 8), c.expected, 2)) << std::hex << Pixel(8, 8);
        device_->SetTexture(0, nullptr);
        texture->Release();
        EndFrame();
    }
}

// A texture known to be opaque that is then written in part with a clear texel
// blends again; written back whole and opaque, it stops.
TEST_F(PipelineTest, WritingATextureRenewsWhetherItBlends) {
    BeginFrame(0xFF0000FF);
    Set2D();
    Texture* texture = MakeTexture(D3DFMT_A8R8G8B8, 2, 2, {~0u, ~0u, ~0u, ~0u});
    ASSERT_NE(texture, nullptr);
    device_->SetTexture(0, texture);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const auto blendsAfterWriting = [&](const Rect* rect, uint32_t texel) {
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, rect, 0), D3D_OK);
        std::memcpy(locked.bits, &texel, 4);
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        EXPECT_EQ(DrawScreenQuad(0, 0, 16, 16, kWhite), D3D_OK);
        return glIsEnabled(GL_BLEND) == GL_TRUE;
    };
    const Rect lastTexel{1, 1, 2, 2};
    EXPECT_FALSE(blendsAfterWriting(&lastTexel, ~0u));
    EXPECT_TRUE(blendsAfterWriting(&lastTexel, 0x00FFFFFF));
    EXPECT_TRUE(blendsAfterWriting(nullptr, ~0u));  // the clear texel is still there
    EXPECT_FALSE(blendsAfterWriting(&lastTexel, ~0u));
    device_->SetTexture(0, nullptr);
    texture->Release();
    EndFrame();
}

TEST_F(PipelineTest, FillModeDrawsSolidEdgesOrCorners) {
    const struct {
        const char* name;
        uint32_t fill;
        bool inside, edge, corner;
    } cases[] = {
        {"solid", D3DFILL_SOLID, true, true, true},
        {"wireframe", D3DFILL_WIREFRAME, false, true, true},
        {"point", D3DFILL_POINT, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        device_->SetRenderState(D3DRS_LIGHTING, 0);
        device_->SetRenderState(D3DRS_FILLMODE, c.fill);
        const ScreenVertex quad[4] = {{10, 40, 0, 1, kWhite, 0, 0},
                                      {10, 10, 0, 1, kWhite, 0, 0},
                                      {50, 40, 0, 1, kWhite, 0, 0},
                                      {50, 10, 0, 1, kWhite, 0, 0}};
        device_->SetVertexShader(gltest::kScreenFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)),
                  D3D_OK);
        EXPECT_EQ(Pixel(20, 32) == 0xFFFFFFu, c.inside);
        EXPECT_EQ(Pixel(10, 25) == 0xFFFFFFu, c.edge);
        EXPECT_EQ(Pixel(10, 10) == 0xFFFFFFu, c.corner);
        EndFrame();
    }
}

TEST_F(PipelineTest, CullModeRemovesTrianglesByTheirWindingOnScreen) {
    // Screen y grows downward: (0,0) (20,0) (0,20) turns clockwise on screen.
    const ScreenVertex clockwise[3] = {
        {2, 2, 0, 1, kWhite, 0, 0}, {22, 2, 0, 1, kWhite, 0, 0}, {2, 22, 0, 1, kWhite, 0, 0}};
    const ScreenVertex counter[3] = {
        {32, 2, 0, 1, kWhite, 0, 0}, {32, 22, 0, 1, kWhite, 0, 0}, {52, 2, 0, 1, kWhite, 0, 0}};
    const struct {
        const char* name;
        uint32_t cull;
        bool clockwiseShown, counterShown;
    } cases[] = {
        {"none", D3DCULL_NONE, true, true},
        {"ccw (the default)", D3DCULL_CCW, true, false},
        {"cw", D3DCULL_CW, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        device_->SetRenderState(D3DRS_LIGHTING, 0);
        device_->SetRenderState(D3DRS_CULLMODE, c.cull);
        device_->SetVertexShader(gltest::kScreenFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex)),
                  D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(ScreenVertex)),
                  D3D_OK);
        EXPECT_EQ(Pixel(6, 6) == 0xFFFFFFu, c.clockwiseShown);
        EXPECT_EQ(Pixel(36, 6) == 0xFFFFFFu, c.counterShown);
        EndFrame();
    }
}

TEST_F(PipelineTest, ShadeModeFlatTakesTheFirstVertexColour) {
    const struct {
        const char* name;
        uint32_t mode;
        bool uniform;
    } cases[] = {{"flat", D3DSHADE_FLAT, true}, {"gouraud", D3DSHADE_GOURAUD, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        device_->SetRenderState(D3DRS_LIGHTING, 0);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_SHADEMODE, c.mode);
        const ScreenVertex tri[3] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0},
                                     {60, 0, 0, 1, 0xFF00FF00, 0, 0},
                                     {0, 46, 0, 1, 0xFF0000FF, 0, 0}};
        device_->SetVertexShader(gltest::kScreenFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)),
                  D3D_OK);
        EXPECT_EQ(Pixel(20, 12) == 0xFF0000u, c.uniform) << std::hex << Pixel(20, 12);
        EXPECT_EQ(Pixel(2, 40) == 0xFF0000u, c.uniform) << std::hex << Pixel(2, 40);
        EndFrame();
    }
}

TEST_F(PipelineTest, StageOperationsCombineTextureDiffuseAndFactor) {
    // One texel 0x80 40 C0 20 (a, r, g, b) over a diffuse of 0xFF 80 80 80.
    const struct {
        const char* name;
        uint32_t op, arg1, arg2;
        uint32_t expected;
    } cases[] = {
        {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x40C020},
        {"select diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x808080},
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x206010},
        {"modulate 2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x40C020},
        {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC0FFA0},
        {"add signed", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x40C020},
        {"subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x004000},
        {"texture factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x123456},
        {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE,
         0xBF3FDF},
        {"alpha replicate", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE,
         0x808080},
        {"blend by texture alpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR,
         0x297A3B},
        {"disabled: diffuse passes", D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x808080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        Set2D();
        PointFilter();
        Texture* texture = MakeTexture(D3DFMT_A8R8G8B8, 1, 1, {0x8040C020});
        ASSERT_NE(texture, nullptr);
        device_->SetTexture(0, texture);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF123456);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        ASSERT_EQ(DrawScreenQuad(0, 0, 16, 16, 0xFF808080), D3D_OK);
        EXPECT_TRUE(Near(Pixel(8, 8), c.expected, 2)) << std::hex << Pixel(8, 8);
        device_->SetTexture(0, nullptr);
        texture->Release();
        EndFrame();
    }
}

TEST_F(PipelineTest, UntexturedStageReadsWhiteAndAlphaTestDiscards) {
    const struct {
        const char* name;
        uint32_t alphaTest, func, ref;
        uint32_t color;
        uint32_t expected;
    } cases[] = {
        {"no texture: modulate shows the diffuse", 0, D3DCMP_ALWAYS, 0, 0xFF3366CC, 0x3366CC},
        {"alpha 0x40 fails greater than 0x80", 1, D3DCMP_GREATER, 0x80, 0x40FFFFFF, 0x000000},
        {"alpha 0xC0 passes greater than 0x80", 1, D3DCMP_GREATER, 0x80, 0xC0FFFFFF, 0xFFFFFF},
        {"alpha 0x80 passes greater-equal 0x80", 1, D3DCMP_GREATEREQUAL, 0x80, 0x80FFFFFF,
         0xFFFFFF},
        {"test off: everything passes", 0, D3DCMP_NEVER, 0x80, 0x10FFFFFF, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        Set2D();
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        device_->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        device_->SetRenderState(D3DRS_ALPHAREF, c.ref);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        ASSERT_EQ(DrawScreenQuad(0, 0, 16, 16, c.color), D3D_OK);
        EXPECT_TRUE(Near(Pixel(8, 8), c.expected, 1)) << std::hex << Pixel(8, 8);
        EndFrame();
    }
}

TEST_F(PipelineTest, AddressModesAgainstCoordinatesBeyondOne) {
    // Two texels, red then green, stretched over 16 pixels with u running 0..2.
    const struct {
        const char* name;
        uint32_t mode;
        uint32_t expected[4];  // at x = 2, 6, 10, 14
    } cases[] = {
        {"wrap", D3DTADDRESS_WRAP, {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00}},
        {"clamp", D3DTADDRESS_CLAMP, {0xFF0000, 0x00FF00, 0x00FF00, 0x00FF00}},
        {"mirror", D3DTADDRESS_MIRROR, {0xFF0000, 0x00FF00, 0x00FF00, 0xFF0000}},
        {"border (blue)", D3DTADDRESS_BORDER, {0xFF0000, 0x00FF00, 0x0000FF, 0x0000FF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        Set2D();
        PointFilter();
        Texture* texture = MakeTexture(D3DFMT_X8R8G8B8, 2, 1, {0xFFFF0000, 0xFF00FF00});
        ASSERT_NE(texture, nullptr);
        device_->SetTexture(0, texture);
        device_->SetTextureStageState(0, D3DTSS_ADDRESSU, c.mode);
        device_->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF0000FF);
        ASSERT_EQ(DrawScreenQuad(0, 0, 16, 8, kWhite, 0, 0, 2, 1), D3D_OK);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Pixel(2 + 4 * i, 4), c.expected[i]) << "x " << 2 + 4 * i;
        }
        device_->SetTexture(0, nullptr);
        texture->Release();
        EndFrame();
    }
}

TEST_F(PipelineTest, PackedTextureFormatsShowTheirColours) {
    const struct {
        const char* name;
        uint32_t format;
        uint32_t word;
        uint32_t expected;  // over a black background with alpha blending on
    } cases[] = {
        {"R5G6B5 red", D3DFMT_R5G6B5, 0xF800, 0xFF0000},
        {"R5G6B5 green", D3DFMT_R5G6B5, 0x07E0, 0x00FF00},
        {"R5G6B5 blue", D3DFMT_R5G6B5, 0x001F, 0x0000FF},
        {"A1R5G5B5 opaque red", D3DFMT_A1R5G5B5, 0xFC00, 0xFF0000},
        {"A1R5G5B5 opaque blue", D3DFMT_A1R5G5B5, 0x801F, 0x0000FF},
        {"A1R5G5B5 transparent", D3DFMT_A1R5G5B5, 0x7FFF, 0x000000},
        {"A4R4G4B4 opaque green", D3DFMT_A4R4G4B4, 0xF0F0, 0x00FF00},
        {"A4R4G4B4 half blue", D3DFMT_A4R4G4B4, 0x800F, 0x000088},
        {"A8R8G8B8 exact", D3DFMT_A8R8G8B8, 0xFF123456, 0x123456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        Set2D();
        PointFilter();
        Texture* texture = MakeTexture(c.format, 2, 2, {c.word, c.word, c.word, c.word});
        ASSERT_NE(texture, nullptr);
        device_->SetTexture(0, texture);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        ASSERT_EQ(DrawScreenQuad(0, 0, 8, 8, kWhite), D3D_OK);
        EXPECT_TRUE(Near(Pixel(4, 4), c.expected, 2)) << std::hex << Pixel(4, 4);
        device_->SetTexture(0, nullptr);
        texture->Release();
        EndFrame();
    }
}

TEST_F(PipelineTest, DepthOnlyClearStaysInsideTheViewport) {
    BeginFrame(0xFF000000);
    Viewport left{0, 0, static_cast<uint32_t>(width_ / 2), static_cast<uint32_t>(height_), 0, 1};
    Viewport full{0, 0, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), 0, 1};
    ASSERT_EQ(device_->SetViewport(&left), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 0.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetViewport(&full), D3D_OK);
    // The colour is untouched by a depth-only clear.
    EXPECT_EQ(Pixel(4, 4), 0x000000u);

    device_->SetRenderState(D3DRS_LIGHTING, 0);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    ASSERT_EQ(DrawGreenScreen(), D3D_OK);
    EXPECT_EQ(Pixel(4, height_ / 2), 0x000000u);
    EXPECT_EQ(Pixel(width_ / 2 - 1, height_ / 2), 0x000000u);
    EXPECT_EQ(Pixel(width_ / 2, height_ / 2), 0x00FF00u);
    EXPECT_EQ(Pixel(width_ - 1, height_ - 1), 0x00FF00u);
    EndFrame();
}

// The device sends GL only what changed since the program in use last drew.
// Changes made while other programs draw (matrices, material, a texture made in
// the middle of the frame) must still reach the next draw of the lit program:
// the box drawn after them looks exactly like the box drawn alone.
TEST_F(PipelineTest, StateChangedUnderOtherProgramsReachesTheNextDraw) {
    Material red;
    red.diffuse = red.ambient = ColorValue{1, 0, 0, 1};
    Material blue;
    blue.diffuse = blue.ambient = ColorValue{0, 0, 1, 1};
    const Matrix moved = d3dx::MatrixTranslation(0.5f, 0.25f, 0);
    const Matrix wide = d3dx::MatrixPerspectiveFovLH(
        d3dx::kPi / 3, static_cast<float>(width_) / static_cast<float>(height_), 0.1f, 100.0f);
    const std::vector<LitVertex> box = Box(0.75f, 0xFF000000);
    const auto drawBox = [&] {
        device_->SetRenderState(D3DRS_LIGHTING, 1);
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device_->SetVertexShader(gltest::kLitFvf);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, box.data(), sizeof(LitVertex)),
                  D3D_OK);
    };
    const auto setUp = [&] {
        Camera(Vector3{-3, 4, -5});
        GameLights(device_);
        device_->SetRenderState(D3DRS_COLORVERTEX, 0);
        device_->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    };
    const auto readAll = [&] {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) pixels.push_back(Pixel(x, y));
        return pixels;
    };

    BeginFrame(0xFF000000);
    setUp();
    device_->SetMaterial(&red);
    drawBox();
    // An unlit, untextured quad and then a textured one made right now, each
    // under its own program, while the lit program's state changes.
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    device_->SetMaterial(&blue);
    ASSERT_EQ(DrawGreenScreen(), D3D_OK);
    device_->SetTransform(D3DTS_WORLD, &moved);
    Texture* grey = MakeTexture(D3DFMT_X8R8G8B8, 1, 1, {0xFF808080});
    ASSERT_NE(grey, nullptr);
    device_->SetTexture(0, grey);
    ASSERT_EQ(DrawGreenScreen(), D3D_OK);
    EXPECT_EQ(Pixel(1, 1), 0x008000u) << "the texture made mid-frame is the one sampled";
    device_->SetTransform(D3DTS_PROJECTION, &wide);
    device_->SetTexture(0, nullptr);
    grey->Release();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    drawBox();
    const std::vector<uint32_t> afterOthers = readAll();
    EndFrame();

    // The same box alone on a new device, which sends everything for its first draw.
    device_->Release();
    device_ = nullptr;
    ASSERT_EQ(CreateDevice(D3DCREATE_MIXED_VERTEXPROCESSING, gltest::WindowedParams(), &device_),
              D3D_OK);
    BeginFrame(0xFF000000);
    setUp();
    device_->SetMaterial(&blue);
    device_->SetTransform(D3DTS_WORLD, &moved);
    device_->SetTransform(D3DTS_PROJECTION, &wide);
    drawBox();
    EXPECT_EQ(afterOthers, readAll());
    EndFrame();
}

// ---- Vertex blending ---------------------------------------------------------------------

// Position, one weight, colour.
struct BlendVertex {
    float x, y, z;
    float weight;
    uint32_t color;
};

// Position, one weight, four palette indices, colour.
struct IndexedBlendVertex {
    float x, y, z;
    float weight;
    uint8_t indices[4];
    uint32_t color;
};

class BlendTest : public PipelineTest {
  protected:
    // Pixel units with the origin at the bottom-left, as in 2D mode.
    void Ortho() {
        Set2D();
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    // The x of the only lit column run on row `y`: the middle of what was drawn.
    int CentreOfDrawnRow(int y) {
        int first = -1, last = -1;
        for (int x = 0; x < width_; ++x) {
            if (Pixel(x, y) != 0) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        return first < 0 ? -1 : (first + last + 1) / 2;
    }
};

TEST_F(BlendTest, QuadMovesBetweenTwoWorldMatricesByItsWeight) {
    const struct {
        const char* name;
        uint32_t blend;
        float weight;
        int centre;
    } cases[] = {
        {"weight 1: all world 0", D3DVBF_1WEIGHTS, 1.0f, 16},
        {"weight 0: all world 1", D3DVBF_1WEIGHTS, 0.0f, 48},
        {"half and half", D3DVBF_1WEIGHTS, 0.5f, 32},
        {"a quarter of world 0", D3DVBF_1WEIGHTS, 0.25f, 40},
        {"blending off: world 0 alone", D3DVBF_DISABLE, 0.25f, 16},
        {"zero weights: world 0 alone", D3DVBF_0WEIGHTS, 0.25f, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        Ortho();
        const Matrix world0 = d3dx::MatrixTranslation(16, 24, 0);
        const Matrix world1 = d3dx::MatrixTranslation(48, 24, 0);
        device_->SetTransform(D3DTS_WORLDMATRIX(0), &world0);
        device_->SetTransform(D3DTS_WORLDMATRIX(1), &world1);
        device_->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
        const BlendVertex quad[4] = {{-4, -4, 0, c.weight, kWhite},
                                     {-4, 4, 0, c.weight, kWhite},
                                     {4, -4, 0, c.weight, kWhite},
                                     {4, 4, 0, c.weight, kWhite}};
        device_->SetVertexShader(D3DFVF_XYZB1 | D3DFVF_DIFFUSE);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BlendVertex)),
                  D3D_OK);
        EXPECT_EQ(CentreOfDrawnRow(height_ / 2), c.centre);
        EndFrame();
    }
}

TEST_F(BlendTest, IndexedPaletteTakesMatricesFromTheVertexIndices) {
    const struct {
        const char* name;
        uint32_t blend;
        float weight;
        uint8_t first, second;
        int centre;
    } cases[] = {
        {"one weight, all on entry 7", D3DVBF_1WEIGHTS, 1.0f, 7, 200, 12},
        {"one weight, all on entry 200", D3DVBF_1WEIGHTS, 0.0f, 7, 200, 52},
        {"one weight, half each", D3DVBF_1WEIGHTS, 0.5f, 7, 200, 32},
        {"indices swapped", D3DVBF_1WEIGHTS, 1.0f, 200, 7, 52},
        {"zero weights picks the first index", D3DVBF_0WEIGHTS, 0.5f, 200, 7, 52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        Ortho();
        const Matrix left = d3dx::MatrixTranslation(12, 24, 0);
        const Matrix right = d3dx::MatrixTranslation(52, 24, 0);
        const Matrix away = d3dx::MatrixTranslation(1000, 1000, 0);
        device_->SetTransform(D3DTS_WORLDMATRIX(0), &away);
        device_->SetTransform(D3DTS_WORLDMATRIX(1), &away);
        device_->SetTransform(D3DTS_WORLDMATRIX(7), &left);
        device_->SetTransform(D3DTS_WORLDMATRIX(200), &right);
        device_->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 1);
        device_->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
        IndexedBlendVertex quad[4] = {{-4, -4, 0, c.weight, {c.first, c.second, 0, 0}, kWhite},
                                      {-4, 4, 0, c.weight, {c.first, c.second, 0, 0}, kWhite},
                                      {4, -4, 0, c.weight, {c.first, c.second, 0, 0}, kWhite},
                                      {4, 4, 0, c.weight, {c.first, c.second, 0, 0}, kWhite}};
        device_->SetVertexShader(D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_DIFFUSE);
        ASSERT_EQ(
            device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(IndexedBlendVertex)),
            D3D_OK);
        EXPECT_EQ(CentreOfDrawnRow(height_ / 2), c.centre);
        EndFrame();
    }
}

}  // namespace
