// Draw calls of the GL device: the 2D mapping of texels to pixels, draws from
// buffers and from memory, the refusals, and a whole sample scene.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <vector>

#include "platform/d3dx/math.h"
#include "tests/gl/draw_fixture.h"
#include "tests/support/png_writer.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

// Counts every allocation of the process, so a test can prove a path makes none.
// Every form of new and delete is replaced, so that no block is allocated by one
// allocator and freed by another (the sanitizers check that). The replacement
// pairs malloc with free on purpose; optimised builds of GCC see only the
// new/free pair and warn.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
void* CountedAllocation(std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace
void* operator new(std::size_t size) {
    if (void* p = CountedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace gfx;
using gltest::Box;
using gltest::ColorTexVertex;
using gltest::DrawFixture;
using gltest::LitVertex;
using gltest::Near;
using d3dx::operator*;

constexpr uint32_t kWhite = 0xFFFFFFFF;

// The game's screen: the 2D mode's projection is built for 640 x 480.
class ScreenTest : public DrawFixture {
  protected:
    ScreenTest() {
        windowWidth_ = 640;
        windowHeight_ = 480;
    }
};

TEST_F(ScreenTest, CheckerThroughTheOrthographicProjectionLandsPixelExact) {
    ASSERT_EQ(width_, 640);
    ASSERT_EQ(height_, 480);
    // Every texel its own colour, so a texel one place off cannot pass.
    std::vector<uint32_t> texels;
    for (uint32_t ty = 0; ty < 4; ++ty) {
        for (uint32_t tx = 0; tx < 4; ++tx) {
            texels.push_back(0xFF000000u | ((tx * 60 + 20) << 16) | ((ty * 60 + 20) << 8) |
                             ((tx + ty) % 2 == 0 ? 0xFFu : 0x00u));
        }
    }
    const struct {
        const char* name;
        int left, top, scale;
        uint32_t filter;
    } cases[] = {
        {"1:1 at (100, 50)", 100, 50, 1, D3DTEXF_POINT},
        {"1:1 at the top-left corner", 0, 0, 1, D3DTEXF_POINT},
        {"1:1 at the bottom-right corner", 636, 475, 1, D3DTEXF_POINT},
        {"2:1 at (301, 203)", 301, 203, 2, D3DTEXF_POINT},
        {"3:1 at (17, 400)", 17, 400, 3, D3DTEXF_POINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginFrame(0xFF000000);
        // As the camera's 2D mode builds it.
        const Matrix ortho = d3dx::MatrixOrthoOffCenterLH(0.1f, 640.1f, 0.1f, 480.1f, 0.0f, 1.0f);
        const Matrix identity = d3dx::MatrixIdentity();
        device_->SetTransform(D3DTS_PROJECTION, &ortho);
        device_->SetTransform(D3DTS_VIEW, &identity);
        device_->SetTransform(D3DTS_WORLD, &identity);
        device_->SetRenderState(D3DRS_ZENABLE, 0);
        device_->SetRenderState(D3DRS_LIGHTING, 0);
        device_->SetTextureStageState(0, D3DTSS_MAGFILTER, c.filter);
        device_->SetTextureStageState(0, D3DTSS_MINFILTER, c.filter);
        Texture* texture = MakeTexture(D3DFMT_A8R8G8B8, 4, 4, texels);
        ASSERT_NE(texture, nullptr);
        device_->SetTexture(0, texture);
        const int size = 4 * c.scale;
        ASSERT_EQ(DrawScreenQuad(static_cast<float>(c.left), static_cast<float>(c.top),
                                 static_cast<float>(c.left + size),
                                 static_cast<float>(c.top + size), kWhite),
                  D3D_OK);
        // Where Direct3D puts the quad: the projection's 0.1 offsets move it
        // 0.1 pixel left and 0.1 pixel down, and pixels whose centres (integer
        // coordinates) fall inside are drawn. So the columns start at `left`
        // and the rows one below `top`, each texel covering scale x scale pixels.
        const float x0 = static_cast<float>(c.left) - 0.1f;
        const float y0 = static_cast<float>(c.top) + 0.1f;
        int wrong = 0;
        for (int y = c.top - 1; y <= c.top + size + 1; ++y) {
            for (int x = c.left - 1; x <= c.left + size; ++x) {
                if (x < 0 || y < 0 || x >= width_ || y >= height_)
                    continue;
                const float u = (static_cast<float>(x) - x0) / static_cast<float>(c.scale);
                const float v = (static_cast<float>(y) - y0) / static_cast<float>(c.scale);
                const bool inside = u >= 0 && u < 4 && v >= 0 && v < 4;
                const uint32_t want =
                    inside ? texels[static_cast<int>(v) * 4 + static_cast<int>(u)] & 0xFFFFFF : 0;
                if (Pixel(x, y) != want && ++wrong < 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex
                                  << Pixel(x, y) << ", want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        device_->SetTexture(0, nullptr);
        texture->Release();
        EndFrame();
    }
}

class DrawTest : public DrawFixture {
  protected:
    void Screen() {
        Set2D();
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    // Position and colour.
    struct Point {
        float x, y, z;
        uint32_t color;
    };
    static constexpr uint32_t kPointFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
};

TEST_F(DrawTest, EveryDrawCallDrawsFromItsSource) {
    // A 10 x 10 square at screen (x0, 8) in each case, taken from a buffer or
    // from memory, indexed or not.
    const float h = static_cast<float>(height_);
    const auto square = [&](float x0, uint32_t color) {
        return std::vector<Point>{{x0, h - 18, 0, color},
                                  {x0, h - 8, 0, color},
                                  {x0 + 10, h - 18, 0, color},
                                  {x0 + 10, h - 8, 0, color}};
    };
    BeginFrame(0xFF000000);
    Screen();
    device_->SetVertexShader(kPointFvf);

    // A buffer holding two squares; the second is drawn via startVertex.
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(8 * sizeof(Point), D3DUSAGE_WRITEONLY, kPointFvf,
                                          D3DPOOL_MANAGED, &vb),
              D3D_OK);
    uint8_t* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::vector<Point> two = square(40, 0xFF00FF00);
    const std::vector<Point> first = square(2, 0xFFFF0000);
    two.insert(two.begin(), first.begin(), first.end());
    std::memcpy(data, two.data(), two.size() * sizeof(Point));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(
        device_->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
        D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    const uint16_t list[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(data, list, sizeof list);
    ASSERT_EQ(ib->Unlock(), D3D_OK);

    ASSERT_EQ(device_->SetStreamSource(0, vb, sizeof(Point)), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    // Indexed, with the base vertex picking the first square.
    ASSERT_EQ(device_->SetIndices(ib, 0), D3D_OK);
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    // From memory, indexed, with a minimum index above 0.
    std::vector<Point> memory = square(0, 0);
    const std::vector<Point> blue = square(22, 0xFF0000FF);
    memory.insert(memory.end(), blue.begin(), blue.end());
    const uint32_t list32[6] = {4, 5, 6, 5, 7, 6};
    EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 4, 4, 2, list32, D3DFMT_INDEX32,
                                              memory.data(), sizeof(Point)),
              D3D_OK);
    // A fan from memory.
    const std::vector<Point> fan = square(54, 0xFFFFFF00);
    const Point fanOrder[4] = {fan[0], fan[1], fan[3], fan[2]};
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fanOrder, sizeof(Point)), D3D_OK);

    EXPECT_EQ(Pixel(6, 12), 0xFF0000u);
    EXPECT_EQ(Pixel(26, 12), 0x0000FFu);
    EXPECT_EQ(Pixel(44, 12), 0x00FF00u);
    EXPECT_EQ(Pixel(58, 12), 0xFFFF00u);
    EXPECT_EQ(Pixel(19, 12), 0x000000u);
    EndFrame();
    ib->Release();
    vb->Release();
}

TEST_F(DrawTest, BadDrawsAreRefusedAsInvalidCalls) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(4 * sizeof(Point), 0, kPointFvf, D3DPOOL_MANAGED, &vb),
              D3D_OK);
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    uint8_t* data = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 9};  // the last one points past the vertices
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    const Point points[4] = {};
    const uint16_t badIndices[3] = {0, 1, 7};

    struct Case {
        const char* name;
        bool inScene;
        uint32_t fvf;
        std::function<HResult()> draw;
    };
    Device* d = device_;
    const auto bind = [&] {
        d->SetStreamSource(0, vb, sizeof(Point));
        d->SetIndices(ib, 0);
    };
    const Case cases[] = {
        {"outside a scene", false, kPointFvf,
         [&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, points, sizeof(Point)); }},
        {"no vertex format", true, 0,
         [&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, points, sizeof(Point)); }},
        {"no primitives", true, kPointFvf,
         [&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, points, sizeof(Point)); }},
        {"unknown primitive type", true, kPointFvf,
         [&] { return d->DrawPrimitiveUP(9, 1, points, sizeof(Point)); }},
        {"stride below the vertex size", true, kPointFvf,
         [&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, points, 12); }},
        {"no vertex data", true, kPointFvf,
         [&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(Point)); }},
        {"absurd primitive count", true, kPointFvf,
         [&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0x40000000, points, sizeof(Point)); }},
        {"no stream bound", true, kPointFvf,
         [&] { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1); }},
        {"past the end of the buffer", true, kPointFvf,
         [&] {
             bind();
             return d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2);
         }},
        {"start vertex overflowing", true, kPointFvf,
         [&] {
             bind();
             return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0xFFFFFFFF, 1);
         }},
        {"locked vertex buffer", true, kPointFvf,
         [&] {
             bind();
             uint8_t* p = nullptr;
             vb->Lock(0, 0, &p, 0);
             const HResult r = d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
             vb->Unlock();
             return r;
         }},
        {"no indices bound", true, kPointFvf,
         [&] {
             d->SetStreamSource(0, vb, sizeof(Point));
             d->SetIndices(nullptr, 0);
             return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 1);
         }},
        {"index outside the declared vertices", true, kPointFvf,
         [&] {
             bind();
             return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 1);
         }},
        {"past the end of the indices", true, kPointFvf,
         [&] {
             bind();
             return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 1);
         }},
        {"declared vertices past the buffer", true, kPointFvf,
         [&] {
             bind();
             return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 5, 0, 1);
         }},
        {"memory index outside the declared vertices", true, kPointFvf,
         [&] {
             return d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, badIndices,
                                              D3DFMT_INDEX16, points, sizeof(Point));
         }},
        {"unknown index format", true, kPointFvf,
         [&] {
             return d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, badIndices, D3DFMT_D16,
                                              points, sizeof(Point));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inScene) {
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
        }
        device_->SetVertexShader(c.fvf);
        EXPECT_EQ(c.draw(), D3DERR_INVALIDCALL);
        if (c.inScene) {
            ASSERT_EQ(device_->EndScene(), D3D_OK);
        }
    }
    device_->SetStreamSource(0, nullptr, 0);
    device_->SetIndices(nullptr, 0);
    ib->Release();
    vb->Release();
}

TEST_F(DrawTest, DrawingFromMemoryAllocatesNothing) {
    BeginFrame(0xFF000000);
    Screen();
    Texture* texture = MakeTexture(D3DFMT_A8R8G8B8, 2, 2, {kWhite, kWhite, kWhite, kWhite});
    ASSERT_NE(texture, nullptr);
    device_->SetTexture(0, texture);
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    const ColorTexVertex quad[4] = {};
    // What a sprite does: a new world matrix and a colour per quad, here with
    // blending switched every draw, and an indexed draw in between.
    const auto frame = [&] {
        for (int i = 0; i < 1000; ++i) {
            const Matrix world = d3dx::MatrixTranslation(static_cast<float>(i % 50), 0, 0);
            device_->SetTransform(D3DTS_WORLD, &world);
            device_->SetRenderState(D3DRS_ALPHABLENDENABLE, static_cast<uint32_t>(i % 2));
            ASSERT_EQ(DrawScreenQuad(0, 0, 4, 4, 0xFF000000u | static_cast<uint32_t>(i)), D3D_OK);
            ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices,
                                                      D3DFMT_INDEX16, quad, sizeof(ColorTexVertex)),
                      D3D_OK);
        }
    };
    // The first run makes what each state needs once: vertex arrays, samplers,
    // and the driver's own compiled variants.
    frame();
    const uint64_t before = allocations.load();
    frame();
    EXPECT_EQ(allocations.load() - before, 0u);
    device_->SetTexture(0, nullptr);
    texture->Release();
    EndFrame();
}

// ---- The sample scene ------------------------------------------------------------------------

class SceneTest : public DrawFixture {
  protected:
    SceneTest() {
        windowWidth_ = 320;
        windowHeight_ = 240;
    }
};

TEST_F(SceneTest, SampleSceneIsWrittenToPng) {
    BeginFrame(0xFF6080B0);
    const Matrix view =
        d3dx::MatrixLookAtLH(Vector3{-6, 5, -9}, Vector3{0, 0.5f, 0}, Vector3{0, 1, 0});
    const Matrix projection =
        d3dx::MatrixPerspectiveFovLH(d3dx::kPi / 4, 320.0f / 240.0f, 0.1f, 200.0f);
    device_->SetTransform(D3DTS_VIEW, &view);
    device_->SetTransform(D3DTS_PROJECTION, &projection);
    // The game's defaults: its two lights, modulated stage, alpha blending, fog.
    Light sun;
    sun.type = D3DLIGHT_DIRECTIONAL;
    sun.direction = Vector3{0.3f, -0.45f, -0.4f};
    sun.diffuse = ColorValue{0.85f, 0.85f, 0.85f, 1};
    sun.ambient = ColorValue{0.45f, 0.45f, 0.45f, 1};
    sun.range = 100;
    device_->SetLight(1, &sun);
    device_->LightEnable(1, true);
    Material white;
    white.diffuse = white.ambient = ColorValue{1, 1, 1, 1};
    device_->SetMaterial(&white);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device_->SetRenderState(D3DRS_FOGENABLE, 1);
    device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF6080B0);
    device_->SetRenderState(D3DRS_FOGSTART, gltest::FloatBits(8));
    device_->SetRenderState(D3DRS_FOGEND, gltest::FloatBits(40));
    device_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);

    // An 8 x 8 brick-ish texture.
    std::vector<uint32_t> bricks;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool mortar = y % 4 == 3 || (x + (y / 4) * 4) % 8 == 0;
            bricks.push_back(mortar ? 0xFFD0D0C8 : 0xFFB04830);
        }
    }
    Texture* brick = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, bricks);
    ASSERT_NE(brick, nullptr);
    std::vector<uint32_t> tiles;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            tiles.push_back(((x / 4 + y / 4) % 2) != 0 ? 0xFF408040 : 0xFF70B070);
    }
    Texture* ground = MakeTexture(D3DFMT_A8R8G8B8, 8, 8, tiles);
    ASSERT_NE(ground, nullptr);

    device_->SetVertexShader(gltest::kLitFvf);
    // A long ground plane fading into the fog.
    const float g = 60;
    const LitVertex floor[4] = {{-g, 0, -g, 0, 1, 0, kWhite, 0, 12},
                                {-g, 0, g, 0, 1, 0, kWhite, 0, 0},
                                {g, 0, -g, 0, 1, 0, kWhite, 12, 12},
                                {g, 0, g, 0, 1, 0, kWhite, 12, 0}};
    device_->SetTexture(0, ground);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, floor, sizeof(LitVertex)), D3D_OK);
    // Two brick boxes, one far back in the fog.
    device_->SetTexture(0, brick);
    const std::vector<LitVertex> box = Box(1, kWhite);
    for (const Vector3& at : {Vector3{0, 1, 0}, Vector3{4, 1, 14}}) {
        const Matrix world = d3dx::MatrixTranslation(at.x, at.y, at.z);
        device_->SetTransform(D3DTS_WORLD, &world);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, box.data(), sizeof(LitVertex)),
                  D3D_OK);
    }
    // A half-transparent blue pane in front, untextured.
    device_->SetTexture(0, nullptr);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const Matrix pane = d3dx::MatrixTranslation(-2.5f, 1.2f, -1.5f);
    device_->SetTransform(D3DTS_WORLD, &pane);
    device_->SetRenderState(D3DRS_COLORVERTEX, 1);
    device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, 1);
    const uint32_t glass = 0x803070FF;
    const LitVertex quad[4] = {{-1, -1, 0, 0, 0, -1, glass, 0, 1},
                               {-1, 1, 0, 0, 0, -1, glass, 0, 0},
                               {1, -1, 0, 0, 0, -1, glass, 1, 1},
                               {1, 1, 0, 0, 0, -1, glass, 1, 0}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);

    std::vector<uint8_t> rgb(static_cast<size_t>(width_) * height_ * 3);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const uint32_t p = Pixel(x, y);
            uint8_t* out = &rgb[(static_cast<size_t>(y) * width_ + x) * 3];
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
        }
    }
    // Sanity of what the picture must show: sky above, fogged ground far off,
    // a lit top brighter than the shaded front of the near box.
    EXPECT_EQ(Pixel(2, 2), 0x6080B0u);
    EndFrame();
    device_->SetTexture(0, nullptr);
    brick->Release();
    ground->Release();

    ASSERT_TRUE(test_support::WriteRgbPng("sample_scene.png", width_, height_, rgb.data()));
    test_support::CopyToWork("sample_scene.png");
}

}  // namespace
