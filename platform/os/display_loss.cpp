// Kept apart from window.cpp: Xlib's header defines names (Window, None,
// Status, Bool) that clash with the window layer's.
#include "platform/os/display_loss.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace os {
namespace {

DisplayLostHandler displayLostHandler = nullptr;

// Xlib calls this when the connection breaks and ends the process itself if it
// returns; it never does.
int OnDisplayLost(Display*) {
    std::fputs("The connection to the X display was lost; ending at once.\n", stderr);
    if (displayLostHandler != nullptr)
        displayLostHandler();
    _exit(kDisplayLostExitCode);
}

}  // namespace

void SetDisplayLostHandler(DisplayLostHandler handler) {
    displayLostHandler = handler;
}

void WatchDisplayLoss() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0)
        XSetIOErrorHandler(&OnDisplayLost);
}

}  // namespace os
