#include "engine/core/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/debug_log.h"
#include "platform/d3dx/math.h"

using d3dx::operator*;

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;
int screenWidth = 640;
int screenHeight = 480;
float farDistance = 200.0f;
int backWidth = 0;  // 0: the back buffer is the screen
int backHeight = 0;

bool Fitted() {
    return backWidth > 0 && backHeight > 0 &&
           (backWidth != screenWidth || backHeight != screenHeight);
}

gfx::Matrix SceneProjection() {
    const int shapeWidth = Fitted() ? backWidth : screenWidth;
    const int shapeHeight = Fitted() ? backHeight : screenHeight;
    return d3dx::MatrixPerspectiveFovLH(
        d3dx::kPi / 4, static_cast<float>(shapeWidth) / static_cast<float>(shapeHeight), 0.1f,
        farDistance);
}

void SetFittedViewport(const gfx::Viewport& viewport) {
    if (Fitted() && gfx::Failed(device->SetViewport(&viewport)))
        debugLog.Warning("Não foi possivel setar viewport.");
}

bool HaveDevice() {
    if (device != nullptr)
        return true;
    debugLog.Warning("Tentativa de setar camera sem setar direct3d device.");
    return false;
}

}  // namespace

void SetCameraDevice(gfx::Device* newDevice) {
    device = newDevice;
}

void SetCameraScreen(int width, int height, float far) {
    screenWidth = width;
    screenHeight = height;
    farDistance = far;
}

void SetCameraBackBuffer(int width, int height) {
    backWidth = width > 0 && height > 0 ? width : 0;
    backHeight = width > 0 && height > 0 ? height : 0;
}

gfx::Viewport Camera2DViewport() {
    if (!Fitted() || screenWidth < 1 || screenHeight < 1) {
        return {0,
                0,
                static_cast<uint32_t>(screenWidth > 0 ? screenWidth : 0),
                static_cast<uint32_t>(screenHeight > 0 ? screenHeight : 0),
                0,
                1};
    }
    const double scale = std::min(static_cast<double>(backWidth) / screenWidth,
                                  static_cast<double>(backHeight) / screenHeight);
    const auto width = static_cast<uint32_t>(std::lround(screenWidth * scale));
    const auto height = static_cast<uint32_t>(std::lround(screenHeight * scale));
    return {(static_cast<uint32_t>(backWidth) - width) / 2,
            (static_cast<uint32_t>(backHeight) - height) / 2,
            width,
            height,
            0,
            1};
}

ScreenExtent Camera2DScreen() {
    return {screenWidth, screenHeight};
}

ScreenExtent Camera2DWhole() {
    const gfx::Viewport fitted = Camera2DViewport();
    if (!Fitted() || fitted.width == 0 || fitted.height == 0)
        return Camera2DScreen();
    // The fitted screen touches two opposite sides: the other extent grows by
    // the back buffer's share beyond it.
    if (fitted.width == static_cast<uint32_t>(backWidth)) {
        return {screenWidth, static_cast<int>(std::lround(static_cast<double>(backHeight) *
                                                          screenWidth / backWidth))};
    }
    return {
        static_cast<int>(std::lround(static_cast<double>(backWidth) * screenHeight / backHeight)),
        screenHeight};
}

bool Camera::LookAt(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float upX,
                    float upY, float upZ) {
    if (!HaveDevice())
        return false;
    const gfx::Vector3 eye{eyeX, eyeY, eyeZ};
    const gfx::Vector3 at{atX, atY, atZ};
    view_ = d3dx::MatrixLookAtLH(eye, at, {upX, upY, upZ});
    if (gfx::Failed(device->SetTransform(gfx::D3DTS_VIEW, &view_))) {
        debugLog.Warning("Não foi possivel setar camera.");
        return false;
    }
    eye_ = eye;
    lookAt_ = at;
    eyeOffset_ = d3dx::Vec3Subtract(eye, at);
    return true;
}

bool Camera::CamFollowY(float targetX, float targetY, float targetZ, float height, float distance,
                        float turnY, float turnX) {
    if (!HaveDevice())
        return false;
    view_ = d3dx::MatrixIdentity();
    constexpr float kHalfPi = d3dx::kPi / 2;
    const gfx::Vector3 up{0, (turnX > kHalfPi || turnX < -kHalfPi) ? -1.0f : 1.0f, 0};
    work_ = d3dx::MatrixIdentity() * d3dx::MatrixTranslation(0, height, distance) *
            d3dx::MatrixRotationX(turnX) * d3dx::MatrixRotationY(turnY) * d3dx::MatrixRotationZ(0);
    const gfx::Vector3 target{targetX, targetY, targetZ};
    const gfx::Vector3 eye{targetX + work_(3, 0), targetY + work_(3, 1), targetZ + work_(3, 2)};
    view_ = d3dx::MatrixLookAtLH(eye, target, up);
    if (gfx::Failed(device->SetTransform(gfx::D3DTS_VIEW, &view_))) {
        debugLog.Warning("Não foi possivel setar camera em CamFollowY.");
        return false;
    }
    eye_ = eye;
    lookAt_ = target;
    eyeOffset_ = d3dx::Vec3Subtract(eye, target);
    return true;
}

bool Camera::Set2D(float depthRange, bool whole) {
    if (!HaveDevice())
        return false;
    const ScreenExtent extent = whole ? Camera2DWhole() : Camera2DScreen();
    const gfx::Matrix projection =
        d3dx::MatrixOrthoOffCenterLH(0.1f, static_cast<float>(extent.width) + 0.1f, 0.1f,
                                     static_cast<float>(extent.height) + 0.1f, 0.0f, depthRange);
    if (gfx::Failed(device->SetTransform(gfx::D3DTS_PROJECTION, &projection))) {
        debugLog.Warning("Erro ao setar projeção orthogonal.");
        return false;
    }
    const gfx::Matrix identity = d3dx::MatrixIdentity();
    device->SetTransform(gfx::D3DTS_WORLD, &identity);
    device->SetTransform(gfx::D3DTS_VIEW, &identity);
    SetFittedViewport(whole ? gfx::Viewport{0, 0, static_cast<uint32_t>(backWidth),
                                            static_cast<uint32_t>(backHeight), 0, 1}
                            : Camera2DViewport());
    if (gfx::Failed(device->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_FALSE))) {
        debugLog.Warning("Erro ao desligar Z-Buffer.");
        return false;
    }
    return true;
}

bool Camera::Set3D() {
    if (!HaveDevice())
        return false;
    const gfx::Matrix projection = SceneProjection();
    SetFittedViewport(
        {0, 0, static_cast<uint32_t>(backWidth), static_cast<uint32_t>(backHeight), 0, 1});
    if (gfx::Failed(device->SetTransform(gfx::D3DTS_PROJECTION, &projection))) {
        debugLog.Warning("Não foi possivel setar projeção FovLH.");
        return false;
    }
    if (gfx::Failed(device->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_TRUE))) {
        debugLog.Warning("Não foi possivel ativar Z-Buffer.");
        return false;
    }
    return true;
}

bool ProjectToScreen(const gfx::Matrix& view, const gfx::Vector3& world, float* x, float* y) {
    const gfx::Vector3 inView = d3dx::Vec3TransformCoord(world, view);
    if (!(inView.z > 0.1f) || !(inView.z < farDistance))
        return false;
    const gfx::Vector3 clip = d3dx::Vec3TransformCoord(inView, SceneProjection());
    // From the back buffer's -1..1 to its pixels, then into the fitted screen.
    const int shapeWidth = Fitted() ? backWidth : screenWidth;
    const int shapeHeight = Fitted() ? backHeight : screenHeight;
    const float backX = (clip.x + 1) * 0.5f * static_cast<float>(shapeWidth);
    const float backY = (1 - clip.y) * 0.5f * static_cast<float>(shapeHeight);
    const gfx::Viewport fitted = Camera2DViewport();
    if (fitted.width == 0 || fitted.height == 0)
        return false;
    *x = (backX - static_cast<float>(fitted.x)) * static_cast<float>(screenWidth) /
         static_cast<float>(fitted.width);
    *y = (backY - static_cast<float>(fitted.y)) * static_cast<float>(screenHeight) /
         static_cast<float>(fitted.height);
    return true;
}

gfx::Vector3 Camera::GetViewDirection() const {
    return d3dx::Vec3Subtract(lookAt_, eye_);
}
