#include "engine/core/graphics.h"

#include <bit>
#include <cmath>
#include <vector>

#include "core_fixture.h"
#include "platform/d3dx/math.h"

namespace {

using gfx::record::Call;
using testing_core::CoreTest;

class GraphicsTest : public CoreTest {
  protected:
    bool Create(bool fullScreen = false, int colourDepth = 0) {
        return graphics_.Create(window_, fullScreen, width_, height_, colourDepth, 2000.0f, true);
    }
    gfx::record::Device* Device() { return gfx::record::LastDevice(); }
    gfx::PresentParameters Parameters() {
        gfx::PresentParameters params;
        Device()->GetCreationParameters(&params);
        return params;
    }
    uint32_t RenderState(uint32_t state) {
        uint32_t value = 0;
        Device()->GetRenderState(state, &value);
        return value;
    }
    // One frame whose scene-to-present time is `seconds`.
    void Frame(double seconds) {
        ASSERT_TRUE(graphics_.BeginScene());
        clock_.AdvanceSeconds(seconds);
        ASSERT_TRUE(graphics_.EndScene());
        ASSERT_TRUE(graphics_.Present());
    }

    Graphics graphics_;
    int width_ = 640;
    int height_ = 480;
};

TEST_F(GraphicsTest, CreateWithoutConfigurationFileUsesTheCallersWindowedMode) {
    ASSERT_TRUE(Create());
    EXPECT_EQ(width_, 640);
    EXPECT_EQ(height_, 480);
    const gfx::PresentParameters params = Parameters();
    EXPECT_TRUE(params.windowed);
    EXPECT_EQ(params.backBufferWidth, 0u);  // follows the client area
    EXPECT_EQ(params.backBufferFormat, gfx::D3DFMT_X8R8G8B8);
    EXPECT_EQ(params.swapEffect, gfx::D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(params.enableAutoDepthStencil);
    EXPECT_EQ(params.autoDepthStencilFormat, gfx::D3DFMT_D24X8);
    EXPECT_EQ(Device()->BehaviorFlags(), gfx::D3DCREATE_MIXED_VERTEXPROCESSING);
    const std::vector<std::string> lines = NewLogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "> Direct3d iniciado com sucesso em 640x480x32bpp, Z-Buffer 32bits:1.");
    EXPECT_EQ(lines.back(), "> Direct3D iniciado com mixed vertex processing.");

    os::Rect client;
    os::GetClientRect(window_, &client);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
}

struct DesktopCase {
    uint32_t displayFormat;
    bool d24Available;
    int expectedDepth;
    uint32_t expectedDepthFormat;
};

TEST_F(GraphicsTest, DepthBufferFollowsTheDesktopFormatAndTheD24Answer) {
    const DesktopCase cases[] = {
        {gfx::D3DFMT_X8R8G8B8, true, 32, gfx::D3DFMT_D24X8},
        {gfx::D3DFMT_A8R8G8B8, false, 32, gfx::D3DFMT_D16},
        {gfx::D3DFMT_R5G6B5, true, 16, gfx::D3DFMT_D16},
        {gfx::D3DFMT_X1R5G5B5, true, 16, gfx::D3DFMT_D16},
        {gfx::D3DFMT_A1R5G5B5, true, 16, gfx::D3DFMT_D16},
    };
    for (const DesktopCase& c : cases) {
        SCOPED_TRACE(c.displayFormat);
        gfx::record::Options& options = gfx::record::InstalledOptions();
        options.displayMode.format = c.displayFormat;
        options.depthFormats = c.d24Available
                                   ? std::vector<uint32_t>{gfx::D3DFMT_D24X8, gfx::D3DFMT_D16}
                                   : std::vector<uint32_t>{gfx::D3DFMT_D16};
        Graphics graphics;
        int width = 640, height = 480;
        ASSERT_TRUE(graphics.Create(window_, false, width, height, 0, 2000.0f, false));
        EXPECT_EQ(graphics.ColourDepth(), c.expectedDepth);
        gfx::PresentParameters params;
        gfx::record::LastDevice()->GetCreationParameters(&params);
        EXPECT_EQ(params.autoDepthStencilFormat, c.expectedDepthFormat);
        EXPECT_EQ(params.backBufferFormat, c.displayFormat);
        const std::string expected =
            "> Direct3d iniciado com sucesso em 640x480x" + std::to_string(c.expectedDepth) +
            "bpp, Z-Buffer 32bits:" + (c.expectedDepthFormat == gfx::D3DFMT_D24X8 ? "1." : "0.");
        EXPECT_TRUE(Logged(expected)) << expected;
    }
}

TEST_F(GraphicsTest, FallsBackToSoftwareVertexProcessing) {
    gfx::record::InstalledOptions().failingBehaviors = gfx::D3DCREATE_MIXED_VERTEXPROCESSING;
    ASSERT_TRUE(Create());
    EXPECT_EQ(Device()->BehaviorFlags(), gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_TRUE(Logged("> Falha ao criar dispositivo Direct3D com Mixed vertex processing."));
    EXPECT_TRUE(Logged("> Direct3D iniciado com software vertex processing."));
}

TEST_F(GraphicsTest, FailsWithAnErrorLineWhenNoDeviceCanBeMade) {
    gfx::record::InstalledOptions().failingBehaviors =
        gfx::D3DCREATE_MIXED_VERTEXPROCESSING | gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    EXPECT_FALSE(Create());
    EXPECT_EQ(graphics_.GetDevice(), nullptr);
    EXPECT_TRUE(
        Logged(">ERRO: Não foi possivel ativar o Direct3D sob estas configurações: "
               "width 640, height 480, bpp 32, fullscreen 0"));
    // Frames without a device fail quietly instead of crashing.
    EXPECT_FALSE(graphics_.BeginScene());
}

TEST_F(GraphicsTest, NoDirect3DObjectMeansNoDeviceAndNoLine) {
    gfx::record::InstalledOptions().failDirect3DCreate = true;
    EXPECT_FALSE(Create());
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(GraphicsTest, WBufferCapabilityMakesTheZBufferSwitchUseW) {
    gfx::record::InstalledOptions().caps.rasterCaps |= gfx::D3DPRASTERCAPS_WBUFFER;
    ASSERT_TRUE(Create());
    EXPECT_EQ(graphics_.DepthMode(), static_cast<uint32_t>(gfx::D3DZB_USEW));
    EXPECT_EQ(NewLogLines().back(), "> Usando W-Buffering.");
    graphics_.EnableZBuffer(true);
    EXPECT_EQ(RenderState(gfx::D3DRS_ZENABLE), static_cast<uint32_t>(gfx::D3DZB_USEW));
    graphics_.EnableZBuffer(false);
    EXPECT_EQ(RenderState(gfx::D3DRS_ZENABLE), 0u);
}

struct ConfigCase {
    const char* name;
    std::string bytes;
    bool callerFullScreen;
    int callerDepth;
    bool warning;
    bool windowed;
    int width, height;
    uint32_t backBufferFormat;
};

TEST_F(GraphicsTest, ConfigurationFileDecidesTheDisplayMode) {
    const std::string header = ConfigBytes(0, 0, 0, 0).substr(0, 16);
    std::string badTerminator = ConfigBytes(800, 600, 0, 0);
    badTerminator[15] = 'X';
    const ConfigCase cases[] = {
        {"header only", header, false, 0, false, true, 640, 480, gfx::D3DFMT_X8R8G8B8},
        {"windowed ignores depth", ConfigBytes(1024, 768, 32, 0), false, 16, false, true, 1024, 768,
         gfx::D3DFMT_X8R8G8B8},
        {"full screen 16", ConfigBytes(800, 600, 16, 1), false, 0, false, false, 800, 600,
         gfx::D3DFMT_R5G6B5},
        {"full screen 32", ConfigBytes(800, 600, 32, 1), false, 0, false, false, 800, 600,
         gfx::D3DFMT_X8R8G8B8},
        {"short: width only", header + std::string("\x00\x04\x00\x00", 4), false, 0, false, true,
         1024, 480, gfx::D3DFMT_X8R8G8B8},
        {"wrong header", "[ZORCFGFileV11]" + std::string(21, '\0'), false, 0, true, true, 320, 200,
         gfx::D3DFMT_X8R8G8B8},
        {"16th byte not zero", badTerminator, false, 0, true, true, 320, 200, gfx::D3DFMT_X8R8G8B8},
        {"truncated header", std::string("[ZORCFG"), false, 0, true, true, 320, 200,
         gfx::D3DFMT_X8R8G8B8},
        {"empty file", std::string(), false, 0, true, true, 320, 200, gfx::D3DFMT_X8R8G8B8},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(c.bytes);
        const size_t before = testing_core::ReadLog().size();
        Graphics graphics;
        int width = 320, height = 200;
        ASSERT_TRUE(graphics.Create(window_, c.callerFullScreen, width, height, c.callerDepth,
                                    2000.0f, false));
        gfx::PresentParameters params;
        gfx::record::LastDevice()->GetCreationParameters(&params);
        EXPECT_EQ(params.windowed, c.windowed);
        EXPECT_EQ(params.backBufferFormat, c.backBufferFormat);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(graphics.Width(), c.width);
        if (!c.windowed) {
            EXPECT_EQ(params.backBufferWidth, static_cast<uint32_t>(c.width));
            EXPECT_EQ(params.backBufferHeight, static_cast<uint32_t>(c.height));
            EXPECT_EQ(params.fullScreenPresentationInterval, gfx::D3DPRESENT_INTERVAL_IMMEDIATE);
        }
        const std::vector<std::string> lines = testing_core::ReadLog();
        bool warned = false;
        for (size_t i = before; i < lines.size(); ++i) {
            warned |= lines[i] ==
                      ">WARNING: Erro ao ler arquivo de configurações \"config.cfg\". Arquivo "
                      "inválido.";
        }
        EXPECT_EQ(warned, c.warning);
    }
}

TEST_F(GraphicsTest, DefaultStatesAreSetAtCreation) {
    ASSERT_TRUE(Create());
    gfx::Matrix projection;
    Device()->GetTransform(gfx::D3DTS_PROJECTION, &projection);
    const gfx::Matrix expected =
        d3dx::MatrixPerspectiveFovLH(d3dx::kPi / 4, 640.0f / 480.0f, 1.0f, 2000.0f);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(projection(r, c), expected(r, c));
    }
    EXPECT_EQ(RenderState(gfx::D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RenderState(gfx::D3DRS_SRCBLEND), static_cast<uint32_t>(gfx::D3DBLEND_SRCALPHA));
    EXPECT_EQ(RenderState(gfx::D3DRS_DESTBLEND), static_cast<uint32_t>(gfx::D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(RenderState(gfx::D3DRS_SPECULARENABLE), 1u);
    EXPECT_EQ(RenderState(gfx::D3DRS_CULLMODE), static_cast<uint32_t>(gfx::D3DCULL_CCW));
    uint32_t value = 0;
    Device()->GetTextureStageState(0, gfx::D3DTSS_MIPFILTER, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(gfx::D3DTEXF_LINEAR));
    Device()->GetTextureStageState(0, gfx::D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(gfx::D3DTOP_SELECTARG1));
}

// Frames of 10 ms inside their scenes, 30 ms apart: by default a frame is its
// scene; timed present to present it is all 40 ms.
TEST_F(GraphicsTest, FrameDurationCoversTheSceneOrTheWholeFrame) {
    ASSERT_TRUE(Create());
    Frame(0.01);
    EXPECT_NEAR(graphics_.GetFrameDuration(), 0.01, 1e-9);
    clock_.AdvanceSeconds(0.03);
    Frame(0.01);
    EXPECT_NEAR(graphics_.GetFrameDuration(), 0.01, 1e-9);
    graphics_.TimeFramesPresentToPresent(true);
    clock_.AdvanceSeconds(0.03);
    Frame(0.01);
    EXPECT_NEAR(graphics_.GetFrameDuration(), 0.04, 1e-9);
}

TEST_F(GraphicsTest, FrameStatisticsStartAtTheirInitialValues) {
    ASSERT_TRUE(Create());
    EXPECT_EQ(graphics_.GetFps(), 100);
    Frame(0.01);
    EXPECT_EQ(graphics_.GetFps(), 100);
    EXPECT_NEAR(graphics_.GetFrameDuration(), 0.01, 1e-9);
    graphics_.LogFrameStats();
    const std::vector<std::string> lines = NewLogLines();
    ASSERT_GE(lines.size(), 5u);
    const std::vector<std::string> expected = {"> ", "> Menor taxa de framerate..: 999 fps.",
                                               "> Taxa média de framerate..: 0 fps.",
                                               "> Maior taxa de framerate..: 0 fps.", "> "};
    EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()), expected);
}

TEST_F(GraphicsTest, FiftyFramesInOneSecondGiveFiftyFpsAndAverageTwentyFive) {
    ASSERT_TRUE(Create());
    // Each frame a hair over 1/50 s, so that rounding in the seconds the clock
    // gives cannot leave the sum just short of one second.
    for (int i = 0; i < 50; ++i) {
        Frame(0.020001);
        // Time between frames is not counted.
        clock_.AdvanceSeconds(0.5);
    }
    EXPECT_EQ(graphics_.GetFps(), 50);
    EXPECT_EQ(graphics_.AverageFps(), 25);
    EXPECT_EQ(graphics_.HighestFps(), 50);
    EXPECT_EQ(graphics_.LowestFps(), 50);
    for (int i = 0; i < 10; ++i) Frame(0.100001);
    EXPECT_EQ(graphics_.GetFps(), 10);
    EXPECT_EQ(graphics_.AverageFps(), 17);
    EXPECT_EQ(graphics_.HighestFps(), 50);
    EXPECT_EQ(graphics_.LowestFps(), 10);
}

TEST_F(GraphicsTest, BeginSceneZeroesTheFrameCounters) {
    ASSERT_TRUE(Create());
    AddTriangleCount(12);
    AddDrawCallCount(2);
    AddTextureChangeCount(1);
    EXPECT_EQ(Graphics::TriangleCount(), 12);
    ASSERT_TRUE(graphics_.BeginScene());
    EXPECT_EQ(Graphics::TriangleCount(), 0);
    EXPECT_EQ(Graphics::DrawCallCount(), 0);
    EXPECT_EQ(Graphics::TextureChangeCount(), 0);
}

TEST_F(GraphicsTest, LostDeviceIsResetAndGetsItsDefaultStatesBack) {
    ASSERT_TRUE(Create());
    Device()->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
    const size_t linesBefore = NewLogLines().size();

    Device()->SimulateLoss();
    EXPECT_FALSE(graphics_.BeginScene());
    EXPECT_FALSE(graphics_.BeginScene());
    EXPECT_EQ(Device()->GetCounters().resets, 0u);
    EXPECT_EQ(NewLogLines().size(), linesBefore);  // losing the device is silent

    Device()->SimulateRestore();
    Device()->FailCall(Call::Reset, gfx::D3DERR_DEVICELOST, 1);
    EXPECT_FALSE(graphics_.BeginScene());
    EXPECT_EQ(NewLogLines().back(), ">ERRO: O Device do Direct3D não pôde ser recriado.");

    EXPECT_FALSE(graphics_.BeginScene());  // the reset itself: still no scene
    EXPECT_EQ(Device()->GetCounters().resets, 1u);
    EXPECT_EQ(RenderState(gfx::D3DRS_ALPHABLENDENABLE), 1u);
    gfx::Matrix projection;
    Device()->GetTransform(gfx::D3DTS_PROJECTION, &projection);
    EXPECT_FLOAT_EQ(projection(0, 0), graphics_.ProjectionMatrix()(0, 0));

    EXPECT_TRUE(graphics_.BeginScene());
}

TEST_F(GraphicsTest, ModeChangesGoThroughTheResetAndAFailedOneIsTakenBack) {
    options_.modes = {{800, 600, 60, gfx::D3DFMT_X8R8G8B8},
                      {1280, 720, 60, gfx::D3DFMT_X8R8G8B8},
                      {800, 600, 75, gfx::D3DFMT_X8R8G8B8},
                      {1024, 768, 60, gfx::D3DFMT_X8R8G8B8}};
    gfx::record::Install(options_);
    ASSERT_TRUE(Create());
    EXPECT_EQ(graphics_.DisplaySizes(),
              (std::vector<DisplaySize>{{1280, 720}, {1024, 768}, {800, 600}}));

    struct Step {
        bool fullScreen;
        int width, height;
        bool refused;  // the device refuses the reset once
        int expectWidth, expectHeight;
        bool expectFullScreen;
        const char* line;  // the last line logged, if one
    };
    const Step steps[] = {
        {false, 1000, 700, false, 1000, 700, false, nullptr},
        {true, 1280, 720, false, 1280, 720, true, nullptr},
        {true, 333, 222, false, 1024, 768, true,
         ">WARNING: A tela não tem o modo 333x222; tela cheia em 1024x768."},
        {false, 640, 480, false, 640, 480, false, nullptr},
        {true, 800, 600, true, 640, 480, false,
         ">ERRO: O modo de vídeo 800x600 em tela cheia foi recusado; o anterior foi mantido."},
    };
    uint32_t resets = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.width);
        ASSERT_TRUE(graphics_.ChangeMode(step.fullScreen, step.width, step.height));
        if (step.refused)
            Device()->FailCall(Call::Reset, gfx::D3DERR_INVALIDCALL, 1);
        EXPECT_FALSE(graphics_.BeginScene());  // the frame of the reset draws nothing
        EXPECT_EQ(graphics_.ResetCount(), ++resets);
        const gfx::PresentParameters params = Device()->CurrentParameters();
        EXPECT_EQ(params.backBufferWidth, static_cast<uint32_t>(step.expectWidth));
        EXPECT_EQ(params.backBufferHeight, static_cast<uint32_t>(step.expectHeight));
        EXPECT_EQ(params.windowed, !step.expectFullScreen);
        EXPECT_EQ(graphics_.Width(), step.expectWidth);
        EXPECT_EQ(graphics_.FullScreen(), step.expectFullScreen);
        os::Rect client;
        ASSERT_TRUE(os::GetClientRect(window_, &client));
        EXPECT_EQ(client.right, step.expectWidth);
        EXPECT_EQ(client.bottom, step.expectHeight);
        // Back in a window, the window has its own frame again.
        EXPECT_EQ(os::GetWindowExStyle(window_) == os::WS_EX_TOPMOST, step.expectFullScreen);
        if (step.line != nullptr) {
            EXPECT_EQ(NewLogLines().back(), step.line);
        }
        EXPECT_TRUE(graphics_.BeginScene());
        EXPECT_TRUE(graphics_.EndScene());
    }
    EXPECT_FALSE(graphics_.ChangeMode(false, 0, 480));
}

struct FailureCase {
    Call call;
    const char* expectedWarning;
};

TEST_F(GraphicsTest, FailedFrameStepsWarnAndReportFalse) {
    ASSERT_TRUE(Create());
    const FailureCase cases[] = {
        {Call::BeginScene, ">WARNING: Não foi possivel iniciar a cena."},
        {Call::EndScene, ">WARNING: Não foi possivel fechar a cena."},
        {Call::Present, ">WARNING: Não foi possível efetuar flip."},
        {Call::Clear, ">WARNING: Não foi possivel limpar surface direct3d."},
        {Call::SetViewport, ">WARNING: Erro ao setar viewport (1,2,3,4)."},
        {Call::SetTransform, ">WARNING: Não foi possivel efetuar transformaçao WORLD."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.expectedWarning);
        Device()->FailCall(c.call, gfx::E_FAIL, 1);
        bool result = true;
        switch (c.call) {
            case Call::BeginScene:
                result = graphics_.BeginScene();
                break;
            case Call::EndScene:
                result = graphics_.EndScene();
                break;
            case Call::Present:
                result = graphics_.Present();
                break;
            case Call::Clear:
                result = graphics_.Clear(0);
                break;
            case Call::SetViewport:
                result = graphics_.SetViewport(1, 2, 3, 4);
                break;
            default:
                result = graphics_.SetWorldTranslation(1, 2, 3);
                break;
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(NewLogLines().back(), c.expectedWarning);
    }
}

TEST_F(GraphicsTest, AFailedPresentLeavesTheStatisticsAlone) {
    ASSERT_TRUE(Create());
    ASSERT_TRUE(graphics_.BeginScene());
    clock_.AdvanceSeconds(2.0);
    graphics_.EndScene();
    Device()->FailCall(Call::Present, gfx::E_FAIL, 1);
    EXPECT_FALSE(graphics_.Present());
    EXPECT_EQ(graphics_.GetFps(), 100);
    EXPECT_EQ(graphics_.GetFrameDuration(), 0.0);
}

TEST_F(GraphicsTest, CheckedSettersWarnOnlyForInvalidCalls) {
    ASSERT_TRUE(Create());
    uint32_t value = 7;
    EXPECT_FALSE(graphics_.SetRenderState(9999, 1));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Chamada inválida em SetRenderState (9999,1)");
    EXPECT_FALSE(graphics_.GetRenderState(9999, &value));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Chamada inválida em GetRenderState (9999,7)");
    EXPECT_FALSE(graphics_.SetTextureStageState(9, gfx::D3DTSS_COLOROP, 2));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Chamada inválida em SetTextureStageState (9,1,2)");
    EXPECT_FALSE(graphics_.GetTextureStageState(0, 99, &value));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Chamada inválida em GetTextureStageState (0,99,7)");
    // Without an output there is no value to show.
    EXPECT_FALSE(graphics_.GetRenderState(gfx::D3DRS_LIGHTING, nullptr));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Chamada inválida em GetRenderState (137,0)");
    EXPECT_FALSE(graphics_.GetTextureStageState(0, gfx::D3DTSS_COLOROP, nullptr));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Chamada inválida em GetTextureStageState (0,1,0)");

    const size_t lines = NewLogLines().size();
    Device()->FailCall(Call::SetRenderState, gfx::E_FAIL, 1);
    EXPECT_FALSE(graphics_.SetRenderState(gfx::D3DRS_LIGHTING, 1));
    EXPECT_EQ(NewLogLines().size(), lines);

    EXPECT_TRUE(graphics_.SetRenderState(gfx::D3DRS_LIGHTING, 0));
    EXPECT_TRUE(graphics_.GetRenderState(gfx::D3DRS_LIGHTING, &value));
    EXPECT_EQ(value, 0u);
}

TEST_F(GraphicsTest, ShortcutsSetTheirStates) {
    ASSERT_TRUE(Create());
    graphics_.SetWireframe(true);
    EXPECT_EQ(RenderState(gfx::D3DRS_FILLMODE), static_cast<uint32_t>(gfx::D3DFILL_WIREFRAME));
    graphics_.SetWireframe(false);
    EXPECT_EQ(RenderState(gfx::D3DRS_FILLMODE), static_cast<uint32_t>(gfx::D3DFILL_SOLID));
    graphics_.SetFog(0xFF102030, 1000.0f, 2600.0f, 0.05f, gfx::D3DFOG_LINEAR);
    EXPECT_EQ(RenderState(gfx::D3DRS_FOGCOLOR), 0xFF102030u);
    EXPECT_EQ(RenderState(gfx::D3DRS_FOGEND), std::bit_cast<uint32_t>(2600.0f));
    EXPECT_EQ(RenderState(gfx::D3DRS_FOGDENSITY), std::bit_cast<uint32_t>(0.05f));
    EXPECT_EQ(RenderState(gfx::D3DRS_FOGVERTEXMODE), static_cast<uint32_t>(gfx::D3DFOG_LINEAR));
    graphics_.EnableFog(true);
    EXPECT_EQ(RenderState(gfx::D3DRS_FOGENABLE), 1u);
    graphics_.SetPointFilter(0);
    uint32_t value = 0;
    Device()->GetTextureStageState(0, gfx::D3DTSS_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<uint32_t>(gfx::D3DTEXF_POINT));

    Device()->FailCall(Call::SetRenderState, gfx::E_FAIL, 1);
    graphics_.SetWireframe(true);
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Erro ao setar fill mode como wireframe.");

    gfx::Material material;
    Graphics::MakeMaterial(&material, 1, 0, 0, 1, 1, 1, 0.1f, 0.1f, 0.1f, 0, 0, 0, 1.0f);
    EXPECT_FLOAT_EQ(material.diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(material.diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(material.specular.g, 0.1f);
    EXPECT_FLOAT_EQ(material.emissive.a, 1.0f);
    EXPECT_FLOAT_EQ(material.power, 1.0f);
}

struct OrderCase {
    int order;
    gfx::Vector3 expected;  // where the world matrix takes the point (1, 0, 0)
};

TEST_F(GraphicsTest, WorldTransformOrderCodes) {
    ASSERT_TRUE(Create());
    // Translation (1, 2, 3), a quarter turn about y, scale 2; hand-computed.
    const OrderCase cases[] = {
        {1, {1, 2, 1}}, {2, {3, 2, -3}}, {3, {6, 4, -4}}, {4, {6, 4, -4}},
        {5, {1, 2, 1}}, {6, {2, 4, 4}},  {0, {1, 0, 0}},  {7, {1, 0, 0}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.order);
        ASSERT_TRUE(graphics_.SetWorldTransform(1, 2, 3, 0, d3dx::kPi / 2, 0, 2, 2, 2, c.order));
        gfx::Matrix world;
        Device()->GetTransform(gfx::D3DTS_WORLD, &world);
        const gfx::Vector3 p = d3dx::Vec3TransformCoord({1, 0, 0}, world);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f);
    }
}

TEST_F(GraphicsTest, PickRayThroughTheScreenCentreFollowsTheView) {
    ASSERT_TRUE(Create());
    const gfx::Matrix view = d3dx::MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    graphics_.PickRay(320, 240, view);
    EXPECT_NEAR(graphics_.PickOrigin().z, -10.0f, 1e-4f);
    EXPECT_NEAR(graphics_.PickDirection().x, 0.0f, 1e-5f);
    EXPECT_NEAR(graphics_.PickDirection().z, 1.0f, 1e-5f);
    // Right edge of the screen: the ray leans right by the horizontal field of view.
    graphics_.PickRay(640, 240, view);
    EXPECT_NEAR(graphics_.PickDirection().x, 1.0f / graphics_.ProjectionMatrix()(0, 0), 1e-5f);
    gfx::Matrix world;
    Device()->GetTransform(gfx::D3DTS_WORLD, &world);
    EXPECT_TRUE(d3dx::MatrixIsIdentity(world));
}

TEST_F(GraphicsTest, MemoryUsageCountsImagesAndTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps its blocks outside the C heap";
#endif
    const int64_t before = Graphics::GetMemoryUsage();
    EXPECT_GT(before, 1 << 20);  // at least this test program's own image
    std::vector<char> block(64 << 20, 1);
    EXPECT_GE(Graphics::GetMemoryUsage() - before, int64_t{60} << 20);
    EXPECT_EQ(block[12345], 1);
}

}  // namespace
