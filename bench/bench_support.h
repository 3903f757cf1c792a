// What the GL benchmark programs share: an offscreen window, a device on it,
// the empty frame the others are weighed against and the program's entry point.
#pragma once

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <functional>

#include "engine/core/graphics.h"
#include "platform/gfx/device.h"
#include "platform/os/window.h"

namespace bench {

// A hidden window with a bare GL context current on it, made with the context
// attributes the device asks for: the ground of the hand-written baselines.
class BareGl {
  public:
    BareGl(int width, int height);
    ~BareGl();
    BareGl(const BareGl&) = delete;
    BareGl& operator=(const BareGl&) = delete;

    bool Ready() const { return context_ != nullptr; }
    void MakeCurrent() { SDL_GL_MakeCurrent(window_, context_); }
    void Swap() { SDL_GL_SwapWindow(window_); }

  private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

// A program linked from the two sources; 0 when either fails to compile or link.
GLuint LinkProgram(const char* vertexSource, const char* fragmentSource);

// Installs the GL backend and opens a window of `className` with the given
// client size; null when the window system refuses.
os::Window* OpenWindow(const char* className, int width, int height);

// A device on `window` with a windowed width x height back buffer and a 24-bit
// depth buffer. On failure the out-pointers hold what was made so far.
bool CreateDevice(os::Window* window, int width, int height, gfx::Direct3D** d3d,
                  gfx::Device** device);

// Releases what OpenWindow and CreateDevice made; any of them may be null.
void Release(os::Window* window, gfx::Direct3D* d3d, gfx::Device* device);

// Runs `body` on the engine's Graphics made windowed at width x height on a
// window of `className` of its own, then closes both; the benchmark is skipped
// when either cannot be made.
void WithGraphics(benchmark::State& state, const char* className, int width, int height,
                  const std::function<void(Graphics&)>& body);

// Waits until GL has carried out everything asked of it. The offscreen swap
// does not flush: a loop without this would time the queueing alone.
void FinishGl();

// The frame every frame benchmark is weighed against, on `graphics` as it is:
// begin, clear colour and depth, end, present, then `finish` (a program on the
// recording device, which has no GL, passes a wait of its own).
void EmptyFrames(benchmark::State& state, Graphics& graphics, void (*finish)() = FinishGl);

// Runs the registered benchmarks on the offscreen driver unless the environment
// names another; the return value is the program's exit code.
int RunAll(int argc, char** argv);

}  // namespace bench
