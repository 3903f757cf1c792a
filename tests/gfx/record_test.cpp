#include "platform/gfx/record/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/gfx/device.h"

namespace gfx::record {
namespace {

PresentParameters WindowedParams(bool depth = true) {
    PresentParameters p;
    p.windowed = true;
    p.backBufferFormat = D3DFMT_X8R8G8B8;
    p.backBufferCount = 1;
    p.swapEffect = D3DSWAPEFFECT_DISCARD;
    p.enableAutoDepthStencil = depth;
    p.autoDepthStencilFormat = D3DFMT_D24X8;
    return p;
}

Matrix Filled(float base) {
    Matrix m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = base + static_cast<float>(r * 4 + c);
    return m;
}

bool SameMatrix(const Matrix& a, const Matrix& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every test runs on a freshly installed backend and must leave no recording
// object alive: that is the leak check for all the reference counting below.
class RecordTest : public ::testing::Test {
  protected:
    void SetUp() override { Install(options_); }

    void TearDown() override {
        if (dev_ != nullptr)
            dev_->Release();
        if (d3d_ != nullptr)
            d3d_->Release();
        Uninstall();
        const LiveObjects live = Live();
        EXPECT_EQ(live.direct3Ds, 0);
        EXPECT_EQ(live.devices, 0);
        EXPECT_EQ(live.textures, 0);
        EXPECT_EQ(live.vertexBuffers, 0);
        EXPECT_EQ(live.indexBuffers, 0);
    }

    Device* Open(PresentParameters params = WindowedParams(),
                 uint32_t flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
        d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
        if (d3d_ == nullptr)
            return nullptr;
        gfx::Device* device = nullptr;
        if (Failed(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, flags, &params,
                                      &device))) {
            return nullptr;
        }
        dev_ = LastDevice();
        EXPECT_EQ(static_cast<gfx::Device*>(dev_), device);
        return dev_;
    }

    VertexBuffer* MakeVertices(uint32_t count, uint32_t stride) {
        VertexBuffer* vb = nullptr;
        EXPECT_EQ(dev_->CreateVertexBuffer(count * stride, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
        uint8_t* data = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
        for (uint32_t i = 0; i < count * stride; ++i) data[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(vb->Unlock(), D3D_OK);
        return vb;
    }

    IndexBuffer* MakeIndices(const std::vector<uint16_t>& values) {
        IndexBuffer* ib = nullptr;
        const auto bytes = static_cast<uint32_t>(values.size() * 2);
        EXPECT_EQ(dev_->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
        uint8_t* data = nullptr;
        EXPECT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, values.data(), bytes);
        EXPECT_EQ(ib->Unlock(), D3D_OK);
        return ib;
    }

    Options options_;
    gfx::Direct3D* d3d_ = nullptr;
    Device* dev_ = nullptr;
};

// ---- State --------------------------------------------------------------------------------

TEST_F(RecordTest, RenderStatesRoundTripAndUnknownNumbersAreRefused) {
    ASSERT_NE(Open(), nullptr);
    struct Case {
        uint32_t state;
        HResult expected;
    };
    const Case cases[] = {
        {D3DRS_ZENABLE, D3D_OK},   {D3DRS_FOGCOLOR, D3D_OK},    {D3DRS_WRAP0, D3D_OK},
        {D3DRS_WRAP7, D3D_OK},     {D3DRS_NORMALORDER, D3D_OK}, {0, D3DERR_INVALIDCALL},
        {6, D3DERR_INVALIDCALL},   {127, D3DERR_INVALIDCALL},   {174, D3DERR_INVALIDCALL},
        {255, D3DERR_INVALIDCALL}, {256, D3DERR_INVALIDCALL},   {0xFFFFFFFFu, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const uint32_t value = 0xA5000000u + c.state;
        EXPECT_EQ(dev_->SetRenderState(c.state, value), c.expected);
        uint32_t got = 0x12345678;
        EXPECT_EQ(dev_->GetRenderState(c.state, &got), c.expected);
        EXPECT_EQ(got, c.expected == D3D_OK ? value : 0x12345678u);
    }
}

TEST_F(RecordTest, TextureStageStatesRoundTripPerStageAndRefuseBadStagesOrStates) {
    ASSERT_NE(Open(), nullptr);
    struct Case {
        uint32_t stage, state;
        HResult expected;
    };
    const Case cases[] = {
        {0, D3DTSS_COLOROP, D3D_OK},          {7, D3DTSS_RESULTARG, D3D_OK},
        {3, D3DTSS_MAGFILTER, D3D_OK},        {8, D3DTSS_COLOROP, D3DERR_INVALIDCALL},
        {0xFFFFFFFFu, 1, D3DERR_INVALIDCALL}, {0, 0, D3DERR_INVALIDCALL},
        {0, 12, D3DERR_INVALIDCALL},          {0, 29, D3DERR_INVALIDCALL},
        {0, 0x80000000u, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stage << "/" << c.state);
        EXPECT_EQ(dev_->SetTextureStageState(c.stage, c.state, 77 + c.stage), c.expected);
        uint32_t got = 5;
        EXPECT_EQ(dev_->GetTextureStageState(c.stage, c.state, &got), c.expected);
        EXPECT_EQ(got, c.expected == D3D_OK ? 77 + c.stage : 5u);
    }
    // Stages are separate: stage 3's filter did not leak into stage 0.
    uint32_t stage0 = 0;
    ASSERT_EQ(dev_->GetTextureStageState(0, D3DTSS_MAGFILTER, &stage0), D3D_OK);
    EXPECT_EQ(stage0, DefaultTextureStageState(0, D3DTSS_MAGFILTER));
}

TEST_F(RecordTest, TransformsRoundTripOnlyForKnownSlots) {
    ASSERT_NE(Open(), nullptr);
    struct Case {
        uint32_t state;
        HResult expected;
    };
    const Case cases[] = {
        {D3DTS_VIEW, D3D_OK},
        {D3DTS_PROJECTION, D3D_OK},
        {D3DTS_TEXTURE0, D3D_OK},
        {D3DTS_TEXTURE0 + 7, D3D_OK},
        {D3DTS_WORLD, D3D_OK},
        {D3DTS_WORLDMATRIX(1), D3D_OK},
        {D3DTS_WORLDMATRIX(255), D3D_OK},
        {0, D3DERR_INVALIDCALL},
        {1, D3DERR_INVALIDCALL},
        {4, D3DERR_INVALIDCALL},
        {D3DTS_TEXTURE0 + 8, D3DERR_INVALIDCALL},
        {D3DTS_WORLDMATRIX(256), D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const Matrix m = Filled(static_cast<float>(c.state));
        EXPECT_EQ(dev_->SetTransform(c.state, &m), c.expected);
        Matrix got;
        EXPECT_EQ(dev_->GetTransform(c.state, &got), c.expected);
        if (c.expected == D3D_OK) {
            EXPECT_TRUE(SameMatrix(got, m));
        }
    }
    // Each slot is its own: the last world matrix did not overwrite world 0.
    Matrix world;
    ASSERT_EQ(dev_->GetTransform(D3DTS_WORLD, &world), D3D_OK);
    EXPECT_TRUE(SameMatrix(world, Filled(static_cast<float>(D3DTS_WORLD))));
    EXPECT_EQ(dev_->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(RecordTest, ViewportAndMaterialRoundTripAndViewportMustFitTheBackBuffer) {
    ASSERT_NE(Open(), nullptr);
    Viewport initial;
    ASSERT_EQ(dev_->GetViewport(&initial), D3D_OK);
    EXPECT_EQ(initial.width, 640u);  // windowed, size 0: the client area
    EXPECT_EQ(initial.height, 480u);

    struct Case {
        Viewport vp;
        HResult expected;
    };
    const Case cases[] = {
        {{10, 20, 100, 50, 0.25f, 0.75f}, D3D_OK},
        {{0, 0, 640, 480, 0.0f, 1.0f}, D3D_OK},
        {{1, 0, 640, 480, 0.0f, 1.0f}, D3DERR_INVALIDCALL},
        {{0, 0xFFFFFFF0u, 10, 0x20, 0.0f, 1.0f}, D3DERR_INVALIDCALL},  // wraps in 32 bits
        {{0, 0, 10, 10, 0.8f, 0.2f}, D3DERR_INVALIDCALL},
        {{0, 0, 10, 10, -0.1f, 1.0f}, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vp.x << "," << c.vp.y << "," << c.vp.width);
        Viewport before;
        ASSERT_EQ(dev_->GetViewport(&before), D3D_OK);
        EXPECT_EQ(dev_->SetViewport(&c.vp), c.expected);
        Viewport got;
        ASSERT_EQ(dev_->GetViewport(&got), D3D_OK);
        const Viewport& want = c.expected == D3D_OK ? c.vp : before;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    }

    Material m;
    m.diffuse = {0.1f, 0.2f, 0.3f, 1.0f};
    m.emissive = {0.5f, 0.0f, 0.0f, 1.0f};
    m.power = 12.0f;
    ASSERT_EQ(dev_->SetMaterial(&m), D3D_OK);
    Material got;
    ASSERT_EQ(dev_->GetMaterial(&got), D3D_OK);
    EXPECT_EQ(std::memcmp(&got, &m, sizeof m), 0);
    EXPECT_EQ(dev_->SetMaterial(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(RecordTest, LightsFollowTheDirect3DRulesForUnsetIndices) {
    ASSERT_NE(Open(), nullptr);
    Light light;
    bool on = true;
    EXPECT_EQ(dev_->GetLight(3, &light), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->GetLightEnable(3, &on), D3DERR_INVALIDCALL);

    // Switching on a light never set invents the default white directional light.
    ASSERT_EQ(dev_->LightEnable(3, true), D3D_OK);
    ASSERT_EQ(dev_->GetLight(3, &light), D3D_OK);
    EXPECT_EQ(light.type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.diffuse.r, 1.0f);
    EXPECT_EQ(light.direction.z, 1.0f);
    ASSERT_EQ(dev_->GetLightEnable(3, &on), D3D_OK);
    EXPECT_TRUE(on);

    // Redefining a light keeps its switch; any index is accepted.
    Light spot;
    spot.type = D3DLIGHT_SPOT;
    spot.range = 100.0f;
    ASSERT_EQ(dev_->SetLight(3, &spot), D3D_OK);
    ASSERT_EQ(dev_->GetLightEnable(3, &on), D3D_OK);
    EXPECT_TRUE(on);
    ASSERT_EQ(dev_->SetLight(100000, &spot), D3D_OK);
    ASSERT_EQ(dev_->GetLightEnable(100000, &on), D3D_OK);
    EXPECT_FALSE(on);
    ASSERT_EQ(dev_->GetLight(100000, &light), D3D_OK);
    EXPECT_EQ(light.range, 100.0f);

    Light bad;
    bad.type = 0;
    EXPECT_EQ(dev_->SetLight(4, &bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->SetLight(4, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->GetLight(4, &light), D3DERR_INVALIDCALL);
}

TEST_F(RecordTest, DepthEnableDefaultFollowsTheAutomaticDepthBuffer) {
    for (bool depth : {true, false}) {
        SCOPED_TRACE(depth);
        ASSERT_NE(Open(WindowedParams(depth)), nullptr);
        uint32_t z = 99;
        ASSERT_EQ(dev_->GetRenderState(D3DRS_ZENABLE, &z), D3D_OK);
        EXPECT_EQ(z, depth ? uint32_t{D3DZB_TRUE} : uint32_t{D3DZB_FALSE});
        uint32_t cull = 0;
        ASSERT_EQ(dev_->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
        EXPECT_EQ(cull, uint32_t{D3DCULL_CCW});
        dev_->Release();
        dev_ = nullptr;
        d3d_->Release();
        d3d_ = nullptr;
    }
}

// ---- Reset, scenes and the cooperative level --------------------------------------------

TEST_F(RecordTest, ResetRestoresDefaultsDropsBindingsAndKeepsResources) {
    ASSERT_NE(Open(), nullptr);
    Texture* tex = nullptr;
    ASSERT_EQ(dev_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    VertexBuffer* vb = MakeVertices(4, 16);
    ASSERT_EQ(dev_->SetTexture(0, tex), D3D_OK);
    ASSERT_EQ(dev_->SetStreamSource(0, vb, 16), D3D_OK);
    ASSERT_EQ(dev_->SetVertexShader(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(dev_->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    ASSERT_EQ(dev_->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
    const Matrix view = Filled(1.0f);
    ASSERT_EQ(dev_->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(dev_->LightEnable(0, true), D3D_OK);

    PresentParameters params = WindowedParams(false);
    ASSERT_EQ(dev_->Reset(&params), D3D_OK);
    EXPECT_EQ(dev_->GetCounters().resets, 1u);

    uint32_t value = 0;
    ASSERT_EQ(dev_->GetRenderState(D3DRS_LIGHTING, &value), D3D_OK);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(dev_->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, uint32_t{D3DZB_FALSE});  // follows the new parameters
    ASSERT_EQ(dev_->GetTextureStageState(2, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, uint32_t{D3DTOP_DISABLE});
    Matrix got;
    ASSERT_EQ(dev_->GetTransform(D3DTS_VIEW, &got), D3D_OK);
    EXPECT_EQ(got.m[0][0], 1.0f);
    EXPECT_EQ(got.m[0][1], 0.0f);
    Light light;
    EXPECT_EQ(dev_->GetLight(0, &light), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->GetVertexShader(&value), D3D_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(dev_->BoundTexture(0), nullptr);
    EXPECT_EQ(dev_->StreamSource(), nullptr);

    // The resources survive and still work.
    LockedRect rect;
    EXPECT_EQ(tex->LockRect(0, &rect, nullptr, 0), D3D_OK);
    EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
    EXPECT_EQ(Live().textures, 1);
    EXPECT_EQ(Live().vertexBuffers, 1);
    PresentParameters creation;
    ASSERT_EQ(dev_->GetCreationParameters(&creation), D3D_OK);
    EXPECT_TRUE(creation.enableAutoDepthStencil);
    EXPECT_FALSE(dev_->CurrentParameters().enableAutoDepthStencil);
    tex->Release();
    vb->Release();
}

TEST_F(RecordTest, SceneCycleRefusesNestingAndStrayEnds) {
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(dev_->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->BeginScene(), D3D_OK);
    EXPECT_EQ(dev_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->Present(nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->EndScene(), D3D_OK);
    EXPECT_EQ(dev_->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->Present(nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(dev_->Present(nullptr, nullptr, nullptr), D3D_OK);
    const Counters& c = dev_->GetCounters();
    EXPECT_EQ(c.scenesBegun, 1u);
    EXPECT_EQ(c.scenesEnded, 1u);
    EXPECT_EQ(c.presents, 2u);
}

TEST_F(RecordTest, CooperativeLevelRunsTheLostAndResetCycle) {
    ASSERT_NE(Open(), nullptr);
    PresentParameters params = WindowedParams();
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3D_OK);

    dev_->SimulateLoss();
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev_->Present(nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev_->Reset(&params), D3DERR_DEVICELOST);  // too early
    EXPECT_EQ(dev_->GetCounters().resets, 0u);

    dev_->SimulateRestore();
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    dev_->FailCall(Call::Reset, E_FAIL, 1);
    EXPECT_EQ(dev_->Reset(&params), E_FAIL);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);  // still waiting

    EXPECT_EQ(dev_->Reset(&params), D3D_OK);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev_->GetCounters().resets, 1u);
    EXPECT_EQ(dev_->Reset(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(RecordTest, ClearIsValidatedAndLogged) {
    ASSERT_NE(Open(WindowedParams(false)), nullptr);
    const Rect rects[2] = {{0, 0, 10, 10}, {5, 5, 20, 20}};
    EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev_->Clear(2, rects, D3DCLEAR_TARGET, 0xFF000000u, 0.5f, 7), D3D_OK);
    // No depth buffer here, no stencil, no flags, rectangles promised but missing.
    EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->Clear(3, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);

    // A clear keeps the viewport it reaches no further than.
    const Viewport corner{8, 16, 32, 64, 0.0f, 1.0f};
    ASSERT_EQ(dev_->SetViewport(&corner), D3D_OK);
    EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);

    ASSERT_EQ(dev_->Clears().size(), 3u);
    EXPECT_EQ(dev_->Clears()[0].color, 0xFF112233u);
    EXPECT_TRUE(dev_->Clears()[0].rects.empty());
    EXPECT_EQ(dev_->Clears()[0].viewport.width, 640u);
    EXPECT_EQ(dev_->Clears()[0].viewport.height, 480u);
    ASSERT_EQ(dev_->Clears()[1].rects.size(), 2u);
    EXPECT_EQ(dev_->Clears()[1].rects[1].right, 20);
    EXPECT_EQ(dev_->Clears()[1].stencil, 7u);
    EXPECT_LT(dev_->Clears()[0].sequence, dev_->Clears()[1].sequence);
    const Viewport& kept = dev_->Clears()[2].viewport;
    EXPECT_EQ(kept.x, 8u);
    EXPECT_EQ(kept.y, 16u);
    EXPECT_EQ(kept.width, 32u);
    EXPECT_EQ(kept.height, 64u);
}

// ---- Resources ------------------------------------------------------------------------------

TEST_F(RecordTest, TextureCreationChecksSizeFormatAndLevels) {
    ASSERT_NE(Open(), nullptr);
    struct Case {
        uint32_t w, h, levels, format;
        HResult expected;
        uint32_t levelCount;
    };
    const Case cases[] = {
        {256, 64, 0, D3DFMT_A8R8G8B8, D3D_OK, 9},
        {1, 1, 0, D3DFMT_R5G6B5, D3D_OK, 1},
        {16, 16, 5, D3DFMT_A4R4G4B4, D3D_OK, 5},
        {16, 16, 2, D3DFMT_X8R8G8B8, D3D_OK, 2},
        {3, 5, 0, D3DFMT_A1R5G5B5, D3D_OK, 3},
        {16, 16, 6, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {0, 16, 1, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {16, 0, 1, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {16, 16, 1, D3DFMT_R8G8B8, D3DERR_INVALIDCALL, 0},
        {16, 16, 1, D3DFMT_D16, D3DERR_INVALIDCALL, 0},
        {16, 16, 1, D3DFMT_UNKNOWN, D3DERR_INVALIDCALL, 0},
        {8192, 16, 1, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " levels " << c.levels);
        Texture* tex = reinterpret_cast<Texture*>(1);
        EXPECT_EQ(dev_->CreateTexture(c.w, c.h, c.levels, 0, c.format, D3DPOOL_MANAGED, &tex),
                  c.expected);
        if (c.expected != D3D_OK) {
            EXPECT_EQ(tex, nullptr);
            continue;
        }
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->GetLevelCount(), c.levelCount);
        // Each level halves down to 1, and its byte size is width * height * bpp.
        uint32_t w = c.w, h = c.h;
        for (uint32_t level = 0; level < c.levelCount; ++level) {
            SurfaceDesc desc;
            ASSERT_EQ(tex->GetLevelDesc(level, &desc), D3D_OK);
            EXPECT_EQ(desc.width, w);
            EXPECT_EQ(desc.height, h);
            EXPECT_EQ(desc.format, c.format);
            EXPECT_EQ(desc.size, w * h * BytesPerPixel(c.format));
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        SurfaceDesc desc;
        EXPECT_EQ(tex->GetLevelDesc(c.levelCount, &desc), D3DERR_INVALIDCALL);
        tex->Release();
    }
}

TEST_F(RecordTest, TextureLocksGivePitchAndSubRectanglesAndRefuseBadOnes) {
    ASSERT_NE(Open(), nullptr);
    Texture* tex = nullptr;
    ASSERT_EQ(dev_->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);

    LockedRect whole;
    ASSERT_EQ(tex->LockRect(0, &whole, nullptr, 0), D3D_OK);
    EXPECT_EQ(whole.pitch, 16 * 4);
    auto* base = static_cast<uint8_t*>(whole.bits);
    base[2 * whole.pitch + 3 * 4] = 0xAB;  // texel (3, 2)
    LockedRect again;
    EXPECT_EQ(tex->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    EXPECT_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);

    const Rect sub{3, 2, 10, 8};
    LockedRect part;
    ASSERT_EQ(tex->LockRect(0, &part, &sub, 0), D3D_OK);
    EXPECT_EQ(part.pitch, 16 * 4);
    EXPECT_EQ(*static_cast<uint8_t*>(part.bits), 0xAB);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);

    // The smallest level of a 16x8 chain is 1x1 with a pitch of one texel.
    LockedRect tail;
    ASSERT_EQ(tex->LockRect(4, &tail, nullptr, 0), D3D_OK);
    EXPECT_EQ(tail.pitch, 4);
    ASSERT_EQ(tex->UnlockRect(4), D3D_OK);

    const Rect bad[] = {
        {-1, 0, 4, 4}, {0, 0, 17, 4}, {0, 0, 4, 9},
        {4, 0, 4, 4},  {0, 5, 4, 2},  {0x7FFFFFFF, 0, 0x7FFFFFFF, 1},
    };
    for (const Rect& r : bad) {
        SCOPED_TRACE(testing::Message()
                     << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        LockedRect locked;
        EXPECT_EQ(tex->LockRect(0, &locked, &r, 0), D3DERR_INVALIDCALL);
    }
    LockedRect locked;
    EXPECT_EQ(tex->LockRect(5, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    tex->Release();
}

TEST_F(RecordTest, BufferLocksAreBoundsChecked) {
    ASSERT_NE(Open(), nullptr);
    constexpr uint32_t kLength = 64;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(
        dev_->CreateVertexBuffer(kLength, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb),
        D3D_OK);
    ASSERT_EQ(dev_->CreateIndexBuffer(kLength, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib), D3D_OK);

    struct Case {
        uint32_t offset, size;
        HResult expected;
    };
    const Case cases[] = {
        {0, 0, D3D_OK},
        {0, kLength, D3D_OK},
        {kLength - 1, 1, D3D_OK},
        {16, 0, D3D_OK},
        {kLength, 0, D3DERR_INVALIDCALL},
        {kLength - 4, 8, D3DERR_INVALIDCALL},
        {0, kLength + 1, D3DERR_INVALIDCALL},
        {0xFFFFFFF0u, 0x20, D3DERR_INVALIDCALL},
        {16, 0xFFFFFFF8u, D3DERR_INVALIDCALL},  // offset + size wraps in 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
        uint8_t* data = nullptr;
        ASSERT_EQ(vb->Lock(c.offset, c.size, &data, 0), c.expected);
        if (c.expected == D3D_OK) {
            uint8_t* twice = nullptr;
            EXPECT_EQ(vb->Lock(0, 0, &twice, 0), D3DERR_INVALIDCALL);
            ASSERT_EQ(vb->Unlock(), D3D_OK);
        }
        EXPECT_EQ(ib->Lock(c.offset, c.size, &data, 0), c.expected);
        if (c.expected == D3D_OK) {
            ASSERT_EQ(ib->Unlock(), D3D_OK);
        }
    }
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    EXPECT_EQ(ib->Unlock(), D3DERR_INVALIDCALL);

    BufferDesc desc;
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.size, kLength);
    EXPECT_EQ(desc.fvf, D3DFVF_XYZ);
    EXPECT_EQ(desc.usage, D3DUSAGE_WRITEONLY);
    ASSERT_EQ(ib->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.format, uint32_t{D3DFMT_INDEX32});
    EXPECT_EQ(desc.type, uint32_t{D3DRTYPE_INDEXBUFFER});
    vb->Release();
    ib->Release();

    VertexBuffer* noVb = nullptr;
    IndexBuffer* noIb = nullptr;
    EXPECT_EQ(dev_->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &noVb), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->CreateVertexBuffer(8, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &noVb),
              D3DERR_INVALIDCALL);  // shorter than one vertex
    EXPECT_EQ(dev_->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &noIb),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->CreateIndexBuffer(8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &noIb),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->CreateVertexBuffer(0xFFFFFFFFu, 0, 0, D3DPOOL_MANAGED, &noVb),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(noVb, nullptr);
    EXPECT_EQ(noIb, nullptr);
}

// ---- Drawing ----------------------------------------------------------------------------------

constexpr uint32_t kStride = 16;  // XYZ | DIFFUSE
constexpr uint32_t kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

TEST_F(RecordTest, BufferDrawsAreValidatedBeforeTheyAreLogged) {
    ASSERT_NE(Open(), nullptr);
    VertexBuffer* vb = MakeVertices(6, kStride);
    IndexBuffer* ib = MakeIndices({0, 1, 2, 2, 1, 3});

    // Each case starts from a valid setup inside a scene, breaks one thing and draws.
    struct Case {
        const char* name;
        std::function<void(Device*)> breakIt;
        std::function<HResult(Device*)> draw;
        HResult expected;
    };
    auto list = [](Device* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2); };
    auto indexed = [](Device* d) {
        return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);
    };
    auto nothing = [](Device*) {};
    const Case cases[] = {
        {"list ok", nothing, list, D3D_OK},
        {"indexed ok", nothing, indexed, D3D_OK},
        {"outside a scene", [](Device* d) { d->EndScene(); }, list, D3DERR_INVALIDCALL},
        {"no vertex format", [](Device* d) { d->SetVertexShader(0); }, list, D3DERR_INVALIDCALL},
        {"no stream", [](Device* d) { d->SetStreamSource(0, nullptr, 0); }, list,
         D3DERR_INVALIDCALL},
        {"stride below the format", [](Device* d) { d->SetVertexShader(kFvf | D3DFVF_NORMAL); },
         list, D3DERR_INVALIDCALL},
        {"zero primitives", nothing,
         [](Device* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0); }, D3DERR_INVALIDCALL},
        {"unknown type", nothing, [](Device* d) { return d->DrawPrimitive(9, 0, 1); },
         D3DERR_INVALIDCALL},
        {"past the buffer", nothing,
         [](Device* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2); }, D3DERR_INVALIDCALL},
        {"huge count wraps", nothing,
         [](Device* d) { return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0xFFFFFFFFu, 0x55555556u); },
         D3DERR_INVALIDCALL},
        {"strip fits exactly", nothing,
         [](Device* d) { return d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 2); }, D3D_OK},
        {"no indices", [](Device* d) { d->SetIndices(nullptr, 0); }, indexed, D3DERR_INVALIDCALL},
        {"indices past the buffer", nothing,
         [](Device* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2); },
         D3DERR_INVALIDCALL},
        {"index outside the vertex range", nothing,
         [](Device* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 2); },
         D3DERR_INVALIDCALL},
        {"base vertex pushes past the vertices", [ib](Device* d) { d->SetIndices(ib, 3); },
         [](Device* d) { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2); },
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dev_->SetVertexShader(kFvf), D3D_OK);
        ASSERT_EQ(dev_->SetStreamSource(0, vb, kStride), D3D_OK);
        ASSERT_EQ(dev_->SetIndices(ib, 0), D3D_OK);
        ASSERT_EQ(dev_->BeginScene(), D3D_OK);
        c.breakIt(dev_);
        const size_t before = dev_->Draws().size();
        EXPECT_EQ(c.draw(dev_), c.expected) << dev_->LastInvalidReason();
        EXPECT_EQ(dev_->Draws().size(), before + (c.expected == D3D_OK ? 1 : 0));
        if (dev_->InScene())
            dev_->EndScene();
    }
    // Drawing from a locked buffer is refused too.
    uint8_t* data = nullptr;
    ASSERT_EQ(dev_->SetStreamSource(0, vb, kStride), D3D_OK);
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);
    vb->Release();
    ib->Release();
}

TEST_F(RecordTest, DrawRecordsCopyTheVerticesUsedAndSnapshotTheState) {
    ASSERT_NE(Open(), nullptr);
    VertexBuffer* vb = MakeVertices(8, kStride);
    IndexBuffer* ib = MakeIndices({9, 9, 1, 2, 3, 3, 2, 4});
    Texture* tex = nullptr;
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    ASSERT_EQ(dev_->SetTexture(0, tex), D3D_OK);
    ASSERT_EQ(dev_->SetVertexShader(kFvf), D3D_OK);
    ASSERT_EQ(dev_->SetStreamSource(0, vb, kStride), D3D_OK);
    ASSERT_EQ(dev_->SetIndices(ib, 2), D3D_OK);
    const Matrix world = Filled(3.0f);
    ASSERT_EQ(dev_->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    ASSERT_EQ(dev_->SetRenderState(D3DRS_FOGENABLE, 1), D3D_OK);
    ASSERT_EQ(dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), D3D_OK);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);

    ASSERT_EQ(dev_->DrawPrimitive(D3DPT_LINELIST, 3, 2), D3D_OK);
    // Indices 1..4 from index 2 on, relative to base vertex 2: vertices 3..6.
    ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 4, 2, 2), D3D_OK);
    // State changed after the draws must not reach their snapshots.
    ASSERT_EQ(dev_->SetRenderState(D3DRS_FOGENABLE, 0), D3D_OK);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);

    ASSERT_EQ(dev_->Draws().size(), 2u);
    const DrawRecord& lines = dev_->Draws()[0];
    EXPECT_EQ(lines.kind, DrawRecord::Kind::Primitive);
    EXPECT_EQ(lines.primitiveType, uint32_t{D3DPT_LINELIST});
    EXPECT_EQ(lines.VertexCount(), 4u);
    EXPECT_EQ(lines.vertices.front(), 3 * kStride);  // bytes were filled with their offset
    EXPECT_EQ(lines.vertices.back(), static_cast<uint8_t>(7 * kStride - 1));
    EXPECT_EQ(lines.texture, tex);
    EXPECT_EQ(lines.RenderState(D3DRS_FOGENABLE), 1u);
    EXPECT_EQ(lines.Stage0State(D3DTSS_COLOROP), uint32_t{D3DTOP_SELECTARG2});
    EXPECT_TRUE(SameMatrix(lines.world, world));
    EXPECT_EQ(lines.viewport.width, 640u);

    const DrawRecord& tris = dev_->Draws()[1];
    EXPECT_EQ(tris.kind, DrawRecord::Kind::IndexedPrimitive);
    EXPECT_EQ(tris.indices, (std::vector<uint32_t>{1, 2, 3, 3, 2, 4}));
    EXPECT_EQ(tris.VertexCount(), 4u);
    EXPECT_EQ(tris.vertices.front(), 3 * kStride);
    ASSERT_NE(tris.IndexedVertex(5), nullptr);  // index 4 -> vertex 2 + 4
    EXPECT_EQ(*tris.IndexedVertex(5), 6 * kStride);
    EXPECT_EQ(tris.IndexedVertex(6), nullptr);
    EXPECT_EQ(tris.indexFormat, uint32_t{D3DFMT_INDEX16});
    EXPECT_LT(lines.sequence, tris.sequence);

    ASSERT_EQ(dev_->SetTexture(0, nullptr), D3D_OK);
    tex->Release();
    vb->Release();
    ib->Release();
}

TEST_F(RecordTest, DrawRecordsKeepTheBlendPaletteAndTheLightsTheDrawReads) {
    ASSERT_NE(Open(), nullptr);
    ASSERT_EQ(dev_->SetVertexShader(kFvf), D3D_OK);
    const Matrix palette[] = {Filled(1.0f), Filled(20.0f), Filled(300.0f)};
    Matrix identity;
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    const uint32_t slots[] = {0, 1, kMaxBlendMatrices - 1};
    for (size_t i = 0; i < std::size(slots); ++i)
        ASSERT_EQ(dev_->SetTransform(D3DTS_WORLDMATRIX(slots[i]), &palette[i]), D3D_OK);
    // Lights 0 and 2 on, light 1 set but off, light 5 switched on unset (the
    // default light), light 3 switched off unset.
    Light lights[3];
    for (int i = 0; i < 3; ++i) {
        lights[i].type = D3DLIGHT_DIRECTIONAL;
        lights[i].diffuse.r = 0.25f * static_cast<float>(i + 1);
        ASSERT_EQ(dev_->SetLight(static_cast<uint32_t>(i), &lights[i]), D3D_OK);
    }
    ASSERT_EQ(dev_->LightEnable(2, true), D3D_OK);
    ASSERT_EQ(dev_->LightEnable(0, true), D3D_OK);
    ASSERT_EQ(dev_->LightEnable(5, true), D3D_OK);
    ASSERT_EQ(dev_->LightEnable(3, false), D3D_OK);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);

    const struct Case {
        const char* name;
        uint32_t vertexBlend, lighting;
        bool palette;
        std::vector<float> lightDiffuse;  // red of each light kept, in order
    } cases[] = {
        {"plain and unlit", D3DVBF_DISABLE, 0, false, {}},
        {"lit", D3DVBF_DISABLE, 1, false, {0.25f, 0.75f, 1.0f}},
        {"blended", D3DVBF_1WEIGHTS, 0, true, {}},
        {"indexed palette, lit", D3DVBF_0WEIGHTS, 1, true, {0.25f, 0.75f, 1.0f}},
    };
    std::vector<uint8_t> strip(4 * kStride);
    for (const Case& c : cases) {
        ASSERT_EQ(dev_->SetRenderState(D3DRS_VERTEXBLEND, c.vertexBlend), D3D_OK);
        ASSERT_EQ(dev_->SetRenderState(D3DRS_LIGHTING, c.lighting), D3D_OK);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip.data(), kStride), D3D_OK);
        const DrawRecord& r = dev_->Draws().back();
        EXPECT_TRUE(SameMatrix(r.world, palette[0])) << c.name;
        if (c.palette) {
            ASSERT_EQ(r.palette.size(), kMaxBlendMatrices) << c.name;
            for (size_t i = 0; i < std::size(slots); ++i)
                EXPECT_TRUE(SameMatrix(r.palette[slots[i]], palette[i])) << c.name << " " << i;
            EXPECT_TRUE(SameMatrix(r.palette[2], identity)) << c.name << ": never set";
        } else {
            EXPECT_TRUE(r.palette.empty()) << c.name;
        }
        ASSERT_EQ(r.lights.size(), c.lightDiffuse.size()) << c.name;
        for (size_t i = 0; i < r.lights.size(); ++i)
            EXPECT_EQ(r.lights[i].diffuse.r, c.lightDiffuse[i]) << c.name << " " << i;
    }
    // What changes after a draw does not reach its record.
    ASSERT_EQ(dev_->LightEnable(0, false), D3D_OK);
    const Matrix moved = Filled(-5.0f);
    ASSERT_EQ(dev_->SetTransform(D3DTS_WORLDMATRIX(1), &moved), D3D_OK);
    EXPECT_EQ(dev_->Draws().back().lights.size(), 3u);
    EXPECT_TRUE(SameMatrix(dev_->Draws().back().palette[1], palette[1]));
    ASSERT_EQ(dev_->EndScene(), D3D_OK);
}

TEST_F(RecordTest, DrawsFromMemoryCopyTheCallersVerticesAndConsumeTheBindings) {
    ASSERT_NE(Open(), nullptr);
    VertexBuffer* vb = MakeVertices(4, kStride);
    IndexBuffer* ib = MakeIndices({0, 1, 2});
    ASSERT_EQ(dev_->SetVertexShader(kFvf), D3D_OK);
    ASSERT_EQ(dev_->SetStreamSource(0, vb, kStride), D3D_OK);
    ASSERT_EQ(dev_->SetIndices(ib, 0), D3D_OK);
    vb->Release();
    ib->Release();
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);

    std::vector<uint8_t> strip(4 * kStride);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(200 - i);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip.data(), kStride), D3D_OK);
    EXPECT_EQ(dev_->Draws().back().vertices, strip);
    // The memory draw took stream 0, and with it the only reference to the buffer.
    EXPECT_EQ(dev_->StreamSource(), nullptr);
    EXPECT_EQ(Live().vertexBuffers, 0);
    EXPECT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);

    const uint32_t idx32[] = {3, 2, 1};
    ASSERT_EQ(dev_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 3, 1, idx32, D3DFMT_INDEX32,
                                           strip.data(), kStride),
              D3D_OK);
    const DrawRecord& r = dev_->Draws().back();
    EXPECT_EQ(r.kind, DrawRecord::Kind::IndexedPrimitiveUP);
    EXPECT_EQ(r.indices, (std::vector<uint32_t>{3, 2, 1}));
    ASSERT_EQ(r.vertices.size(), 3 * kStride);
    EXPECT_EQ(r.vertices.front(), strip[kStride]);
    EXPECT_EQ(*r.IndexedVertex(0), strip[3 * kStride]);
    EXPECT_EQ(dev_->Indices(), nullptr);
    EXPECT_EQ(Live().indexBuffers, 0);

    const uint16_t outside[] = {0, 1, 2};
    EXPECT_EQ(dev_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 3, 1, outside, D3DFMT_INDEX16,
                                           strip.data(), kStride),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, outside, D3DFMT_A8R8G8B8,
                                           strip.data(), kStride),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nullptr, kStride), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip.data(), 12), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);

    // With logging off the draws are still checked and counted, but nothing is kept.
    dev_->ClearLogs();
    dev_->SetDrawLogging(false);
    ASSERT_EQ(dev_->BeginScene(), D3D_OK);
    EXPECT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip.data(), kStride), D3D_OK);
    EXPECT_TRUE(dev_->Draws().empty());
    EXPECT_EQ(dev_->GetCounters().draws, 3u);
    ASSERT_EQ(dev_->EndScene(), D3D_OK);
}

// ---- Failure injection ---------------------------------------------------------------------

TEST_F(RecordTest, InjectedFailuresCountDownAndLeaveStateUntouched) {
    ASSERT_NE(Open(), nullptr);
    dev_->FailCall(Call::SetRenderState, D3DERR_INVALIDCALL, 2);
    EXPECT_EQ(dev_->SetRenderState(D3DRS_LIGHTING, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->SetRenderState(D3DRS_LIGHTING, 0), D3DERR_INVALIDCALL);
    uint32_t value = 0;
    ASSERT_EQ(dev_->GetRenderState(D3DRS_LIGHTING, &value), D3D_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(dev_->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    EXPECT_EQ(dev_->CallCount(Call::SetRenderState), 3u);

    dev_->FailCall(Call::BeginScene, E_FAIL);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dev_->BeginScene(), E_FAIL);
    EXPECT_EQ(dev_->GetCounters().scenesBegun, 0u);
    dev_->ClearFailures();
    EXPECT_EQ(dev_->BeginScene(), D3D_OK);
    EXPECT_EQ(dev_->EndScene(), D3D_OK);

    // Resource calls go through the same table; an out-of-memory texture gives no object.
    dev_->FailCall(Call::CreateTexture, D3DERR_OUTOFVIDEOMEMORY, 1);
    Texture* tex = nullptr;
    EXPECT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(tex, nullptr);
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    dev_->FailCall(Call::TextureLockRect, E_FAIL, 1);
    LockedRect locked;
    EXPECT_EQ(tex->LockRect(0, &locked, nullptr, 0), E_FAIL);
    EXPECT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);  // the failed lock left it free
    EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
    tex->Release();

    dev_->FailCall(Call::TestCooperativeLevel, D3DERR_DEVICENOTRESET, 1);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev_->TestCooperativeLevel(), D3D_OK);
}

TEST_F(RecordTest, DeviceCreationFailsPerBehaviourAndByOption) {
    struct Case {
        const char* name;
        std::function<void(Options&)> configure;
        uint32_t flags;
        HResult expected;
    };
    const Case cases[] = {
        {"mixed refused", [](Options& o) { o.failingBehaviors = D3DCREATE_MIXED_VERTEXPROCESSING; },
         D3DCREATE_MIXED_VERTEXPROCESSING, D3DERR_NOTAVAILABLE},
        {"software still works",
         [](Options& o) { o.failingBehaviors = D3DCREATE_MIXED_VERTEXPROCESSING; },
         D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3D_OK},
        {"all refused with a chosen code",
         [](Options& o) {
             o.failingBehaviors = ~0u;
             o.createDeviceFailure = D3DERR_OUTOFVIDEOMEMORY;
         },
         D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DERR_OUTOFVIDEOMEMORY},
        {"armed through the options",
         [](Options& o) {
             o.failures.push_back({Call::CreateDevice, E_FAIL, 1});
         },
         D3DCREATE_MIXED_VERTEXPROCESSING, E_FAIL},
        {"two kinds of processing", [](Options&) {},
         D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         D3DERR_INVALIDCALL},
        {"no kind of processing", [](Options&) {}, 0, D3DERR_INVALIDCALL},
        {"depth format missing", [](Options& o) { o.depthFormats = {D3DFMT_D16}; },
         D3DCREATE_MIXED_VERTEXPROCESSING, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        c.configure(options);
        Install(options);
        gfx::Direct3D* d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        EXPECT_EQ(static_cast<gfx::Direct3D*>(LastDirect3D()), d3d);
        PresentParameters params = WindowedParams();
        gfx::Device* device = reinterpret_cast<gfx::Device*>(1);
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, c.flags, &params, &device),
                  c.expected);
        if (c.expected == D3D_OK) {
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(LastDevice()->BehaviorFlags(), c.flags);
            PresentParameters kept;
            ASSERT_EQ(device->GetCreationParameters(&kept), D3D_OK);
            EXPECT_EQ(kept.autoDepthStencilFormat, params.autoDepthStencilFormat);
            EXPECT_EQ(kept.swapEffect, params.swapEffect);
            device->Release();
            EXPECT_EQ(LastDevice(), nullptr);
        } else {
            EXPECT_EQ(device, nullptr);
        }
        d3d->Release();
        EXPECT_EQ(LastDirect3D(), nullptr);
    }

    Options refuse;
    refuse.failDirect3DCreate = true;
    Install(refuse);
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
    Install(Options());
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION + 1), nullptr);
    Uninstall();
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
}

TEST_F(RecordTest, Direct3DObjectReportsTheConfiguredAdapter) {
    options_.caps.rasterCaps |= D3DPRASTERCAPS_WBUFFER;
    options_.caps.maxVertexBlendMatrices = 2;
    options_.displayMode = DisplayMode{800, 600, 75, D3DFMT_R5G6B5};
    options_.depthFormats = {D3DFMT_D16};
    Install(options_);
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);

    Caps caps;
    ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.rasterCaps & D3DPRASTERCAPS_WBUFFER);
    EXPECT_EQ(caps.maxVertexBlendMatrices, 2u);
    EXPECT_EQ(d3d_->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    DisplayMode mode;
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.format, uint32_t{D3DFMT_R5G6B5});
    EXPECT_EQ(mode.width, 800u);

    struct Case {
        uint32_t usage, format;
        HResult expected;
    };
    const Case cases[] = {
        {D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24X8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DFMT_A4R4G4B4, D3D_OK},
        {0, D3DFMT_D16, D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.format, c.usage, D3DRTYPE_SURFACE,
                                          c.format),
                  c.expected);
    }

    PresentParameters params = WindowedParams();
    params.autoDepthStencilFormat = D3DFMT_D16;
    gfx::Device* device = nullptr;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING,
                                 &params, &device),
              D3D_OK);
    dev_ = LastDevice();
    ASSERT_EQ(dev_->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_TRUE(caps.rasterCaps & D3DPRASTERCAPS_WBUFFER);
    ASSERT_EQ(dev_->GetDisplayMode(&mode), D3D_OK);
    EXPECT_EQ(mode.format, uint32_t{D3DFMT_R5G6B5});
}

// ---- Vertex sizes and reference counting ------------------------------------------------------

TEST(VertexSizeOf, CountsEveryComponentOfTheFormat) {
    struct Case {
        uint32_t fvf;
        uint32_t size;
    };
    const Case cases[] = {
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZRHW, 16},
        {D3DFVF_XYZB1, 16},
        {D3DFVF_XYZB2, 20},
        {D3DFVF_XYZB3, 24},
        {D3DFVF_XYZB4, 28},
        {D3DFVF_XYZB5, 32},
        {D3DFVF_XYZ | D3DFVF_NORMAL, 24},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 20},
        {D3DFVF_XYZ | D3DFVF_PSIZE, 16},
        {0x42, 16},   // position, colour
        {0x142, 24},  // position, colour, one texture pair
        {0x152, 36},  // position, normal, colour, one texture pair
        {D3DFVF_XYZ | D3DFVF_TEX2, 28},
        {D3DFVF_XYZ | 0x800, 12 + 8 * 8},
        {D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1, 48},
        {D3DFVF_XYZ | D3DFVF_TEX1 | (1u << 16), 24},  // one set of three floats
        {D3DFVF_XYZ | D3DFVF_TEX1 | (3u << 16), 16},  // one set of one float
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fvf);
        EXPECT_EQ(VertexSizeOf(c.fvf), c.size);
    }
}

TEST_F(RecordTest, BoundResourcesAreHeldUntilTheDeviceLetsGo) {
    ASSERT_NE(Open(), nullptr);
    Texture* tex = nullptr;
    ASSERT_EQ(dev_->CreateTexture(2, 2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &tex), D3D_OK);
    ASSERT_EQ(dev_->SetTexture(0, tex), D3D_OK);
    EXPECT_EQ(tex->Release(), 1u);  // the stage keeps it
    // Rebinding the object the device alone holds must not free it on the way.
    ASSERT_EQ(dev_->SetTexture(0, tex), D3D_OK);
    EXPECT_EQ(Live().textures, 1);
    ASSERT_EQ(dev_->SetTexture(5, tex), D3D_OK);

    gfx::Texture* got = nullptr;
    ASSERT_EQ(dev_->GetTexture(0, &got), D3D_OK);
    EXPECT_EQ(got, tex);
    EXPECT_EQ(got->Release(), 2u);  // GetTexture handed out its own reference
    ASSERT_EQ(dev_->GetTexture(1, &got), D3D_OK);
    EXPECT_EQ(got, nullptr);
    ASSERT_EQ(dev_->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(Live().textures, 1);
    ASSERT_EQ(dev_->SetTexture(5, nullptr), D3D_OK);
    EXPECT_EQ(Live().textures, 0);

    // Stream and indices are held the same way, and destroying the device lets go.
    VertexBuffer* vb = MakeVertices(3, kStride);
    IndexBuffer* ib = MakeIndices({0, 1, 2});
    ASSERT_EQ(dev_->SetStreamSource(0, vb, kStride), D3D_OK);
    ASSERT_EQ(dev_->SetIndices(ib, 0), D3D_OK);
    EXPECT_EQ(vb->Release(), 1u);
    EXPECT_EQ(ib->Release(), 1u);
    EXPECT_EQ(Live().vertexBuffers, 1);
    EXPECT_EQ(Live().indexBuffers, 1);
    EXPECT_EQ(dev_->SetStreamSource(1, vb, kStride), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->SetStreamSource(0, vb, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->StreamSource(), vb);  // refused calls changed nothing
    EXPECT_EQ(dev_->SetTexture(kMaxTextureStages, nullptr), D3DERR_INVALIDCALL);
    dev_->Release();
    dev_ = nullptr;
    EXPECT_EQ(LastDevice(), nullptr);
    EXPECT_EQ(Live().vertexBuffers, 0);
    EXPECT_EQ(Live().indexBuffers, 0);
}

}  // namespace
}  // namespace gfx::record
