// The parts of the port layer that are the same everywhere.
#include "platform/os/port.h"

namespace os {

void UseHeadlessVideo(bool overwrite) {
    if (const char* driver = HeadlessVideoDriver())
        SetEnvironment("SDL_VIDEODRIVER", driver, overwrite);
}

bool IsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

size_t LastPathSeparator(std::string_view path) {
    return path.find_last_of("/\\");
}

bool StaysInside(std::string_view name) {
    if (name.empty() || IsPathSeparator(name.front()))
        return false;
    // "C:x" is relative to the drive's current folder, still outside ours.
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string_view step =
            name.substr(start, end == std::string_view::npos ? end : end - start);
        if (step == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

}  // namespace os
