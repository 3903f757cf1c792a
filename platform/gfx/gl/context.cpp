#include "platform/gfx/gl/context.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/os/window.h"

namespace gfx::gl {
namespace {

std::optional<Caps> adapterCaps;

bool HasAnisotropy() {
    return epoxy_gl_version() >= 46 ||
           epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
           epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
}

uint32_t ReadPositive(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

SDL_Window* Context::Native() const {
    return os::NativeWindow(owner);
}

bool Context::MakeCurrent() const {
    if (!alive)
        return false;
    if (SDL_GL_GetCurrentContext() == gl)
        return true;
    // The window may have been destroyed while the device lives on (the shell
    // closes its window before the globals holding the device die); SDL must not
    // be handed a window it already freed.
    SDL_Window* native = Native();
    return native != nullptr && SDL_GL_MakeCurrent(native, gl) == 0;
}

Resource::Resource(std::shared_ptr<Context> context) : context_(std::move(context)) {
    context_->resources.push_back(this);
}

Resource::~Resource() {
    auto& list = context_->resources;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

uint32_t Limits::MaxBackBufferWidth() const {
    return std::min(maxRenderbufferSize, maxViewportWidth);
}

uint32_t Limits::MaxBackBufferHeight() const {
    return std::min(maxRenderbufferSize, maxViewportHeight);
}

Limits QueryLimits() {
    Limits limits;
    limits.glVersion = epoxy_gl_version();
    limits.maxTextureSize = ReadPositive(GL_MAX_TEXTURE_SIZE);
    limits.maxRenderbufferSize = ReadPositive(GL_MAX_RENDERBUFFER_SIZE);
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    limits.maxViewportWidth = viewport[0] > 0 ? static_cast<uint32_t>(viewport[0]) : 0;
    limits.maxViewportHeight = viewport[1] > 0 ? static_cast<uint32_t>(viewport[1]) : 0;
    limits.anisotropy = HasAnisotropy();
    if (limits.anisotropy) {
        GLfloat maxAnisotropy = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
        limits.maxAnisotropy = std::max(1.0f, maxAnisotropy);
    }
    limits.clipControl = limits.glVersion >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    limits.llvmpipe = renderer != nullptr && std::strncmp(renderer, "llvmpipe", 8) == 0;
    return limits;
}

Caps CapsFromLimits(const Limits& limits) {
    Caps caps;
    caps.deviceType = D3DDEVTYPE_HAL;
    caps.adapterOrdinal = 0;
    // No w-buffer: depth is always z, so the engine keeps its z depth mode.
    // Fog is computed per vertex (range fog included) or, in table mode, per
    // pixel from the view-space depth.
    caps.rasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                      D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_MIPMAPLODBIAS |
                      D3DPRASTERCAPS_FOGRANGE;
    caps.textureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                             D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                             D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.maxAnisotropy = 1;
    if (limits.anisotropy) {
        caps.rasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
        caps.textureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
        caps.maxAnisotropy = static_cast<uint32_t>(limits.maxAnisotropy);
    }
    caps.maxTextureWidth = limits.maxTextureSize;
    caps.maxTextureHeight = limits.maxTextureSize;
    // The fixed-function shader has room for this many lights; more may be
    // switched on, but a draw then uses the first eight by index.
    caps.maxActiveLights = 8;
    caps.maxVertexBlendMatrices = 4;
    caps.maxVertexBlendMatrixIndex = kMaxBlendMatrices - 1;
    // Our own limits, not GL's: they bound what one draw call may ask for, so a
    // corrupt count is refused before it reaches the driver.
    caps.maxPrimitiveCount = 0xFFFFFF;
    caps.maxVertexIndex = 0xFFFFFF;
    // Vertex formats describe stream 0 only; the largest one is well under 255.
    caps.maxStreams = 1;
    caps.maxStreamStride = 255;
    return caps;
}

void RememberAdapterCaps(const Caps& caps) {
    adapterCaps = caps;
}

HResult AdapterCaps(Caps* caps) {
    if (adapterCaps) {
        *caps = *adapterCaps;
        return D3D_OK;
    }
    if (!os::InitVideo())
        return D3DERR_NOTAVAILABLE;

    // Another device's context may be current: put it back afterwards.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();

    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "gl: no window to read the adapter caps: %s",
                    SDL_GetError());
        return D3DERR_NOTAVAILABLE;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "gl: no context to read the adapter caps: %s",
                    SDL_GetError());
        SDL_DestroyWindow(window);
        if (previousContext != nullptr)
            SDL_GL_MakeCurrent(previousWindow, previousContext);
        return D3DERR_NOTAVAILABLE;
    }
    adapterCaps = CapsFromLimits(QueryLimits());
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    if (previousContext != nullptr)
        SDL_GL_MakeCurrent(previousWindow, previousContext);
    *caps = *adapterCaps;
    return D3D_OK;
}

bool TextureGlFormat(uint32_t format, GlFormat* out) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, format == D3DFMT_X8R8G8B8};
            return true;
        case D3DFMT_R5G6B5:
            // GL's 5_6_5 puts its first component (red) in the top bits, which
            // is exactly where the 16-bit word keeps red.
            *out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false};
            return true;
        case D3DFMT_A1R5G5B5:
        case D3DFMT_X1R5G5B5:
            *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, format == D3DFMT_X1R5G5B5};
            return true;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, format == D3DFMT_X4R4G4B4};
            return true;
        default:
            return false;
    }
}

}  // namespace gfx::gl
