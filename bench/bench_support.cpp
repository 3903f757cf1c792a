#include "bench/bench_support.h"

#include <cstdlib>

#include "platform/gfx/gl/backend.h"

namespace bench {

namespace {

intptr_t BenchWindowProc(os::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return os::DefWindowProc(window, message, wParam, lParam);
}

GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

BareGl::BareGl(int width, int height) {
    // os::InitVideo sets the same context attributes the device gets.
    if (!os::InitVideo())
        return;
    window_ = SDL_CreateWindow("bare", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr)
        return;
    context_ = SDL_GL_CreateContext(window_);
    if (context_ == nullptr)
        return;
    SDL_GL_SetSwapInterval(0);
    glViewport(0, 0, width, height);
}

BareGl::~BareGl() {
    if (context_ != nullptr)
        SDL_GL_DeleteContext(context_);
    if (window_ != nullptr)
        SDL_DestroyWindow(window_);
}

GLuint LinkProgram(const char* vertexSource, const char* fragmentSource) {
    const GLuint vertex = Compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    GLuint program = 0;
    if (vertex != 0 && fragment != 0) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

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

void WithGraphics(benchmark::State& state, const char* className, int width, int height,
                  const std::function<void(Graphics&)>& body) {
    os::Window* window = OpenWindow(className, width, height);
    {
        Graphics graphics;
        if (window == nullptr ||
            !graphics.Create(window, false, width, height, 0, 2000.0f, false)) {
            state.SkipWithError("no device");
        } else {
            body(graphics);
        }
    }
    if (window != nullptr)
        os::DestroyWindow(window);
}

void FinishGl() {
    glFinish();
}

void EmptyFrames(benchmark::State& state, Graphics& graphics, void (*finish)()) {
    for (auto _ : state) {
        graphics.BeginScene();
        graphics.Clear(0xFF000000);
        graphics.EndScene();
        graphics.Present();
        finish();
    }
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
