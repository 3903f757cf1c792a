#include "game/shell.h"

#include <ctime>

#include "engine/core/camera.h"
#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"
#include "engine/core/input_devices.h"
#include "engine/core/light_set.h"
#include "game/game_clock.h"
#include "platform/gfx/device.h"
#include "platform/os/window.h"

namespace {

// Global objects, constructed in this order before the entry point runs and
// destroyed in the reverse order after it returns: the device wrapper is made
// first so that it is released last, after everything holding device resources.
Graphics graphicsDevice;
InputDevices inputDevices;
LightSet lights;
Camera camera;
DebugLog debugLog;

os::Window* window = nullptr;
int32_t screenWidthValue = 0;
int32_t screenHeightValue = 0;
int32_t textureFormatValue = gfx::D3DFMT_A8R8G8B8;
// 3 is anisotropic as a stage filter (and linear as a load filter); 2 is linear
// as a stage filter (and point as a load filter).
int32_t textureFilterValue = gfx::D3DTEXF_ANISOTROPIC;
int32_t appActiveValue = 1;
float showStatsValue = 1.0f;

constexpr const char* kWindowClass = "ZOR Brakka 3D";
constexpr const char* kWindowTitle = "ZOR Brakka 3D BETA";
constexpr float kFarDistance = 2000.0f;

uint32_t SecondsNow() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

namespace shell {
Graphics& graphics() { return graphicsDevice; }
LightSet& lightSet() { return lights; }
InputDevices& input() { return inputDevices; }
Camera& sceneCamera() { return camera; }
os::Window* mainWindow() { return window; }
int32_t screenWidth() { return screenWidthValue; }
int32_t screenHeight() { return screenHeightValue; }
int32_t textureFormat() { return textureFormatValue; }
int32_t textureFilter() { return textureFilterValue; }
int32_t appActive() { return appActiveValue; }
float showStats() { return showStatsValue; }
}  // namespace shell

intptr_t WindowProc(os::Window* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case os::WM_DESTROY:
            os::PostQuitMessage(0);
            break;
        case os::WM_ACTIVATE:
            appActiveValue = static_cast<int32_t>(wParam & os::kLowWordMask);
            inputDevices.Reacquire();
            break;
        case os::WM_SETCURSOR:
            os::HideCursor();
            break;
        default:
            break;
    }
    return os::DefWindowProc(hwnd, message, wParam, lParam);
}

bool CreateMainWindow(InstanceHandle, int) {
    os::WindowClass windowClass;
    windowClass.style = 0;
    windowClass.procedure = WindowProc;
    // The program carries no arrow-cursor resource, so the class has no cursor.
    windowClass.arrowCursor = false;
    windowClass.className = kWindowClass;
    os::RegisterWindowClass(windowClass);

    window = os::CreateWindowEx(os::WS_EX_OVERLAPPEDWINDOW, kWindowClass, kWindowTitle,
                                os::WS_SYSMENU | os::WS_MINIMIZEBOX, 10, 10, 640, 480);
    return window != nullptr;
}

bool InitGame(InstanceHandle instance, int showCommand) {
    SeedRandom(SecondsNow());
    if (!CreateMainWindow(instance, showCommand)) return false;
    os::ShowWindow(window, showCommand);
    os::UpdateWindow(window);

    screenWidthValue = 640;
    screenHeightValue = 480;
    if (!graphicsDevice.Create(window, false, screenWidthValue, screenHeightValue, 0,
                               kFarDistance, true)) {
        return false;
    }
    gfx::Device* device = graphicsDevice.GetDevice();

    SetCameraDevice(device);
    SetCameraScreen(640, 480, kFarDistance);
    SetLightDevice(device);

    gfx::Caps caps;
    device->GetDeviceCaps(&caps);
    if ((caps.rasterCaps & gfx::D3DPRASTERCAPS_ANISOTROPY) == 0) {
        textureFilterValue = gfx::D3DTEXF_LINEAR;
    }

    inputDevices.Init(window, instance);
    inputDevices.SetScreen(640, 480);

    const auto filter = static_cast<uint32_t>(textureFilterValue);
    graphicsDevice.SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, filter);
    graphicsDevice.SetTextureStageState(0, gfx::D3DTSS_MINFILTER, filter);
    graphicsDevice.SetTextureStageState(0, gfx::D3DTSS_MIPFILTER, filter);

    // Light 0 looks straight ahead and stays off; light 1 is the sun.
    lights.SetLight(0, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0, 0, -1, 1, 1, 1, 0.4f, 0.4f, 0.4f, 0,
                    0, 0, 100.0f, false);
    lights.Enable(0, false);
    lights.SetLight(1, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0.3f, -0.45f, -0.4f, 0.85f, 0.85f,
                    0.85f, 0.45f, 0.45f, 0.45f, 0, 0, 0, 100.0f, false);

    graphicsDevice.SetRenderState(gfx::D3DRS_LIGHTING, 1);
    graphicsDevice.SetRenderState(gfx::D3DRS_DITHERENABLE, 1);
    graphicsDevice.SetRenderState(gfx::D3DRS_SPECULARENABLE, 0);
    graphicsDevice.SetRenderState(gfx::D3DRS_NORMALIZENORMALS, 1);
    graphicsDevice.SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESS);
    graphicsDevice.EnableZBuffer(true);

    device->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
    device->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
    device->SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);

    graphicsDevice.SetFog(0xFFFFFFFF, 1000.0f, 2600.0f, 0.05f, gfx::D3DFOG_LINEAR);
    graphicsDevice.EnableFog(true);

    SetPhysics(9.8f, 640, 480);
    SeedRandom(SecondsNow());
    NewWind();
    return true;
}

void RenderFrame() {
    if (!graphicsDevice.BeginScene()) {
        OnSceneFailed();
        return;
    }
    graphicsDevice.GetDevice()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER,
                                      0x00000000, 1.0f, 0);
    SetFrameTime(static_cast<float>(graphicsDevice.GetFrameDuration()));
    graphicsDevice.EndScene();
    graphicsDevice.Present();
}

void OnSceneFailed() {
    // A reset drops the lights along with every other state.
    lights.Reapply();
}

void ShutdownGame() {
    if (gfx::Device* device = graphicsDevice.GetDevice()) {
        device->SetTexture(0, nullptr);
        device->SetVertexShader(0);
        device->SetStreamSource(0, nullptr, 0);
    }
    graphicsDevice.LogFrameStats();
}

int WinMain(InstanceHandle instance, InstanceHandle, const char*, int showCommand) {
    if (!InitGame(instance, showCommand)) return 0;

    os::Message message;
    os::PeekMessage(&message, false);
    while (message.message != os::WM_QUIT) {
        if (os::PeekMessage(&message, true)) {
            os::TranslateMessage(message);
            os::DispatchMessage(message);
        } else if (appActiveValue != 0) {
            RenderFrame();
        }
    }
    ShutdownGame();
    return 0;
}
