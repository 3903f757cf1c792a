#include "tests/support/offscreen.h"

#include <cstdlib>

#include "platform/gfx/gl/backend.h"
#include "platform/gfx/record/record.h"
#include "platform/os/port.h"

namespace test_support {

intptr_t PlainWindowProc(os::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return os::DefWindowProc(window, message, wParam, lParam);
}

os::Window* OpenWindow(const char* className, int width, int height, uint32_t style,
                       os::WindowProcedure procedure) {
    // A display is never needed; a caller that wants a real one says so in the
    // environment, which this leaves alone.
    os::UseHeadlessVideo(false);
    if (!os::InitVideo())
        return nullptr;
    // Registering twice is refused, and the first registration stays in force
    // for the whole process, which is what repeated set-ups want.
    os::WindowClass windowClass;
    windowClass.procedure = procedure;
    windowClass.className = className;
    os::RegisterWindowClass(windowClass);
    return os::CreateWindowEx(0, className, className, style, 0, 0, width, height);
}

gfx::PresentParameters WindowedParams(gfx::Format depthFormat) {
    gfx::PresentParameters params;
    params.windowed = true;
    params.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
    params.backBufferCount = 1;
    params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
    params.enableAutoDepthStencil = true;
    params.autoDepthStencilFormat = depthFormat;
    return params;
}

gfx::HResult CreateDevice(gfx::Direct3D* d3d, os::Window* window, uint32_t flags,
                          gfx::PresentParameters params, gfx::Device** device) {
    return d3d->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, window, flags, &params,
                             device);
}

namespace {

bool MakeDevice(os::Window* window, gfx::Format depthFormat, gfx::Direct3D** d3d,
                gfx::Device** device) {
    *d3d = gfx::Direct3DCreate8(gfx::D3D_SDK_VERSION);
    if (*d3d == nullptr)
        return false;
    return CreateDevice(*d3d, window, gfx::D3DCREATE_MIXED_VERTEXPROCESSING,
                        WindowedParams(depthFormat), device) == gfx::D3D_OK;
}

}  // namespace

bool MakeGlDevice(os::Window* window, gfx::Direct3D** d3d, gfx::Device** device) {
    gfx::gl::Install();
    return MakeDevice(window, gfx::D3DFMT_D24X8, d3d, device);
}

bool MakeRecordDevice(gfx::Format depthFormat, gfx::Direct3D** d3d, gfx::Device** device) {
    gfx::record::Install();
    return MakeDevice(nullptr, depthFormat, d3d, device);
}

bool ScriptedEvents::Poll(SDL_Event* event) {
    if (events.empty())
        return false;
    *event = events.front();
    events.pop_front();
    return true;
}

}  // namespace test_support
