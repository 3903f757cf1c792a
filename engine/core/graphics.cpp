#include "engine/core/graphics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/debug_log.h"
#include "platform/d3dx/math.h"
#include "platform/gfx/bit_cast.h"
#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "platform/os/port.h"
#include "platform/os/window.h"

using d3dx::operator*;

namespace {

DebugLog debugLog;

int triangleCount = 0;
int drawCallCount = 0;
int textureChangeCount = 0;
int framesThisSecond = 0;

uint32_t FloatBits(float value) {
    return gfx::BitCast<uint32_t>(value);
}

// Colour depth of a desktop display format; 0 when the format says nothing.
int DepthOfFormat(uint32_t format) {
    switch (format) {
        case gfx::D3DFMT_R5G6B5:
        case gfx::D3DFMT_X1R5G5B5:
        case gfx::D3DFMT_A1R5G5B5:
        case gfx::D3DFMT_A4R4G4B4:
            return 16;
        case gfx::D3DFMT_R8G8B8:
            return 24;
        case gfx::D3DFMT_A8R8G8B8:
        case gfx::D3DFMT_X8R8G8B8:
        case gfx::D3DFMT_A2B10G10R10:
        case gfx::D3DFMT_G16R16:
            return 32;
        default:
            return 0;
    }
}

}  // namespace

void AddTriangleCount(int count) {
    triangleCount += count;
}
void AddDrawCallCount(int count) {
    drawCallCount += count;
}
void AddTextureChangeCount(int count) {
    textureChangeCount += count;
}

int Graphics::TriangleCount() {
    return triangleCount;
}
int Graphics::DrawCallCount() {
    return drawCallCount;
}
int Graphics::TextureChangeCount() {
    return textureChangeCount;
}

Graphics::~Graphics() {
    if (direct3d_ != nullptr)
        direct3d_->Release();
    if (device_ != nullptr)
        device_->Release();
}

void Graphics::FitWindow(bool fullScreenWindow) {
    os::Rect rect{0, 0, width_, height_};
    if (fullScreenWindow) {
        os::SetWindowStyle(window_, 0);
        os::SetWindowExStyle(window_, os::WS_EX_TOPMOST);
        os::AdjustWindowRectEx(&rect, 0, false, os::WS_EX_TOPMOST);
        os::SetWindowPos(window_, 0, 0, rect.right - rect.left, rect.bottom - rect.top, 0);
    } else {
        os::AdjustWindowRectEx(&rect, os::GetWindowStyle(window_), false,
                               os::GetWindowExStyle(window_));
        os::SetWindowPos(window_, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                         os::SWP_NOMOVE | os::SWP_NOZORDER | os::SWP_NOACTIVATE);
    }
}

bool Graphics::Create(os::Window* window, bool fullScreen, int& width, int& height, int colourDepth,
                      float farDistance, bool showErrorBox) {
    fullScreen_ = fullScreen;
    width_ = width;
    height_ = height;
    colourDepth_ = colourDepth;
    farDistance_ = farDistance;
    window_ = window;

    switch (ReadConfigFile(kConfigFileName, &config_)) {
        case ConfigRead::NoFile:
            break;
        case ConfigRead::Invalid:
            debugLog.Warning("Erro ao ler arquivo de configurações \"%s\". Arquivo inválido.",
                             kConfigFileName);
            break;
        case ConfigRead::Read:
            fullScreen_ = config_.fullScreen != 0;
            colourDepth_ = fullScreen_ ? config_.colourDepth : 0;
            width_ = width = config_.width;
            height_ = height = config_.height;
            break;
    }

    windowStyle_ = os::GetWindowStyle(window_);
    windowExStyle_ = os::GetWindowExStyle(window_);
    FitWindow(fullScreen);

    if (direct3d_ == nullptr) {
        direct3d_ = gfx::Direct3DCreate8(gfx::D3D_SDK_VERSION);
        if (direct3d_ == nullptr)
            return false;
    }
    // A second Create replaces the device rather than leaking the first one.
    if (device_ != nullptr) {
        device_->Release();
        device_ = nullptr;
    }

    gfx::Caps caps;
    gfx::DisplayMode mode;
    direct3d_->GetDeviceCaps(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, &caps);
    direct3d_->GetAdapterDisplayMode(gfx::D3DADAPTER_DEFAULT, &mode);

    presentParameters_ = gfx::PresentParameters{};
    presentParameters_.windowed = !fullScreen_;
    switch (colourDepth_) {
        case 0:
            presentParameters_.backBufferFormat = mode.format;
            break;
        case 32:
            presentParameters_.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
            break;
        case 16:
            presentParameters_.backBufferFormat = gfx::D3DFMT_R5G6B5;
            break;
        default:
            presentParameters_.backBufferFormat = gfx::D3DFMT_UNKNOWN;
            break;
    }
    presentParameters_.backBufferCount = 1;
    presentParameters_.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
    if (fullScreen_) {
        presentParameters_.backBufferWidth = static_cast<uint32_t>(width_);
        presentParameters_.backBufferHeight = static_cast<uint32_t>(height_);
        presentParameters_.multiSampleType = 0;
        presentParameters_.fullScreenPresentationInterval = gfx::D3DPRESENT_INTERVAL_IMMEDIATE;
    }

    if (const int desktopDepth = DepthOfFormat(mode.format); desktopDepth != 0) {
        colourDepth_ = desktopDepth;
    }

    presentParameters_.enableAutoDepthStencil = true;
    const bool depth24 =
        gfx::Succeeded(direct3d_->CheckDeviceFormat(gfx::D3DADAPTER_DEFAULT, caps.deviceType,
                                                    mode.format, gfx::D3DUSAGE_DEPTHSTENCIL,
                                                    gfx::D3DRTYPE_SURFACE, gfx::D3DFMT_D24X8)) &&
        colourDepth_ != 16;
    presentParameters_.autoDepthStencilFormat = depth24 ? gfx::D3DFMT_D24X8 : gfx::D3DFMT_D16;

    bool mixed = true;
    if (gfx::Failed(direct3d_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, window_,
                                            gfx::D3DCREATE_MIXED_VERTEXPROCESSING,
                                            &presentParameters_, &device_))) {
        device_ = nullptr;
        mixed = false;
        debugLog.Write("Falha ao criar dispositivo Direct3D com Mixed vertex processing.");
        if (gfx::Failed(direct3d_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL,
                                                window_, gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                                &presentParameters_, &device_))) {
            device_ = nullptr;
            if (showErrorBox) {
                os::MessageBox(window_,
                               "Não foi possivel ativar o Direct3D\n\nVerifique se você possui o "
                               "DirectX 8.1 ou superior\ninstalado, e se sua placa de vídeo "
                               "suporta aceleração\ncom Direct3D.",
                               "Erro", os::MB_OK);
            }
            debugLog.Error(
                "Não foi possivel ativar o Direct3D sob estas configurações: width %d, height "
                "%d, bpp %d, fullscreen %d",
                width_, height_, colourDepth_, fullScreen_ ? 1 : 0);
            return false;
        }
    }

    ApplyDefaultStates();

    debugLog.Write("Direct3d iniciado com sucesso em %dx%dx%dbpp, Z-Buffer 32bits:%d.", width_,
                   height_, colourDepth_, depth24 ? 1 : 0);
    debugLog.Write(mixed ? "Direct3D iniciado com mixed vertex processing."
                         : "Direct3D iniciado com software vertex processing.");

    gfx::Caps deviceCaps;
    device_->GetDeviceCaps(&deviceCaps);
    if (deviceCaps.rasterCaps & gfx::D3DPRASTERCAPS_WBUFFER) {
        depthMode_ = gfx::D3DZB_USEW;
        debugLog.Write("Usando W-Buffering.");
    } else {
        depthMode_ = gfx::D3DZB_TRUE;
    }

    counterFrequency_ = os::QueryPerformanceFrequency();
    return true;
}

void Graphics::ApplyDefaultStates() {
    if (device_ == nullptr)
        return;
    projection_ = d3dx::MatrixPerspectiveFovLH(
        d3dx::kPi / 4, static_cast<float>(width_) / static_cast<float>(height_), 1.0f,
        farDistance_);
    device_->SetTransform(gfx::D3DTS_PROJECTION, &projection_);
    identity_ = d3dx::MatrixIdentity();
    device_->SetTransform(gfx::D3DTS_WORLD, &identity_);

    device_->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_TRUE);
    device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
    device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_LINEAR);
    device_->SetTextureStageState(0, gfx::D3DTSS_MINFILTER, gfx::D3DTEXF_LINEAR);
    device_->SetTextureStageState(0, gfx::D3DTSS_MIPFILTER, gfx::D3DTEXF_LINEAR);
    device_->SetTextureStageState(0, gfx::D3DTSS_MAXMIPLEVEL, 0);
    device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_CCW);
    device_->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
    device_->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
    device_->SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
    device_->SetRenderState(gfx::D3DRS_AMBIENT, 0);
    device_->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);
    device_->SetRenderState(gfx::D3DRS_NORMALIZENORMALS, 1);
    device_->SetRenderState(gfx::D3DRS_SHADEMODE, gfx::D3DSHADE_GOURAUD);
}

bool Graphics::BeginScene() {
    if (device_ == nullptr)
        return false;
    if (modeChangePending_) {
        modeChangePending_ = false;
        if (ResetDevice()) {
            // A window leaving full screen may be given back its old size by
            // the display; it takes the one asked for again.
            FitWindow(fullScreen_);
        } else {
            debugLog.Error("O modo de vídeo %dx%d%s foi recusado; o anterior foi mantido.", width_,
                           height_, fullScreen_ ? " em tela cheia" : "");
            ApplyMode(previousMode_);
            if (!ResetDevice())
                debugLog.Error("O Device do Direct3D não pôde ser recriado.");
        }
        return false;
    }
    switch (device_->TestCooperativeLevel()) {
        case gfx::D3DERR_DEVICENOTRESET:
            if (!ResetDevice())
                debugLog.Error("O Device do Direct3D não pôde ser recriado.");
            return false;
        case gfx::D3DERR_DEVICELOST:
            return false;
        default:
            break;
    }
    if (gfx::Failed(device_->BeginScene())) {
        debugLog.Warning("Não foi possivel iniciar a cena.");
        return false;
    }
    sceneStart_ = GetTime();
    triangleCount = 0;
    drawCallCount = 0;
    textureChangeCount = 0;
    return true;
}

bool Graphics::ResetDevice() {
    if (gfx::Failed(device_->Reset(&presentParameters_)))
        return false;
    ApplyDefaultStates();
    ++resetCount_;
    return true;
}

void Graphics::ApplyMode(const Mode& mode) {
    fullScreen_ = mode.fullScreen;
    width_ = mode.width;
    height_ = mode.height;
    presentParameters_ = mode.present;
    if (!fullScreen_) {
        os::SetWindowStyle(window_, windowStyle_);
        os::SetWindowExStyle(window_, windowExStyle_);
    }
    FitWindow(fullScreen_);
}

std::vector<DisplaySize> Graphics::DisplaySizes() const {
    std::vector<DisplaySize> sizes;
    if (direct3d_ == nullptr)
        return sizes;
    const uint32_t count = direct3d_->GetAdapterModeCount(gfx::D3DADAPTER_DEFAULT);
    for (uint32_t i = 0; i < count; ++i) {
        gfx::DisplayMode mode;
        if (gfx::Failed(direct3d_->EnumAdapterModes(gfx::D3DADAPTER_DEFAULT, i, &mode)) ||
            mode.width == 0 || mode.height == 0 || mode.width > 16384 || mode.height > 16384) {
            continue;
        }
        const DisplaySize size{static_cast<int>(mode.width), static_cast<int>(mode.height)};
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
            sizes.push_back(size);
    }
    std::sort(sizes.begin(), sizes.end(), [](const DisplaySize& a, const DisplaySize& b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    return sizes;
}

bool Graphics::ChangeMode(bool fullScreen, int width, int height) {
    if (device_ == nullptr || width < 1 || height < 1)
        return false;
    if (fullScreen) {
        const std::vector<DisplaySize> sizes = DisplaySizes();
        gfx::DisplayMode desktop;
        if (std::find(sizes.begin(), sizes.end(), DisplaySize{width, height}) == sizes.end() &&
            gfx::Succeeded(direct3d_->GetAdapterDisplayMode(gfx::D3DADAPTER_DEFAULT, &desktop)) &&
            desktop.width > 0 && desktop.height > 0 && desktop.width <= 16384 &&
            desktop.height <= 16384) {
            debugLog.Warning("A tela não tem o modo %dx%d; tela cheia em %ux%u.", width, height,
                             desktop.width, desktop.height);
            width = static_cast<int>(desktop.width);
            height = static_cast<int>(desktop.height);
        }
    }
    if (!modeChangePending_)
        previousMode_ = CurrentMode();
    Mode next = CurrentMode();
    next.fullScreen = fullScreen;
    next.width = width;
    next.height = height;
    next.present.windowed = !fullScreen;
    next.present.backBufferWidth = static_cast<uint32_t>(width);
    next.present.backBufferHeight = static_cast<uint32_t>(height);
    if (fullScreen) {
        if (next.present.backBufferFormat == gfx::D3DFMT_UNKNOWN)
            next.present.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
        next.present.fullScreenPresentationInterval = gfx::D3DPRESENT_INTERVAL_IMMEDIATE;
    }
    ApplyMode(next);
    modeChangePending_ = true;
    return true;
}

bool Graphics::EndScene() {
    if (device_ == nullptr || gfx::Failed(device_->EndScene())) {
        debugLog.Warning("Não foi possivel fechar a cena.");
        return false;
    }
    return true;
}

bool Graphics::Present() {
    if (device_ == nullptr || gfx::Failed(device_->Present(nullptr, nullptr, nullptr))) {
        debugLog.Warning("Não foi possível efetuar flip.");
        return false;
    }
    const double previousPresent = presentTime_;
    presentTime_ = GetTime();
    // The first present has none before it: its scene is all it took.
    const bool fromPresent = presentToPresent_ && previousPresent != 0;
    frameDuration_ = presentTime_ - (fromPresent ? previousPresent : sceneStart_);
    ++framesThisSecond;
    accumulatedTime_ += frameDuration_;
    if (accumulatedTime_ >= 1.0) {
        fps_ = framesThisSecond;
        framesThisSecond = 0;
        averageFps_ = (averageFps_ + fps_) / 2;
        accumulatedTime_ = 0;
        if (fps_ > highestFps_)
            highestFps_ = fps_;
        if (fps_ < lowestFps_)
            lowestFps_ = fps_;
    }
    return true;
}

bool Graphics::Clear(gfx::Color colour) {
    if (device_ == nullptr ||
        gfx::Failed(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, colour,
                                   1.0f, 0))) {
        debugLog.Warning("Não foi possivel limpar surface direct3d.");
        return false;
    }
    return true;
}

double Graphics::GetTime() const {
    const int64_t frequency =
        counterFrequency_ != 0 ? counterFrequency_ : os::QueryPerformanceFrequency();
    if (frequency <= 0)
        return 0;
    return static_cast<double>(os::QueryPerformanceCounter()) / static_cast<double>(frequency);
}

void Graphics::LogFrameStats() {
    debugLog.Write("%s", "");
    debugLog.Write("Menor taxa de framerate..: %d fps.", lowestFps_);
    debugLog.Write("Taxa média de framerate..: %d fps.", averageFps_);
    debugLog.Write("Maior taxa de framerate..: %d fps.", highestFps_);
    debugLog.Write("%s", "");
}

bool Graphics::SetRenderState(uint32_t state, uint32_t value) {
    if (device_ == nullptr)
        return false;
    const gfx::HResult result = device_->SetRenderState(state, value);
    if (result == gfx::D3DERR_INVALIDCALL) {
        debugLog.Warning("Chamada inválida em SetRenderState (%d,%d)", static_cast<int>(state),
                         static_cast<int>(value));
    }
    return gfx::Succeeded(result);
}

namespace {

// The output value a refused getter's warning shows: 0 when there is none.
int LoggedOutput(const uint32_t* value) {
    return value != nullptr ? static_cast<int>(*value) : 0;
}

}  // namespace

bool Graphics::GetRenderState(uint32_t state, uint32_t* value) {
    if (device_ == nullptr)
        return false;
    const gfx::HResult result = device_->GetRenderState(state, value);
    if (result == gfx::D3DERR_INVALIDCALL) {
        debugLog.Warning("Chamada inválida em GetRenderState (%d,%d)", static_cast<int>(state),
                         LoggedOutput(value));
    }
    return gfx::Succeeded(result);
}

bool Graphics::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    if (device_ == nullptr)
        return false;
    const gfx::HResult result = device_->SetTextureStageState(stage, state, value);
    if (result == gfx::D3DERR_INVALIDCALL) {
        debugLog.Warning("Chamada inválida em SetTextureStageState (%d,%d,%d)",
                         static_cast<int>(stage), static_cast<int>(state), static_cast<int>(value));
    }
    return gfx::Succeeded(result);
}

bool Graphics::GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) {
    if (device_ == nullptr)
        return false;
    const gfx::HResult result = device_->GetTextureStageState(stage, state, value);
    if (result == gfx::D3DERR_INVALIDCALL) {
        debugLog.Warning("Chamada inválida em GetTextureStageState (%d,%d,%d)",
                         static_cast<int>(stage), static_cast<int>(state), LoggedOutput(value));
    }
    return gfx::Succeeded(result);
}

void Graphics::SetWireframe(bool wireframe) {
    if (!SetRenderState(gfx::D3DRS_FILLMODE,
                        wireframe ? gfx::D3DFILL_WIREFRAME : gfx::D3DFILL_SOLID)) {
        debugLog.Warning(wireframe ? "Erro ao setar fill mode como wireframe."
                                   : "Erro ao setar fill mode como solid.");
    }
}

void Graphics::SetLighting(bool on) {
    SetRenderState(gfx::D3DRS_LIGHTING, on ? 1 : 0);
}

void Graphics::SetFog(gfx::Color colour, float start, float end, float density, int vertexFogMode) {
    SetRenderState(gfx::D3DRS_FOGCOLOR, colour);
    SetRenderState(gfx::D3DRS_FOGSTART, FloatBits(start));
    SetRenderState(gfx::D3DRS_FOGEND, FloatBits(end));
    SetRenderState(gfx::D3DRS_FOGDENSITY, FloatBits(density));
    SetRenderState(gfx::D3DRS_FOGVERTEXMODE, static_cast<uint32_t>(vertexFogMode));
}

void Graphics::EnableFog(bool on) {
    SetRenderState(gfx::D3DRS_FOGENABLE, on ? 1 : 0);
}

void Graphics::EnableZBuffer(bool on) {
    if (device_ != nullptr)
        device_->SetRenderState(gfx::D3DRS_ZENABLE, on ? depthMode_ : 0);
}

gfx::Material* Graphics::MakeMaterial(gfx::Material* out, float diffuseR, float diffuseG,
                                      float diffuseB, float ambientR, float ambientG,
                                      float ambientB, float specularR, float specularG,
                                      float specularB, float emissiveR, float emissiveG,
                                      float emissiveB, float power) {
    out->diffuse = {diffuseR, diffuseG, diffuseB, 1.0f};
    out->ambient = {ambientR, ambientG, ambientB, 1.0f};
    out->specular = {specularR, specularG, specularB, 1.0f};
    out->emissive = {emissiveR, emissiveG, emissiveB, 1.0f};
    out->power = power;
    return out;
}

bool Graphics::SetWorldTranslation(float x, float y, float z) {
    world_ = d3dx::MatrixTranslation(x, y, z);
    return ApplyWorld();
}

bool Graphics::ApplyWorld() {
    if (device_ == nullptr || gfx::Failed(device_->SetTransform(gfx::D3DTS_WORLD, &world_))) {
        debugLog.Warning("Não foi possivel efetuar transformaçao WORLD.");
        return false;
    }
    return true;
}

bool Graphics::SetWorldTransform(float tx, float ty, float tz, float rx, float ry, float rz,
                                 float sx, float sy, float sz, int order) {
    const gfx::Matrix t = d3dx::MatrixTranslation(tx, ty, tz);
    const gfx::Matrix r =
        d3dx::MatrixRotationX(rx) * d3dx::MatrixRotationY(ry) * d3dx::MatrixRotationZ(rz);
    const gfx::Matrix s = d3dx::MatrixScaling(sx, sy, sz);
    switch (order) {
        case 1:
            world_ = s * r * t;
            break;
        case 2:
            world_ = s * t * r;
            break;
        case 3:
            world_ = t * r * s;
            break;
        case 4:
            world_ = t * s * r;
            break;
        case 5:
            world_ = r * s * t;
            break;
        case 6:
            world_ = r * t * s;
            break;
        default:
            world_ = d3dx::MatrixIdentity();
            break;
    }
    return ApplyWorld();
}

bool Graphics::SetViewport(int x, int y, int width, int height) {
    const gfx::Viewport viewport{static_cast<uint32_t>(x),
                                 static_cast<uint32_t>(y),
                                 static_cast<uint32_t>(width),
                                 static_cast<uint32_t>(height),
                                 0.0f,
                                 1.0f};
    if (device_ == nullptr || gfx::Failed(device_->SetViewport(&viewport))) {
        debugLog.Warning("Erro ao setar viewport (%d,%d,%d,%d).", x, y, width, height);
        return false;
    }
    return true;
}

void Graphics::SetPointFilter(uint32_t stage) {
    SetStageFilter(gfx::D3DTEXF_POINT, stage);
}

void Graphics::SetStageFilter(uint32_t filter, uint32_t stage) {
    SetTextureStageState(stage, gfx::D3DTSS_MAGFILTER, filter);
    SetTextureStageState(stage, gfx::D3DTSS_MINFILTER, filter);
}

void Graphics::PickRay(int x, int y, const gfx::Matrix& view) {
    SetWorldTranslation(0, 0, 0);
    const gfx::Vector3 direction{
        (2.0f * static_cast<float>(x) / static_cast<float>(width_) - 1.0f) / projection_(0, 0),
        -(2.0f * static_cast<float>(y) / static_cast<float>(height_) - 1.0f) / projection_(1, 1),
        1.0f};
    gfx::Matrix inverse;
    // A singular view has no inverse: the last ray stands.
    if (!d3dx::MatrixInverse(view, &inverse))
        return;
    pickDirection_ = d3dx::Vec3TransformNormal(direction, inverse);
    pickOrigin_ = {inverse(3, 0), inverse(3, 1), inverse(3, 2)};
}

int64_t Graphics::GetMemoryUsage() {
    // The loaded images, as a module's image size counts them, and the heap.
    const os::MemoryFigures memory = os::ReadMemoryFigures();
    return std::max<int64_t>(memory.imageBytes, 0) + std::max<int64_t>(memory.heapBytes, 0);
}
