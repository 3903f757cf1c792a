#include "platform/gfx/gl/state_block.h"

namespace gfx::gl {

Matrix IdentityMatrix() {
    Matrix m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

void StateBlock::SetDefaults(bool softwareVertexProcessing, uint32_t width, uint32_t height) {
    for (uint32_t s = 0; s < kRenderStateSlots; ++s) {
        renderStates[s] = IsRenderState(s) ? DefaultRenderState(s) : 0;
    }
    // The one render state that depends on how the device was created.
    renderStates[D3DRS_SOFTWAREVERTEXPROCESSING] = softwareVertexProcessing ? 1 : 0;

    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
        for (uint32_t s = 0; s < kStageStateSlots; ++s) {
            stageStates[stage][s] = IsTextureStageState(s) ? DefaultTextureStageState(stage, s) : 0;
        }
    }

    const Matrix identity = IdentityMatrix();
    view = identity;
    projection = identity;
    texture.fill(identity);
    world.fill(identity);

    viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
    material = Material{};
    lights.clear();
    fvf = 0;
}

Matrix* StateBlock::Transform(uint32_t state) {
    if (state == D3DTS_VIEW)
        return &view;
    if (state == D3DTS_PROJECTION)
        return &projection;
    if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + kTextureTransforms) {
        return &texture[state - D3DTS_TEXTURE0];
    }
    if (state >= D3DTS_WORLD && state < D3DTS_WORLD + kMaxBlendMatrices) {
        return &world[state - D3DTS_WORLD];
    }
    return nullptr;
}

}  // namespace gfx::gl
