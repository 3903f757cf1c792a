// Numeric codes of the device interface: result codes, formats, states and flags.
// The engine and its saved data speak these numbers, so they keep the values the
// engine has always used.
#pragma once

#include <cstdint>

#include "platform/gfx/types.h"

namespace gfx {

// ---- Results -------------------------------------------------------------------
constexpr HResult D3D_OK = 0;
// The failure codes have bit 31 set. Succeeded and Failed look at the sign alone, so HResult has
// to be a signed 32-bit type for these casts to come out negative.
constexpr HResult D3DERR_INVALIDCALL = static_cast<HResult>(0x8876086C);
constexpr HResult D3DERR_NOTAVAILABLE = static_cast<HResult>(0x8876086A);
constexpr HResult D3DERR_OUTOFVIDEOMEMORY = static_cast<HResult>(0x8876017C);
constexpr HResult D3DERR_DEVICELOST = static_cast<HResult>(0x88760868);
constexpr HResult D3DERR_DEVICENOTRESET = static_cast<HResult>(0x88760869);
constexpr HResult D3DERR_DRIVERINTERNALERROR = static_cast<HResult>(0x88760827);
constexpr HResult D3DXERR_INVALIDDATA = static_cast<HResult>(0x88760B59);
constexpr HResult E_OUTOFMEMORY = static_cast<HResult>(0x8007000E);
constexpr HResult E_FAIL = static_cast<HResult>(0x80004005);

// A sign test rather than a comparison with D3D_OK, so a positive status code counts as success
// too.
constexpr bool Succeeded(HResult r) {
    return r >= 0;
}
constexpr bool Failed(HResult r) {
    return r < 0;
}

// ---- Device creation -------------------------------------------------------------
constexpr uint32_t D3D_SDK_VERSION = 220;
constexpr uint32_t D3DADAPTER_DEFAULT = 0;

enum DevType : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

// Single bits, so the threading flag can be ORed with a vertex-processing choice: 0x4 | 0x40 =
// 0x44.
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

enum SwapEffect : uint32_t {
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3
};

// DEFAULT and ONE wait for the display's vertical retrace; IMMEDIATE does not. Its value is bit
// 31, so it has to be stored unsigned.
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 1;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// ---- Formats -------------------------------------------------------------------
enum Format : uint32_t {
    D3DFMT_UNKNOWN = 0,
    // Names list the channels from the highest bits down. A8R8G8B8 keeps alpha in bits 24-31,
    // which on a little-endian machine puts the bytes in memory as B, G, R, A. An X channel takes
    // up space but carries no data.
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_G16R16 = 34,
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    // The codes from here on describe the contents of vertex and index buffers, not pixels, so
    // BytesPerPixel gives 0 for them.
    D3DFMT_VERTEXDATA = 100,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
};

// Bytes per pixel of a colour format the textures accept; 0 for the others.
constexpr uint32_t BytesPerPixel(uint32_t format) {
    // Multiply by the width for the bytes in a tightly packed row: 256 texels of R5G6B5 take 512.
    // Zero doubles as the "not a texture format" answer, so test for it before dividing by the
    // result or sizing a buffer with it.
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            return 2;
        // Not only the depth and buffer formats land here: R8G8B8, A8, A2B10G10R10 and G16R16 do
        // as well, although they are colour or alpha formats.
        default:
            return 0;
    }
}

enum ResourceType : uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// ---- Resource usage, pools and locks ------------------------------------------------
constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
constexpr uint32_t D3DUSAGE_SOFTWAREPROCESSING = 0x10;
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;

// Consecutive values, not bits, so a resource has exactly one pool. In Direct3D, DEFAULT resources
// must be released before a device reset, while MANAGED ones are restored by the runtime.
enum Pool : uint32_t {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

constexpr uint32_t D3DLOCK_READONLY = 0x10;
constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
// The caller's promise not to touch data that earlier draws may still be reading, which lets the
// lock return without waiting for them.
constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
// Gives up the old contents, so whatever later draws need must be written again after the lock.
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;

// ---- Clearing ------------------------------------------------------------------------
constexpr uint32_t D3DCLEAR_TARGET = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

// ---- Render states ---------------------------------------------------------------------
enum RenderState : uint32_t {
    // The numbers have gaps (10 is followed by 14, 40 by 47), so a range check cannot replace
    // IsRenderState. A table indexed directly by state needs 174 entries, as the highest is 173.
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_LINEPATTERN = 10,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_ZVISIBLE = 30,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    // State values are 32-bit integers, and Direct3D passes float settings such as fog start, end
    // and density as their bit pattern: 1.0f goes in as 0x3F800000, not as 1.
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_EDGEANTIALIAS = 40,
    D3DRS_ZBIAS = 47,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    // Only the two ends of the run are named. The state for coordinate set n is D3DRS_WRAP0 + n,
    // with n from 0 to 7.
    D3DRS_WRAP0 = 128,
    D3DRS_WRAP7 = 135,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_SOFTWAREVERTEXPROCESSING = 153,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_POINTSCALE_A = 158,
    D3DRS_POINTSCALE_B = 159,
    D3DRS_POINTSCALE_C = 160,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    D3DRS_PATCHEDGESTYLE = 163,
    D3DRS_PATCHSEGMENTS = 164,
    D3DRS_DEBUGMONITORTOKEN = 165,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_TWEENFACTOR = 170,
    D3DRS_BLENDOP = 171,
    D3DRS_POSITIONORDER = 172,
    D3DRS_NORMALORDER = 173,
};

// True for every render-state number the device knows; the others are refused
// with D3DERR_INVALIDCALL.
bool IsRenderState(uint32_t state);

// Default value of a render state on a freshly created or reset device.
uint32_t DefaultRenderState(uint32_t state);

enum ZBufferType : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
enum FillMode : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum ShadeMode : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
// The value names the winding that is thrown away, not the one that is drawn: D3DCULL_CCW drops
// counter-clockwise faces.
enum Cull : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
// Value minus one is a bit mask of less (1), equal (2) and greater (4). LESSEQUAL is 4 - 1 = 3,
// less or equal; NOTEQUAL is 6 - 1 = 5, less or greater.
enum Cmp : uint32_t {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
// From 3 to 10 the factors come in pairs, an odd value followed by its inverse: SRCALPHA is 5 and
// INVSRCALPHA, one minus it, is 6.
enum Blend : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
};
enum FogMode : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
// Where lighting takes a material colour from (D3DRS_*MATERIALSOURCE): the
// material, or the vertex's diffuse or specular colour.
enum MaterialColorSource : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
// In Direct3D, n weights blend n + 1 matrices, the last weight being one minus the sum of the
// others. 0WEIGHTS uses a single matrix at full weight and sits at 256 because 0 already means
// disabled.
enum VertexBlendFlags : uint32_t {
    D3DVBF_DISABLE = 0,
    D3DVBF_1WEIGHTS = 1,
    D3DVBF_2WEIGHTS = 2,
    D3DVBF_3WEIGHTS = 3,
    D3DVBF_TWEENING = 255,
    D3DVBF_0WEIGHTS = 256,
};

// ---- Texture-stage states ------------------------------------------------------------------
constexpr uint32_t kMaxTextureStages = 8;

// Kept per stage, with 12 unused. A table indexed by state needs 29 entries a stage, 232 for all
// eight stages.
enum TextureStageState : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    // Direct3D's default here is the stage's own number, which is why DefaultTextureStageState
    // needs the stage as well as the state.
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_ADDRESSU = 13,
    D3DTSS_ADDRESSV = 14,
    D3DTSS_BORDERCOLOR = 15,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
    D3DTSS_MIPMAPLODBIAS = 19,
    D3DTSS_MAXMIPLEVEL = 20,
    D3DTSS_MAXANISOTROPY = 21,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_ADDRESSW = 25,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
};

// True for every texture-stage state number the device knows.
bool IsTextureStageState(uint32_t state);

// Default value of a texture-stage state of the given stage.
uint32_t DefaultTextureStageState(uint32_t stage, uint32_t state);

// DISABLE as a colour operation ends the cascade, so later stages have no effect either. ADDSIGNED
// subtracts 0.5 from the sum; ADDSMOOTH is a + b - a * b, so 0.5 and 0.5 give 0.75.
enum TextureOp : uint32_t {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
};

// The low four bits pick the source and the bits above modify it. 0x12 & 0x0F = 2 selects the
// texture, and the remaining 0x10 inverts it to one minus its value.
constexpr uint32_t D3DTA_SELECTMASK = 0x0F;
constexpr uint32_t D3DTA_DIFFUSE = 0x0;
// The result of the previous stage; at stage 0, where there is none, it reads the diffuse colour.
constexpr uint32_t D3DTA_CURRENT = 0x1;
constexpr uint32_t D3DTA_TEXTURE = 0x2;
constexpr uint32_t D3DTA_TFACTOR = 0x3;
constexpr uint32_t D3DTA_SPECULAR = 0x4;
constexpr uint32_t D3DTA_COMPLEMENT = 0x10;
constexpr uint32_t D3DTA_ALPHAREPLICATE = 0x20;

// Not interchangeable with the D3DX_FILTER_* values: point is 1 here but 2 there, linear 2 here
// but 3 there.
enum TextureFilter : uint32_t {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
};

// For a coordinate of 1.25, WRAP samples at 0.25, MIRROR at 0.75 and CLAMP at the edge.
enum TextureAddress : uint32_t {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};

// ---- Transforms -------------------------------------------------------------------------------
enum TransformState : uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    // First of a run: the matrix for stage n is D3DTS_TEXTURE0 + n, so eight stages use 16 to 23.
    D3DTS_TEXTURE0 = 16,
    D3DTS_WORLD = 256,
};
// Index 0 is D3DTS_WORLD itself. The index is expected to be below kMaxBlendMatrices, giving
// states 256 to 511.
constexpr uint32_t D3DTS_WORLDMATRIX(uint32_t index) {
    return 256 + index;
}
constexpr uint32_t kMaxBlendMatrices = 256;

// ---- Vertex formats
// ------------------------------------------------------------------------------
constexpr uint32_t D3DFVF_XYZ = 0x002;
// Position codes are values of one field, not flags: XYZB1 (0x006) contains the bits of both XYZ
// and XYZRHW. Mask with D3DFVF_POSITION_MASK and compare. VertexSizeOf also relies on their
// spacing of 2: XYZB3 gives (0x00A - 0x004) / 2 = 3 weights, so 12 + 12 = 24 bytes.
constexpr uint32_t D3DFVF_XYZRHW = 0x004;
constexpr uint32_t D3DFVF_XYZB1 = 0x006;
constexpr uint32_t D3DFVF_XYZB2 = 0x008;
constexpr uint32_t D3DFVF_XYZB3 = 0x00A;
constexpr uint32_t D3DFVF_XYZB4 = 0x00C;
constexpr uint32_t D3DFVF_XYZB5 = 0x00E;
constexpr uint32_t D3DFVF_POSITION_MASK = 0x00E;
constexpr uint32_t D3DFVF_NORMAL = 0x010;
constexpr uint32_t D3DFVF_PSIZE = 0x020;
constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
constexpr uint32_t D3DFVF_SPECULAR = 0x080;
// A count, not a set of flags: TEX2 gives 0x200 >> 8 = 2 sets. The field can hold 15, but
// VertexSizeOf adds up no more than 8.
constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t D3DFVF_TEX0 = 0x000;
constexpr uint32_t D3DFVF_TEX1 = 0x100;
constexpr uint32_t D3DFVF_TEX2 = 0x200;
// The last blend slot holds four packed byte indices instead of a weight. Both take 4 bytes, so
// VertexSizeOf does not look at this bit.
constexpr uint32_t D3DFVF_LASTBETA_UBYTE4 = 0x1000;

// ---- Drawing
// -----------------------------------------------------------------------------------------
enum PrimitiveType : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// Vertices needed for `count` primitives of a type (0 for an unknown type).
constexpr uint32_t VertexCountOf(uint32_t type, uint32_t count) {
    // Ten triangles need 30 vertices as a list but 12 as a strip or fan, where each triangle after
    // the first adds one. A count of 0 still gives 1 for a line strip and 2 for a strip or fan, so
    // test the count itself for an empty draw.
    switch (type) {
        case D3DPT_POINTLIST:
            return count;
        case D3DPT_LINELIST:
            return count * 2;
        case D3DPT_LINESTRIP:
            return count + 1;
        case D3DPT_TRIANGLELIST:
            return count * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return count + 2;
        default:
            return 0;
    }
}

// ---- Capabilities
// ---------------------------------------------------------------------------------------
constexpr uint32_t D3DPRASTERCAPS_DITHER = 0x1;
constexpr uint32_t D3DPRASTERCAPS_ZTEST = 0x10;
constexpr uint32_t D3DPRASTERCAPS_FOGVERTEX = 0x80;
constexpr uint32_t D3DPRASTERCAPS_FOGTABLE = 0x100;
constexpr uint32_t D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000;
constexpr uint32_t D3DPRASTERCAPS_FOGRANGE = 0x10000;
constexpr uint32_t D3DPRASTERCAPS_ANISOTROPY = 0x20000;
// Tells whether D3DZB_USEW can be chosen for D3DRS_ZENABLE.
constexpr uint32_t D3DPRASTERCAPS_WBUFFER = 0x40000;

// One group of bits per use: minifying from bit 8, mip from bit 16, magnifying from bit 24. Within
// a group the bit is the D3DTEXF_* value minus one, so linear (2) minifying is 0x100 << 1 = 0x200.
// D3DTEXF_NONE has no bit and must not be shifted this way.
constexpr uint32_t D3DPTFILTERCAPS_MINFPOINT = 0x100;
constexpr uint32_t D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
constexpr uint32_t D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;

}  // namespace gfx
