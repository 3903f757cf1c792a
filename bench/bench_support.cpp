#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/gfx/gl/backend.h"

namespace bench {

namespace {

intptr_t BenchWindowProc(os::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return os::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

os::Window* OpenWindow(const char* className, int width, int height) {
    gfx::gl::Install();
    // A second registration of the same class is refused and the first stays,
    // so benchmarks that reopen their window each run can all call this.
    os::WindowClass windowClass;
    windowClass.procedure = &BenchWindowProc;
    windowClass.className = className;
    os::RegisterWindowClass(windowClass);
    return os::CreateWindowEx(0, className, className, os::WS_SYSMENU, 0, 0, width, height);
}

bool CreateDevice(os::Window* window, int width, int height, gfx::Direct3D** d3d,
                  gfx::Device** device) {
    *d3d = gfx::Direct3DCreate8(gfx::D3D_SDK_VERSION);
    if (window == nullptr || *d3d == nullptr)
        return false;
    gfx::PresentParameters params;
    params.windowed = true;
    params.backBufferWidth = static_cast<uint32_t>(width);
    params.backBufferHeight = static_cast<uint32_t>(height);
    params.backBufferFormat = gfx::D3DFMT_X8R8G8B8;
    params.backBufferCount = 1;
    params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
    params.enableAutoDepthStencil = true;
    params.autoDepthStencilFormat = gfx::D3DFMT_D24X8;
    return !gfx::Failed((*d3d)->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, window,
                                             gfx::D3DCREATE_MIXED_VERTEXPROCESSING, &params,
                                             device));
}

void Release(os::Window* window, gfx::Direct3D* d3d, gfx::Device* device) {
    if (device != nullptr)
        device->Release();
    if (d3d != nullptr)
        d3d->Release();
    if (window != nullptr)
        os::DestroyWindow(window);
}

int RunAll(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
