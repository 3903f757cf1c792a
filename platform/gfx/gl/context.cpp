#include "platform/gfx/gl/context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/os/window.h"

namespace gfx::gl {
namespace {

std::optional<Caps> adapterCaps;

bool HasAnisotropy() {
    return (!kGles && GlVersion() >= 46) || HasGlExtension("GL_EXT_texture_filter_anisotropic") ||
           HasGlExtension("GL_ARB_texture_filter_anisotropic");
}

uint32_t ReadPositive(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

#if defined(BRAKKA_GLES)
int GlVersion() {
    // "OpenGL ES 3.0 ..." (WebGL2 says "OpenGL ES 3.0 (WebGL 2.0 ...)").
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    if (version == nullptr || std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) != 2)
        return 0;
    return major * 10 + minor;
}

bool HasGlExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* offered =
            reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (offered != nullptr && std::strcmp(offered, name) == 0)
            return true;
    }
    return false;
}
#else
int GlVersion() {
    return epoxy_gl_version();
}

bool HasGlExtension(const char* name) {
    return epoxy_has_gl_extension(name);
}
#endif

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
    limits.glVersion = GlVersion();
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
    // ES has no clip control to call: its shaders remap depth.
    limits.clipControl =
        !kGles && (limits.glVersion >= 45 || HasGlExtension("GL_ARB_clip_control"));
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
    if (kGles) {
        // A page has one canvas, and a context made on it to look would take
        // it: what every WebGL2 offers at least stands until a device is made.
        Limits least;
        least.glVersion = 30;
        least.maxTextureSize = 2048;
        least.maxRenderbufferSize = 2048;
        least.maxViewportWidth = 2048;
        least.maxViewportHeight = 2048;
        *caps = CapsFromLimits(least);
        return D3D_OK;
    }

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
    return TextureGlFormatFor(format, kGles, out);
}

bool TextureGlFormatFor(uint32_t format, bool gles, GlFormat* out) {
    const bool opaque =
        format == D3DFMT_X8R8G8B8 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_X4R4G4B4;
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            *out = gles ? GlFormat{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, opaque, 4}
                        : GlFormat{GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, opaque, 4};
            return true;
        case D3DFMT_R5G6B5:
            // GL's 5_6_5 puts its first component (red) in the top bits, which
            // is exactly where the 16-bit word keeps red.
            *out = {gles ? GLenum{GL_RGB565} : GLenum{GL_RGB8}, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                    false, 2};
            return true;
        case D3DFMT_A1R5G5B5:
        case D3DFMT_X1R5G5B5:
            *out = gles ? GlFormat{GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, opaque, 2}
                        : GlFormat{GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, opaque, 2};
            return true;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            *out = gles ? GlFormat{GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, opaque, 2}
                        : GlFormat{GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, opaque, 2};
            return true;
        default:
            return false;
    }
}

void ToGlOrder(const GlFormat& format, uint32_t d3dFormat, const uint8_t* texels, size_t count,
               uint8_t* out) {
    const auto words = [&](auto turn) {
        for (size_t i = 0; i < count; ++i) {
            uint16_t word = 0;
            std::memcpy(&word, texels + i * 2, 2);
            word = turn(word);
            std::memcpy(out + i * 2, &word, 2);
        }
    };
    switch (d3dFormat) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            // B, G, R, A in memory; GL_RGBA with bytes wants R, G, B, A.
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* in = texels + i * 4;
                uint8_t* to = out + i * 4;
                to[0] = in[2];
                to[1] = in[1];
                to[2] = in[0];
                to[3] = format.opaque ? uint8_t{0xFF} : in[3];
            }
            break;
        case D3DFMT_A1R5G5B5:
        case D3DFMT_X1R5G5B5:
            // ARGB 1-5-5-5 to RGBA 5-5-5-1: alpha from the top bit to the bottom.
            words([opaque = format.opaque](uint16_t v) {
                return static_cast<uint16_t>((v << 1) | (opaque ? 1 : v >> 15));
            });
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            // ARGB 4-4-4-4 to RGBA 4-4-4-4: alpha from the top nibble to the bottom.
            words([opaque = format.opaque](uint16_t v) {
                return static_cast<uint16_t>((v << 4) | (opaque ? 0xF : v >> 12));
            });
            break;
        default:
            std::memcpy(out, texels, count * format.bytesPerTexel);
            break;
    }
}

}  // namespace gfx::gl
