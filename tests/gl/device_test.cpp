// The GL device on a real (offscreen) window: creation, the scene cycle, clears
// read back from the framebuffer, state storage and the lost / reset cycle.
#include "platform/gfx/gl/device.h"

#include <cmath>
#include <limits>
#include <vector>

#include "tests/gl/gl_fixture.h"

namespace {

using namespace gfx;
using gltest::GlFixture;
using gltest::WindowedParams;

// Drives a graphics device through its public calls and checks the returned codes, the stored
// state and the pixels it draws. Most checks run from tables of cases, each row pairing an input
// with the expected answer, so a new edge case usually means a new row. One fixture works on a
// device_ it is given, while the creation tests turn that off and make their own from d3d_ and
// window_. A test that releases device_ by hand sets it to null before going on. The minimise test
// also shares one namespace-level flag with the query function that it installs in the device.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class GlDeviceTest : public GlFixture {};

// ---- Creation ---------------------------------------------------------------------------

class GlCreationTest : public GlFixture {
  protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the flag is already false when
    // set-up runs and each creation test can choose its own flags and parameters.
    GlCreationTest() { createDevice_ = false; }
};

// All rows run against the same d3d_ and window_, so a refusal that left something half made would
// disturb the rows after it or the good creation at the end.
TEST_F(GlCreationTest, RefusesWhatCannotBeHonouredAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        bool nullWindow;
        uint32_t flags;
        bool windowed;
        uint32_t width, height, format;
        HResult expected;
    };
    // Two kinds of refusal are told apart. A missing window, an impossible size or an unusable
    // format gives D3DERR_NOTAVAILABLE, while creation flags that name no vertex processing kind,
    // or two at once, give D3DERR_INVALIDCALL.
    const Case cases[] = {
        {"no window", true, D3DCREATE_MIXED_VERTEXPROCESSING, true, 0, 0, D3DFMT_X8R8G8B8,
         D3DERR_NOTAVAILABLE},
        {"windowed, absurd size", false, D3DCREATE_MIXED_VERTEXPROCESSING, true, 100000, 100000,
         D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
        {"windowed, absurd width only", false, D3DCREATE_MIXED_VERTEXPROCESSING, true, 1u << 30, 0,
         D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
        {"full screen, zero size", false, D3DCREATE_MIXED_VERTEXPROCESSING, false, 0, 0,
         D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
        {"full screen, absurd size", false, D3DCREATE_MIXED_VERTEXPROCESSING, false, 0x80000000u,
         600, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
        {"full screen, unknown format", false, D3DCREATE_MIXED_VERTEXPROCESSING, false, 800, 600,
         D3DFMT_UNKNOWN, D3DERR_NOTAVAILABLE},
        {"full screen, depth format", false, D3DCREATE_MIXED_VERTEXPROCESSING, false, 800, 600,
         D3DFMT_D16, D3DERR_NOTAVAILABLE},
        {"no vertex processing", false, 0, true, 0, 0, D3DFMT_X8R8G8B8, D3DERR_INVALIDCALL},
        {"two vertex processings", false,
         D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, true, 0, 0,
         D3DFMT_X8R8G8B8, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresentParameters params = WindowedParams();
        params.windowed = c.windowed;
        params.backBufferWidth = c.width;
        params.backBufferHeight = c.height;
        params.backBufferFormat = c.format;
        // The pointer starts as a non-null dummy that is never followed, so the null check below
        // proves that a refused CreateDevice writes null to the caller's pointer.
        Device* device = reinterpret_cast<Device*>(0x1);
        // This calls d3d_ directly because the fixture's CreateDevice helper has no window
        // argument, and the first row needs to pass a null one.
        const HResult result =
            d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, c.nullWindow ? nullptr : window_,
                               c.flags, &params, &device);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(device, nullptr);
        // The full screen rows must not leave the window switched over after they fail, since the
        // next row uses the same window.
        EXPECT_EQ(SDL_GetWindowFlags(os::NativeWindow(window_)) & SDL_WINDOW_FULLSCREEN, 0u);
    }
    // After all those refusals a good device still comes up.
    ASSERT_EQ(CreateDevice(D3DCREATE_MIXED_VERTEXPROCESSING, WindowedParams(), &device_), D3D_OK);
}

// The creation flag decides the starting value of D3DRS_SOFTWAREVERTEXPROCESSING. Only the
// software kind starts at 1; mixed processing starts at 0 like hardware.
TEST_F(GlCreationTest, VertexProcessingKindSetsItsRenderStateDefault) {
    const struct {
        uint32_t flags;
        uint32_t expected;
    } cases[] = {{D3DCREATE_MIXED_VERTEXPROCESSING, 0},
                 {D3DCREATE_SOFTWARE_VERTEXPROCESSING, 1},
                 {D3DCREATE_HARDWARE_VERTEXPROCESSING, 0}};
    for (const auto& c : cases) {
        Device* device = nullptr;
        ASSERT_EQ(CreateDevice(c.flags, WindowedParams(), &device), D3D_OK);
        // 99 is none of the expected values, so a getter that returned D3D_OK without writing
        // would still fail the comparison.
        uint32_t value = 99;
        EXPECT_EQ(device->GetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, &value), D3D_OK);
        EXPECT_EQ(value, c.expected) << "flags " << c.flags;
        // The device is held in a local and not in device_, so each pass releases its own before
        // the next one is made on the same window.
        device->Release();
    }
}

TEST_F(GlCreationTest, WindowedBackBufferFollowsTheClientArea) {
    ASSERT_EQ(CreateDevice(D3DCREATE_MIXED_VERTEXPROCESSING, WindowedParams(), &device_), D3D_OK);
    os::Rect client;
    ASSERT_TRUE(os::GetClientRect(window_, &client));
    PresentParameters used;
    // GetCreationParameters is read for the size the device settled on, which is then held against
    // both the client area and the initial viewport.
    ASSERT_EQ(device_->GetCreationParameters(&used), D3D_OK);
    // The client rectangle holds edges, not a size, so the width is right minus left and the
    // height is bottom minus top.
    EXPECT_EQ(used.backBufferWidth, static_cast<uint32_t>(client.right - client.left));
    EXPECT_EQ(used.backBufferHeight, static_cast<uint32_t>(client.bottom - client.top));
    Viewport viewport;
    ASSERT_EQ(device_->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.width, used.backBufferWidth);
    EXPECT_EQ(viewport.height, used.backBufferHeight);
}

TEST_F(GlCreationTest, AResizedWindowIsDrawnWholeBeforeAndAfterTheDeviceIsMade) {
    // As the shell does: the window is fitted to config.cfg before the device
    // takes it. Then it grows again under the live device, which is reset.
    const struct { int width, height; } sizes[] = {{96, 72}, {128, 100}};
    // The first pass sizes the window to 96x72 and creates the device; the second grows it to
    // 128x100 and resets the device already there. The far corner probed in the second pass is
    // (127, 99), which the first back buffer did not contain.
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        ASSERT_TRUE(os::SetWindowPos(window_, 0, 0, size.width, size.height, os::SWP_NOMOVE));
        PresentParameters params = WindowedParams();
        // device_ is null only on the first pass, so one loop body covers both the creation path
        // and the reset path.
        if (device_ == nullptr) {
            ASSERT_EQ(CreateDevice(D3DCREATE_MIXED_VERTEXPROCESSING, params, &device_), D3D_OK);
        } else {
            ASSERT_EQ(device_->Reset(&params), D3D_OK);
        }
        // params is overwritten with what the device actually uses, so the width check tests the
        // device's answer and not the request.
        ASSERT_EQ(device_->GetCreationParameters(&params), D3D_OK);
        EXPECT_EQ(params.backBufferWidth, static_cast<uint32_t>(size.width));
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        // The colour is opaque red as ARGB, and Pixel gives it back without the alpha byte as
        // 0xFF0000. The reads come before Present because the back buffer's contents are undefined
        // after a buffer swap.
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
        // Each corner, the far ones beyond the window's first size.
        for (const int x : {0, size.width - 1}) {
            for (const int y : {0, size.height - 1})
                EXPECT_EQ(Pixel(x, y), 0xFF0000u) << "at " << x << "," << y;
        }
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr), D3D_OK);
    }
}

// Walks the window through every change of mode: created full screen, reset to windowed, reset to
// full screen again, then released. The SDL full screen flag is checked after each step.
TEST_F(GlCreationTest, FullScreenTakesTheBackBufferSizeAndIsLeftOnRelease) {
    PresentParameters params = WindowedParams();
    params.windowed = false;
    params.backBufferWidth = 320;
    params.backBufferHeight = 200;
    // As the shell does: the window is on screen before the device takes it over.
    os::ShowWindow(window_, os::SW_SHOW);
    ASSERT_EQ(CreateDevice(D3DCREATE_MIXED_VERTEXPROCESSING, params, &device_), D3D_OK);
    SDL_Window* native = os::NativeWindow(window_);
    EXPECT_NE(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN, 0u);
    int w = 0, h = 0;
    // The drawable size is asked in pixels, so it shows that the requested 320x200 reached the GL
    // surface and not just the window's flags.
    SDL_GL_GetDrawableSize(native, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    DisplayMode mode;
    ASSERT_EQ(device_->GetDisplayMode(&mode), D3D_OK);
    EXPECT_EQ(mode.width, 320u);
    EXPECT_EQ(mode.format, static_cast<uint32_t>(D3DFMT_X8R8G8B8));

    // A reset to windowed leaves full screen; so does releasing the device.
    PresentParameters windowed = WindowedParams();
    windowed.backBufferWidth = 320;
    windowed.backBufferHeight = 200;
    ASSERT_EQ(device_->Reset(&windowed), D3D_OK);
    EXPECT_EQ(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN, 0u);
    ASSERT_EQ(device_->Reset(&params), D3D_OK);
    EXPECT_NE(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN, 0u);
    device_->Release();
    // Release has given up the device, so the pointer is cleared to keep later code from using or
    // releasing it again. The native window outlives the device and can still be queried.
    device_ = nullptr;
    EXPECT_EQ(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN, 0u);
}

// ---- The Direct3D object ----------------------------------------------------------------------

TEST_F(GlCreationTest, AdapterReportsItsModeFormatsAndCaps) {
    DisplayMode mode;
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_GT(mode.width, 0u);
    EXPECT_GT(mode.height, 0u);
    EXPECT_TRUE(mode.format == D3DFMT_X8R8G8B8 || mode.format == D3DFMT_R5G6B5 ||
                mode.format == D3DFMT_X1R5G5B5);
    // Only the default adapter is accepted here; the next index is refused.
    EXPECT_EQ(d3d_->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);

    // The answer depends on usage and format together. D3DFMT_D16 is accepted as a depth-stencil
    // surface but refused with usage 0, and D3DFMT_X8R8G8B8 is refused as depth. D3DFMT_D32 is
    // refused even with the depth usage.
    const struct {
        uint32_t usage, format;
        HResult expected;
    } formats[] = {
        {D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24X8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DFMT_D32, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DFMT_A1R5G5B5, D3D_OK},
        {0, D3DFMT_A4R4G4B4, D3D_OK},
        {0, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DFMT_D16, D3DERR_NOTAVAILABLE},
    };
    for (const auto& f : formats) {
        EXPECT_EQ(d3d_->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.format, f.usage,
                                          D3DRTYPE_SURFACE, f.format),
                  f.expected)
            << "usage " << f.usage << " format " << f.format;
    }

    Caps adapterCaps;
    ASSERT_EQ(d3d_->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &adapterCaps), D3D_OK);
    // The refused D3DDEVTYPE_REF query is given the already filled adapterCaps, so the comparisons
    // with the device's own caps further down also need the refusal to leave that structure alone.
    EXPECT_EQ(d3d_->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, &adapterCaps),
              D3DERR_NOTAVAILABLE);

    ASSERT_EQ(CreateDevice(D3DCREATE_MIXED_VERTEXPROCESSING, WindowedParams(), &device_), D3D_OK);
    Caps caps;
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.rasterCaps, adapterCaps.rasterCaps);
    EXPECT_EQ(caps.maxTextureWidth, adapterCaps.maxTextureWidth);

    // Asking GL directly needs a current context, so this comes after the device has been created.
    // The texture limit in the caps must be the driver's real one, not a fixed number.
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    EXPECT_EQ(caps.maxTextureWidth, static_cast<uint32_t>(maxTexture));
    EXPECT_EQ(caps.rasterCaps & D3DPRASTERCAPS_WBUFFER, 0u);
    // epoxy reports the version as major times ten plus minor, so 46 means GL 4.6, where
    // anisotropic filtering became core. Older contexts have it only through one of the two
    // extensions.
    const bool anisotropy = epoxy_gl_version() >= 46 ||
                            epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                            epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    // The capability bit is compared in both directions: it must be set when the driver has the
    // feature and clear when it does not.
    EXPECT_EQ((caps.rasterCaps & D3DPRASTERCAPS_ANISOTROPY) != 0, anisotropy);
    EXPECT_EQ(caps.maxVertexBlendMatrices, 4u);
    // The highest matrix index is 255, which agrees with the transform test, where
    // D3DTS_WORLDMATRIX(255) exists and D3DTS_WORLDMATRIX(256) is refused.
    EXPECT_EQ(caps.maxVertexBlendMatrixIndex, 255u);
    EXPECT_EQ(caps.maxActiveLights, 8u);
}

// ---- Scene cycle and clears ---------------------------------------------------------------------

TEST_F(GlDeviceTest, ScenesDoNotNest) {
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    // The refused second BeginScene must leave the first scene open, because the next EndScene is
    // expected to succeed exactly once.
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GlDeviceTest, ClearFillsTheWholeBackBuffer) {
    // The pure colours catch swapped channels. The last one, 0x80123456, has a different byte in
    // each channel and half alpha; it must read back as 0x123456, so the clear writes the colour
    // without blending it.
    for (const Color color : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80123456u}) {
        // No BeginScene comes first, so Clear has to work outside a scene.
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0),
                  D3D_OK);
        const uint32_t rgb = color & 0xFFFFFF;
        EXPECT_EQ(Pixel(0, 0), rgb);
        EXPECT_EQ(Pixel(width_ - 1, 0), rgb);
        EXPECT_EQ(Pixel(0, height_ - 1), rgb);
        EXPECT_EQ(Pixel(width_ - 1, height_ - 1), rgb);
        EXPECT_EQ(Pixel(width_ / 2, height_ / 2), rgb);
    }
}

// A clear without rectangles fills the current viewport and not the whole back buffer, which is
// why the black clear is done before the viewport is narrowed.
TEST_F(GlDeviceTest, ClearStaysInsideTheViewportCountedFromTheTop) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    // The viewport covers x from 8 to 23 and y from 4 to 13, counted from the top. GL counts rows
    // from the bottom, so without a flip the clear would start at row height_ - 5, the row probed
    // last.
    const Viewport viewport{8, 4, 16, 10, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);

    // Inside corners are red, the pixels just outside each edge are still black.
    EXPECT_EQ(Pixel(8, 4), 0xFF0000u);
    EXPECT_EQ(Pixel(23, 13), 0xFF0000u);
    EXPECT_EQ(Pixel(7, 4), 0u);
    EXPECT_EQ(Pixel(8, 3), 0u);
    EXPECT_EQ(Pixel(24, 13), 0u);
    EXPECT_EQ(Pixel(23, 14), 0u);
    // The same rows counted from the bottom are untouched.
    EXPECT_EQ(Pixel(8, height_ - 5), 0u);
}

TEST_F(GlDeviceTest, ClearRectsAreCutToTheViewport) {
    // Each clear rectangle is intersected with this viewport, and the probes sit on both sides of
    // the resulting edges.
    const Viewport viewport{10, 10, 20, 20, 0.0f, 1.0f};  // covers x, y in [10, 30)
    struct Probe {
        int x, y;
        bool red;
    };
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        std::vector<Probe> probes;
    };
    // The right and bottom edges of a rectangle are exclusive: {12, 12, 14, 15} paints x 12 to 13
    // and y 12 to 14. After cutting, {0, 0, 12, 11} leaves x 10 to 11 on row 10 only, and {28, 25,
    // 60, 40} leaves x 28 to 29 and y 25 to 29.
    const Case cases[] = {
        {"inside",
         {{12, 12, 14, 15}},
         {{12, 12, true}, {13, 14, true}, {14, 12, false}, {12, 15, false}}},
        {"straddling the top-left edge",
         {{0, 0, 12, 11}},
         {{10, 10, true}, {11, 10, true}, {9, 10, false}, {10, 9, false}, {10, 11, false}}},
        {"straddling the bottom-right edge",
         {{28, 25, 60, 40}},
         {{29, 29, true}, {28, 25, true}, {30, 29, false}, {29, 30, false}}},
        {"outside entirely", {{40, 0, 50, 5}}, {{40, 0, false}, {45, 3, false}}},
        {"several",
         {{10, 10, 11, 11}, {29, 29, 40, 40}},
         {{10, 10, true}, {29, 29, true}, {20, 20, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The viewport limits clears, so it is widened before the black wipe. Otherwise the wipe
        // would miss the probes that lie outside the small viewport.
        Viewport whole{0, 0, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), 0, 1};
        ASSERT_EQ(device_->SetViewport(&whole), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
        // Clear must return D3D_OK even when every rectangle misses the viewport and nothing is
        // painted.
        ASSERT_EQ(device_->Clear(static_cast<uint32_t>(c.rects.size()), c.rects.data(),
                                 D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0),
                  D3D_OK);
        for (const Probe& p : c.probes) {
            EXPECT_EQ(Pixel(p.x, p.y), p.red ? 0xFF0000u : 0u) << "at " << p.x << "," << p.y;
        }
    }
}

TEST_F(GlDeviceTest, ClearWritesDepthAndStencil) {
    // The colour argument is 0 and has no effect here, because D3DCLEAR_TARGET is not among the
    // flags.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.25f, 7), D3D_OK);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(os::NativeWindow(window_), &w, &h);
    // A depth read lies between 0 and 1, so -1 shows up at once if glReadPixels writes nothing.
    float depth = -1.0f;
    // glReadPixels counts rows from the bottom, but the whole buffer was cleared to one value, so
    // the centre can be read without a flip.
    glReadPixels(w / 2, h / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // The tolerance allows for rounding to the depth format. Even a 16-bit buffer has steps of
    // about 0.000015, well below 0.0001.
    EXPECT_NEAR(depth, 0.25f, 1e-4f);
    uint8_t stencil = 0;
    glReadPixels(w / 2, h / 2, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_EQ(stencil, 7);
}

// Each row has one fault in an otherwise plausible call. The row with a depth below 0 passes a
// valid rectangle, so its refusal can only come from the depth. NaN compares false with
// everything, so a check written as z < 0 or z > 1 would let it through.
TEST_F(GlDeviceTest, ClearRefusesMalformedCalls) {
    const Rect rect{0, 0, 4, 4};
    const struct {
        const char* name;
        uint32_t count;
        const Rect* rects;
        uint32_t flags;
        float z;
    } cases[] = {
        {"unknown flag", 0, nullptr, D3DCLEAR_TARGET | 0x8, 1.0f},
        {"count without rects", 1, nullptr, D3DCLEAR_TARGET, 1.0f},
        {"depth above 1", 0, nullptr, D3DCLEAR_ZBUFFER, 1.5f},
        {"depth below 0", 1, &rect, D3DCLEAR_ZBUFFER, -0.1f},
        {"depth not a number", 0, nullptr, D3DCLEAR_ZBUFFER, kNaN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_->Clear(c.count, c.rects, c.flags, 0, c.z, 0), D3DERR_INVALIDCALL)
            << c.name;
    }

    // Without a depth buffer there is nothing to clear but the colour.
    device_->Release();
    device_ = nullptr;
    PresentParameters params = WindowedParams();
    // The depth buffer is chosen at creation, so the device is made anew without one. Depth and
    // stencil clears are then refused, while a colour clear still works.
    params.enableAutoDepthStencil = false;
    ASSERT_EQ(CreateDevice(D3DCREATE_MIXED_VERTEXPROCESSING, params, &device_), D3D_OK);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

// ---- State storage
// --------------------------------------------------------------------------------

TEST_F(GlDeviceTest, RenderStatesOutsideTheKnownSetAreRefused) {
    // The refused numbers include gaps as well as values past the end. 6, 127 and 174 sit right
    // beside 7, 128 and 173, which the next loop accepts, and 256 and 0xFFFFFFFF would run off a
    // table indexed without a check.
    for (const uint32_t state : {0u, 1u, 6u, 11u, 127u, 174u, 255u, 256u, 0xFFFFFFFFu}) {
        uint32_t value = 0;
        EXPECT_EQ(device_->SetRenderState(state, 1), D3DERR_INVALIDCALL) << state;
        EXPECT_EQ(device_->GetRenderState(state, &value), D3DERR_INVALIDCALL) << state;
    }
    for (const uint32_t state : {7u, 27u, 128u, 135u, 153u, 173u}) {
        uint32_t value = 0;
        // The stored value carries the state's own number, for instance 0xABCD0007 for state 7, so
        // a value left from the previous pass cannot match. Such values also show that these
        // states are kept as raw 32-bit words, with no check of their meaning.
        EXPECT_EQ(device_->SetRenderState(state, 0xABCD0000u + state), D3D_OK) << state;
        EXPECT_EQ(device_->GetRenderState(state, &value), D3D_OK) << state;
        EXPECT_EQ(value, 0xABCD0000u + state);
    }
}

TEST_F(GlDeviceTest, TextureStageStatesNeedAKnownStateOnOneOfEightStages) {
    // Stages run from 0 to 7, so stage 8 is the first one refused. State 12 is a hole inside the
    // numbering, while 0 and D3DTSS_RESULTARG + 1 lie just outside it. The setter and the getter
    // must agree on each pair.
    const struct {
        uint32_t stage, state;
        HResult expected;
    } cases[] = {
        {0, D3DTSS_COLOROP, D3D_OK},         {7, D3DTSS_RESULTARG, D3D_OK},
        {3, D3DTSS_ADDRESSU, D3D_OK},        {8, D3DTSS_COLOROP, D3DERR_INVALIDCALL},
        {0xFFFFFFFF, 1, D3DERR_INVALIDCALL}, {0, 0, D3DERR_INVALIDCALL},
        {0, 12, D3DERR_INVALIDCALL},         {0, D3DTSS_RESULTARG + 1, D3DERR_INVALIDCALL},
        {0, 0xFFFFFFFF, D3DERR_INVALIDCALL},
    };
    for (const auto& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(device_->SetTextureStageState(c.stage, c.state, 0x55), c.expected)
            << c.stage << "/" << c.state;
        EXPECT_EQ(device_->GetTextureStageState(c.stage, c.state, &value), c.expected);
        if (c.expected == D3D_OK) {
            EXPECT_EQ(value, 0x55u);
        }
    }
    // Stages are independent.
    uint32_t value = 0;
    // Stage 0 has just been given 0x55 for the same state, so finding stage 1 still at its default
    // shows that the write did not spill over.
    ASSERT_EQ(device_->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DTOP_DISABLE));
}

// The valid transform numbers form separate ranges: view and projection, eight texture matrices
// and 256 world matrices. The refused cases include the values just outside each range, such as
// D3DTS_TEXTURE0 + 8 and D3DTS_WORLDMATRIX(256).
TEST_F(GlDeviceTest, TransformsExistForViewProjectionTexturesAndThePalette) {
    const struct {
        uint32_t state;
        bool exists;
    } cases[] = {{D3DTS_VIEW, true},
                 {D3DTS_PROJECTION, true},
                 {D3DTS_TEXTURE0, true},
                 {D3DTS_TEXTURE0 + 7, true},
                 {D3DTS_WORLD, true},
                 {D3DTS_WORLDMATRIX(255), true},
                 {0, false},
                 {1, false},
                 {4, false},
                 {D3DTS_TEXTURE0 - 1, false},
                 {D3DTS_TEXTURE0 + 8, false},
                 {D3DTS_WORLDMATRIX(256), false},
                 {0xFFFFFFFF, false}};
    for (const auto& c : cases) {
        Matrix m;
        // The state number is stored in the matrix itself, so the read-back shows that it is this
        // state's matrix and not the one from an earlier row. The numbers of the existing states
        // are small enough for a float to hold exactly.
        m.m[3][0] = static_cast<float>(c.state);
        m.m[0][0] = 2.0f;
        Matrix back;
        EXPECT_EQ(device_->SetTransform(c.state, &m), c.exists ? D3D_OK : D3DERR_INVALIDCALL)
            << c.state;
        EXPECT_EQ(device_->GetTransform(c.state, &back), c.exists ? D3D_OK : D3DERR_INVALIDCALL);
        if (c.exists) {
            EXPECT_EQ(back.m[3][0], static_cast<float>(c.state));
        }
    }
    // Palette entries are separate matrices; the untouched ones stay identity.
    Matrix entry;
    // Entry 100 was not written above, although entries 0 and 255 were, so it must not have picked
    // up their 2.0 scale.
    ASSERT_EQ(device_->GetTransform(D3DTS_WORLDMATRIX(100), &entry), D3D_OK);
    EXPECT_EQ(entry.m[0][0], 1.0f);
    EXPECT_EQ(entry.m[3][0], 0.0f);
    EXPECT_EQ(device_->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
}

// The far edge may touch the back buffer's edge but not pass it: x = w - 1 with width 1 fits,
// while x = 1 with width w does not. An empty viewport and a depth outside 0 to 1 are refused too.
TEST_F(GlDeviceTest, ViewportMustLieInsideTheBackBuffer) {
    const uint32_t w = static_cast<uint32_t>(width_), h = static_cast<uint32_t>(height_);
    const struct {
        const char* name;
        Viewport viewport;
        bool accepted;
    } cases[] = {
        {"whole", {0, 0, w, h, 0.0f, 1.0f}, true},
        {"bottom-right corner pixel", {w - 1, h - 1, 1, 1, 0.2f, 0.8f}, true},
        {"one column too wide", {1, 0, w, h, 0.0f, 1.0f}, false},
        {"one row too tall", {0, 1, w, h, 0.0f, 1.0f}, false},
        {"wrapping around", {0xFFFFFFF0u, 0, 0x20, 1, 0.0f, 1.0f}, false},
        {"empty", {0, 0, 0, h, 0.0f, 1.0f}, false},
        {"depth above 1", {0, 0, w, h, 0.0f, 1.5f}, false},
        {"depth below 0", {0, 0, w, h, -0.5f, 1.0f}, false},
        {"depth not a number", {0, 0, w, h, kNaN, 1.0f}, false},
    };
    const Viewport before{2, 2, 4, 4, 0.0f, 1.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The known viewport is set again in each pass, so after a refusal GetViewport must still
        // return it; a rejected call may not store part of its values.
        ASSERT_EQ(device_->SetViewport(&before), D3D_OK);
        EXPECT_EQ(device_->SetViewport(&c.viewport), c.accepted ? D3D_OK : D3DERR_INVALIDCALL);
        Viewport now;
        ASSERT_EQ(device_->GetViewport(&now), D3D_OK);
        const Viewport& expected = c.accepted ? c.viewport : before;
        EXPECT_EQ(now.x, expected.x);
        EXPECT_EQ(now.width, expected.width);
        EXPECT_EQ(now.maxZ, expected.maxZ);
    }
}

// SetLight validates the light before storing it. The type must be known and the range must be a
// real, non-negative number. Directional and spot lights need a direction, while a point light
// does not.
TEST_F(GlDeviceTest, LightsAreStoredByAnyIndexAndCheckedForSense) {
    Light sun;
    sun.type = D3DLIGHT_DIRECTIONAL;
    sun.direction = Vector3{0.3f, -0.45f, -0.4f};
    sun.diffuse = ColorValue{0.85f, 0.85f, 0.85f, 1.0f};
    Light lamp;
    lamp.type = D3DLIGHT_POINT;
    lamp.range = 100.0f;

    const struct {
        const char* name;
        Light light;
        HResult expected;
    } cases[] = {
        {"directional", sun, D3D_OK},
        {"point with no direction", lamp, D3D_OK},
        {"unknown type 0",
         [&] {
             // Each bad light is a copy of a good one with only the fields under test altered, so
             // the refusal cannot come from anything else. Types 0 and 4 lie just below and just
             // above the known types.
             Light l = sun;
             l.type = 0;
             return l;
         }(),
         D3DERR_INVALIDCALL},
        {"unknown type 4",
         [&] {
             Light l = sun;
             l.type = 4;
             return l;
         }(),
         D3DERR_INVALIDCALL},
        {"negative range",
         [&] {
             Light l = lamp;
             l.range = -1.0f;
             return l;
         }(),
         D3DERR_INVALIDCALL},
        {"range not a number",
         [&] {
             Light l = lamp;
             l.range = kNaN;
             return l;
         }(),
         D3DERR_INVALIDCALL},
        {"directional without direction",
         [&] {
             Light l = sun;
             l.direction = {};
             return l;
         }(),
         D3DERR_INVALIDCALL},
        {"spot without direction",
         [&] {
             Light l = sun;
             l.type = D3DLIGHT_SPOT;
             l.direction = {};
             return l;
         }(),
         D3DERR_INVALIDCALL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_->SetLight(3, &c.light), c.expected) << c.name;
    }

    // Light indices are arbitrary keys. 0xFFFFFFFF must work as well as 0, which rules out an
    // array sized by the index.
    for (const uint32_t index : {0u, 1u, 1000000u, 0xFFFFFFFFu}) {
        Light set = sun;
        // The range depends on the index, so the lights can be told apart: index 1 gives 1 and
        // 0xFFFFFFFF gives 295.
        set.range = static_cast<float>(index % 1000);
        ASSERT_EQ(device_->SetLight(index, &set), D3D_OK);
        Light got;
        ASSERT_EQ(device_->GetLight(index, &got), D3D_OK);
        EXPECT_EQ(got.range, set.range);
        // The flag starts true, so reading false proves both that the getter wrote it and that
        // SetLight alone does not switch a light on.
        bool on = true;
        ASSERT_EQ(device_->GetLightEnable(index, &on), D3D_OK);
        EXPECT_FALSE(on);
    }

    // Never set: nothing to read, but switching it on makes the default light.
    Light got;
    bool on = false;
    EXPECT_EQ(device_->GetLight(42, &got), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->GetLightEnable(42, &on), D3DERR_INVALIDCALL);
    // LightEnable creates the missing entry, unlike the two getters before it, which fail and
    // create nothing. The new light is directional and points along positive z.
    ASSERT_EQ(device_->LightEnable(42, true), D3D_OK);
    ASSERT_EQ(device_->GetLight(42, &got), D3D_OK);
    EXPECT_EQ(got.type, static_cast<uint32_t>(D3DLIGHT_DIRECTIONAL));
    EXPECT_EQ(got.direction.z, 1.0f);
    EXPECT_EQ(got.diffuse.r, 1.0f);
    ASSERT_EQ(device_->GetLightEnable(42, &on), D3D_OK);
    EXPECT_TRUE(on);
}

// ---- Lost device and reset
// -------------------------------------------------------------------------

bool minimized = false;
// The device takes a plain function pointer, which cannot carry state of its own, so the answer
// lives in the namespace-level flag that the test changes between steps.
bool FakeMinimized(os::Window*) {
    return minimized;
}

TEST_F(GlDeviceTest, MinimisingLosesTheDeviceUntilReset) {
    // The offscreen driver cannot minimise a window, so the device is asked
    // through the seam; the real window answer is covered when it can.
    minimized = false;
    // The flag is cleared before the query is installed, so the device starts this test as
    // running.
    gfx::gl::SetMinimizedQuery(&FakeMinimized);
    PresentParameters params = WindowedParams();

    // The rows form one sequence on one device, so their order matters. Once minimised, the device
    // stays lost until a Reset succeeds. After the window is restored TestCooperativeLevel changes
    // to D3DERR_DEVICENOTRESET, but Present keeps returning D3DERR_DEVICELOST until that reset.
    const struct {
        const char* step;
        bool minimized;
        bool callReset;
        HResult cooperation;  // after the step
        HResult present;
    } steps[] = {
        {"running", false, false, D3D_OK, D3D_OK},
        {"minimised", true, false, D3DERR_DEVICELOST, D3DERR_DEVICELOST},
        {"reset while minimised fails", true, true, D3DERR_DEVICELOST, D3DERR_DEVICELOST},
        {"restored", false, false, D3DERR_DEVICENOTRESET, D3DERR_DEVICELOST},
        {"still waiting for reset", false, false, D3DERR_DEVICENOTRESET, D3DERR_DEVICELOST},
        {"reset", false, true, D3D_OK, D3D_OK},
        {"running again", false, false, D3D_OK, D3D_OK},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // The flag is set before Reset because Reset depends on it too: while minimised it fails
        // and the device stays lost.
        minimized = s.minimized;
        if (s.callReset) {
            EXPECT_EQ(device_->Reset(&params), s.minimized ? D3DERR_DEVICELOST : D3D_OK);
        }
        // This is the first device call after the flag changes in the steps without a reset, so
        // TestCooperativeLevel must notice the loss itself and not wait for a failed Present.
        EXPECT_EQ(device_->TestCooperativeLevel(), s.cooperation);
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr), s.present);
    }
}

TEST_F(GlDeviceTest, MinimisingTheRealWindowLosesTheDevice) {
    os::ShowWindow(window_, os::SW_SHOWMINIMIZED);
    os::Message message;
    // The queue is emptied so that the window's change of state has been processed before
    // IsMinimized is asked.
    while (os::PeekMessage(&message, true)) {
    }
    if (!os::IsMinimized(window_))
        GTEST_SKIP() << "this video driver cannot minimise windows";
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    os::ShowWindow(window_, os::SW_RESTORE);
    // The restore also arrives through the queue, so it is emptied again before the device is
    // expected to move from lost to waiting for a reset.
    while (os::PeekMessage(&message, true)) {
    }
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    PresentParameters params = WindowedParams();
    EXPECT_EQ(device_->Reset(&params), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
}

// Sets one or more values in each group of state, resets with ordinary parameters and checks that
// the defaults are back, while a managed texture keeps its contents.
TEST_F(GlDeviceTest, ResetRestoresDefaultStatesAndKeepsResources) {
    Texture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // One recognisable pixel is written, and the same index is read again after the reset.
    static_cast<uint32_t*>(locked.bits)[5] = 0xDEADBEEF;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    // Move a bit of every kind of state away from its default.
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGENABLE, 1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC), D3D_OK);
    Matrix scaled;
    scaled.m[0][0] = 3.0f;
    ASSERT_EQ(device_->SetTransform(D3DTS_PROJECTION, &scaled), D3D_OK);
    ASSERT_EQ(device_->SetTransform(D3DTS_WORLDMATRIX(7), &scaled), D3D_OK);
    const Viewport small{1, 1, 8, 8, 0.5f, 0.6f};
    ASSERT_EQ(device_->SetViewport(&small), D3D_OK);
    Material material;
    material.power = 9.0f;
    ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
    // Enabling light 1 creates it. After the reset even GetLightEnable must fail for it, so lights
    // are removed and not merely switched off.
    ASSERT_EQ(device_->LightEnable(1, true), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device_->SetVertexShader(0x152), D3D_OK);
    // The scene is left open on purpose. If Reset did not end it, the BeginScene further down
    // would return D3DERR_INVALIDCALL.
    ASSERT_EQ(device_->BeginScene(), D3D_OK);

    PresentParameters params = WindowedParams();
    ASSERT_EQ(device_->Reset(&params), D3D_OK);

    // Cull mode and fog were changed above; the other two states were not, and must still hold
    // their defaults after the reset.
    for (const uint32_t state : {D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_ZENABLE, D3DRS_LIGHTING}) {
        uint32_t value = 0;
        ASSERT_EQ(device_->GetRenderState(state, &value), D3D_OK);
        EXPECT_EQ(value, DefaultRenderState(state)) << state;
    }
    uint32_t filter = 0;
    ASSERT_EQ(device_->GetTextureStageState(0, D3DTSS_MAGFILTER, &filter), D3D_OK);
    EXPECT_EQ(filter, DefaultTextureStageState(0, D3DTSS_MAGFILTER));
    // The braces around the first constant convert it to uint32_t, because the elements of a
    // braced list in a range loop must all have one type.
    for (const uint32_t state : {uint32_t{D3DTS_PROJECTION}, D3DTS_WORLDMATRIX(7)}) {
        Matrix m;
        ASSERT_EQ(device_->GetTransform(state, &m), D3D_OK);
        EXPECT_EQ(m.m[0][0], 1.0f) << state;
    }
    Viewport viewport;
    ASSERT_EQ(device_->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.x, 0u);
    EXPECT_EQ(viewport.width, static_cast<uint32_t>(width_));
    EXPECT_EQ(viewport.minZ, 0.0f);
    EXPECT_EQ(viewport.maxZ, 1.0f);
    Material back;
    ASSERT_EQ(device_->GetMaterial(&back), D3D_OK);
    EXPECT_EQ(back.power, 0.0f);
    bool on = true;
    EXPECT_EQ(device_->GetLightEnable(1, &on), D3DERR_INVALIDCALL);
    // The pointer starts as the old texture, so reading null proves that the reset cleared the
    // binding and that GetTexture reported it.
    Texture* bound = texture;
    ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    uint32_t fvf = 1;
    ASSERT_EQ(device_->GetVertexShader(&fvf), D3D_OK);
    EXPECT_EQ(fvf, 0u);
    // The scene was ended by the reset.
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3D_OK);

    // The texture survived with its contents and still binds.
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.bits)[5], 0xDEADBEEFu);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(device_->SetTexture(0, texture), D3D_OK);
    // The test gives up the reference it got from CreateTexture and does not touch the pointer
    // again.
    texture->Release();

    // A reset to something the device cannot do is refused without harm.
    PresentParameters absurd = WindowedParams();
    // An impossible size is reported as D3DERR_INVALIDCALL by Reset, whereas CreateDevice reports
    // D3DERR_NOTAVAILABLE. Callers that compare codes need to keep the two apart.
    absurd.backBufferWidth = 1u << 30;
    absurd.backBufferHeight = 1u << 30;
    EXPECT_EQ(device_->Reset(&absurd), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->Reset(nullptr), D3DERR_INVALIDCALL);
}

// Reset takes the size from its parameters and makes the viewport cover it, even though the
// viewport was not set by the test.
TEST_F(GlDeviceTest, ResetToAnotherSizeResizesTheViewport) {
    PresentParameters params = WindowedParams();
    params.backBufferWidth = 32;
    params.backBufferHeight = 16;
    ASSERT_EQ(device_->Reset(&params), D3D_OK);
    Viewport viewport;
    ASSERT_EQ(device_->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.width, 32u);
    EXPECT_EQ(viewport.height, 16u);
    // The width of 33 is one more than the new back buffer's 32, so the refusal shows that
    // viewports are now checked against the size after the reset.
    const Viewport tooWide{0, 0, 33, 16, 0.0f, 1.0f};
    EXPECT_EQ(device_->SetViewport(&tooWide), D3DERR_INVALIDCALL);
}

}  // namespace
