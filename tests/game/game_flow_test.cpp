// The game flow on the recording device, driven frame by frame with a fixed frame
// time and input pushed through SDL's queue: charging and launching a throw, the
// turn passing after the flight, the view switch, the mouse zoom, the pitch
// clamp and the keys W, Space and Escape.
#include "game/sim/game_flow.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "engine/core/camera.h"
#include "engine/core/input_devices.h"
#include "game/app/input_poll.h"
#include "game/sim/game_clock.h"
#include "game/sim/game_state.h"
#include "game/sim/projectiles.h"
#include "game/sim/throwers.h"
#include "game/view/game_frame.h"
#include "game/view/game_view.h"
#include "game/view/hud.h"
#include "game/view/particles.h"
#include "game/view/view_state.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;

// At 0.05 s, 0.75 a frame is 15 a second; the frame counts in the charge cases rest on this step.
constexpr float kDt = 0.05f;  // force grows by 0.75 a frame

// The window procedure is a plain function, so the devices reach it through this global. SetUp
// fills it before Focus, and TearDown clears it before the window is destroyed, so no late message
// touches them.
InputDevices* activeInput = nullptr;
int closeRequests = 0;

// What the shell's procedure does with the messages the flow causes.
intptr_t FlowWindowProc(os::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == os::WM_ACTIVATE && activeInput != nullptr)
        activeInput->Reacquire();
    // Only counted here: the message still goes on to DefWindowProc, which closes the window, and
    // the quit is posted at its destruction.
    if (message == os::WM_CLOSE)
        ++closeRequests;
    if (message == os::WM_DESTROY)
        os::PostQuitMessage(0);
    return os::DefWindowProc(window, message, wParam, lParam);
}

using test_support::ScriptedEvents;

// A game with two placed throwers, thrower 0 to move, in the orbit view on the city of the base
// fixture. Tests push input with Key, Button and Motion and then step with Frame, so that input
// takes the whole path from SDL's queue to the drawn scene.
class FlowTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be asked for before going on.
        if (HasFatalFailure())
            return;
        game_ = std::make_unique<GameState>();
        CityGrid& city = game_->city;
        MakeGameCity(city);
        if (HasFatalFailure())
            return;
        game_->clock.SetPhysics(9.8f, 640, 480);
        game_->clock.SetFrameTime(kDt);
        // A fixed seed gives the same wind in each run, so flights repeat.
        game_->clock.SeedRandom(7);
        game_->clock.NewWind();

        game_->throwers.Init();
        game_->Connect();
        ASSERT_TRUE(game_->throwers.Place(0, "Left", 0));
        ASSERT_TRUE(game_->throwers.Place(1, "Right", 1));
        game_->throwers.Start(0);
        game_->throwers.current = 0;

        os::WindowClass windowClass;
        windowClass.procedure = FlowWindowProc;
        windowClass.className = "flow test";
        os::RegisterWindowClass(windowClass);
        // Window events come from script_, while keys, buttons and motion go through SDL's own
        // queue.
        os::SetEventSource(&script_);
        gameWindow_ = os::CreateWindowEx(0, "flow test", "flow test", 0, 0, 0, 640, 480);
        ASSERT_NE(gameWindow_, nullptr);
        activeInput = &input_;
        ASSERT_TRUE(input_.Init(gameWindow_, nullptr));
        input_.SetScreen(640, 480);
        Focus();
        // Zeroed after Focus has drained the queue, so only closes the test causes are counted.
        closeRequests = 0;

        game_->mode = kModeOrbit;
        view_.graphics = &graphics_;
        view_.camera = &camera_;
        NewProjectiles();
    }

    void TearDown() override {
        // Walks over copies, because Key and Button erase from the sets and would invalidate the
        // iterator of the loop.
        for (SDL_Scancode key : std::set<SDL_Scancode>(keys_)) Key(key, false);
        for (uint8_t button : std::set<uint8_t>(buttons_)) Button(button, false);
        Frame();
        activeInput = nullptr;
        // The Escape test has already destroyed its window by now.
        if (os::IsWindow(gameWindow_))
            os::DestroyWindow(gameWindow_);
        // Destroying the window posts a quit; it is taken out here so that the next test does not
        // find it.
        Drain();
        // script_ dies with the fixture, so the message layer must let go of it first.
        os::SetEventSource(nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        game_.reset();
        CityTest::TearDown();
    }

    // Returns the messages seen, so a test can look for the quit.
    std::vector<uint32_t> Drain() {
        std::vector<uint32_t> seen;
        os::Message message;
        // Messages posted by a handler are seen too, since the loop runs until the queue is empty.
        // The quit is recorded but not dispatched, as it belongs to no window.
        while (os::PeekMessage(&message, true)) {
            seen.push_back(message.message);
            if (message.message != os::WM_QUIT)
                os::DispatchMessage(message);
        }
        return seen;
    }

    void Focus() {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(os::NativeWindow(gameWindow_));
        event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        script_.events.push_back(event);
        Drain();
    }

    // Pushing an event does not change SDL's own keyboard state, so only readers of the queue
    // notice it. keys_ remembers what is down for TearDown to release.
    void Key(SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        if (down)
            keys_.insert(scancode);
        else
            keys_.erase(scancode);
    }

    void Button(uint8_t sdlButton, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = sdlButton;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        if (down)
            buttons_.insert(sdlButton);
        else
            buttons_.erase(sdlButton);
    }

    // The relative movement is what counts for zoom and orbit; the position stays at the middle of
    // the 640 x 480 window.
    void Motion(int xrel, int yrel) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = SDL_GetWindowID(os::NativeWindow(gameWindow_));
        event.motion.xrel = xrel;
        event.motion.yrel = yrel;
        event.motion.x = 320;
        event.motion.y = 240;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // An empty list with the game's bounds, its trail clock and last end at zero.
    void NewProjectiles() {
        // Also called between cases, where it drops a shot still in flight and wires the list up
        // again.
        ProjectileList& projectiles = game_->projectiles;
        projectiles.Restore({}, 0, {});
        projectiles.Init();
        projectiles.SetCity(&game_->city);
        projectiles.SetClock(&game_->clock);
        projectiles.SetEvents(&game_->events);
        projectiles.SetBounds(-800, 800, -105, 800, -800, 800);
    }

    // One pass of the program's loop: pump, poll, advance the game, draw. Held view keys and mouse
    // motion show their effect only in the frame after the one that polls them, which is why
    // several tests step twice.
    void Frame() {
        SDL_PumpEvents();
        ASSERT_TRUE(graphics_.BeginScene());
        const FrameEffects effects = AdvanceGame(*game_, PollFrameInput(&input_), &frame_);
        ShowFrame(*game_, state_, view_, effects);
        // As the program does: through the window's close path.
        if (effects.quit)
            os::PostMessage(gameWindow_, os::WM_CLOSE, 0, 0);
        ASSERT_TRUE(graphics_.EndScene());
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }

    // Held by pointer so that TearDown can destroy the game before the base fixture goes.
    std::unique_ptr<GameState> game_;
    GameView view_;
    ViewState state_;
    // Built from state_ and view_, so it has to be declared after them: members are initialised in
    // declaration order.
    GameFrame frame_{state_, view_};
    InputDevices input_;
    Camera camera_;
    ScriptedEvents script_;
    os::Window* gameWindow_ = nullptr;
    std::set<SDL_Scancode> keys_;
    std::set<uint8_t> buttons_;
};

struct ChargeCase {
    const char* name;
    // Frames the button is down, each adding 0.75: 12 of them give 9.0.
    int heldFrames;
    bool release;
    bool launched;
    float force;  // the kept charge, or the thrower's last force after a throw
};

class ChargeTest : public FlowTest, public testing::WithParamInterface<ChargeCase> {};

TEST_P(ChargeTest, HeldButtonChargesAndAReleaseAboveEightThrows) {
    const ChargeCase& c = GetParam();
    {
        Button(SDL_BUTTON_LEFT, true);
        Frames(c.heldFrames);
        if (c.release) {
            // The frame that sees the release adds nothing: after 10 held frames the force is
            // still 7.5 in the eleventh.
            Button(SDL_BUTTON_LEFT, false);
            Frame();
        }
        EXPECT_EQ(game_->projectiles.InFlight(), c.launched);
        EXPECT_EQ(game_->mode, c.launched ? kModeFlight : kModeOrbit);
        EXPECT_EQ(game_->throwers.ready, c.launched ? 0 : 1);
        if (c.launched) {
            EXPECT_NEAR(game_->throwers.records[0].lastForce, c.force, 1e-3f);
            EXPECT_EQ(game_->flow.charging, 0);
            EXPECT_EQ(game_->flow.throwForce, 0);
        } else {
            EXPECT_NEAR(game_->flow.throwForce, c.force, 1e-3f);
            // A release too weak to throw leaves charging at 1, so the next press builds on the
            // kept force.
            EXPECT_EQ(game_->flow.charging, 1);
            EXPECT_EQ(game_->throwers.records[0].lastForce, 0);
        }
    }
}

// 66 * 0.75 = 49.5 stays under 50, and frame 67 reaches 50.25. That force is thrown as it is, not
// cut to 50.
INSTANTIATE_TEST_SUITE_P(
    Charges, ChargeTest,
    testing::Values(ChargeCase{"release at 7.5 keeps the charge", 10, true, false, 7.5f},
                    ChargeCase{"release at 9 throws", 12, true, true, 9.0f},
                    ChargeCase{"held to 49.5 goes on charging", 66, false, false, 49.5f},
                    ChargeCase{"reaching 50 throws without a release", 67, false, true, 50.25f}),
    [](const testing::TestParamInfo<ChargeCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a case name, so "7.5" becomes
        // "7_5".
        std::string name;
        for (const char* p = info.param.name; *p != 0; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The force is set by hand because charging in steps of 0.75 goes from 7.5 to 8.25 and can never
// land on the limit. Exactly 8 does not throw.
TEST_F(FlowTest, ReleaseLaunchesOnlyAboveEight) {
    const struct {
        float force;
        bool launched;
    } cases[] = {{8.0f, false}, {7.0f, false}, {8.01f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.force);
        NewProjectiles();
        game_->throwers.ready = 1;
        game_->mode = kModeOrbit;
        game_->flow.charging = 1;
        game_->flow.throwForce = c.force;
        Frame();  // no button held: a release
        EXPECT_EQ(game_->projectiles.InFlight(), c.launched);
        EXPECT_EQ(game_->flow.charging, c.launched ? 0 : 1);
        EXPECT_FLOAT_EQ(game_->flow.throwForce, c.launched ? 0 : c.force);
        if (c.launched) {
            const ProjectileRecord& shot = game_->projectiles.Records().front();
            // Thrower 0 faces +x: the shot starts 2 units that way, 2 above its feet.
            EXPECT_NEAR(shot.position.x, game_->throwers.records[0].x + 2, 1e-4f);
            EXPECT_NEAR(shot.position.y, game_->throwers.records[0].y + 2, 1e-4f);
        }
    }
    // A weak release followed by a new press continues from the kept force.
    NewProjectiles();
    game_->throwers.ready = 1;
    game_->mode = kModeOrbit;
    game_->flow.charging = 1;
    game_->flow.throwForce = 7.5f;
    Button(SDL_BUTTON_LEFT, true);
    Frame();
    EXPECT_FLOAT_EQ(game_->flow.throwForce, 8.25f);
}

TEST_F(FlowTest, TurnPassesOneAndAHalfSecondsAfterTheProjectileIsGone) {
    // With no button held, the first frame counts as the release and throws at 30.
    game_->flow.charging = 1;
    game_->flow.throwForce = 30;
    Frame();
    ASSERT_TRUE(game_->projectiles.InFlight());
    ASSERT_EQ(game_->mode, kModeFlight);
    const float yawOfThrower1 = game_->throwers.records[1].yaw;

    int frames = 0;
    // The cap of 4000 frames, 200 s of game time, keeps a flight that never ends from hanging the
    // test; the ASSERT below then reports it.
    while (game_->projectiles.InFlight() && frames < 4000) {
        Frame();
        ++frames;
    }
    ASSERT_FALSE(game_->projectiles.InFlight());
    const gfx::Vector3 end = game_->projectiles.FirstPosition();

    // The frame the projectile went started the timer at 0 and added one frame.
    int waited = 1;
    while (game_->throwers.current == 0 && waited < 100) {
        Frame();
        ++waited;
        // The checks below hold only while waiting; the frame that passes the turn changes mode
        // and ready.
        if (game_->throwers.current != 0)
            break;
        EXPECT_EQ(game_->mode, kModeFlight);
        EXPECT_EQ(game_->throwers.ready, 0);
        // The camera keeps looking at where the projectile ended.
        EXPECT_FLOAT_EQ(state_.rig.lookAtX.target, end.x);
        EXPECT_FLOAT_EQ(state_.rig.lookAtY.target, end.y);
    }
    // 1.5 s at 0.05 s a frame: the 31st frame passes 1.5 (float sums may land on it).
    EXPECT_GE(waited, 31);
    EXPECT_LE(waited, 32);
    EXPECT_EQ(game_->throwers.current, 1);
    EXPECT_EQ(game_->throwers.ready, 1);
    EXPECT_EQ(game_->mode, kModeOrbit);
    // -1 marks a timer that is not running, as 0 is a wait that has just begun.
    EXPECT_EQ(game_->flow.turnTimer, -1);
    EXPECT_FLOAT_EQ(game_->flow.aimYaw, yawOfThrower1);
    EXPECT_FLOAT_EQ(state_.rig.lookAtX.target, game_->throwers.records[1].x);
    EXPECT_FLOAT_EQ(state_.rig.distance.target, 110);
}

TEST_F(FlowTest, KeysToggleWireframeDrawWindAndQuit) {
    // W twice: on, then off again, with the device's fill mode following.
    const uint32_t fills[] = {gfx::D3DFILL_WIREFRAME, gfx::D3DFILL_SOLID};
    for (uint32_t fill : fills) {
        Key(SDL_SCANCODE_W, true);
        Frame();
        Frame();  // still held: no second toggle
        Key(SDL_SCANCODE_W, false);
        Frame();
        EXPECT_EQ(state_.wireframe, fill == gfx::D3DFILL_WIREFRAME ? 1 : 0);
        uint32_t value = 0;
        ASSERT_TRUE(graphics_.GetRenderState(gfx::D3DRS_FILLMODE, &value));
        EXPECT_EQ(value, fill);
    }

    // Space: the wind the next two draws give, also during a flight.
    for (int32_t mode : {kModeOrbit, kModeFlight}) {
        game_->mode = mode;
        // NewWind gives the expected values, then the same seed is set again for the key. They
        // agree only if nothing else draws a random number earlier in the frame.
        game_->clock.SeedRandom(99);
        game_->clock.NewWind();
        const float strength = game_->clock.windStrength, angle = game_->clock.windAngle;
        game_->clock.SeedRandom(99);
        Key(SDL_SCANCODE_SPACE, true);
        Frame();
        Key(SDL_SCANCODE_SPACE, false);
        EXPECT_FLOAT_EQ(game_->clock.windStrength, strength);
        EXPECT_FLOAT_EQ(game_->clock.windAngle, angle);
    }

    // Escape closes the window; its destruction posts the quit.
    Drain();
    Key(SDL_SCANCODE_ESCAPE, true);
    Frame();
    Key(SDL_SCANCODE_ESCAPE, false);
    // The frame posted only the close request. Draining dispatches it, which destroys the window,
    // and the quit posted by that is picked up in the same loop.
    const std::vector<uint32_t> seen = Drain();
    EXPECT_EQ(closeRequests, 1);
    EXPECT_NE(std::find(seen.begin(), seen.end(), os::WM_QUIT), seen.end());
}

TEST_F(FlowTest, QOrCHoldsTheAimViewAndQAloneWorksDuringAFlight) {
    // In a flight neither key changes the view, but Q still sets qHeld; C leaves it at 0 in either
    // mode.
    const struct {
        SDL_Scancode key;
        int32_t startMode;
        int32_t heldMode;
        uint8_t qHeld;
    } cases[] = {
        {SDL_SCANCODE_C, kModeOrbit, kModeAim, 0},
        {SDL_SCANCODE_Q, kModeOrbit, kModeAim, 1},
        {SDL_SCANCODE_C, kModeFlight, kModeFlight, 0},
        {SDL_SCANCODE_Q, kModeFlight, kModeFlight, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " from mode " << c.startMode);
        game_->mode = c.startMode;
        state_.hud.crosshairSize = 32;
        Key(c.key, true);
        Frame();  // the poll sees the key; the view switches at the end of the frame
        Frame();  // qHeld is read at the top of the frame
        EXPECT_EQ(game_->mode, c.heldMode);
        EXPECT_EQ(game_->flow.qHeld, c.qHeld);
        if (c.heldMode == kModeAim) {
            EXPECT_FLOAT_EQ(state_.rig.push.target, 0.5f);
            EXPECT_FLOAT_EQ(state_.rig.aimY.target, game_->throwers.records[0].y + 1.5f);
            EXPECT_EQ(state_.hud.crosshairShrinking, 1.0f);
        }
        Key(c.key, false);
        Frame();
        Frame();
        EXPECT_EQ(game_->mode, c.startMode);
        EXPECT_EQ(game_->flow.qHeld, 0);
    }
}

// The arrow keys turn and tilt the aim by the frame's time in the orbit view and
// in the aim view alike, as the controls promise.
TEST_F(FlowTest, ArrowKeysAimInEitherView) {
    const struct {
        SDL_Scancode view;  // held for the aim view, or nothing
        SDL_Scancode arrow;
        // The aim turns one radian a second: 4 * 0.05 = 0.2 over four frames.
        float yaw, pitch;  // the aim's change over four frames
    } cases[] = {
        {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_RIGHT, 4 * kDt, 0},
        {SDL_SCANCODE_C, SDL_SCANCODE_RIGHT, 4 * kDt, 0},
        {SDL_SCANCODE_C, SDL_SCANCODE_LEFT, -4 * kDt, 0},
        {SDL_SCANCODE_Q, SDL_SCANCODE_UP, 0, 4 * kDt},
        {SDL_SCANCODE_C, SDL_SCANCODE_DOWN, 0, -4 * kDt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view << " " << c.arrow);
        if (c.view != SDL_SCANCODE_UNKNOWN)
            Key(c.view, true);
        Frames(2);
        ASSERT_EQ(game_->mode, c.view != SDL_SCANCODE_UNKNOWN ? kModeAim : kModeOrbit);
        const float yaw = game_->flow.aimYaw, pitch = game_->flow.aimPitch;
        Key(c.arrow, true);
        Frames(4);
        Key(c.arrow, false);
        // The frame that sees the release must not turn the aim any further.
        Frame();
        EXPECT_NEAR(game_->flow.aimYaw - yaw, c.yaw, 1e-4f);
        EXPECT_NEAR(game_->flow.aimPitch - pitch, c.pitch, 1e-4f);
        EXPECT_FLOAT_EQ(game_->throwers.records[0].pitch, game_->flow.aimPitch);
        if (c.view != SDL_SCANCODE_UNKNOWN)
            Key(c.view, false);
        Frames(2);
    }
}

TEST_F(FlowTest, MouseZoomAndOrbitStayWithinTheirLimits) {
    const struct {
        const char* name;
        bool right;
        int dx, dy;
        // A movement of 100 adds 10 to the distance and 4 to the height, so -700 would give 40 and
        // stops at 50, while 195 + 10 = 205 passes 200 and falls back to 180.
        float distanceBefore, heightBefore;
        float distance, height;
    } cases[] = {
        {"zoom out", true, 100, 0, 110, 44, 120, 48},
        {"zoom in stops at 50 and keeps the height", true, -700, 0, 110, 44, 50, 44},
        {"zoom beyond 200 jumps back to 180", true, 100, 0, 195, 44, 180, 48},
        {"height held at 160", false, 0, 600, 110, 100, 110, 160},
        {"height held at -10", false, 0, -600, 110, 40, 110, -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_.rig.distance.target = c.distanceBefore;
        state_.rig.eyeHeight.target = c.heightBefore;
        if (c.right)
            Button(SDL_BUTTON_RIGHT, true);
        Motion(c.dx, c.dy);
        Frame();  // the poll takes the motion
        Frame();  // and this frame applies it
        EXPECT_FLOAT_EQ(state_.rig.distance.target, c.distance);
        EXPECT_FLOAT_EQ(state_.rig.eyeHeight.target, c.height);
        if (c.right)
            Button(SDL_BUTTON_RIGHT, false);
        Frame();
    }
}

TEST(FlowSteps, StoreAimClampsThePitchAndApproachSmooths) {
    GameState game;
    Throwers& throwers = game.throwers;
    throwers.current = 0;
    const struct {
        // A pitch past the limit is put 0.001 short of a quarter turn, 1.5707963. -1.5707 is
        // steeper than that and yet kept, since it has not passed the limit.
        float pitch, stored;
    } pitches[] = {{-2.0f, -1.5697963f}, {-1.5707f, -1.5707f}, {1.6f, 1.5697963f}, {0.3f, 0.3f}};
    for (const auto& c : pitches) {
        game.flow.aimPitch = c.pitch;
        game.flow.aimYaw = 1.25f;
        StoreAim(game);
        EXPECT_FLOAT_EQ(throwers.records[0].pitch, c.stored);
        EXPECT_FLOAT_EQ(throwers.records[0].yaw, 1.25f);
    }

    const struct {
        // The step is the distance left * rate * time * 4: at rate 3 that is 10 * 3 * 0.1 * 4 =
        // 12, and pulling back 1.2 * 2 gives 9.6.
        float current, target, rate, after;
    } steps[] = {
        {0, 10, 1, 4},     // 40 % of the way at rate 1 and 0.1 s
        {10, 0, 2, 2},     // 80 % at rate 2
        {0, 10, 3, 9.6f},  // overshoots to 12, then pulled back by 120 % of the 2 over
        {5, 5, 1, 5},
    };
    for (const auto& s : steps) {
        float value = s.current;
        Approach(value, s.target, s.rate, 0.1f);
        EXPECT_NEAR(value, s.after, 1e-4f) << s.current << " -> " << s.target;
    }
}

}  // namespace
