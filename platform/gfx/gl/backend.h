// The OpenGL 3.3 backend of the graphics device: the renderer the game runs on.
#pragma once

#include "platform/gfx/device.h"

namespace gfx::gl {

// Makes Direct3DCreate8 build this backend.
void Install();

// Where a device asks whether its window is minimised, which is what loses it.
// The offscreen video driver cannot minimise a window, so tests drive the
// lost / not-reset cycle through this. Null restores the window layer's answer.
using MinimizedQuery = bool (*)(os::Window* window);
void SetMinimizedQuery(MinimizedQuery query);

// Called by Present with the device's context current, just before the back
// buffer is shown: the moment a frame is complete and still readable (a
// screenshot tool reads it with glReadPixels). Null removes the hook.
using PresentHook = void (*)(int width, int height, void* user);
void SetPresentHook(PresentHook hook, void* user);

}  // namespace gfx::gl
