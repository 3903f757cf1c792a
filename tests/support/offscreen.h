// An offscreen window and devices on it, made the same way by every test that
// needs one, plus a scripted event source for tests that drive the message pump.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <deque>

#include "platform/gfx/device.h"
#include "platform/os/window.h"

namespace test_support {

// Hands every message to the default procedure.
intptr_t PlainWindowProc(os::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Starts video (on the offscreen driver unless the environment names another),
// registers `className` the first time it is seen and opens a window of that
// class with the given client size. Null when any step fails.
os::Window* OpenWindow(const char* className, int width, int height, uint32_t style = 0,
                       os::WindowProcedure procedure = &PlainWindowProc);

// A windowed, double-buffered X8R8G8B8 back buffer with the given depth buffer.
gfx::PresentParameters WindowedParams(gfx::Format depthFormat = gfx::D3DFMT_D24X8);

// A hardware device on `window` (null for a windowless recording device).
gfx::HResult CreateDevice(gfx::Direct3D* d3d, os::Window* window, uint32_t flags,
                          gfx::PresentParameters params, gfx::Device** device);

// Installs the GL backend and makes the Direct3D object and a device on `window`
// with WindowedParams(). On failure the out-pointers hold what was made so far.
bool MakeGlDevice(os::Window* window, gfx::Direct3D** d3d, gfx::Device** device);

// Installs the recording backend and makes a windowless device on it.
bool MakeRecordDevice(gfx::Format depthFormat, gfx::Direct3D** d3d, gfx::Device** device);

// Window events queued by a test and handed to the pump one at a time.
class ScriptedEvents : public os::EventSource {
  public:
    bool Poll(SDL_Event* event) override;
    std::deque<SDL_Event> events;
};

}  // namespace test_support
