// The lights and render states the game's shell sets at start, for render tests
// that should see a model the way the game shows it.
#pragma once

#include <cstdint>

#include "engine/core/graphics.h"
#include "engine/core/light_set.h"

namespace test_support {

inline void ApplyShellStates(Graphics& graphics, LightSet& lights) {
    lights.SetLight(0, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0, 0, -1, 1, 1, 1, 0.4f, 0.4f, 0.4f, 0,
                    0, 0, 100.0f, false);
    lights.Enable(0, false);
    lights.SetLight(1, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0.3f, -0.45f, -0.4f, 0.85f, 0.85f, 0.85f,
                    0.45f, 0.45f, 0.45f, 0, 0, 0, 100.0f, false);
    for (uint32_t state : {gfx::D3DTSS_MAGFILTER, gfx::D3DTSS_MINFILTER, gfx::D3DTSS_MIPFILTER})
        graphics.SetTextureStageState(0, state, gfx::D3DTEXF_LINEAR);
    graphics.SetRenderState(gfx::D3DRS_LIGHTING, 1);
    graphics.SetRenderState(gfx::D3DRS_SPECULARENABLE, 0);
    graphics.SetRenderState(gfx::D3DRS_NORMALIZENORMALS, 1);
    graphics.SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESS);
    graphics.EnableZBuffer(true);
}

}  // namespace test_support
