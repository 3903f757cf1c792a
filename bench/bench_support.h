// What the GL benchmark programs share: an offscreen window, a device on it and
// the program's entry point.
#pragma once

#include "platform/gfx/device.h"
#include "platform/os/window.h"

namespace bench {

// Installs the GL backend and opens a window of `className` with the given
// client size; null when the window system refuses.
os::Window* OpenWindow(const char* className, int width, int height);

// A device on `window` with a windowed width x height back buffer and a 24-bit
// depth buffer. On failure the out-pointers hold what was made so far.
bool CreateDevice(os::Window* window, int width, int height, gfx::Direct3D** d3d,
                  gfx::Device** device);

// Releases what OpenWindow and CreateDevice made; any of them may be null.
void Release(os::Window* window, gfx::Direct3D* d3d, gfx::Device* device);

// Runs the registered benchmarks on the offscreen driver unless the environment
// names another; the return value is the program's exit code.
int RunAll(int argc, char** argv);

}  // namespace bench
