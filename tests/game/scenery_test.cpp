// The scenery on the recording device: the sky box solid around the eye whatever
// the fill mode, the aim arrow only outside the aim view, and the wind sock in its
// own window, animated by the wind and turned against the camera.
#include "game/view/scenery.h"

#include <cmath>
#include <string>

#include "engine/core/camera.h"
#include "engine/core/light_set.h"
#include "engine/resources/animated_x_mesh.h"
#include "engine/resources/x_mesh.h"
#include "game/sim/game_clock.h"
#include "game/sim/game_flow.h"
#include "game/sim/game_state.h"
#include "game/sim/projectiles.h"
#include "game/sim/throwers.h"
#include "game/view/game_frame.h"
#include "game/view/game_view.h"
#include "game/view/view_state.h"
#include "tests/game/city_fixture.h"
#include "tools/assetgen/models.h"

namespace {

constexpr float kPi = 3.14159265f;

// Each test starts from one whole game: a generated city, two placed players, a seeded clock, and
// boxes standing in for the sky and the bodies. The device records draws and clears instead of
// showing them, so the tests call the view functions and then read those logs or the device's
// state.
class SceneryTest : public citytest::CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it has to be
        // asked for here before the city is used.
        if (HasFatalFailure())
            return;
        MakeGameCity(game_.city);
        if (HasFatalFailure())
            return;
        gfx::Device* device = graphics_.GetDevice();
        // The device goes to the camera, light and mesh code before any box or sock is made below.
        SetCameraDevice(device);
        SetLightDevice(device);
        SetXMeshDevice(device);
        SetAnimatedXMeshDevice(device);
        game_.clock.SetPhysics(9.8f, 640, 480);
        game_.clock.SetFrameTime(1.0f / 60);
        // The seed is set before NewWind, so what the clock draws from it is the same on each run.
        game_.clock.SeedRandom(11);
        game_.clock.NewWind();

        throwers_.Init();
        throwers_.SetCity(&game_.city);
        throwers_.SetClock(&game_.clock);
        ASSERT_TRUE(throwers_.Place(0, "Left", 0));
        ASSERT_TRUE(throwers_.Place(1, "Right", 1));
        throwers_.Start(0);
        projectiles_.Init();
        projectiles_.SetCity(&game_.city);

        ASSERT_TRUE(sky_.CreateBox(10, 10, 10, 1, 1, 1, nullptr));
        for (XMesh& body : bodies_) ASSERT_TRUE(body.CreateBox(2, 4, 2, 1, 0, 0, nullptr));
        const std::string sock = assetgen::MakeWindSockModel();
        ASSERT_TRUE(sock_.LoadFromMemory(sock.data(), sock.size(), "birutas.x", "", nullptr, 0,
                                         nullptr, 0, 2, 0));
        // The last argument leaves light 0 off and light 1 on, the state the wind sock test
        // expects to find again after the draw.
        lights_.SetLight(0, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0, 0, -1, 1, 1, 1, 0.4f, 0.4f, 0.4f,
                         0, 0, 0, 100.0f, false);
        lights_.SetLight(1, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0.3f, -0.45f, -0.4f, 0.85f, 0.85f,
                         0.85f, 0.45f, 0.45f, 0.45f, 0, 0, 0, 100.0f, true);

        game_.mode = kModeOrbit;
        // AdvanceWindSock is given the state but not the mesh, so the length of the animation has
        // to be copied over by hand.
        state_.sock.period = sock_.period;
        view_.graphics = &graphics_;
        view_.city = mesh_.get();
        view_.camera = &camera_;
        view_.lights = &lights_;
        view_.skyBox = &sky_;
        view_.bodies[0] = &bodies_[0];
        view_.bodies[1] = &bodies_[1];
        view_.windSock = &sock_;
        // Draws are made inside an open scene, which TearDown ends. The logs are cleared last so
        // that they hold only what the test itself does.
        ASSERT_TRUE(graphics_.BeginScene());
        device_->ClearLogs();
    }

    void TearDown() override {
        graphics_.EndScene();
        // The meshes are released while the device still exists, before the base class takes its
        // part down.
        sock_.Release();
        sky_.Release();
        for (XMesh& body : bodies_) body.Release();
        CityTest::TearDown();
    }

    bool LightOn(uint32_t index) {
        // Starts as off, so a light the device does not fill in reads as off.
        bool on = false;
        device_->GetLightEnable(index, &on);
        return on;
    }

    // The sock's turn about y in the world matrix it was drawn with.
    float SockTurn() {
        const gfx::Matrix& m = graphics_.WorldMatrix();
        // A turn by a about y has cos a in m[0][0] and -sin a in m[0][2], so a quarter turn gives
        // atan2(1, 0), or pi / 2. An even scale above zero cancels out. It reads the world matrix
        // set last, so it must be called straight after DrawWindSock.
        return std::atan2(-m.m[0][2], m.m[0][0]);
    }

    GameState game_;
    GameView view_;
    Throwers& throwers_ = game_.throwers;
    ProjectileList& projectiles_ = game_.projectiles;
    Camera camera_;
    LightSet lights_;
    XMesh sky_;
    XMesh bodies_[2];
    AnimatedXMesh sock_;
    ViewState state_;
    // Built from state_ and view_, so it has to stay declared after both: members are constructed
    // in the order of their declaration.
    GameFrame frame_{state_, view_};
};

// The sky is drawn after the opaque scene, at the far end of the depth range and
// only where nothing nearer was drawn, leaving the depth buffer as it was.
TEST_F(SceneryTest, TheSkyIsDrawnSolidUnlitClampedAndFarthestAroundTheEyeEvenInWireframe) {
    state_.wireframe = 1;
    // Wireframe is on both in the view state and on the device, so solid sky draws prove an
    // override and the check after them proves it was undone.
    graphics_.SetWireframe(true);
    ASSERT_TRUE(camera_.LookAt(5, 6, 7, 0, 0, 0, 0, 1, 0));
    // Differs from the LESSEQUAL the sky uses, so a comparison left behind would show below.
    graphics_.SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESS);  // the game's
    gfx::Viewport scene{};
    device_->GetViewport(&scene);
    device_->ClearLogs();
    DrawSkyBox(state_, view_);

    ASSERT_FALSE(device_->Draws().empty());
    for (const auto& draw : device_->Draws()) {
        EXPECT_EQ(draw.RenderState(gfx::D3DRS_FILLMODE), gfx::D3DFILL_SOLID);
        EXPECT_NE(draw.RenderState(gfx::D3DRS_ZENABLE), 0u);
        EXPECT_EQ(draw.RenderState(gfx::D3DRS_ZFUNC), gfx::D3DCMP_LESSEQUAL);
        EXPECT_EQ(draw.RenderState(gfx::D3DRS_ZWRITEENABLE), 0u);
        // With both ends at 1 every sky pixel gets depth 1. Under LESSEQUAL it passes where the
        // buffer still holds the cleared 1 and fails where something nearer was drawn.
        EXPECT_EQ(draw.viewport.minZ, 1.0f);
        EXPECT_EQ(draw.viewport.maxZ, 1.0f);
        EXPECT_EQ(draw.RenderState(gfx::D3DRS_LIGHTING), 0u);
        EXPECT_EQ(draw.Stage0State(gfx::D3DTSS_ADDRESSU), gfx::D3DTADDRESS_CLAMP);
        EXPECT_EQ(draw.Stage0State(gfx::D3DTSS_ADDRESSV), gfx::D3DTADDRESS_CLAMP);
        // The fourth row of the world matrix is the translation, here the eye given to LookAt, so
        // the box moves with the camera.
        EXPECT_EQ(draw.world.m[3][0], 5);
        EXPECT_EQ(draw.world.m[3][1], 6);
        EXPECT_EQ(draw.world.m[3][2], 7);
    }
    // The rest of the frame is as it was.
    uint32_t value = 0;
    device_->GetRenderState(gfx::D3DRS_FILLMODE, &value);
    EXPECT_EQ(value, gfx::D3DFILL_WIREFRAME);
    device_->GetRenderState(gfx::D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, 1u);
    device_->GetTextureStageState(0, gfx::D3DTSS_ADDRESSU, &value);
    EXPECT_EQ(value, gfx::D3DTADDRESS_WRAP);
    device_->GetRenderState(gfx::D3DRS_ZFUNC, &value);
    EXPECT_EQ(value, gfx::D3DCMP_LESS);
    device_->GetRenderState(gfx::D3DRS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, 1u);
    gfx::Viewport after{};
    device_->GetViewport(&after);
    EXPECT_EQ(after.minZ, scene.minZ);
    EXPECT_EQ(after.maxZ, scene.maxZ);
    EXPECT_EQ(after.width, scene.width);
}

TEST_F(SceneryTest, TheAimArrowShowsOutsideTheAimViewOnly) {
    struct Case {
        int32_t mode;
        bool shown;
    };
    for (const Case c : {Case{kModeOrbit, true}, Case{kModeAim, false}, Case{kModeFlight, true}}) {
        game_.mode = c.mode;
        device_->ClearLogs();
        // Runs one frame without input and shows it, so the mode reaches the arrow by the same
        // path as in play.
        ShowFrame(game_, state_, view_, AdvanceGame(game_, FrameInput{}, &frame_));
        int arrows = 0;
        for (const auto& draw : device_->Draws()) {
            // The arrow is the one flat square drawn without depth writes.
            arrows += draw.RenderState(gfx::D3DRS_ZWRITEENABLE) == 0 && draw.primitiveCount == 2 &&
                      draw.fvf == CityMesh::kVertexFormat;
        }
        EXPECT_EQ(arrows, c.shown ? 1 : 0) << "mode " << c.mode;
    }
}

TEST_F(SceneryTest, TheWindSockDrawsInItsWindowAndPutsTheViewAndLightsBack) {
    state_.sock.time = 0;
    DrawWindSock(game_, state_, view_);
    ASSERT_FALSE(device_->Draws().empty());
    for (const auto& draw : device_->Draws()) {
        // The window is centred at the bottom of the 640 by 480 screen: 275 + 90 / 2 = 320 and 412
        // + 68 = 480.
        EXPECT_EQ(draw.viewport.x, 275u);
        EXPECT_EQ(draw.viewport.y, 412u);
        EXPECT_EQ(draw.viewport.width, 90u);
        EXPECT_EQ(draw.viewport.height, 68u);
    }
    // Only depth is cleared, so the city cannot hide the sock and the picture behind it stays.
    ASSERT_EQ(device_->Clears().size(), 1u);
    EXPECT_EQ(device_->Clears()[0].flags, gfx::D3DCLEAR_ZBUFFER);
    gfx::Viewport viewport;
    device_->GetViewport(&viewport);
    EXPECT_EQ(viewport.width, 640u);
    EXPECT_EQ(viewport.height, 480u);
    EXPECT_TRUE(LightOn(1));
    EXPECT_FALSE(LightOn(0));
}

TEST_F(SceneryTest, TheSockRunsSevenTimeUnitsPerSecondPerUnitOfWindAndWraps) {
    // Without wind the expected time would be 0, and a sock that never moved would pass.
    ASSERT_GT(game_.clock.windStrength, 0);
    state_.sock.time = 0;
    game_.clock.SetFrameTime(0.1f);
    AdvanceWindSock(state_.sock, game_);
    // Seven units a second for 0.1 seconds is 0.7, times the strength of the wind.
    EXPECT_NEAR(state_.sock.time, game_.clock.windStrength * 0.7f, 1e-5);

    // Past the period it comes round once.
    game_.clock.SetFrameTime(0);
    state_.sock.time = static_cast<float>(sock_.period) + 1.5f;
    AdvanceWindSock(state_.sock, game_);
    EXPECT_NEAR(state_.sock.time, 1.5f, 1e-4);
}

TEST_F(SceneryTest, AQuarterTurnOfTheCameraTurnsTheSockAQuarterTheOtherWay) {
    state_.rig.pose.sockYaw = 1.0f;
    DrawWindSock(game_, state_, view_);
    const float before = SockTurn();
    state_.rig.pose.sockYaw = 1.0f + kPi / 2;
    DrawWindSock(game_, state_, view_);
    float turned = SockTurn() - before;
    // atan2 jumps at half a turn, so the plain difference may be off by a full one. From -2.5 a
    // quarter turn back reads as about 2.21, a difference of 4.71, which the remainder brings to
    // -1.57.
    turned = std::remainder(turned, 2 * kPi);
    EXPECT_NEAR(turned, -kPi / 2, 1e-4);
}

}  // namespace
