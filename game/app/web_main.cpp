// brakka3d in a page: the browser calls one pass of the game for every frame
// it displays (requestAnimationFrame), and the game times its frames from one
// present to the next, the wait for the display included. The page (web/)
// preloads the packages and fonts into /data and keeps the player's files in
// /save, the working folder, across visits.
//
// A scripted run (the page's tests) starts with "--seed N": the wall clock
// then reads N seconds, so the city, the wind and the places are the same in
// every run, no welcome card is shown, every frame lasts 1/60 s of the game's
// time whatever the browser takes, and the game runs only the frames the page
// asks for
// (brakka_run_frames), paused in between, so that what it is sent while
// paused arrives at a known frame.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/app/app.h"
#include "game/app/wall_clock.h"
#include "game/lobby/lobby_wire.h"
#include "game/net/session.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/clock.h"
#include "platform/os/window.h"

namespace {

struct Script {
    bool on = false;
    uint32_t seconds = 0;
    int64_t framesLeft = 0;
    os::FakeClock clock;
};

App* app = nullptr;
Script script;

void AdvanceFrameTime(int, int, void*) {
    script.clock.AdvanceSeconds(1.0 / 60.0);
}

void Pass(void*) {
    if (script.on && script.framesLeft <= 0)
        return;
    if (app->Pass({})) {
        if (script.on && --script.framesLeft == 0) {
            emscripten_pause_main_loop();
            EM_ASM(if (Module.onFramesRun) Module.onFramesRun(););
        }
        return;
    }
    emscripten_cancel_main_loop();
    app->Shutdown();
    // The page shows that the game ended (and keeps the player's files).
    EM_ASM(if (Module.onGameEnded) Module.onGameEnded(););
}

bool ReadArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long seconds = std::strtoul(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || seconds > UINT32_MAX)
                return false;
            script.on = true;
            script.seconds = static_cast<uint32_t>(seconds);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// The page's scripted runs: `count` more frames, then the loop pauses again.
extern "C" EMSCRIPTEN_KEEPALIVE void brakka_run_frames(int count) {
    if (!script.on || app == nullptr || count <= 0)
        return;
    script.framesLeft = count;
    emscripten_resume_main_loop();
}

// A setting changed as the options screen would ("player2", "control",
// "hard"); false, with a line on standard error, for one that is not.
extern "C" EMSCRIPTEN_KEEPALIVE int brakka_option(const char* section, const char* key,
                                                  const char* value) {
    if (!script.on || app == nullptr)
        return 0;
    std::string why;
    if (!app->ChangeSetting(section, key, value, &why)) {
        std::fprintf(stderr, "brakka3d: option %s.%s: %s\n", section, key, why.c_str());
        return 0;
    }
    return 1;
}

// Enters the room `code` of the lobby server at `address`:`port` (its
// WebSocket side) as a player.
extern "C" EMSCRIPTEN_KEEPALIVE int brakka_enter_room(const char* address, int port,
                                                      const char* code) {
    lobbywire::Code room;
    if (!script.on || app == nullptr || port <= 0 || port > 65535 ||
        !lobbywire::ReadCode(code, &room)) {
        return 0;
    }
    return app->net().JoinRoom(address, static_cast<uint16_t>(port), Carrier::WebSocket, room) ? 1
                                                                                               : 0;
}

// Where the game stands, for the page's tests: "playing=1 phase=3 winner=0".
extern "C" EMSCRIPTEN_KEEPALIVE const char* brakka_status() {
    static char text[96];
    if (app == nullptr)
        return "";
    const GameState& game = app->game();
    std::snprintf(text, sizeof text, "playing=%d phase=%d winner=%d", app->net().Playing() ? 1 : 0,
                  static_cast<int>(game.match.phase), static_cast<int>(game.match.winner));
    return text;
}

int main(int argc, char** argv) {
    if (!ReadArguments(argc, argv)) {
        std::fprintf(stderr, "brakka3d: the page's arguments are [--seed N]\n");
        return 2;
    }
    if (script.on) {
        SetWallClock([] { return script.seconds; });
        os::SetClock(&script.clock);
        gfx::gl::SetPresentHook(&AdvanceFrameTime, nullptr);
    }
    gfx::gl::Install();
    if (!os::InitVideo()) {
        std::fprintf(stderr, "brakka3d: the page gives no canvas to draw on\n");
        return 1;
    }
    // The page lives as long as the game: the App is never destroyed.
    app = new App;
    // A scripted run starts as the runner's do: without the first start's card.
    app->AllowWelcome(!script.on);
    if (!app->Start(nullptr, os::SW_SHOWDEFAULT)) {
        EM_ASM(if (Module.onGameFailed) Module.onGameFailed(););
        return 1;
    }
    app->graphics().TimeFramesPresentToPresent(true);
    emscripten_set_main_loop_arg(&Pass, nullptr, 0, false);
    if (script.on)
        emscripten_pause_main_loop();
    return 0;
}
