/*
 * Implements the Direct3D-style device on top of OpenGL. State setters check their input, keep it
 * in one state record and mark the touched part of the pipeline dirty; a draw call first checks
 * its counts, strides and indices against the bound data, then has the pipeline prepare GL from
 * that record and issues the GL draw. Textures and buffers are bound by reference, and they share
 * the device's context record, which tells whether they belong to it. Draws work only between
 * BeginScene and EndScene, and a device that has lost its window presents again only after a
 * successful Reset. The adapter object answers questions about modes and formats and creates the
 * devices.
 */
#include "platform/gfx/gl/device.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gfx/gl/backend.h"
#include "platform/os/window.h"

namespace gfx::gl {
namespace {

// These three belong to the process, not to a device: a query or hook set before a device exists
// applies to it as well, and two devices share the same ones.
MinimizedQuery minimizedQuery = nullptr;
PresentHook presentHook = nullptr;
void* presentHookUser = nullptr;

// Masks out the processing bits of the behaviour flags, so that CreateDevice can test that just
// one of them is set.
constexpr uint32_t kVertexProcessingFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                            D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                            D3DCREATE_MIXED_VERTEXPROCESSING;

// The formats a full-screen display mode can be set to.
uint32_t SdlFormatOf(uint32_t format) {
    // Resolve refuses other formats for full screen before ApplyWindowMode asks, so the unknown
    // case is only a fallback.
    switch (format) {
        case D3DFMT_X8R8G8B8:
            return SDL_PIXELFORMAT_RGB888;
        case D3DFMT_A8R8G8B8:
            return SDL_PIXELFORMAT_ARGB8888;
        case D3DFMT_R5G6B5:
            return SDL_PIXELFORMAT_RGB565;
        case D3DFMT_X1R5G5B5:
            return SDL_PIXELFORMAT_RGB555;
        case D3DFMT_A1R5G5B5:
            return SDL_PIXELFORMAT_ARGB1555;
        default:
            return SDL_PIXELFORMAT_UNKNOWN;
    }
}

uint32_t FormatOfSdl(uint32_t sdlFormat) {
    // SDL counts the bits a pixel uses, not its storage: RGB555 reports 15 although it fills two
    // bytes, while ARGB1555 reports 16 and has to be told from RGB565 by name. Other depths are
    // reported as X8R8G8B8, and no format with alpha is ever returned.
    switch (SDL_BITSPERPIXEL(sdlFormat)) {
        case 15:
            return D3DFMT_X1R5G5B5;
        case 16:
            return sdlFormat == SDL_PIXELFORMAT_RGB555 || sdlFormat == SDL_PIXELFORMAT_ARGB1555
                       ? D3DFMT_X1R5G5B5
                       : D3DFMT_R5G6B5;
        default:
            return D3DFMT_X8R8G8B8;
    }
}

HResult AdapterDisplayMode(DisplayMode* mode) {
    // SDL can answer display questions only once its video subsystem runs, and this may be the
    // first call the program makes.
    if (!os::InitVideo())
        return D3DERR_NOTAVAILABLE;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        *mode =
            DisplayMode{static_cast<uint32_t>(desktop.w), static_cast<uint32_t>(desktop.h),
                        static_cast<uint32_t>(desktop.refresh_rate), FormatOfSdl(desktop.format)};
        return D3D_OK;
    }
    // A headless driver may have no display at all; it still draws, so it gets
    // the mode the game was made for.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "offscreen") == 0) {
        *mode = DisplayMode{640, 480, 0, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    return D3DERR_NOTAVAILABLE;
}

bool ValidUnit(float v) {
    return v >= 0.0f && v <= 1.0f;
}  // false for NaN too

bool IsZero(const Vector3& v) {
    // An exact comparison: a very short direction still counts as a direction, and negative zero
    // counts as zero.
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The light a never-set index gets when it is switched on.
Light DefaultLight() {
    Light light;
    light.type = D3DLIGHT_DIRECTIONAL;
    light.diffuse = ColorValue{1.0f, 1.0f, 1.0f, 0.0f};
    light.direction = Vector3{0.0f, 0.0f, 1.0f};
    return light;
}

}  // namespace

void SetMinimizedQuery(MinimizedQuery query) {
    minimizedQuery = query;
}

void SetPresentHook(PresentHook hook, void* user) {
    // The user pointer is stored as given and handed back on each present, so what it points to
    // must live as long as the hook is set.
    presentHook = hook;
    presentHookUser = user;
}

// ---- Life cycle ---------------------------------------------------------------------

HResult GlDevice::Create(os::Window* window, uint32_t behaviorFlags,
                         const PresentParameters& params, GlDevice** out) {
    *out = nullptr;
    // The out pointer is cleared before the first check, so each early return leaves the caller
    // with null rather than a stale device.
    if (window == nullptr || !os::InitVideo())
        return D3DERR_NOTAVAILABLE;
    SDL_Window* native = os::NativeWindow(window);
    if (native == nullptr)
        return D3DERR_NOTAVAILABLE;

    // From here on a failure gives up the half-built device through Release. The destructor is
    // written for each stage: no context record yet, a record without a GL context, or a context
    // with only part of the pipeline made.
    GlDevice* device = new (std::nothrow) GlDevice;
    if (device == nullptr)
        return E_OUTOFMEMORY;
    device->window_ = window;
    device->softwareVertexProcessing_ = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    // The interface reports errors by result code, so the exception from the allocation must not
    // leave this function.
    try {
        device->context_ = std::make_shared<Context>();
    } catch (const std::bad_alloc&) {
        device->Release();
        return E_OUTOFMEMORY;
    }
    Context& context = *device->context_;
    context.owner = window;
    context.gl = SDL_GL_CreateContext(native);
    if (context.gl == nullptr) {
        SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "gl: cannot make a GL context: %s", SDL_GetError());
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // SDL_GL_CreateContext leaves the new context current, so the limits can be read at once. The
    // flag has to be set before anything calls MakeCurrent, which refuses a context that is not
    // alive; the destructor's clean-up after a failure below depends on it too.
    context.alive = true;

    device->limits_ = QueryLimits();
    device->frameFences_.Enable(device->limits_.llvmpipe);
    // The version is major * 10 + minor, so a desktop driver offering 3.2 gives 32 and is refused.
    // Resolve compares the size with limits_, which is why it can only run after QueryLimits.
    PresentParameters used;
    // Desktop GL 3.3 core, or ES 3.0 (WebGL2).
    if (device->limits_.glVersion < (kGles ? 30 : 33) || !device->Resolve(params, &used)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_RENDER,
                    "gl: refused a device for a %ux%u back buffer (format %u, windowed %d, GL %d)",
                    used.backBufferWidth, used.backBufferHeight, params.backBufferFormat,
                    params.windowed ? 1 : 0, device->limits_.glVersion);
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // The window may go full screen here and a later step still fail; fullScreen_ then tells the
    // destructor to put the window back.
    if (!device->ApplyWindowMode(used)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "gl: cannot go full screen at %ux%u: %s",
                    used.backBufferWidth, used.backBufferHeight, SDL_GetError());
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // The resolved sizes are kept, not the ones asked for: a windowed request of 0 by 0 is
    // remembered with its real size, which the viewport checks and the present hook rely on.
    device->params_ = used;

    // Presentation is immediate: the engine renders as fast as it can and
    // scales all motion by the frame time. A page's frames are the browser's
    // to pace: there the call would take them off the display's refresh.
    if (!kGles)
        SDL_GL_SetSwapInterval(0);
    // Remembering them makes later adapter queries return what this context can really do, in
    // place of what was read or assumed before a device existed.
    device->caps_ = CapsFromLimits(device->limits_);
    RememberAdapterCaps(device->caps_);

#if !defined(BRAKKA_GLES)
    // The lower-left origin is GL's own default, so rows still count from the bottom and the
    // viewport and scissor are flipped by hand. Only the depth range changes, to Direct3D's 0 to
    // 1.
    if (device->limits_.clipControl)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
#endif
    // Texture rows are packed (pitch = width * bytes per pixel), 16-bit formats
    // of odd width included.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Reading back needs the same packing. With GL's default alignment of 4, a row of three 16-bit
    // texels, 6 bytes long, would be taken as 8.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!device->pipeline_.Create(device->limits_)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "gl: the fixed-function pipeline cannot be built");
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // Comes last because it reads params_ for the viewport and invalidates a pipeline that must
    // already exist.
    device->ApplyDefaults();
    *out = device;
    return D3D_OK;
}

GlDevice::~GlDevice() {
    // Done while the context is still alive. Releasing the last reference destroys an object,
    // which takes itself off context.resources, so this must not happen during the loop over that
    // list further down.
    ReleaseBindings();
    if (!context_)
        return;
    Context& context = *context_;
    if (context.gl != nullptr) {
        // This is false when the window has already been destroyed. The fences are then left to
        // die with the context, and the pipeline and the resources are only told to forget their
        // names.
        const bool current = context.MakeCurrent();
        if (current)
            frameFences_.Release();
        pipeline_.Release(current);
        for (Resource* resource : context.resources) resource->DropGl(current);
        // Only a window that this device switched, and that still exists, is taken back out of
        // full screen.
        if (fullScreen_ && context.Native() != nullptr)
            SDL_SetWindowFullscreen(context.Native(), 0);
        SDL_GL_DeleteContext(context.gl);
    }
    // The record outlives the device for as long as a resource holds it. It may be marked dead
    // only now, because MakeCurrent refuses a dead context and the steps above needed it current.
    context.gl = nullptr;
    context.alive = false;
}

// Works out the back buffer a request really means and says whether this context can draw it. The
// result is filled in even for a size that is refused, so that Create can log the numbers.
bool GlDevice::Resolve(const PresentParameters& asked, PresentParameters* used) const {
    *used = asked;
    uint32_t width = asked.backBufferWidth;
    uint32_t height = asked.backBufferHeight;
    if (!asked.windowed) {
        switch (asked.backBufferFormat) {
            case D3DFMT_X8R8G8B8:
            case D3DFMT_A8R8G8B8:
            case D3DFMT_R5G6B5:
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A1R5G5B5:
                break;
            default:
                return false;
        }
    } else {
        // A windowed back buffer left at 0 takes the client area's size.
        os::Rect client;
        // Each side is filled in on its own: a request of 0 by 480 in a window with an 800 by 600
        // client area becomes 800 by 480. An empty client area leaves the 0 in place, and the test
        // at the end refuses it. Full screen gets no such help and must name both sides.
        if ((width == 0 || height == 0) && os::GetClientRect(window_, &client)) {
            if (width == 0 && client.right > client.left) {
                width = static_cast<uint32_t>(client.right - client.left);
            }
            if (height == 0 && client.bottom > client.top) {
                height = static_cast<uint32_t>(client.bottom - client.top);
            }
        }
    }
    used->backBufferWidth = width;
    used->backBufferHeight = height;
    // The limits were read from GL as positive signed integers, so a size that passes also fits
    // the signed casts made later for SDL and GL.
    return width > 0 && height > 0 && width <= limits_.MaxBackBufferWidth() &&
           height <= limits_.MaxBackBufferHeight();
}

bool GlDevice::ApplyWindowMode(const PresentParameters& used) {
    SDL_Window* native = context_->Native();
    if (!used.windowed) {
        SDL_DisplayMode mode{SdlFormatOf(used.backBufferFormat),
                             static_cast<int>(used.backBufferWidth),
                             static_cast<int>(used.backBufferHeight),
                             static_cast<int>(used.fullScreenRefreshRate), nullptr};
        // The mode goes first because SDL enters full screen with the display mode the window
        // holds at that moment. The flag is set only once both calls succeed, so it tells what was
        // really done.
        if (SDL_SetWindowDisplayMode(native, &mode) != 0)
            return false;
        if (SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN) != 0)
            return false;
        fullScreen_ = true;
    } else if (fullScreen_) {
        // Reached only when this device had gone full screen before, so a window that was windowed
        // all along is left alone.
        SDL_SetWindowFullscreen(native, 0);
        fullScreen_ = false;
    }
    return true;
}

// The common last step of Create and Reset: the state record returns to its defaults for the size
// in params_, and the whole pipeline is marked dirty so that nothing uploaded earlier is taken as
// current.
void GlDevice::ApplyDefaults() {
    state_.SetDefaults(softwareVertexProcessing_, params_.backBufferWidth,
                       params_.backBufferHeight);
    layout_ = DecodeVertexFormat(state_.fvf);
    pipeline_.Invalidate(kDirtyAll);
    // The argument is a world matrix index, as in SetTransform; these two calls name the first and
    // the last.
    pipeline_.PaletteChanged(0);
    pipeline_.PaletteChanged(kMaxBlendMatrices - 1);
    if (!context_->MakeCurrent())
        return;
    int width = 0;
    // The drawable is measured rather than assumed to match the back buffer, because GL counts
    // rows from the bottom of the real surface. The scissor test stays off outside Clear.
    SDL_GL_GetDrawableSize(context_->Native(), &width, &drawableHeight_);
    glDisable(GL_SCISSOR_TEST);
    ApplyViewport();
}

// Direct3D counts rows from the top and GL from the bottom, so the lower edge has to be worked
// out. On a drawable 480 rows high, a viewport at y 100 with height 200 starts at GL row 480 - 100
// - 200 = 180. The context must already be current; the callers see to that.
void GlDevice::ApplyViewport() {
    const Viewport& v = state_.viewport;
    glViewport(static_cast<GLint>(v.x),
               drawableHeight_ - static_cast<GLint>(v.y) - static_cast<GLint>(v.height),
               static_cast<GLsizei>(v.width), static_cast<GLsizei>(v.height));
    DepthRange(v.minZ, v.maxZ);
    pipeline_.Invalidate(kDirtyViewport);
}

// Gives back the references the device holds and clears each pointer, so a second call does
// nothing. Reset and the destructor both use it.
void GlDevice::ReleaseBindings() {
    for (GlTexture*& texture : textures_) {
        if (texture != nullptr)
            texture->Release();
        texture = nullptr;
    }
    if (stream_ != nullptr)
        stream_->Release();
    stream_ = nullptr;
    streamStride_ = 0;
    if (indices_ != nullptr)
        indices_->Release();
    indices_ = nullptr;
    baseVertexIndex_ = 0;
}

bool GlDevice::Minimized() const {
    return minimizedQuery != nullptr ? minimizedQuery(window_) : os::IsMinimized(window_);
}

// Each device makes its own context record, so comparing records tells whether an object came from
// this device. Null is not owned, which also covers objects of a foreign class, since the
// dynamic_cast in the setters turns those into null.
bool GlDevice::Owns(const Resource* resource) const {
    return resource != nullptr && resource->OwnerContext() == context_.get();
}

// Moves the device through its three conditions: minimised makes it lost, restored makes a lost
// one wait for Reset, and only Reset makes it usable again. The window is looked at only here, in
// Reset and in Present, so one that is minimised and restored between such calls loses nothing.
HResult GlDevice::TestCooperativeLevel() {
    if (Minimized()) {
        cooperation_ = Cooperation::kLost;
        return D3DERR_DEVICELOST;
    }
    // Coming back from a loss, the application must rebuild through Reset.
    if (cooperation_ == Cooperation::kLost)
        cooperation_ = Cooperation::kNotReset;
    return cooperation_ == Cooperation::kNotReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HResult GlDevice::Reset(PresentParameters* params) {
    if (params == nullptr)
        return D3DERR_INVALIDCALL;
    if (Minimized()) {
        cooperation_ = Cooperation::kLost;
        return D3DERR_DEVICELOST;
    }
    PresentParameters used;
    if (!Resolve(*params, &used))
        return D3DERR_INVALIDCALL;
    if (!context_->MakeCurrent())
        return D3DERR_DRIVERINTERNALERROR;
    if (!ApplyWindowMode(used))
        return D3DERR_NOTAVAILABLE;
    // Up to here a refused size or display mode has left params_, the bindings and the render
    // state as they were. The GL context is kept across a Reset, so textures and buffers survive;
    // only what is bound and set goes back to its defaults.
    params_ = used;
    ReleaseBindings();
    inScene_ = false;
    cooperation_ = Cooperation::kOk;
    ApplyDefaults();
    return D3D_OK;
}

HResult GlDevice::BeginScene() {
    // Scenes do not nest: a second begin without an end is refused, and the first one stays open.
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    // A window switches to full screen only once it is shown, which may come
    // after the device took it; rows must then be counted on the new drawable.
    if (context_->MakeCurrent()) {
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(context_->Native(), &width, &height);
        // Only the height matters, since x runs the same way in both systems while each y is
        // flipped from the drawable's height. If the context cannot be made current the scene
        // still opens, and the draws report the error.
        if (height != drawableHeight_) {
            drawableHeight_ = height;
            ApplyViewport();
        }
    }
    return D3D_OK;
}

HResult GlDevice::EndScene() {
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HResult GlDevice::Present(const Rect* sourceRect, const Rect* destRect, os::Window* destWindow) {
    // Only whole-buffer presents to the device's own window exist here.
    if (sourceRect != nullptr || destRect != nullptr || destWindow != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (Minimized())
        cooperation_ = Cooperation::kLost;
    // A device waiting for Reset is reported as lost here too. Presents therefore go on failing
    // after the window is restored, until Reset has succeeded.
    if (cooperation_ != Cooperation::kOk)
        return D3DERR_DEVICELOST;
    if (!context_->MakeCurrent())
        return D3DERR_DRIVERINTERNALERROR;
    // The hook must run before the swap, because GL leaves the contents of the back buffer
    // undefined afterwards.
    if (presentHook != nullptr) {
        presentHook(static_cast<int>(params_.backBufferWidth),
                    static_cast<int>(params_.backBufferHeight), presentHookUser);
    }
    // A swap of an offscreen window flushes nothing, and the software
    // rasteriser would queue every frame's commands unrendered (1.7 GB after
    // 2000 frames); a real window's swap flushes anyway.
    glFlush();
    SDL_GL_SwapWindow(context_->Native());
    frameFences_.FrameFlushed();
    return D3D_OK;
}

HResult GlDevice::Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                        uint32_t stencil) {
    constexpr uint32_t kKnownFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // Flags outside the known three are refused rather than ignored. A rectangle count without
    // rectangles would make the loop below read through null.
    if ((flags & ~kKnownFlags) != 0 || (count != 0 && rects == nullptr))
        return D3DERR_INVALIDCALL;
    // Depth and stencil exist only when the application asked for them.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && !params_.enableAutoDepthStencil) {
        return D3DERR_INVALIDCALL;
    }
    // The depth is checked only when it is used, so a colour clear may pass any value for it.
    if ((flags & D3DCLEAR_ZBUFFER) != 0 && !ValidUnit(z))
        return D3DERR_INVALIDCALL;
    // Comes after the checks, so bad arguments are still reported when there is nothing to clear.
    if (flags == 0)
        return D3D_OK;
    if (!context_->MakeCurrent())
        return D3DERR_DRIVERINTERNALERROR;

    GLbitfield mask = 0;
    if ((flags & D3DCLEAR_TARGET) != 0) {
        // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF804020 gives
        // red 128/255, green 64/255, blue 32/255 and alpha 1.
        glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(color & 0xFF) / 255.0f,
                     static_cast<float>(color >> 24) / 255.0f);
        // glClear obeys the write masks. If the last draw had turned colour or depth writes off,
        // the clear would change nothing without opening them first.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0) {
        ClearDepth(z);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // No draw here tests the stencil, so nothing ever sees what it holds: a
    // depth clear takes it along, and the rasteriser writes whole depth-stencil
    // words instead of keeping the stencil bits of every pixel.
    if ((flags & (D3DCLEAR_STENCIL | D3DCLEAR_ZBUFFER)) != 0) {
        // The stencil buffer holds 8 bits, so only the low byte of the value counts.
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }

    // A clear never leaves the viewport; given rectangles are cut to it.
    const Viewport& v = state_.viewport;
    // The sums stay small: SetViewport accepts no viewport that reaches beyond the back buffer.
    const Rect view{static_cast<int32_t>(v.x), static_cast<int32_t>(v.y),
                    static_cast<int32_t>(v.x + v.width), static_cast<int32_t>(v.y + v.height)};
    glEnable(GL_SCISSOR_TEST);
    const auto clearArea = [&](const Rect& r) {
        const Rect cut{std::max(r.left, view.left), std::max(r.top, view.top),
                       std::min(r.right, view.right), std::min(r.bottom, view.bottom)};
        // Rectangles that lie outside the viewport or are turned inside out end up empty here.
        // They must be skipped, because glScissor raises an error for a negative size.
        if (cut.left >= cut.right || cut.top >= cut.bottom)
            return;
        // The lower edge is flipped as for the viewport. With a 640 by 480 viewport and drawable,
        // a rectangle from (600, 400) to (700, 500) is cut to (640, 480) at its far corner, which
        // gives a scissor box at x 600, GL row 0, 40 wide and 80 high.
        glScissor(cut.left, drawableHeight_ - cut.bottom, cut.right - cut.left,
                  cut.bottom - cut.top);
        glClear(mask);
    };
    // A count of 0 means the whole viewport, even when a rectangle pointer was passed.
    if (count == 0) {
        clearArea(view);
    } else {
        for (uint32_t i = 0; i < count; ++i) clearArea(rects[i]);
    }
    // Draws expect the scissor test to be off; left on, it would cut them to the last cleared
    // rectangle.
    glDisable(GL_SCISSOR_TEST);
    // The clear opened the write masks; the next draw puts the state's back.
    pipeline_.Invalidate(kDirtyRaster);
    return D3D_OK;
}

HResult GlDevice::GetDeviceCaps(Caps* caps) {
    if (caps == nullptr)
        return D3DERR_INVALIDCALL;
    *caps = caps_;
    return D3D_OK;
}

HResult GlDevice::GetDisplayMode(DisplayMode* mode) {
    if (mode == nullptr)
        return D3DERR_INVALIDCALL;
    // In full screen the answer is the mode that was requested, refresh rate included, and SDL is
    // not asked. In a window it is the desktop's mode.
    if (fullScreen_) {
        *mode = DisplayMode{params_.backBufferWidth, params_.backBufferHeight,
                            params_.fullScreenRefreshRate, params_.backBufferFormat};
        return D3D_OK;
    }
    return AdapterDisplayMode(mode);
}

HResult GlDevice::GetCreationParameters(PresentParameters* params) {
    // Returns the parameters in use after the last Create or Reset, with a size left at 0 already
    // filled in.
    if (params == nullptr)
        return D3DERR_INVALIDCALL;
    *params = params_;
    return D3D_OK;
}

// ---- State ------------------------------------------------------------------------------

HResult GlDevice::SetRenderState(uint32_t state, uint32_t value) {
    // The slot count keeps the index inside the array, and IsRenderState refuses numbers within it
    // that name no state. The value itself is stored unchecked.
    if (state >= kRenderStateSlots || !IsRenderState(state))
        return D3DERR_INVALIDCALL;
    uint32_t& slot = state_.renderStates[state];
    // Applications repeat states freely; only a real change costs an upload.
    if (slot != value) {
        slot = value;
        pipeline_.Invalidate(DirtyOfRenderState(state));
    }
    return D3D_OK;
}

HResult GlDevice::GetRenderState(uint32_t state, uint32_t* value) {
    if (value == nullptr || state >= kRenderStateSlots || !IsRenderState(state)) {
        return D3DERR_INVALIDCALL;
    }
    *value = state_.renderStates[state];
    return D3D_OK;
}

HResult GlDevice::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    // The limits are tested before the lookup so that neither index can leave the two-dimensional
    // array. Later stages are stored and can be read back, though they do not affect a draw.
    if (stage >= kMaxTextureStages || state >= kStageStateSlots || !IsTextureStageState(state)) {
        return D3DERR_INVALIDCALL;
    }
    uint32_t& slot = state_.stageStates[stage][state];
    if (slot != value) {
        slot = value;
        // Only the first stage is drawn with.
        if (stage == 0)
            pipeline_.Invalidate(DirtyOfStageState(state));
    }
    return D3D_OK;
}

HResult GlDevice::GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) {
    if (value == nullptr || stage >= kMaxTextureStages || state >= kStageStateSlots ||
        !IsTextureStageState(state)) {
        return D3DERR_INVALIDCALL;
    }
    *value = state_.stageStates[stage][state];
    return D3D_OK;
}

HResult GlDevice::SetTransform(uint32_t state, const Matrix* matrix) {
    Matrix* slot = state_.Transform(state);
    if (slot == nullptr || matrix == nullptr)
        return D3DERR_INVALIDCALL;
    *slot = *matrix;
    // Lights are given in world space, so a new view matrix marks them dirty as well. World
    // matrices are numbered upward from D3DTS_WORLD, so D3DTS_WORLD + 2 reports entry 2. Unlike
    // render states, an equal matrix is not filtered out.
    if (state == D3DTS_VIEW)
        pipeline_.Invalidate(kDirtyView | kDirtyLights);
    else if (state == D3DTS_PROJECTION)
        pipeline_.Invalidate(kDirtyProjection);
    else if (state >= D3DTS_WORLD)
        pipeline_.PaletteChanged(state - D3DTS_WORLD);
    return D3D_OK;
}

HResult GlDevice::GetTransform(uint32_t state, Matrix* matrix) {
    Matrix* slot = state_.Transform(state);
    if (slot == nullptr || matrix == nullptr)
        return D3DERR_INVALIDCALL;
    *matrix = *slot;
    return D3D_OK;
}

HResult GlDevice::SetViewport(const Viewport* viewport) {
    // The sums are made in 64 bits because 32 would wrap: x 0xFFFFFFFF with width 2 would come out
    // as 1 and pass. An empty viewport is refused, while a minZ above maxZ is accepted.
    if (viewport == nullptr || viewport->width == 0 || viewport->height == 0 ||
        uint64_t{viewport->x} + viewport->width > params_.backBufferWidth ||
        uint64_t{viewport->y} + viewport->height > params_.backBufferHeight ||
        !ValidUnit(viewport->minZ) || !ValidUnit(viewport->maxZ)) {
        return D3DERR_INVALIDCALL;
    }
    state_.viewport = *viewport;
    if (context_->MakeCurrent())
        ApplyViewport();
    return D3D_OK;
}

HResult GlDevice::GetViewport(Viewport* viewport) {
    if (viewport == nullptr)
        return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
}

HResult GlDevice::SetMaterial(const Material* material) {
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    state_.material = *material;
    pipeline_.Invalidate(kDirtyLighting);
    return D3D_OK;
}

HResult GlDevice::GetMaterial(Material* material) {
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
}

HResult GlDevice::SetLight(uint32_t index, const Light* light) {
    // The range test is written as a negation so that NaN, for which every comparison is false, is
    // refused along with negative ranges.
    if (light == nullptr || light->type < D3DLIGHT_POINT || light->type > D3DLIGHT_DIRECTIONAL ||
        !(light->range >= 0.0f)) {
        return D3DERR_INVALIDCALL;
    }
    // A light that shines along no direction cannot be evaluated.
    if (light->type != D3DLIGHT_POINT && IsZero(light->direction))
        return D3DERR_INVALIDCALL;
    try {
        // Only the light's description is replaced, so an existing light stays on or off as it
        // was. The index access may insert a new entry, which is the allocation the catch is there
        // for.
        state_.lights[index].light = *light;
        pipeline_.Invalidate(kDirtyLights);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HResult GlDevice::GetLight(uint32_t index, Light* light) {
    const auto found = state_.lights.find(index);
    if (light == nullptr || found == state_.lights.end())
        return D3DERR_INVALIDCALL;
    *light = found->second.light;
    return D3D_OK;
}

HResult GlDevice::LightEnable(uint32_t index, bool enable) {
    try {
        // try_emplace leaves an existing entry untouched, so the default is written only for an
        // index not seen before. Switching off such an index creates it too, and GetLight then
        // returns the default light.
        auto [slot, inserted] = state_.lights.try_emplace(index);
        if (inserted)
            slot->second.light = DefaultLight();
        slot->second.enabled = enable;
        pipeline_.Invalidate(kDirtyLights);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HResult GlDevice::GetLightEnable(uint32_t index, bool* enable) {
    const auto found = state_.lights.find(index);
    if (enable == nullptr || found == state_.lights.end())
        return D3DERR_INVALIDCALL;
    *enable = found->second.enabled;
    return D3D_OK;
}

// ---- Resources -------------------------------------------------------------------------------

HResult GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                uint32_t format, uint32_t pool, Texture** texture) {
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    // A pointer to a GlTexture pointer does not convert to a pointer to a Texture pointer, so the
    // result passes through a local of the exact type. It starts as null, and the caller's pointer
    // is written on failure as well as on success.
    GlTexture* made = nullptr;
    const HResult result =
        GlTexture::Create(context_, limits_, width, height, levels, usage, format, pool, &made);
    *texture = made;
    return result;
}

HResult GlDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                     VertexBuffer** buffer) {
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    GlVertexBuffer* made = nullptr;
    const HResult result = GlVertexBuffer::Create(context_, length, usage, fvf, pool, &made);
    *buffer = made;
    return result;
}

HResult GlDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                    IndexBuffer** buffer) {
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    GlIndexBuffer* made = nullptr;
    const HResult result = GlIndexBuffer::Create(context_, length, usage, format, pool, &made);
    *buffer = made;
    return result;
}

// ---- Bindings ----------------------------------------------------------------------------------

HResult GlDevice::SetTexture(uint32_t stage, Texture* texture) {
    if (stage >= kMaxTextureStages)
        return D3DERR_INVALIDCALL;
    // An object that is not one of this backend's textures becomes null here and then fails the
    // ownership test, while a null passed by the caller goes through and unbinds the stage.
    GlTexture* ours = dynamic_cast<GlTexture*>(texture);
    if (texture != nullptr && !Owns(ours))
        return D3DERR_INVALIDCALL;
    // Reference the new one first: rebinding the same texture must not free it.
    if (ours != nullptr) {
        ours->AddRef();
        ours->SendUnsentLevels();
    }
    if (textures_[stage] != nullptr)
        textures_[stage]->Release();
    textures_[stage] = ours;
    if (stage == 0)
        pipeline_.Invalidate(kDirtyTexture | kDirtyStage);
    return D3D_OK;
}

HResult GlDevice::GetTexture(uint32_t stage, Texture** texture) {
    if (texture == nullptr || stage >= kMaxTextureStages)
        return D3DERR_INVALIDCALL;
    *texture = textures_[stage];
    // The caller receives a reference of its own and has to release it; an empty stage gives null
    // and success.
    if (*texture != nullptr)
        (*texture)->AddRef();
    return D3D_OK;
}

HResult GlDevice::SetVertexShader(uint32_t fvf) {
    // The format is decoded once here, and the draws read layout_. A format that cannot be used is
    // still accepted and stored; CheckDraw is where it is refused.
    if (fvf != state_.fvf) {
        state_.fvf = fvf;
        layout_ = DecodeVertexFormat(fvf);
        pipeline_.Invalidate(kDirtyFormat | kDirtyLighting | kDirtyBlend);
    }
    return D3D_OK;
}

HResult GlDevice::GetVertexShader(uint32_t* fvf) {
    if (fvf == nullptr)
        return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HResult GlDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) {
    if (stream >= caps_.maxStreams)
        return D3DERR_INVALIDCALL;
    GlVertexBuffer* ours = dynamic_cast<GlVertexBuffer*>(buffer);
    // The stride is compared only with the stream limit. Whether it is large enough for the vertex
    // format is left to the draw, because the format may still change in between.
    if (buffer != nullptr && (!Owns(ours) || stride > caps_.maxStreamStride)) {
        return D3DERR_INVALIDCALL;
    }
    if (ours != nullptr)
        ours->AddRef();
    if (stream_ != nullptr)
        stream_->Release();
    stream_ = ours;
    // Unbinding clears the stride too. The pipeline need not be told of a new buffer, because each
    // draw passes the buffer's name, serial and stride to Prepare.
    streamStride_ = ours != nullptr ? stride : 0;
    return D3D_OK;
}

HResult GlDevice::SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) {
    GlIndexBuffer* ours = dynamic_cast<GlIndexBuffer*>(buffer);
    if (buffer != nullptr && !Owns(ours))
        return D3DERR_INVALIDCALL;
    if (ours != nullptr)
        ours->AddRef();
    if (indices_ != nullptr)
        indices_->Release();
    indices_ = ours;
    // The base belongs to the index binding: it is added to the indices of DrawIndexedPrimitive
    // and plays no part in the other draws.
    baseVertexIndex_ = baseVertexIndex;
    return D3D_OK;
}

// ---- Drawing ------------------------------------------------------------------------------

namespace {

GLenum PrimitiveMode(uint32_t type) {
    // Triangle lists take the default. An unknown type does not get this far, since CheckDraw has
    // refused it for having no vertex count.
    switch (type) {
        case D3DPT_POINTLIST:
            return GL_POINTS;
        case D3DPT_LINELIST:
            return GL_LINES;
        case D3DPT_LINESTRIP:
            return GL_LINE_STRIP;
        case D3DPT_TRIANGLESTRIP:
            return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN:
            return GL_TRIANGLE_FAN;
        default:
            return GL_TRIANGLES;
    }
}

uint32_t IndexSizeOf(uint32_t format) {
    // 0 marks a format that is not an index format, which the draw from memory uses to refuse it.
    return format == D3DFMT_INDEX16 ? 2 : format == D3DFMT_INDEX32 ? 4 : 0;
}

// Every index of a draw must name a vertex inside the range the caller
// declared, which is also the range we checked against the vertex data: GL
// would otherwise read past the buffer.
bool IndicesInside(const uint8_t* data, uint32_t size, uint32_t count, uint32_t minIndex,
                   uint32_t numVertices) {
    // The end is exclusive and kept in 64 bits, as the sum may pass the 32-bit range. With
    // minIndex 10 and 4 vertices, the indices 10 to 13 are accepted. The base vertex is not part
    // of this test.
    const uint64_t end = uint64_t{minIndex} + numVertices;
    if (size == 2) {
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t v;
            // Copied rather than read through a typed pointer, because a caller's index data need
            // not be aligned.
            std::memcpy(&v, data + size_t{i} * 2, 2);
            if (v < minIndex || v >= end)
                return false;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, data + size_t{i} * 4, 4);
            if (v < minIndex || v >= end)
                return false;
        }
    }
    return true;
}

HResult Refuse(const char* why) {
    SDL_LogDebug(SDL_LOG_CATEGORY_RENDER, "gl: draw refused: %s", why);
    return D3DERR_INVALIDCALL;
}

const void* ByteOffset(uint64_t offset) {
    // With a buffer bound, GL takes a byte offset in the parameter that once held an address.
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
}

// An indexed draw with `base` added to every index: desktop GL adds it itself;
// on ES the vertex attributes already start there (VertexSource::firstByte).
void DrawElements(uint32_t type, uint32_t count, uint32_t indexSize, uint64_t indexOffset,
                  [[maybe_unused]] int64_t base) {
    const GLenum mode = PrimitiveMode(type);
    const GLenum indexType = indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
#if defined(BRAKKA_GLES)
    glDrawElements(mode, static_cast<GLsizei>(count), indexType, ByteOffset(indexOffset));
#else
    glDrawElementsBaseVertex(mode, static_cast<GLsizei>(count), indexType, ByteOffset(indexOffset),
                             static_cast<GLint>(base));
#endif
}

}  // namespace

HResult GlDevice::CheckDraw(uint32_t type, uint32_t primitiveCount, uint32_t stride,
                            uint32_t* vertexCount) const {
    // The checks shared by the four draw calls. They run before any GL call, so a refused draw
    // leaves GL and the bindings untouched. The caller gets the vertex count only on success.
    if (!inScene_)
        return Refuse("outside a scene");
    if (!layout_.valid)
        return Refuse("no usable vertex format");
    if (primitiveCount == 0 || primitiveCount > caps_.maxPrimitiveCount)
        return Refuse("primitive count out of range");
    // The primitive count is bounded first, which keeps this product small: 0xFFFFFF triangles of
    // a list need 50331645 vertices, well inside a signed 32-bit count. A count of 0 means the
    // type is unknown.
    const uint32_t count = VertexCountOf(type, primitiveCount);
    if (count == 0)
        return Refuse("unknown primitive type");
    if (stride < layout_.size || stride > 0xFFFF)
        return Refuse("stride does not fit the vertex format");
    // Only stage 0 is examined, as it is the one texture passed on to the pipeline.
    if (textures_[0] != nullptr && textures_[0]->AnyLevelLocked())
        return Refuse("the texture is locked");
    *vertexCount = count;
    return D3D_OK;
}

HResult GlDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    uint32_t count = 0;
    if (const HResult r = CheckDraw(type, primitiveCount, streamStride_, &count); Failed(r))
        return r;
    if (stream_ == nullptr)
        return Refuse("no stream bound");
    const BufferStore& vb = stream_->Store();
    if (vb.Locked())
        return Refuse("the vertex buffer is locked");
    // Worked out in 64 bits so that a huge start vertex cannot wrap round to a small number.
    // Starting at vertex 100 with 6 vertices of 32 bytes, the buffer must hold at least 3392
    // bytes.
    if ((uint64_t{startVertex} + count) * streamStride_ > vb.Length())
        return Refuse("past the end of the vertex buffer");
    if (!context_->MakeCurrent())
        return D3DERR_DRIVERINTERNALERROR;
    // A format without a diffuse colour counts as opaque and skips the look at the data. Otherwise
    // only the range about to be drawn is examined, not the whole buffer.
    const bool opaque = layout_.diffuse == VertexLayout::kAbsent ||
                        vb.ColoursOpaque(layout_.diffuse, streamStride_, startVertex, count);
    // The two zeros stand where an indexed draw passes its index buffer's name and serial: there
    // is none here.
    if (!pipeline_.Prepare(state_, textures_[0], layout_,
                           VertexSource{vb.Name(), vb.Serial(), streamStride_, opaque}, 0, 0)) {
        return D3DERR_DRIVERINTERNALERROR;
    }
    glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
    return D3D_OK;
}

HResult GlDevice::DrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                       uint32_t startIndex, uint32_t primitiveCount) {
    uint32_t count = 0;
    if (const HResult r = CheckDraw(type, primitiveCount, streamStride_, &count); Failed(r))
        return r;
    if (stream_ == nullptr || indices_ == nullptr)
        return Refuse("no stream or no indices bound");
    if (numVertices == 0)
        return Refuse("no vertices");
    const BufferStore& vb = stream_->Store();
    const BufferStore& ib = indices_->Store();
    if (vb.Locked() || ib.Locked())
        return Refuse("a buffer is locked");
    const uint32_t indexSize = IndexSizeOf(indices_->Format());
    // This must come before IndicesInside, which reads that part of the index buffer's processor
    // copy and relies on it being there.
    if ((uint64_t{startIndex} + count) * indexSize > ib.Length())
        return Refuse("past the end of the index buffer");
    // The base shifts every index, so it counts towards the end. With base 100, minIndex 10 and 4
    // vertices, the indices 10 to 13 reach vertices 110 to 113, and the buffer must hold 114
    // strides.
    if ((uint64_t{baseVertexIndex_} + minIndex + numVertices) * streamStride_ > vb.Length())
        return Refuse("past the end of the vertex buffer");
    const uint64_t indexOffset = uint64_t{startIndex} * indexSize;
    if (!IndicesInside(ib.Bytes() + indexOffset, indexSize, count, minIndex, numVertices))
        return Refuse("an index outside the declared vertices");
    if (!context_->MakeCurrent())
        return D3DERR_DRIVERINTERNALERROR;
    const bool opaque =
        layout_.diffuse == VertexLayout::kAbsent ||
        vb.ColoursOpaque(layout_.diffuse, streamStride_, baseVertexIndex_ + minIndex, numVertices);
    // ES adds the base by moving the attributes' first byte, desktop GL by the base given to the
    // draw call. The product cannot wrap, since the check above found that position inside the
    // buffer.
    const VertexSource source{vb.Name(), vb.Serial(), streamStride_, opaque,
                              kGles ? baseVertexIndex_ * streamStride_ : 0};
    if (!pipeline_.Prepare(state_, textures_[0], layout_, source, ib.Name(), ib.Serial()))
        return D3DERR_DRIVERINTERNALERROR;
    DrawElements(type, count, indexSize, indexOffset, baseVertexIndex_);
    return D3D_OK;
}

HResult GlDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertexData,
                                  uint32_t stride) {
    uint32_t count = 0;
    if (const HResult r = CheckDraw(type, primitiveCount, stride, &count); Failed(r))
        return r;
    if (vertexData == nullptr)
        return Refuse("no vertex data");
    // Multiplied in 64 bits, because a large count with a stride near 0xFFFF goes past what the
    // 32-bit ring size can express.
    const uint64_t bytes = uint64_t{count} * stride;
    if (bytes > UINT32_MAX)
        return Refuse("too much vertex data");
    if (!context_->MakeCurrent())
        return D3DERR_DRIVERINTERNALERROR;
    StreamRing& ring = pipeline_.Vertices();
    uint32_t offset = 0;
    const bool opaque =
        layout_.diffuse == VertexLayout::kAbsent ||
        ColoursOpaque(static_cast<const uint8_t*>(vertexData), count, stride, layout_.diffuse);
    // The ring's name and serial are read only after the write has succeeded, so they describe the
    // buffer the data went into. The stride is passed as the alignment of the offset, which the
    // division below depends on.
    if (!ring.Write(vertexData, static_cast<uint32_t>(bytes), stride, &offset) ||
        !pipeline_.Prepare(state_, textures_[0], layout_,
                           VertexSource{ring.Name(), ring.Serial(), stride, opaque}, 0, 0)) {
        return D3DERR_DRIVERINTERNALERROR;
    }
    // The offset is a whole number of strides, so it can be given as a first vertex: offset 240
    // with stride 24 starts at vertex 10.
    glDrawArrays(PrimitiveMode(type), static_cast<GLint>(offset / stride),
                 static_cast<GLsizei>(count));
    // Drawing from memory takes stream 0 over; a buffer draw must bind again.
    if (stream_ != nullptr)
        stream_->Release();
    stream_ = nullptr;
    streamStride_ = 0;
    return D3D_OK;
}

HResult GlDevice::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                         uint32_t primitiveCount, const void* indexData,
                                         uint32_t indexFormat, const void* vertexData,
                                         uint32_t stride) {
    uint32_t count = 0;
    if (const HResult r = CheckDraw(type, primitiveCount, stride, &count); Failed(r))
        return r;
    const uint32_t indexSize = IndexSizeOf(indexFormat);
    if (vertexData == nullptr || indexData == nullptr || indexSize == 0 || numVertices == 0)
        return Refuse("no vertices, no indices or an unknown index format");
    const uint64_t vertexBytes = uint64_t{numVertices} * stride;
    // Bounds both the size of the declared vertices and the distance to the first of them before
    // either is used to move a pointer.
    if (vertexBytes > UINT32_MAX || uint64_t{minIndex} * stride > INT32_MAX)
        return Refuse("too much vertex data");
    const auto* indices = static_cast<const uint8_t*>(indexData);
    if (!IndicesInside(indices, indexSize, count, minIndex, numVertices))
        return Refuse("an index outside the declared vertices");
    if (!context_->MakeCurrent())
        return D3DERR_DRIVERINTERNALERROR;
    // Only the declared vertices travel; the base vertex puts index minIndex on
    // the first of them. ES, which has no base vertex, sends those before
    // them too, and its attributes start where they went.
    const uint32_t skipped = kGles ? 0 : minIndex;
    // Two views of the same data: the declared vertices, whose colours are examined, and what is
    // sent. With minIndex 10, 4 vertices and stride 20, desktop GL sends 80 bytes from byte 200
    // on, while ES sends 280 bytes from byte 0.
    const auto* declared = static_cast<const uint8_t*>(vertexData) + uint64_t{minIndex} * stride;
    const auto* sent = static_cast<const uint8_t*>(vertexData) + uint64_t{skipped} * stride;
    const uint64_t sentBytes = vertexBytes + uint64_t{minIndex - skipped} * stride;
    if (sentBytes > UINT32_MAX)
        return Refuse("too much vertex data");
    StreamRing& vertexRing = pipeline_.Vertices();
    StreamRing& indexRing = pipeline_.Indices();
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
    // An alignment of 4 makes the index offset valid for 16-bit and 32-bit indices alike. The
    // chain stops at the first failure and keeps its order, so both rings are written before their
    // names are read for Prepare.
    if (!vertexRing.Write(sent, static_cast<uint32_t>(sentBytes), stride, &vertexOffset) ||
        !indexRing.Write(indices, count * indexSize, 4, &indexOffset) ||
        !pipeline_.Prepare(
            state_, textures_[0], layout_,
            VertexSource{vertexRing.Name(), vertexRing.Serial(), stride,
                         layout_.diffuse == VertexLayout::kAbsent ||
                             ColoursOpaque(declared, numVertices, stride, layout_.diffuse),
                         kGles ? vertexOffset : 0},
            indexRing.Name(), indexRing.Serial())) {
        return D3DERR_DRIVERINTERNALERROR;
    }
    // The base may be negative, hence the signed arithmetic. If the vertices went to offset 40
    // with stride 20 and minIndex is 10, the base is 2 - 10 = -8, and index 10 reads vertex 2 of
    // the ring.
    DrawElements(type, count, indexSize, indexOffset,
                 int64_t{vertexOffset / stride} - int64_t{minIndex});
    // This draw takes over the index binding as well as stream 0, so both are dropped.
    // DrawPrimitiveUP leaves the indices bound.
    if (stream_ != nullptr)
        stream_->Release();
    stream_ = nullptr;
    streamStride_ = 0;
    if (indices_ != nullptr)
        indices_->Release();
    indices_ = nullptr;
    baseVertexIndex_ = 0;
    return D3D_OK;
}

// ---- The Direct3D object ------------------------------------------------------------------------

HResult GlDirect3D::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps) {
    if (caps == nullptr || adapter != D3DADAPTER_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    return AdapterCaps(caps);
}

HResult GlDirect3D::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) {
    if (mode == nullptr || adapter != D3DADAPTER_DEFAULT)
        return D3DERR_INVALIDCALL;
    return AdapterDisplayMode(mode);
}

uint32_t GlDirect3D::GetAdapterModeCount(uint32_t adapter) {
    if (adapter != D3DADAPTER_DEFAULT || !os::InitVideo())
        return 0;
    // The default adapter is SDL's display 0. An SDL error is negative and is reported as having
    // no modes.
    const int count = SDL_GetNumDisplayModes(0);
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

HResult GlDirect3D::EnumAdapterModes(uint32_t adapter, uint32_t index, DisplayMode* mode) {
    // SDL takes a signed index, so larger values are refused before the cast. An index past the
    // end of the list makes SDL fail, and the caller gets an invalid call.
    if (mode == nullptr || adapter != D3DADAPTER_DEFAULT || index > INT32_MAX || !os::InitVideo())
        return D3DERR_INVALIDCALL;
    SDL_DisplayMode listed;
    if (SDL_GetDisplayMode(0, static_cast<int>(index), &listed) != 0)
        return D3DERR_INVALIDCALL;
    *mode = DisplayMode{static_cast<uint32_t>(listed.w), static_cast<uint32_t>(listed.h),
                        static_cast<uint32_t>(listed.refresh_rate), FormatOfSdl(listed.format)};
    return D3D_OK;
}

HResult GlDirect3D::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t,
                                      uint32_t usage, uint32_t, uint32_t checkFormat) {
    // The unnamed parameters are ignored: the answer depends only on the usage and the format
    // checked, not on the display mode.
    if (adapter != D3DADAPTER_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0) {
        // Every window gets a 24-bit depth and 8-bit stencil buffer; the smaller
        // formats are served by it.
        switch (checkFormat) {
            case D3DFMT_D24X8:
            case D3DFMT_D24S8:
            case D3DFMT_D16:
                return D3D_OK;
            default:
                return D3DERR_NOTAVAILABLE;
        }
    }
    // Without the depth usage, a format is offered when BytesPerPixel knows a size for it.
    return BytesPerPixel(checkFormat) != 0 ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HResult GlDirect3D::CreateDevice(uint32_t adapter, uint32_t deviceType, os::Window* focusWindow,
                                 uint32_t behaviorFlags, PresentParameters* params,
                                 Device** device) {
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (params == nullptr || adapter != D3DADAPTER_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    // Exactly one kind of vertex processing must be named.
    const uint32_t processing = behaviorFlags & kVertexProcessingFlags;
    // Subtracting 1 clears the lowest set bit and fills those below it, so the AND is 0 only when
    // a single bit was set. Software (0x20) alone gives 0x20 & 0x1F = 0; together with hardware
    // (0x40) it gives 0x60 & 0x5F = 0x40 and is refused.
    if (processing == 0 || (processing & (processing - 1)) != 0)
        return D3DERR_INVALIDCALL;
    // The device window wins over the focus window. If both are null, GlDevice::Create answers
    // that no device is available.
    os::Window* window = params->deviceWindow != nullptr ? params->deviceWindow : focusWindow;
    GlDevice* made = nullptr;
    const HResult result = GlDevice::Create(window, behaviorFlags, *params, &made);
    *device = made;
    return result;
}

namespace {

Direct3D* MakeDirect3D() {
    // Returns null instead of throwing when memory runs out.
    return new (std::nothrow) GlDirect3D;
}

}  // namespace

void Install() {
    // Only registers the factory: no window, context or SDL call is made at this point.
    SetDirect3DFactory(&MakeDirect3D);
}

}  // namespace gfx::gl
