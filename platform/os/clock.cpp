#include "platform/os/clock.h"

#include <SDL.h>

namespace os {

namespace {
Clock* installed = nullptr;
}  // namespace

int64_t QueryPerformanceCounter() {
    if (installed != nullptr) {
        return installed->Counter();
    }
    return static_cast<int64_t>(SDL_GetPerformanceCounter());
}

int64_t QueryPerformanceFrequency() {
    if (installed != nullptr) {
        return installed->Frequency();
    }
    return static_cast<int64_t>(SDL_GetPerformanceFrequency());
}

void SetClock(Clock* clock) {
    installed = clock;
}

}  // namespace os
