#include "platform/gfx/bit_cast.h"
#include "platform/gfx/constants.h"

namespace gfx {
namespace {

constexpr uint32_t FloatBits(float f) {
    return gfx::BitCast<uint32_t>(f);
}

}  // namespace

bool IsRenderState(uint32_t state) {
    switch (state) {
        case D3DRS_ZENABLE:
        case D3DRS_FILLMODE:
        case D3DRS_SHADEMODE:
        case D3DRS_LINEPATTERN:
        case D3DRS_ZWRITEENABLE:
        case D3DRS_ALPHATESTENABLE:
        case D3DRS_LASTPIXEL:
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND:
        case D3DRS_CULLMODE:
        case D3DRS_ZFUNC:
        case D3DRS_ALPHAREF:
        case D3DRS_ALPHAFUNC:
        case D3DRS_DITHERENABLE:
        case D3DRS_ALPHABLENDENABLE:
        case D3DRS_FOGENABLE:
        case D3DRS_SPECULARENABLE:
        case D3DRS_ZVISIBLE:
        case D3DRS_FOGCOLOR:
        case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGSTART:
        case D3DRS_FOGEND:
        case D3DRS_FOGDENSITY:
        case D3DRS_EDGEANTIALIAS:
        case D3DRS_ZBIAS:
        case D3DRS_RANGEFOGENABLE:
        case D3DRS_STENCILENABLE:
        case D3DRS_STENCILFAIL:
        case D3DRS_STENCILZFAIL:
        case D3DRS_STENCILPASS:
        case D3DRS_STENCILFUNC:
        case D3DRS_STENCILREF:
        case D3DRS_STENCILMASK:
        case D3DRS_STENCILWRITEMASK:
        case D3DRS_TEXTUREFACTOR:
        case D3DRS_CLIPPING:
        case D3DRS_LIGHTING:
        case D3DRS_AMBIENT:
        case D3DRS_FOGVERTEXMODE:
        case D3DRS_COLORVERTEX:
        case D3DRS_LOCALVIEWER:
        case D3DRS_NORMALIZENORMALS:
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE:
        case D3DRS_VERTEXBLEND:
        case D3DRS_CLIPPLANEENABLE:
        case D3DRS_SOFTWAREVERTEXPROCESSING:
        case D3DRS_POINTSIZE:
        case D3DRS_POINTSIZE_MIN:
        case D3DRS_POINTSPRITEENABLE:
        case D3DRS_POINTSCALEENABLE:
        case D3DRS_POINTSCALE_A:
        case D3DRS_POINTSCALE_B:
        case D3DRS_POINTSCALE_C:
        case D3DRS_MULTISAMPLEANTIALIAS:
        case D3DRS_MULTISAMPLEMASK:
        case D3DRS_PATCHEDGESTYLE:
        case D3DRS_PATCHSEGMENTS:
        case D3DRS_DEBUGMONITORTOKEN:
        case D3DRS_POINTSIZE_MAX:
        case D3DRS_INDEXEDVERTEXBLENDENABLE:
        case D3DRS_COLORWRITEENABLE:
        case D3DRS_TWEENFACTOR:
        case D3DRS_BLENDOP:
        case D3DRS_POSITIONORDER:
        case D3DRS_NORMALORDER:
            return true;
        default:
            return state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7;
    }
}

uint32_t DefaultRenderState(uint32_t state) {
    constexpr uint32_t kStencilKeep = 1;
    constexpr uint32_t kBlendOpAdd = 1;
    constexpr uint32_t kOrderCubic = 3;
    constexpr uint32_t kOrderLinear = 1;
    switch (state) {
        case D3DRS_ZENABLE:
            return D3DZB_TRUE;
        case D3DRS_FILLMODE:
            return D3DFILL_SOLID;
        case D3DRS_SHADEMODE:
            return D3DSHADE_GOURAUD;
        case D3DRS_ZWRITEENABLE:
        case D3DRS_LASTPIXEL:
        case D3DRS_CLIPPING:
        case D3DRS_LIGHTING:
        case D3DRS_COLORVERTEX:
        case D3DRS_LOCALVIEWER:
        case D3DRS_MULTISAMPLEANTIALIAS:
            return 1;
        case D3DRS_SRCBLEND:
            return D3DBLEND_ONE;
        case D3DRS_DESTBLEND:
            return D3DBLEND_ZERO;
        case D3DRS_CULLMODE:
            return D3DCULL_CCW;
        case D3DRS_ZFUNC:
            return D3DCMP_LESSEQUAL;
        case D3DRS_ALPHAFUNC:
        case D3DRS_STENCILFUNC:
            return D3DCMP_ALWAYS;
        case D3DRS_FOGEND:
        case D3DRS_FOGDENSITY:
        case D3DRS_POINTSIZE:
        case D3DRS_POINTSIZE_MIN:
        case D3DRS_POINTSCALE_A:
        case D3DRS_PATCHSEGMENTS:
            return FloatBits(1.0f);
        case D3DRS_POINTSIZE_MAX:
            return FloatBits(64.0f);
        case D3DRS_STENCILFAIL:
        case D3DRS_STENCILZFAIL:
        case D3DRS_STENCILPASS:
            return kStencilKeep;
        case D3DRS_STENCILMASK:
        case D3DRS_STENCILWRITEMASK:
        case D3DRS_TEXTUREFACTOR:
        case D3DRS_MULTISAMPLEMASK:
            return 0xFFFFFFFFu;
        case D3DRS_DIFFUSEMATERIALSOURCE:
            return D3DMCS_COLOR1;
        case D3DRS_SPECULARMATERIALSOURCE:
            return D3DMCS_COLOR2;
        case D3DRS_COLORWRITEENABLE:
            return 0xF;
        case D3DRS_BLENDOP:
            return kBlendOpAdd;
        case D3DRS_POSITIONORDER:
            return kOrderCubic;
        case D3DRS_NORMALORDER:
            return kOrderLinear;
        default:
            return 0;
    }
}

bool IsTextureStageState(uint32_t state) {
    return (state >= D3DTSS_COLOROP && state <= D3DTSS_TEXCOORDINDEX) ||
           (state >= D3DTSS_ADDRESSU && state <= D3DTSS_RESULTARG);
}

uint32_t DefaultTextureStageState(uint32_t stage, uint32_t state) {
    switch (state) {
        case D3DTSS_COLOROP:
            return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        case D3DTSS_ALPHAOP:
            return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        case D3DTSS_COLORARG1:
        case D3DTSS_ALPHAARG1:
            return D3DTA_TEXTURE;
        case D3DTSS_COLORARG2:
        case D3DTSS_ALPHAARG2:
        case D3DTSS_COLORARG0:
        case D3DTSS_ALPHAARG0:
        case D3DTSS_RESULTARG:
            return D3DTA_CURRENT;
        case D3DTSS_TEXCOORDINDEX:
            return stage;
        case D3DTSS_ADDRESSU:
        case D3DTSS_ADDRESSV:
        case D3DTSS_ADDRESSW:
            return D3DTADDRESS_WRAP;
        case D3DTSS_MAGFILTER:
        case D3DTSS_MINFILTER:
            return D3DTEXF_POINT;
        case D3DTSS_MIPFILTER:
            return D3DTEXF_NONE;
        case D3DTSS_MAXANISOTROPY:
            return 1;
        default:
            return 0;
    }
}

}  // namespace gfx
