#include "platform/gfx/device.h"

namespace gfx {
namespace {

Direct3DFactory installedFactory = nullptr;

}  // namespace

void SetDirect3DFactory(Direct3DFactory factory) {
    installedFactory = factory;
}

Direct3D* Direct3DCreate8(uint32_t sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION || installedFactory == nullptr)
        return nullptr;
    return installedFactory();
}

uint32_t VertexSizeOf(uint32_t fvf) {
    uint32_t size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ:
            size = 12;
            break;
        case D3DFVF_XYZRHW:
            size = 16;
            break;
        case D3DFVF_XYZB1:
        case D3DFVF_XYZB2:
        case D3DFVF_XYZB3:
        case D3DFVF_XYZB4:
        case D3DFVF_XYZB5:
            // position plus 1..5 blend weights (the last may be four packed indices)
            size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2);
            break;
        default:
            break;
    }
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    // Texture-coordinate sets: two floats each unless the format bits above the
    // count say otherwise (bits 16+2n: 0 two, 1 three, 2 four, 3 one float).
    const uint32_t texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < texCount && i < 8; ++i) {
        static constexpr uint32_t kFloats[4] = {2, 3, 4, 1};
        size += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    }
    return size;
}

}  // namespace gfx
