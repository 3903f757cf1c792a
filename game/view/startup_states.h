// What the game puts on the device at start-up on top of the device's own
// defaults: the scene's lights, the stage-0 filters, the render states, the alpha
// stage and the fog. A device reset brings back only the defaults, so the shell
// puts all of it on again after one (the lights through LightSet::Reapply);
// render tests put it on their devices to see models as the game shows them.
#pragma once

#include <cstdint>

class Graphics;
class LightSet;
class PaintTex;

// Light 0 looks straight ahead and stays off; light 1 is the sun.
void SetSceneLights(LightSet& lights);
// `filter` on the magnification, minification and mip filters of stage 0.
void ApplyStageFilters(Graphics& graphics, uint32_t filter);
// Lighting and dithering on, specular highlights off, normals normalised, the
// depth test with the z function "less".
void ApplyRenderStates(Graphics& graphics);
// Alpha from the texture times the diffuse colour, so that particles fade.
void ApplyAlphaStage(Graphics& graphics);
// White linear fog from 1000 to 2600 units.
void ApplyFog(Graphics& graphics);
// All four above, in that order.
void ApplyStartupStates(Graphics& graphics, uint32_t filter);

// The aim view's crosshair into picture 0 of `paint` and the force wedge into
// picture 1, texel by texel (32 x 32, A1R5G5B5). False when a picture cannot be
// made or locked.
bool PaintHudMarks(PaintTex& paint);
