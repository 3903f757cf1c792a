// brakka3d: the game. It takes no options: config.cfg alone configures it.
#include "game/app/app.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/last_words.h"

int main() {
    os::InstallLastWords();
    gfx::gl::Install();
    return WinMain(nullptr, nullptr, "", os::SW_SHOWDEFAULT);
}
