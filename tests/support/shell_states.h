// The lights and render states the game's shell sets at start, for render tests
// that should see a model the way the game shows it: the game's own functions,
// with the linear stage filter every device has.
#pragma once

#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "game/view/startup_states.h"

namespace test_support {

inline void ApplyShellStates(Graphics& graphics, LightSet& lights) {
    SetSceneLights(lights);
    ApplyStageFilters(graphics, gfx::D3DTEXF_LINEAR);
    ApplyRenderStates(graphics);
}

}  // namespace test_support
