// What the view keeps of a game between frames: the cameras, the heads-up
// display's animation, the wind sock's, the characters', the particles and the
// wireframe. None of
// it decides anything in the game; the game's frames move it (game_frame.h).
#pragma once

#include <cstdint>
#include <vector>

#include "game/sim/throwers.h"
#include "game/view/characters.h"
#include "game/view/hud.h"
#include "game/view/match_hud.h"
#include "game/view/particles.h"
#include "platform/d3dx/math.h"

// A smoothed value: the current one follows the target.
struct Smoothed {
    float current = 0;
    float target = 0;
};

// Where the frame's picture is taken from, fixed when the cameras have moved and
// before the frame's input acts: the view a player is shown lags the keys by the
// frame it takes to glide there.
struct CameraPose {
    bool aimView = false;  // the aim camera (mode Aim or Q held), else the orbit camera
    int32_t mode = 0;
    // The aim camera: CamFollowY about (atX, atY, atZ), `push` behind it.
    // The orbit camera: from the eye to the look-at point.
    float eyeX = 0, eyeY = 0, eyeZ = 0;
    float atX = 0, atY = 0, atZ = 0;
    float push = 0, yaw = 0, pitch = 0;
    // The wind sock turns with the camera of the mode, not with Q's glance.
    float sockYaw = 0;
};

// The orbit camera about the current thrower or the projectile, and the aim
// camera turning about the thrower's head.
struct CameraRig {
    // Orbit camera.
    Smoothed distance{110, 110};
    Smoothed yaw{3.14159265f, 3.14159265f};
    Smoothed eyeHeight{0, 44};
    Smoothed lookAtX{0, 0}, lookAtY{16, 16}, lookAtZ{8, 8};
    float eyeX = 0, eyeY = 0, eyeZ = 0;  // computed every frame from the current values

    // Aim camera: it turns about the thrower's head, `push` units behind it. Its
    // yaw and pitch follow the game's aim.
    Smoothed aimX, aimY, aimZ;
    Smoothed push;
    float aimYaw = 0, aimPitch = 0;

    // The flight camera of every game but the classic one keeps the projectile
    // and where it will come down in view: that place, worked out at the throw.
    gfx::Vector3 landing;
    bool landingKnown = false;
    // The projectile is followed no higher than this.
    float flightCeiling = 0;

    uint8_t firstFrame = 1;
    // What the frame is seen from, fixed as it began.
    int32_t frameMode = 0;
    bool frameAimView = false;
    CameraPose pose;
};

struct WindSockState {
    float time = 0;       // animation time, 0 at start
    uint32_t period = 0;  // the animation's length, taken from the model
};

// A thrower's last flight, kept until its next throw: the points it passed and
// where it came down (a blast, the water, or out of the city's bounds).
struct FlightTrail {
    static constexpr size_t kMostPoints = 512;
    // Points closer than this to the one before are left out.
    static constexpr float kSpacing = 0.75f;

    std::vector<gfx::Vector3> points;
    gfx::Vector3 end;
    bool ended = false;
};

struct ViewState {
    CameraRig rig;
    HudState hud;
    MatchShown match;
    WindSockState sock;
    CharacterPoses characters;
    ParticleSystem particles;
    uint8_t wireframe = 0;
    // The aiming aids (the player's setting): figures for the force, bearing and
    // elevation, the last flight's trail, the aim view lifted over the roof's
    // edge. Never in the classic game.
    bool aimingAids = true;
    FlightTrail trails[kMaxPlayers];
    int32_t trailOf = -1;  // the thrower whose flight is being kept, -1 between flights
    // The game's plays and restores last seen (GameState::plays, restores).
    uint32_t plays = 0;
    uint32_t restores = 0;
};
