#include "platform/os/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/os/window.h"

namespace os {

namespace {

// Drivers that have no screen to show a box on; a box there would either fail
// or wait forever for a click nobody can make.
bool Headless() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
           std::strcmp(driver, "dummy") == 0;
}

}  // namespace

bool ShowMessageBox(Window* owner, const char* text, const char* caption, uint32_t type) {
    if (InitVideo() && Headless()) {
        return false;
    }
    const uint32_t flags =
        (type & MB_ICONERROR) != 0 ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    return SDL_ShowSimpleMessageBox(flags, caption != nullptr ? caption : "",
                                    text != nullptr ? text : "", NativeWindow(owner)) == 0;
}

int MessageBox(Window* owner, const char* text, const char* caption, uint32_t type) {
    if (!ShowMessageBox(owner, text, caption, type)) {
        std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "",
                     text != nullptr ? text : "");
    }
    return IDOK;
}

}  // namespace os
