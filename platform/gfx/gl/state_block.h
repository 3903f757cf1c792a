// Everything the fixed-function pipeline reads at draw time, kept as plain data.
// The device answers its getters from here, and the draw path turns it into the
// uniforms of the one shader program that emulates the fixed pipeline, so the
// layout favours direct indexing over compactness.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "platform/gfx/constants.h"
#include "platform/gfx/types.h"

namespace gfx::gl {

// Render-state numbers all fall below this bound; a flat table indexed by the
// state number beats any lookup on the per-draw path.
constexpr uint32_t kRenderStateSlots = 256;
constexpr uint32_t kStageStateSlots = D3DTSS_RESULTARG + 1;
constexpr uint32_t kTextureTransforms = 8;

struct LightSlot {
    Light light;
    bool enabled = false;
};

struct StateBlock {
    std::array<uint32_t, kRenderStateSlots> renderStates{};
    std::array<std::array<uint32_t, kStageStateSlots>, kMaxTextureStages> stageStates{};

    Matrix view;
    Matrix projection;
    std::array<Matrix, kTextureTransforms> texture;
    // World matrix n is the blend palette entry n; entry 0 is the plain world.
    std::array<Matrix, kMaxBlendMatrices> world;

    Viewport viewport;
    Material material;
    // Sparse on purpose: an application may use any light index, but only a
    // handful ever exist.
    std::map<uint32_t, LightSlot> lights;
    uint32_t fvf = 0;

    // A freshly created or reset device: every state at its default, identity
    // transforms, no lights, and a viewport covering the whole back buffer.
    void SetDefaults(bool softwareVertexProcessing, uint32_t width, uint32_t height);

    // The matrix a transform-state number names, or null when there is none.
    Matrix* Transform(uint32_t state);
};

Matrix IdentityMatrix();

}  // namespace gfx::gl
