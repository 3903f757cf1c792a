// brakka3d-run: the real game, started and framed exactly as brakka3d does it,
// with its input read from a script instead of the devices and a fixed time per
// frame, offscreen unless asked for a window. It is how the end-to-end tests play
// and how a bug is reproduced: run it in a directory holding the packages.
//
//   brakka3d-run [--window] [--frame-time SECONDS] [--fps N] [--seed N] SCRIPT
//
// --seed also seeds the restless player of `random` and the newcomer. --fps holds the loop to
// at most N passes a second of real time, as a display's refresh holds a
// player's game: the network is then answered as often as in play.
//
// SCRIPT "-" reads standard input.
//
// The script language is described in script.h. `stats` prints one line of
// key=value pairs on standard output; see PrintStats for the keys.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/core/graphics.h"
#include "game/app/app.h"
#include "game/app/options_screen.h"
#include "game/app/settings.h"
#include "game/app/wall_clock.h"
#include "game/sim/game_state.h"
#include "game/view/city_mesh.h"
#include "game/view/view_state.h"
#include "platform/gfx/gl/backend.h"
#include "platform/os/clock.h"
#include "platform/os/last_words.h"
#include "platform/os/port.h"
#include "platform/os/window.h"
#include "tools/brakka3d-run/net_play.h"
#include "tools/brakka3d-run/screenshot.h"
#include "tools/brakka3d-run/script.h"
#include "tools/brakka3d-run/startup_report.h"
#include "tools/newcomer/newcomer.h"

namespace {

uint32_t fixedSeconds = 0;

// The restless player's stream when no --seed is given; any fixed number does.
constexpr uint64_t kDefaultRandomSeed = 0x5EED;

struct Run {
    App* app = nullptr;
    std::vector<runner::Command> commands;
    size_t next = 0;
    uint32_t framesLeft = 0;  // frames to render before the next command
    int tapUp = 0;            // scancode to release after the coming frame
    std::string shotPath;     // written by the next present
    bool shotFailed = false;
    uint64_t frames = 0;
    int cursorX = 320, cursorY = 240;
    os::FakeClock* clock = nullptr;
    int64_t ticksPerFrame = 0;
    // `random` feeds its commands through here, a burst at a time, so a long run
    // holds no more of them than a short one.
    runner::RandomPlayer player{kDefaultRandomSeed};
    uint64_t seed = kDefaultRandomSeed;  // --seed, or the default: the newcomer's too
    // `newcomer`: the stand-in and what it held down the frame before.
    std::optional<Newcomer> newcomer;
    FrameInput newcomerHeld;
    std::vector<runner::Command> burst;
    size_t burstNext = 0;
    uint64_t throws = 0;  // launches seen: frames on which the mode became Flight
    uint64_t lastThrowFrame = 0;
    int32_t lastMode = 0;
    bool failed = false;                        // a command could not be carried out: the run stops
    const runner::Command* awaiting = nullptr;  // `await`, until met
    // `elapse`: the loop goes on until then, a little slower than it can.
    std::optional<std::chrono::steady_clock::time_point> elapseUntil;
    // --fps: the shortest a pass of the loop lasts, and when the next may end.
    std::chrono::steady_clock::duration shortestPass{};
    std::chrono::steady_clock::time_point nextPass{};
};

uint32_t WindowId(const Run& run) {
    SDL_Window* native = os::NativeWindow(run.app->window());
    return native != nullptr ? SDL_GetWindowID(native) : 0;
}

void PushWindowEvent(uint8_t what, const Run& run) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = WindowId(run);
    event.window.event = what;
    SDL_PushEvent(&event);
}

void PushKey(int scancode, bool down, const Run& run) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = WindowId(run);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    SDL_PushEvent(&event);
}

void PushButton(int button, bool down, const Run& run) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = WindowId(run);
    event.button.button = static_cast<uint8_t>(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = run.cursorX;
    event.button.y = run.cursorY;
    SDL_PushEvent(&event);
}

// SDL hands typed text over in pieces of at most 31 bytes, cut between
// characters.
void PushText(const std::string& text, const Run& run) {
    constexpr size_t kPiece = sizeof(SDL_TextInputEvent::text) - 1;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = std::min(text.size(), at + kPiece);
        while (end < text.size() && end > at &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = WindowId(run);
        std::memcpy(event.text.text, text.data() + at, end - at);
        SDL_PushEvent(&event);
        at = end;
    }
}

// `option SECTION.KEY VALUE`: false, with the reason on standard error, when the
// settings cannot take it.
bool SetOption(const runner::Command& c, App& app) {
    const size_t dot = c.path.find('.');
    const std::string section = c.path.substr(0, dot);
    const std::string key = c.path.substr(dot + 1);
    std::string why;
    if (!app.ChangeSetting(section.c_str(), key.c_str(), c.text.c_str(), &why)) {
        std::fprintf(stderr, "brakka3d-run: line %d: option %s: %s\n", c.line, c.path.c_str(),
                     why.c_str());
        return false;
    }
    return true;
}

void PushMotion(int dx, int dy, Run& run) {
    run.cursorX += dx;
    run.cursorY += dy;
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = WindowId(run);
    event.motion.x = run.cursorX;
    event.motion.y = run.cursorY;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    SDL_PushEvent(&event);
}

// Resident set in KiB, or -1 where the system cannot tell.
long ResidentKiB() {
    const int64_t bytes = os::ReadMemoryFigures().residentBytes;
    return bytes < 0 ? -1 : static_cast<long>(bytes / 1024);
}

// Bytes the allocator has handed out and not had back, in KiB, or -1 where it
// cannot tell (a sanitizer's allocator answers nothing): unlike the resident set
// it does not move when the allocator keeps freed pages, so a leak shows here
// first.
long HeapInUseKiB() {
    const int64_t bytes = os::ReadMemoryFigures().heapBytes;
    return bytes < 0 ? -1 : static_cast<long>(bytes / 1024);
}

// The current player's weapon, the fuse, the strike's mark, and what each
// player has left of every weapon (-1: as many as they like), in the bar's order.
void PrintArsenalStats(const GameState& game) {
    const ArsenalState& arsenal = game.arsenal;
    std::printf(" weapons=%s weapon=%s fuse=%d mark=%.3f,%.3f", RuleSetName(arsenal.rules),
                Weapon(ChosenWeapon(game)).name, arsenal.fuse, static_cast<double>(arsenal.markX),
                static_cast<double>(arsenal.markZ));
    for (int32_t t = 0; t < game.throwers.count; ++t) {
        std::printf(" left%d=", t);
        for (uint8_t w = 0; w < kChoosableWeapons; ++w)
            std::printf(w == 0 ? "%d" : ",%d", arsenal.left[t][w]);
    }
}

// frame, mode, wind strength and angle, current thrower, both throwers' feet and
// health, whether a projectile flies, live explosions / water rings / smoke, the
// city's wall, bottom and top triangles, the charge, the cameras, and the last
// frame's triangles and draw calls, the launches so far, the resident set and the
// heap in use, whether the options screen is open, and the match: rules, round,
// score, both healths, its phase (MatchPhase) and winner (-1 none yet); the
// welcome card, the question before leaving, the screen's page; then the
// network's (net_play.h).
void PrintStats(const Run& run) {
    App& app = *run.app;
    const GameState& game = app.game();
    const ViewState& view = app.viewState();
    int kinds[3] = {};
    for (const ParticleRecord& particle : view.particles.Records()) {
        if (particle.kind < 3)
            ++kinds[particle.kind];
    }
    const Throwers& throwers = game.throwers;
    const CityMesh& city = app.cityMesh();
    const FlowState& flow = game.flow;
    const CameraRig& rig = view.rig;
    std::printf("frame=%llu mode=%d wind=%.4f angle=%.4f current=%d",
                static_cast<unsigned long long>(run.frames), game.mode, game.clock.windStrength,
                game.clock.windAngle, throwers.current);
    for (int i = 0; i < throwers.count; ++i) {
        const ThrowerRecord& t = throwers.records[i];
        std::printf(" t%d=%.3f,%.3f,%.3f,%d", i, t.x, t.y, t.z, t.health);
    }
    std::printf(
        " flight=%d explosions=%d rings=%d smoke=%d city=%u,%u,%u charging=%d force=%.3f"
        " aimview=%d yaw=%.4f aimyaw=%.4f aimpitch=%.4f lookat=%.3f,%.3f,%.3f "
        "looktarget=%.3f,%.3f,%.3f"
        " crosshair=%.2f"
        " wireframe=%d tris=%d calls=%d throws=%llu rss=%ld heap=%ld options=%d",
        game.projectiles.InFlight() ? 1 : 0, kinds[ParticleRecord::kExplosion],
        kinds[ParticleRecord::kWaterRing], kinds[ParticleRecord::kSmoke], city.WallTriangles(),
        city.BottomTriangles(), city.TopTriangles(), flow.charging, flow.throwForce,
        game.mode == kModeAim || flow.qHeld != 0 ? 1 : 0, rig.yaw.current, rig.aimYaw, rig.aimPitch,
        rig.lookAtX.current, rig.lookAtY.current, rig.lookAtZ.current, rig.lookAtX.target,
        rig.lookAtY.target, rig.lookAtZ.target, view.hud.crosshairSize, view.wireframe,
        Graphics::TriangleCount(), Graphics::DrawCallCount(),
        static_cast<unsigned long long>(run.throws), ResidentKiB(), HeapInUseKiB(),
        app.options().IsOpen() ? 1 : 0);
    const MatchState& match = game.match;
    std::printf(" rules=%s round=%d score=%d,%d health=%d,%d phase=%d winner=%d",
                match.Active() ? "match" : "free", match.round, match.score[0], match.score[1],
                throwers.records[0].health, throwers.records[1].health,
                static_cast<int>(match.phase), match.winner);
    // The screen's page when it is open (OptionsPage: 0 the menu), -1 closed.
    std::printf(" welcome=%d leave=%d page=%d", app.WelcomeShown() ? 1 : 0,
                app.LeaveAsked() ? 1 : 0,
                app.options().IsOpen() ? static_cast<int>(app.options().Page()) : -1);
    PrintArsenalStats(game);
    runner::PrintNetStats(*run.app);
    std::printf("\n");
    std::fflush(stdout);
}

// The game times a frame from its scene start to the end of its present, so the
// fixed step passes here, inside the present.
void OnPresent(int width, int height, void* user) {
    Run& run = *static_cast<Run*>(user);
    run.clock->Advance(run.ticksPerFrame);
    if (run.shotPath.empty())
        return;
    if (!runner::WriteBackBufferPng(run.shotPath, width, height)) {
        std::fprintf(stderr, "brakka3d-run: cannot write %s\n", run.shotPath.c_str());
        run.shotFailed = true;
    }
    run.shotPath.clear();
}

// The arsenal's commands: the current player's weapon, the fuse and the mark,
// as its keys would set them. False, with a line on standard error, under the
// Classic rule set or for a weapon the player has none of.
bool Arm(const runner::Command& c, GameState& game) {
    ArsenalState& arsenal = game.arsenal;
    const char* refusal = nullptr;
    if (arsenal.rules == RuleSet::classic) {
        refusal = "the Classic rule set has the projectile alone";
    } else if (c.op == runner::Op::Weapon) {
        if (!Choose(arsenal, game.throwers.current, static_cast<WeaponId>(c.count)))
            refusal = "the current player has none of that weapon";
    } else if (c.op == runner::Op::Fuse) {
        arsenal.fuse = static_cast<int32_t>(c.count);
    } else {
        MarkStrike(game, c.x, c.z);
    }
    if (refusal != nullptr)
        std::fprintf(stderr, "brakka3d-run: line %d: %s\n", c.line, refusal);
    return refusal == nullptr;
}

// Carries out one command; true when it asks for frames.
bool Execute(const runner::Command& c, Run& run) {
    switch (c.op) {
        case runner::Op::KeyDown:
            PushKey(c.scancode, true, run);
            break;
        case runner::Op::KeyUp:
            PushKey(c.scancode, false, run);
            break;
        case runner::Op::KeyTap:
            PushKey(c.scancode, true, run);
            run.tapUp = c.scancode;
            run.framesLeft = 1;
            return true;
        case runner::Op::Move:
            PushMotion(c.dx, c.dy, run);
            break;
        case runner::Op::ButtonDown:
            PushButton(c.button, true, run);
            break;
        case runner::Op::ButtonUp:
            PushButton(c.button, false, run);
            break;
        case runner::Op::Wait:
            if (c.count == 0)
                break;
            run.framesLeft = c.count;
            return true;
        case runner::Op::Elapse:
            run.elapseUntil = std::chrono::steady_clock::now() + std::chrono::seconds(c.count);
            run.framesLeft = 1;
            return true;
        case runner::Op::Shot:
            run.shotPath = c.path;
            run.framesLeft = 1;
            return true;
        case runner::Op::Stats:
            PrintStats(run);
            break;
        case runner::Op::Startup:
            if (!runner::PrintStartup(c.line))
                run.failed = true;
            break;
        case runner::Op::Welcome:
            break;  // taken before the start
        case runner::Op::FocusLost:
            PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, run);
            break;
        case runner::Op::FocusGained:
            PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, run);
            break;
        case runner::Op::MinimizeOn:
            PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED, run);
            break;
        case runner::Op::MinimizeOff:
            PushWindowEvent(SDL_WINDOWEVENT_RESTORED, run);
            PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, run);
            break;
        case runner::Op::Seed:
            run.app->game().clock.SeedRandom(c.count);
            run.app->game().clock.NewWind();
            break;
        case runner::Op::Random:
            run.player.AddFrames(c.count);
            break;
        case runner::Op::Newcomer:
            run.newcomer.emplace(static_cast<int>(c.count) - 1, run.seed);
            run.newcomerHeld = FrameInput{};
            break;
        case runner::Op::Type:
            PushText(c.text, run);
            break;
        case runner::Op::Option:
            if (!SetOption(c, *run.app)) {
                run.failed = true;
                return false;
            }
            break;
        case runner::Op::Host:
        case runner::Op::Join:
        case runner::Op::Leave:
        case runner::Op::CreateRoom:
        case runner::Op::EnterRoom:
        case runner::Op::WatchRoom:
            run.failed = !runner::RunNet(*run.app, c);
            break;
        case runner::Op::Say:
            if (!run.app->Say(c.text.c_str())) {
                std::fprintf(stderr, "brakka3d-run: line %d: the line cannot be said\n", c.line);
                run.failed = true;
                return false;
            }
            break;
        case runner::Op::Await:
            run.awaiting = &c;
            run.framesLeft = c.count;
            return true;
        case runner::Op::Weapon:
        case runner::Op::Fuse:
        case runner::Op::Mark:
            if (!Arm(c, run.app->game())) {
                run.failed = true;
                return false;
            }
            break;
    }
    return false;
}

// Runs commands until one asks for frames; false when the script is done. The
// restless player's burst goes first, then the player itself until it has
// spent its frames and let go of everything, then the script.
bool NextCommands(Run& run) {
    for (;;) {
        if (run.burstNext < run.burst.size()) {
            if (Execute(run.burst[run.burstNext++], run))
                return true;
            continue;
        }
        run.burst.clear();
        run.burstNext = 0;
        if (run.player.Next(&run.burst))
            continue;
        if (run.next >= run.commands.size() || run.failed)
            return false;
        if (Execute(run.commands[run.next++], run))
            return true;
    }
}

// The stand-in's input for the coming frame, as the events of the keys and
// the button it presses and lets go.
void DriveNewcomer(Run& run) {
    if (!run.newcomer)
        return;
    const FrameInput want = run.newcomer->Play(run.app->game());
    const struct {
        int code;
        SDL_Scancode scancode;
    } keys[] = {{flowkeys::kUp, SDL_SCANCODE_UP},
                {flowkeys::kDown, SDL_SCANCODE_DOWN},
                {flowkeys::kLeft, SDL_SCANCODE_LEFT},
                {flowkeys::kRight, SDL_SCANCODE_RIGHT},
                {flowkeys::kReturn, SDL_SCANCODE_RETURN}};
    for (const auto& key : keys) {
        if (want.KeyDown(key.code) != run.newcomerHeld.KeyDown(key.code))
            PushKey(key.scancode, want.KeyDown(key.code), run);
    }
    if (want.ButtonDown(0) != run.newcomerHeld.ButtonDown(0))
        PushButton(SDL_BUTTON_LEFT, want.ButtonDown(0), run);
    run.newcomerHeld = want;
}

bool ReadScript(const std::string& path, std::string* text) {
    std::ostringstream buffer;
    if (path == "-") {
        buffer << std::cin.rdbuf();
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return false;
        buffer << file.rdbuf();
    }
    *text = buffer.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    os::InstallLastWords();
    CLI::App cli{"Plays ZOR Brakka 3D from a script, in the directory holding its packages"};
    // A path such as /tmp/x is an argument on Windows too, never a /option.
    cli.allow_windows_style_options(false);
    std::string scriptPath;
    bool window = false;
    double frameTime = 1.0 / 60.0;
    std::optional<uint32_t> seed;
    std::optional<double> fps;
    cli.add_option("script", scriptPath, "the script (see script.h), - for standard input")
        ->required();
    cli.add_flag("--window", window, "open a real window instead of rendering offscreen");
    cli.add_option("--frame-time", frameTime, "seconds of game time per frame")
        ->check(CLI::Range(0.0001, 1.0));
    cli.add_option("--fps", fps, "at most this many frames a second of real time")
        ->check(CLI::Range(1.0, 1000.0));
    cli.add_option("--seed", seed,
                   "fixed calendar seconds: the same throwers' places and winds every run, "
                   "and the same input from `random`");
    CLI11_PARSE(cli, argc, argv);

    Run run;
    std::string text;
    if (!ReadScript(scriptPath, &text)) {
        std::fprintf(stderr, "brakka3d-run: cannot read %s\n", scriptPath.c_str());
        return 2;
    }
    std::string error;
    if (!runner::ParseScript(text, &run.commands, &error)) {
        std::fprintf(stderr, "brakka3d-run: %s: %s\n", scriptPath.c_str(), error.c_str());
        return 2;
    }
    run.seed = seed.value_or(kDefaultRandomSeed);
    run.player = runner::RandomPlayer(run.seed);
    if (seed) {
        fixedSeconds = *seed;
        SetWallClock([] { return fixedSeconds; });
    }
    if (!window)
        os::UseHeadlessVideo();
    os::UseBinaryStandardStreams();

    // The game measures its frames on this clock, so every frame lasts exactly
    // frameTime whatever the machine's speed.
    os::FakeClock clock;
    os::SetClock(&clock);
    run.clock = &clock;
    run.ticksPerFrame = static_cast<int64_t>(std::llround(frameTime * 1e6));
    if (fps)
        run.shortestPass = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / *fps));
    gfx::gl::Install();
    gfx::gl::SetPresentHook(&OnPresent, &run);
    // The clock and the hook point into this frame: they are taken back on
    // every way out of main.
    struct Uninstall {
        ~Uninstall() {
            gfx::gl::SetPresentHook(nullptr, nullptr);
            os::SetClock(nullptr);
        }
    } uninstall;

    // Made after the clock and the hook, so it is gone before they are taken back.
    const auto game = std::make_unique<App>();
    run.app = game.get();
    game->AllowWelcome(
        std::any_of(run.commands.begin(), run.commands.end(),
                    [](const runner::Command& c) { return c.op == runner::Op::Welcome; }));
    if (!game->Start(nullptr, os::SW_SHOWDEFAULT))
        return 0;
    // An offscreen window never gets the focus by itself; the player's window has it.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, run);
    run.cursorX = game->screenWidth() / 2;
    run.cursorY = game->screenHeight() / 2;

    LoopHooks hooks;
    hooks.beforeFrame = [&run] {
        if (run.framesLeft == 0 && !NextCommands(run))
            return false;
        DriveNewcomer(run);
        return true;
    };
    // An inactive game renders nothing but its frames still pass, so a wait
    // always ends.
    hooks.afterFrame = [&run] {
        const int32_t mode = run.app->game().mode;
        if (mode == kModeFlight && run.lastMode != kModeFlight) {
            ++run.throws;
            run.lastThrowFrame = run.frames;
        }
        run.lastMode = mode;
        ++run.frames;
        --run.framesLeft;
        if (run.awaiting != nullptr && runner::AwaitMet(*run.app, run.awaiting->text)) {
            run.framesLeft = 0;
            run.awaiting = nullptr;
        } else if (run.awaiting != nullptr && run.framesLeft == 0) {
            // How far the game got tells a turn that stopped from a long match.
            std::fprintf(stderr,
                         "brakka3d-run: line %d: not %s after %u frames (%llu throws, the last "
                         "at frame %llu)\n",
                         run.awaiting->line, run.awaiting->text.c_str(), run.awaiting->count,
                         static_cast<unsigned long long>(run.throws),
                         static_cast<unsigned long long>(run.lastThrowFrame));
            run.failed = true;
        }
        if (run.shortestPass.count() != 0) {
            run.nextPass =
                std::max(run.nextPass + run.shortestPass, std::chrono::steady_clock::now());
            std::this_thread::sleep_until(run.nextPass);
        }
        if (run.elapseUntil) {
            // A pass in the background takes no time: a breath keeps the
            // processor for the other game on the machine.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (std::chrono::steady_clock::now() < *run.elapseUntil)
                run.framesLeft = 1;
            else
                run.elapseUntil.reset();
        }
        if (run.framesLeft == 0 && run.tapUp != 0) {
            PushKey(run.tapUp, false, run);
            run.tapUp = 0;
        }
    };
    // The run's frames are its own (a fixed time each, --fps for real time):
    // the game's pacing would only slow it.
    RunMessageLoop(*game, hooks, LoopPacing::Unpaced);
    game->Shutdown();
    if (run.failed)
        return 2;
    return run.shotFailed ? 1 : 0;
}
