// Modal message boxes. With no display (offscreen driver, no X server) the box
// cannot be shown; its text then goes to standard error and the call returns at
// once, so a headless run never waits for a click.
#pragma once

#include <cstdint>

namespace os {

struct Window;

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr int IDOK = 1;

int MessageBox(Window* owner, const char* text, const char* caption, uint32_t type);

// The box alone, waiting for its click; false at once where none can be
// shown. Without video of our own (no usable display) a box is still tried on
// whatever display SDL can reach.
bool ShowMessageBox(Window* owner, const char* text, const char* caption, uint32_t type);

}  // namespace os
