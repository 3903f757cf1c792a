// The frame of the game: the state advanced by the frame's poll and the frame
// time. It aims, charges and launches throws, passes the turn and moves the
// throwers and projectiles; whoever shows the game follows along through a
// FrameWatcher.
#pragma once

#include <cstdint>

#include "game/sim/weapons.h"

struct GameState;

// GameMode values.
constexpr int32_t kModeOrbit = 1;   // orbit camera; the current thrower charges with the mouse
constexpr int32_t kModeAim = 2;     // first-person view from the thrower's head, C or Q held
constexpr int32_t kModeFlight = 3;  // from a launch until 1.5 s after the projectile is gone

// Keyboard codes the flow reacts to.
namespace flowkeys {
constexpr int kEscape = 0x01;
constexpr int kReturn = 0x1C;
constexpr int kQ = 0x10;
constexpr int kW = 0x11;
constexpr int kC = 0x2E;
constexpr int kSpace = 0x39;
constexpr int kUp = 0xC8;
constexpr int kLeft = 0xCB;
constexpr int kRight = 0xCD;
constexpr int kDown = 0xD0;
// Every key above: the only ones a poll copies.
constexpr int kAll[] = {kEscape, kReturn, kQ, kW, kC, kSpace, kUp, kLeft, kRight, kDown};
}  // namespace flowkeys

// The keys that choose a weapon and set the grenade's fuse, under any rule set
// but Classic: 1 .. 9, 0 and - pick the bar's weapons in order, Tab the
// next one, [ and ] a second less or more of fuse (1 .. 5; F1 is the game's
// menu). A poll copies these too.
namespace weaponkeys {
constexpr int k1 = 0x02;  // 2 .. 0x0B are 2 .. 9 and 0, 0x0C is -
constexpr int kMinus = 0x0C;
constexpr int kTab = 0x0F;
constexpr int kShorterFuse = 0x1A;  // [
constexpr int kLongerFuse = 0x1B;   // ]
constexpr int kAll[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07,         0x08,
                        0x09, 0x0A, 0x0B, 0x0C, kTab, kShorterFuse, kLongerFuse};
}  // namespace weaponkeys

// How fast the arrow keys move an air strike's mark over the ground (units a
// second), and how far a unit of mouse motion moves it in the aim view; both
// as the city is seen from its front.
namespace strikemark {
constexpr float kKeySpeed = 24.0f;
constexpr float kPerMotion = 0.1f;
}  // namespace strikemark

// How far the aim tilts. A pitch target past either limit is put back to
// kPitchClamp, a thousandth of a radian inside straight up or down, where the
// follow camera would lose its up direction; whatever aims for a player stays
// within the limits, or the flow snaps it back every frame.
namespace aimlimits {
constexpr float kLowestPitch = -1.5717964f;
constexpr float kHighestPitch = 1.5707964f;
constexpr float kPitchClamp = 1.5697963f;
}  // namespace aimlimits

// The charge: the force grows this much a second while the left button is
// held, a release above kLeast throws (at or below it nothing is thrown), and
// reaching kStrongest throws without a release.
namespace charge {
constexpr float kRate = 15.0f;
constexpr float kLeast = 8.0f;
constexpr float kStrongest = 50.0f;
}  // namespace charge

// One flag per key code, packed four words to the 256 codes.
struct KeySet {
    uint64_t words[4] = {};

    bool Test(int code) const {
        return code >= 0 && code < 256 && (words[code >> 6] >> (code & 63) & 1) != 0;
    }
};

// One poll of the input devices, as the game reads it.
struct FrameInput {
    KeySet held;             // by key code
    KeySet pressed;          // down on this poll and not on the one before
    uint8_t buttons = 0;     // bit n: mouse button n held (0 left, 1 right)
    int32_t dx = 0, dy = 0;  // mouse motion since the poll before
    int32_t wheel = 0;       // wheel notches since the poll before, away from the player > 0

    bool KeyDown(int code) const { return held.Test(code); }
    bool KeyPressed(int code) const { return pressed.Test(code); }
    bool ButtonDown(int button) const {
        return button >= 0 && button < 8 && (buttons >> button & 1) != 0;
    }
};

// The flow's part of the game state: the throw being charged, the turn's
// timer, the aim, and the last poll.
struct FlowState {
    // Throw and turn.
    int32_t charging = 0;
    float throwForce = 0;
    float turnTimer = -1;  // -1: idle

    // The aim the next throw takes (radians; the pitch within kPitchClamp). The
    // current thrower's yaw and pitch follow it.
    float aimYaw = 0, aimPitch = 0;

    uint8_t qHeld = 0;  // Q held on the last poll: the aim view for a glance
    uint8_t firstFrame = 1;

    // The last poll: the next frame aims (in the aim view) by its mouse motion.
    FrameInput input;
};

// What a frame asks of the world outside the game.
struct FrameEffects {
    bool wireframeToggled = false;  // W: the picture in wireframe or back
    bool quit = false;              // Escape: end the program
};

// Whoever shows the game follows its frames here: at the points of a frame
// where what it shows moves along with the game. The simulation itself knows
// nothing of cameras, particles or a heads-up display.
class FrameWatcher {
  public:
    virtual ~FrameWatcher() = default;
    // Before the frame's aim takes the mouse: the game is as the frame before
    // left it (its last poll in flow.input, the glance in flow.qHeld).
    virtual void FrameBegins(const GameState& game) = 0;
    // Everything has moved (flight, falls, the turn, the match); the frame's
    // throw, aim keys and view switch are still to come.
    virtual void WorldMoved(const GameState& game) = 0;
    // The frame is over; game.events holds what it did.
    virtual void FrameEnds(const GameState& game) = 0;
};

// The weapon the current player throws next: the projectile in the Classic
// rule set, in free play and in a match alike.
WeaponId ChosenWeapon(const GameState& game);

// Puts the air strike's mark at (x, z) of the ground plane, kept on the city.
void MarkStrike(GameState& game, float x, float z);

// One frame of game time (the clock's frameSeconds) with this frame's poll,
// `watcher` (if any) told along the way.
FrameEffects AdvanceGame(GameState& game, const FrameInput& input, FrameWatcher* watcher = nullptr);

// The steps of a frame, public so tests can drive them one by one.
// The orbit camera glides back to the current thrower (`snap`: from the city's
// middle); a cut of the frame's events.
void ResetOrbitCamera(GameState& game, int snap);
// The aim view begins at the current thrower's aim.
void EnterAimView(GameState& game);
void StoreAim(GameState& game);
// The thrower whose turn comes after the current one's: the next in order
// still in the round, or the next in order when nobody else is (the round is
// then over and its banner waits).
int32_t NextInTurn(const GameState& game);
void NextPlayer(GameState& game);
// The aim becomes the current thrower's own: at the first frame, and as soon
// as a new game has placed the throwers.
void TakeAim(GameState& game);
// The turn goes to the next thrower (NextInTurn), ready to throw, with the orbit camera
// gliding over to it: after a throw has come down, or when a match's turn
// time runs out (any charge is dropped).
void PassTurn(GameState& game);
