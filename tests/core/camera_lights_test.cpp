#include <cmath>

#include "core_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "platform/d3dx/math.h"

namespace {

using gfx::record::Call;
using testing_core::CoreTest;

class CameraLightsTest : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        int width = 640, height = 480;
        ASSERT_TRUE(graphics_.Create(window_, false, width, height, 0, 2000.0f, false));
        device_ = gfx::record::LastDevice();
        SetCameraDevice(device_);
        SetCameraScreen(640, 480, 2000.0f);
        SetLightDevice(device_);
    }
    void TearDown() override {
        SetCameraDevice(nullptr);
        SetLightDevice(nullptr);
        CoreTest::TearDown();
    }
    uint32_t ZEnable() {
        uint32_t value = 0;
        device_->GetRenderState(gfx::D3DRS_ZENABLE, &value);
        return value;
    }
    bool CreateLight(LightSet& set, uint32_t index, float diffuse) {
        return set.SetLight(index, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0, 0, -1, diffuse, diffuse,
                            diffuse, 0.4f, 0.4f, 0.4f, 0, 0, 0, 100.0f, false);
    }

    Graphics graphics_;
    gfx::record::Device* device_ = nullptr;
    Camera camera_;
};

TEST_F(CameraLightsTest, WithoutADeviceEveryCameraCallWarnsAndFails) {
    SetCameraDevice(nullptr);
    EXPECT_FALSE(camera_.LookAt(0, 0, -1, 0, 0, 0, 0, 1, 0));
    EXPECT_FALSE(camera_.CamFollowY(0, 0, 0, 0, 10, 0, 0));
    EXPECT_FALSE(camera_.Set2D(1.0f));
    EXPECT_FALSE(camera_.Set3D());
    int warnings = 0;
    for (const std::string& line : NewLogLines()) {
        warnings += line == ">WARNING: Tentativa de setar camera sem setar direct3d device.";
    }
    EXPECT_EQ(warnings, 4);
}

TEST_F(CameraLightsTest, FollowViewPlacesTheEyeBehindTheTarget) {
    ASSERT_TRUE(camera_.CamFollowY(0, 0, 0, 0, 10, 0, 0));
    EXPECT_NEAR(camera_.Eye().z, 10.0f, 1e-5f);
    EXPECT_NEAR(camera_.Eye().x, 0.0f, 1e-5f);
    // A quarter turn about y swings the eye from +z to +x.
    ASSERT_TRUE(camera_.CamFollowY(1, 2, 3, 5, 10, d3dx::kPi / 2, 0));
    EXPECT_NEAR(camera_.Eye().x, 11.0f, 1e-4f);
    EXPECT_NEAR(camera_.Eye().y, 7.0f, 1e-4f);
    EXPECT_NEAR(camera_.Eye().z, 3.0f, 1e-4f);
    EXPECT_NEAR(camera_.EyeOffset().x, 10.0f, 1e-4f);
    const gfx::Vector3 direction = camera_.GetViewDirection();
    EXPECT_NEAR(direction.x, -10.0f, 1e-4f);
    gfx::Matrix view;
    device_->GetTransform(gfx::D3DTS_VIEW, &view);
    const gfx::Vector3 target = d3dx::Vec3TransformCoord({1, 2, 3}, view);
    EXPECT_NEAR(target.x, 0.0f, 1e-4f);
    EXPECT_NEAR(target.y, 0.0f, 1e-4f);
    EXPECT_GT(target.z, 0.0f);
}

TEST_F(CameraLightsTest, UpVectorFlipsOnlyPastTheVertical) {
    const float turns[] = {d3dx::kPi / 2, std::nextafter(d3dx::kPi / 2, 4.0f)};
    const float expectedUpY[] = {1.0f, -1.0f};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(camera_.CamFollowY(0, 0, 0, 0, 10, 0.3f, turns[i]));
        // The view's y axis (second column) shows which way up the camera holds.
        gfx::Matrix view;
        device_->GetTransform(gfx::D3DTS_VIEW, &view);
        const gfx::Vector3 screenUp = d3dx::Vec3TransformNormal({0, 1, 0}, view);
        EXPECT_EQ(screenUp.y > 0, expectedUpY[i] > 0) << i;
    }
}

TEST_F(CameraLightsTest, RefusedViewKeepsTheLastEye) {
    ASSERT_TRUE(camera_.LookAt(1, 2, 3, 0, 0, 0, 0, 1, 0));
    device_->FailCall(Call::SetTransform, gfx::E_FAIL, 1);
    EXPECT_FALSE(camera_.LookAt(9, 9, 9, 0, 0, 0, 0, 1, 0));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Não foi possivel setar camera.");
    EXPECT_FLOAT_EQ(camera_.Eye().x, 1.0f);
}

TEST_F(CameraLightsTest, ABackBufferOfAnotherShapeFitsTheScreenInItsMiddle) {
    struct Case {
        int width, height;
        gfx::Viewport fitted;  // where the 640 x 480 screen lands
        ScreenExtent whole;    // the whole back buffer in the screen's units
    };
    const Case cases[] = {
        {1280, 720, {160, 0, 960, 720, 0, 1}, {853, 480}},  // wider: scene left and right
        {640, 960, {0, 240, 640, 480, 0, 1}, {640, 960}},   // taller: scene above and below
        {1920, 1080, {240, 0, 1440, 1080, 0, 1}, {853, 480}},
        {1281, 961, {0, 0, 1281, 961, 0, 1}, {640, 480}},  // a pixel over 4:3 at 2x both ways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(graphics_.ChangeMode(false, c.width, c.height));
        EXPECT_FALSE(graphics_.BeginScene());  // the reset to the new size
        SetCameraBackBuffer(c.width, c.height);
        ASSERT_TRUE(camera_.Set2D(1.0f));
        gfx::Viewport viewport;
        device_->GetViewport(&viewport);
        EXPECT_EQ(viewport.x, c.fitted.x);
        EXPECT_EQ(viewport.y, c.fitted.y);
        EXPECT_EQ(viewport.width, c.fitted.width);
        EXPECT_EQ(viewport.height, c.fitted.height);
        const gfx::Viewport reported = Camera2DViewport();
        EXPECT_EQ(reported.x, c.fitted.x);
        EXPECT_EQ(reported.width, c.fitted.width);

        // The whole back buffer: its own viewport, its extent mapped onto it.
        EXPECT_EQ(Camera2DWhole().width, c.whole.width);
        EXPECT_EQ(Camera2DWhole().height, c.whole.height);
        const auto expectWholeViewport = [&] {
            gfx::Viewport whole;
            device_->GetViewport(&whole);
            EXPECT_EQ(whole.x, 0u);
            EXPECT_EQ(whole.y, 0u);
            EXPECT_EQ(whole.width, static_cast<uint32_t>(c.width));
            EXPECT_EQ(whole.height, static_cast<uint32_t>(c.height));
        };
        ASSERT_TRUE(camera_.Set2D(1.0f, true));
        expectWholeViewport();
        gfx::Matrix ortho;
        device_->GetTransform(gfx::D3DTS_PROJECTION, &ortho);
        const gfx::Vector3 far =
            d3dx::Vec3TransformCoord({static_cast<float>(c.whole.width) + 0.1f,
                                      static_cast<float>(c.whole.height) + 0.1f, 0},
                                     ortho);
        EXPECT_NEAR(far.x, 1.0f, 1e-5f);
        EXPECT_NEAR(far.y, 1.0f, 1e-5f);

        // The scene takes the whole back buffer and its shape.
        ASSERT_TRUE(camera_.Set3D());
        expectWholeViewport();
        gfx::Matrix projection;
        device_->GetTransform(gfx::D3DTS_PROJECTION, &projection);
        EXPECT_NEAR(projection(1, 1) / projection(0, 0),
                    static_cast<float>(c.width) / static_cast<float>(c.height), 1e-4f);
    }

    // The back buffer the size of the screen leaves the viewport alone.
    SetCameraBackBuffer(640, 480);
    const uint32_t before = device_->CallCount(Call::SetViewport);
    ASSERT_TRUE(camera_.Set2D(1.0f));
    ASSERT_TRUE(camera_.Set3D());
    EXPECT_EQ(device_->CallCount(Call::SetViewport), before);
    SetCameraBackBuffer(0, 0);
}

TEST_F(CameraLightsTest, TwoDimensionalModeMapsPixelsAndSwitchesTheZBuffer) {
    ASSERT_TRUE(camera_.Set2D(1.0f));
    EXPECT_EQ(ZEnable(), 0u);
    gfx::Matrix projection;
    device_->GetTransform(gfx::D3DTS_PROJECTION, &projection);
    const gfx::Vector3 bottomLeft = d3dx::Vec3TransformCoord({0.1f, 0.1f, 0}, projection);
    const gfx::Vector3 topRight = d3dx::Vec3TransformCoord({640.1f, 480.1f, 1}, projection);
    EXPECT_NEAR(bottomLeft.x, -1.0f, 1e-5f);
    EXPECT_NEAR(bottomLeft.y, -1.0f, 1e-5f);
    EXPECT_NEAR(topRight.x, 1.0f, 1e-5f);
    EXPECT_NEAR(topRight.y, 1.0f, 1e-5f);
    EXPECT_NEAR(topRight.z, 1.0f, 1e-5f);

    // Back to 3D: plain z-buffering even on a w-buffering device.
    ASSERT_TRUE(camera_.Set3D());
    EXPECT_EQ(ZEnable(), static_cast<uint32_t>(gfx::D3DZB_TRUE));
    device_->GetTransform(gfx::D3DTS_PROJECTION, &projection);
    const gfx::Vector3 nearPoint = d3dx::Vec3TransformCoord({0, 0, 0.1f}, projection);
    EXPECT_NEAR(nearPoint.z, 0.0f, 1e-5f);

    device_->FailCall(Call::SetRenderState, gfx::E_FAIL, 1);
    EXPECT_FALSE(camera_.Set2D(1.0f));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Erro ao desligar Z-Buffer.");
    device_->FailCall(Call::SetTransform, gfx::E_FAIL, 1);
    EXPECT_FALSE(camera_.Set3D());
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Não foi possivel setar projeção FovLH.");
}

TEST_F(CameraLightsTest, LightsAreCreatedOverwrittenAndReapplied) {
    LightSet lights;
    ASSERT_TRUE(CreateLight(lights, 0, 1.0f));
    ASSERT_TRUE(CreateLight(lights, 1, 0.85f));
    std::vector<std::string> lines = NewLogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "> Criada luz em index 0 com sucesso.");
    EXPECT_EQ(lines.back(), "> Criada luz em index 1 com sucesso.");

    const size_t count = NewLogLines().size();
    ASSERT_TRUE(CreateLight(lights, 1, 0.5f));  // overwrite, silently
    EXPECT_EQ(NewLogLines().size(), count);
    ASSERT_EQ(lights.Records().size(), 2u);
    EXPECT_FLOAT_EQ(lights.Records()[1].light.diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(lights.Records()[1].light.diffuse.a, 0.0f);
    EXPECT_FLOAT_EQ(lights.Records()[1].light.falloff, 1.0f);

    // An index equal to the count touches neither the device nor the set.
    const uint32_t enables = device_->CallCount(Call::LightEnable);
    EXPECT_FALSE(lights.Enable(2, true));
    EXPECT_EQ(device_->CallCount(Call::LightEnable), enables);

    ASSERT_TRUE(lights.Enable(0, false));
    // A reset drops the device's lights; both come back, light 0 still off, and
    // nothing is logged.
    device_->SimulateRestore();
    EXPECT_FALSE(graphics_.BeginScene());
    ASSERT_EQ(device_->LightCount(), 0u);
    const size_t linesBefore = NewLogLines().size();
    lights.Reapply();
    EXPECT_EQ(NewLogLines().size(), linesBefore);
    const struct {
        uint32_t index;
        bool on;
        float diffuse;
    } expected[] = {{0, false, 1.0f}, {1, true, 0.5f}};
    for (const auto& e : expected) {
        bool on = !e.on;
        ASSERT_EQ(device_->GetLightEnable(e.index, &on), gfx::D3D_OK) << e.index;
        EXPECT_EQ(on, e.on) << e.index;
        gfx::Light light;
        ASSERT_EQ(device_->GetLight(e.index, &light), gfx::D3D_OK) << e.index;
        EXPECT_FLOAT_EQ(light.diffuse.r, e.diffuse) << e.index;
        EXPECT_FLOAT_EQ(light.ambient.r, 0.4f) << e.index;
        EXPECT_EQ(lights.Records()[e.index].on, e.on) << "the set keeps its switches";
    }

    // A light the device refuses is warned about and the rest still come back.
    device_->SimulateRestore();
    EXPECT_FALSE(graphics_.BeginScene());
    device_->FailCall(Call::SetLight, gfx::E_FAIL, 1);
    lights.Reapply();
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Não foi possivel criar luz, index 0");
    bool on = false;
    ASSERT_EQ(device_->GetLightEnable(1, &on), gfx::D3D_OK);
    EXPECT_TRUE(on);

    SetLightDevice(nullptr);
    lights.Reapply();
    EXPECT_EQ(NewLogLines().back(),
              ">WARNING: Tentativa de setar light sem setar direct3d device.");
}

TEST_F(CameraLightsTest, LightFailuresWarnAndLeaveTheSetUnchanged) {
    LightSet lights;
    device_->FailCall(Call::SetLight, gfx::E_FAIL, 1);
    EXPECT_FALSE(CreateLight(lights, 0, 1.0f));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Não foi possivel criar luz, index 0");
    device_->FailCall(Call::LightEnable, gfx::E_FAIL, 1);
    EXPECT_FALSE(CreateLight(lights, 0, 1.0f));
    EXPECT_EQ(NewLogLines().back(), ">WARNING: Não foi possivel ligar luz, index 0");
    EXPECT_TRUE(lights.Records().empty());

    SetLightDevice(nullptr);
    EXPECT_FALSE(CreateLight(lights, 0, 1.0f));
    EXPECT_EQ(NewLogLines().back(),
              ">WARNING: Tentativa de setar light sem setar direct3d device.");
    EXPECT_FALSE(lights.Enable(0, true));
    EXPECT_EQ(NewLogLines().back(),
              ">WARNING: Tentativa de ligar light sem setar direct3d device.");
}

TEST_F(CameraLightsTest, ALightCreatedOutOfOrderIsReappliedUnderItsOwnIndex) {
    LightSet lights;
    ASSERT_TRUE(CreateLight(lights, 5, 1.0f));
    EXPECT_EQ(NewLogLines().back(), "> Criada luz em index 0 com sucesso.");
    ASSERT_TRUE(lights.SetPlacement(5, 1, 2, 3, 0, -1, 0));
    device_->SimulateRestore();
    EXPECT_FALSE(graphics_.BeginScene());
    lights.Reapply();
    gfx::Light light;
    ASSERT_EQ(device_->GetLight(5, &light), gfx::D3D_OK);
    EXPECT_FLOAT_EQ(light.position.z, 3.0f);
    EXPECT_EQ(device_->GetLight(0, &light), gfx::D3DERR_INVALIDCALL);
}

}  // namespace
