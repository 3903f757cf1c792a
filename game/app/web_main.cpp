// brakka3d in a page: the browser calls one pass of the game for every frame
// it displays (requestAnimationFrame), and the game times its frames from one
// present to the next, the wait for the display included. The page (web/)
// preloads the packages and fonts into /data and keeps the player's files in
// /save, the working folder, across visits.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <memory>

#include "game/app/app.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/window.h"

namespace {

void Pass(void* user) {
    App& app = *static_cast<App*>(user);
    if (app.Pass({}))
        return;
    emscripten_cancel_main_loop();
    app.Shutdown();
    // The page shows that the game ended (and keeps the player's files).
    EM_ASM(if (Module.onGameEnded) Module.onGameEnded(););
}

}  // namespace

int main() {
    gfx::gl::Install();
    if (!os::InitVideo()) {
        std::fprintf(stderr, "brakka3d: the page gives no canvas to draw on\n");
        return 1;
    }
    // The page lives as long as the game: the App is never destroyed.
    App* app = new App;
    if (!app->Start(nullptr, os::SW_SHOWDEFAULT)) {
        EM_ASM(if (Module.onGameFailed) Module.onGameFailed(););
        return 1;
    }
    app->graphics().TimeFramesPresentToPresent(true);
    emscripten_set_main_loop_arg(&Pass, app, 0, false);
    return 0;
}
