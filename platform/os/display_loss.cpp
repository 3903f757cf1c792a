// Kept apart from window.cpp: Xlib's header defines names (Window, None,
// Status, Bool) that clash with the window layer's.
#include "platform/os/display_loss.h"

#include <SDL.h>

// Only an SDL with its X11 driver can lose an X display; elsewhere (the
// browser) there is nothing to watch.
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/os/last_words.h"

namespace os {
namespace {

// Xlib calls this when the connection breaks and ends the process itself if it
// returns; it never does.
int OnDisplayLost(Display*) {
    LastWords words;
    words.ending = Ending::DisplayLost;
    SayLastWords(words);
    _exit(kDisplayLostExitCode);
}

}  // namespace

void WatchDisplayLoss() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0)
        return;
    XSetIOErrorHandler(&OnDisplayLost);
    // A write to a server that is gone would otherwise end the program by
    // SIGPIPE before Xlib gets to its handler; ignored, the write fails and
    // the handler runs.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace os

#else

void os::WatchDisplayLoss() {}

#endif
