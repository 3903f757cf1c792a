#include "platform/gfx/gl/vertex_format.h"

#include "platform/gfx/constants.h"

namespace gfx::gl {

VertexLayout DecodeVertexFormat(uint32_t fvf) {
    VertexLayout layout;
    uint32_t betas = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ:
            break;
        case D3DFVF_XYZRHW:
            layout.pretransformed = true;
            layout.positionSize = 4;
            break;
        case D3DFVF_XYZB1:
        case D3DFVF_XYZB2:
        case D3DFVF_XYZB3:
        case D3DFVF_XYZB4:
        case D3DFVF_XYZB5:
            // XYZB1 (0x6) carries one beta, and each step of 2 one more.
            betas = ((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2;
            break;
        default:
            return layout;
    }
    uint32_t offset = layout.positionSize * 4;
    if (betas > 0) {
        // With packed indices the last beta is not a weight but four bytes.
        layout.indices = (fvf & D3DFVF_LASTBETA_UBYTE4) != 0;
        layout.weightCount = layout.indices ? betas - 1 : betas;
        if (layout.weightCount > 0)
            layout.weights = offset;
        if (layout.indices)
            layout.indexOffset = offset + layout.weightCount * 4;
        offset += betas * 4;
    }
    if ((fvf & D3DFVF_NORMAL) != 0) {
        layout.normal = offset;
        offset += 12;
    }
    if ((fvf & D3DFVF_PSIZE) != 0) {
        layout.pointSize = offset;
        offset += 4;
    }
    if ((fvf & D3DFVF_DIFFUSE) != 0) {
        layout.diffuse = offset;
        offset += 4;
    }
    if ((fvf & D3DFVF_SPECULAR) != 0) {
        layout.specular = offset;
        offset += 4;
    }
    const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > VertexLayout::kMaxTexSets)
        return layout;
    // Two floats per set unless the size bits above the count say otherwise.
    static constexpr uint32_t kFloats[4] = {2, 3, 4, 1};
    for (uint32_t i = 0; i < sets; ++i) {
        layout.texOffset[i] = offset;
        layout.texSize[i] = kFloats[(fvf >> (16 + 2 * i)) & 3];
        offset += layout.texSize[i] * 4;
    }
    layout.texSets = sets;
    layout.size = offset;
    layout.valid = true;
    return layout;
}

}  // namespace gfx::gl
