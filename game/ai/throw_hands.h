// A player's hands on the flow's controls, a frame at a time, and its eyes on
// where a throw came down. The computer plays through them, and so does a
// scripted player: the arrow keys held while they bring the aim nearer a
// throw (a key turns the aim by the frame's time), the left button held until
// the charge is nearest the throw's force.
#pragma once

#include "game/ai/throw_planner.h"
#include "game/sim/game_flow.h"
#include "platform/d3dx/math.h"

// Holds a key in this frame's input; `pressed` also makes it this frame's press.
void HoldKey(FrameInput* input, int code, bool pressed = false);

// Holds the arrow keys that bring the aim nearer `aim`'s this frame; true when
// none would (the aim is within half a frame's turn of it).
bool SteerTowards(const Throw& aim, const FlowState& flow, float seconds, FrameInput* input);

// Holds the left button, or lets go when the force is nearest `force`.
void ChargeTowards(float force, const FlowState& flow, float seconds, FrameInput* input);

// How a throw missed the spot it was meant for, as the thrower sees it from
// where it stood: `along` the share of the way to the spot it went too far
// (short is negative), `wide` the yaw that would have turned it onto the spot.
struct Miss {
    float along = 0, wide = 0;
};
// False, with `miss` untouched, for a throw that came down within a cell of
// the spot, a spot where the thrower stands, or an end that is not a place.
bool MissOf(gfx::Vector3 from, gfx::Vector3 spot, gfx::Vector3 landed, Miss* miss);
