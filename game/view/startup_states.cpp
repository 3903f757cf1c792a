#include "game/view/startup_states.h"

#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "engine/resources/paint_tex.h"
#include "platform/gfx/device.h"

void SetSceneLights(LightSet& lights) {
    lights.SetLight(0, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0, 0, -1, 1, 1, 1, 0.4f, 0.4f, 0.4f, 0,
                    0, 0, 100.0f, false);
    lights.Enable(0, false);
    lights.SetLight(1, gfx::D3DLIGHT_DIRECTIONAL, 0, 0, 0, 0.3f, -0.45f, -0.4f, 0.85f, 0.85f, 0.85f,
                    0.45f, 0.45f, 0.45f, 0, 0, 0, 100.0f, false);
}

void ApplyStageFilters(Graphics& graphics, uint32_t filter) {
    graphics.SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, filter);
    graphics.SetTextureStageState(0, gfx::D3DTSS_MINFILTER, filter);
    graphics.SetTextureStageState(0, gfx::D3DTSS_MIPFILTER, filter);
}

void ApplyRenderStates(Graphics& graphics) {
    graphics.SetRenderState(gfx::D3DRS_LIGHTING, 1);
    graphics.SetRenderState(gfx::D3DRS_DITHERENABLE, 1);
    graphics.SetRenderState(gfx::D3DRS_SPECULARENABLE, 0);
    graphics.SetRenderState(gfx::D3DRS_NORMALIZENORMALS, 1);
    graphics.SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESS);
    graphics.EnableZBuffer(true);
}

void ApplyAlphaStage(Graphics& graphics) {
    graphics.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
    graphics.SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
    graphics.SetTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
}

void ApplyFog(Graphics& graphics) {
    graphics.SetFog(0xFFFFFFFF, 1000.0f, 2600.0f, 0.05f, gfx::D3DFOG_LINEAR);
    graphics.EnableFog(true);
}

void ApplyStartupStates(Graphics& graphics, uint32_t filter) {
    ApplyStageFilters(graphics, filter);
    ApplyRenderStates(graphics);
    ApplyAlphaStage(graphics);
    ApplyFog(graphics);
}

bool PaintHudMarks(PaintTex& paint) {
    if (!paint.Allocate(2) || !paint.Create(0, 32, 32, gfx::D3DFMT_A1R5G5B5, 1) ||
        !paint.Create(1, 32, 32, gfx::D3DFMT_A1R5G5B5, 1)) {
        return false;
    }
    if (!paint.Lock(0))
        return false;
    paint.Circle(16, 16, 14, 255, 0, 0, 255);
    paint.Circle(16, 16, 12, 255, 0, 0, 255);
    paint.Line(16, 0, 16, 32, 255, 0, 0, 255);
    paint.Line(0, 16, 32, 16, 255, 0, 0, 255);
    paint.Line(16, 13, 16, 18, 255, 55, 0, 255);
    paint.Line(14, 16, 18, 16, 255, 55, 0, 255);
    paint.Unlock();

    if (!paint.Lock(1))
        return false;
    for (int32_t i = 0; i < 32; ++i) paint.Line(0, 32, 32, i, 255, 255, 255, 255);
    // Transparent borders; the third line clears the wedge's slanted edge.
    paint.Line(0, 0, 32, 0, 0, 0, 0, 0);
    paint.Line(0, 0, 0, 32, 0, 0, 0, 0);
    paint.Line(32, 0, 0, 32, 0, 0, 0, 0);
    paint.Line(0, 32, 32, 32, 0, 0, 0, 0);
    paint.Unlock();
    return true;
}
