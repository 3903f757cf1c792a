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

}  // namespace gfx::gl
