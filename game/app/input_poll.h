// The devices' state as the game takes it each frame: the keys it reacts to,
// the mouse buttons and the mouse's motion.
#pragma once

#include "game/sim/game_flow.h"

class InputDevices;

// Polls the devices and copies what the game reads (the keys of flowkeys::kAll,
// the buttons, the motion); nothing held without them.
FrameInput PollFrameInput(InputDevices* devices);
