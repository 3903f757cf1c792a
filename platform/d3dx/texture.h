// Texture creation: empty textures, and textures made from BMP, TGA, JPEG and PNG
// images held in a file, in memory or among the executable's resources.
//
// The image is decoded to RGBA, its colour key applied, scaled to the texture's
// size with the image filter, converted to the texture's format and written into
// level 0; every further level is made from the one above with the mip filter.
#pragma once

#include <cstdint>

#include "platform/d3dx/image.h"
#include "platform/gfx/device.h"

namespace d3dx {

// "Choose for me": a size taken from the image, a full mip chain, the default filter.
constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;

// Filters; the low byte picks the kind, the high bits add options. Mirroring
// changes how linear filtering reads past an edge; dithering is accepted and has
// no effect, since every format is reached by rounding.
constexpr uint32_t D3DX_FILTER_NONE = 1;
constexpr uint32_t D3DX_FILTER_POINT = 2;
constexpr uint32_t D3DX_FILTER_LINEAR = 3;
constexpr uint32_t D3DX_FILTER_TRIANGLE = 4;
constexpr uint32_t D3DX_FILTER_BOX = 5;
constexpr uint32_t D3DX_FILTER_MIRROR_U = 1u << 16;
constexpr uint32_t D3DX_FILTER_MIRROR_V = 2u << 16;
constexpr uint32_t D3DX_FILTER_MIRROR_W = 4u << 16;
constexpr uint32_t D3DX_FILTER_MIRROR = 7u << 16;
constexpr uint32_t D3DX_FILTER_DITHER = 8u << 16;

// What the source image was, for callers that ask.
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    uint32_t format = 0;  // D3DFMT_A8R8G8B8 when the file held alpha, else D3DFMT_X8R8G8B8
    uint32_t resourceType = 0;
    ImageFileFormat imageFileFormat = D3DXIFF_BMP;
};

// An empty texture. width / height D3DX_DEFAULT (or 0) give 256; mipLevels 0 or
// D3DX_DEFAULT give the full chain; format D3DFMT_UNKNOWN gives D3DFMT_A8R8G8B8.
// Sizes are clamped to what the device takes. Device failures come back as they are.
gfx::HResult CreateTexture(gfx::Device* device, uint32_t width, uint32_t height, uint32_t mipLevels,
                           uint32_t usage, uint32_t format, uint32_t pool, gfx::Texture** texture);

// The loaders. width / height D3DX_DEFAULT (or 0) take the image's size (clamped to
// the device's largest texture); mipLevels 0 or D3DX_DEFAULT give the full chain;
// format D3DFMT_UNKNOWN picks A8R8G8B8 when the image has alpha or a colour key is
// given, X8R8G8B8 otherwise. filter and mipFilter are D3DX_FILTER_* values or
// D3DX_DEFAULT (triangle for the image, box for the mips). colorKey is an ARGB
// colour compared with each source texel including its alpha (opaque texels have
// alpha 0xFF); matching texels become transparent black. 0 disables it. `info`
// may be null.
//
// Results: D3D_OK; D3DERR_INVALIDCALL for bad arguments; D3DXERR_INVALIDDATA when
// the bytes are no image we can decode (or the file or resource is missing);
// E_OUTOFMEMORY when memory runs out while decoding; any failure of the device
// (D3DERR_OUTOFVIDEOMEMORY among them) as the device gave it.
gfx::HResult CreateTextureFromFileInMemoryEx(gfx::Device* device, const void* data,
                                             uint32_t dataSize, uint32_t width, uint32_t height,
                                             uint32_t mipLevels, uint32_t usage, uint32_t format,
                                             uint32_t pool, uint32_t filter, uint32_t mipFilter,
                                             gfx::Color colorKey, ImageInfo* info,
                                             gfx::Texture** texture);

// The same from an image decoded already (DecodeImage), which the texture takes.
// An empty image, or one whose texels do not fill its size, is an invalid call.
gfx::HResult CreateTextureFromImageEx(gfx::Device* device, DecodedImage&& image, uint32_t width,
                                      uint32_t height, uint32_t mipLevels, uint32_t usage,
                                      uint32_t format, uint32_t pool, uint32_t filter,
                                      uint32_t mipFilter, gfx::Color colorKey, ImageInfo* info,
                                      gfx::Texture** texture);

gfx::HResult CreateTextureFromFileEx(gfx::Device* device, const char* path, uint32_t width,
                                     uint32_t height, uint32_t mipLevels, uint32_t usage,
                                     uint32_t format, uint32_t pool, uint32_t filter,
                                     uint32_t mipFilter, gfx::Color colorKey, ImageInfo* info,
                                     gfx::Texture** texture);

// `name` is looked up in the executable's resource table (platform/os/resources.h).
gfx::HResult CreateTextureFromResourceEx(gfx::Device* device, const char* name, uint32_t width,
                                         uint32_t height, uint32_t mipLevels, uint32_t usage,
                                         uint32_t format, uint32_t pool, uint32_t filter,
                                         uint32_t mipFilter, gfx::Color colorKey, ImageInfo* info,
                                         gfx::Texture** texture);

// Every default: the image's size and format, a full chain, managed pool.
gfx::HResult CreateTextureFromFile(gfx::Device* device, const char* path, gfx::Texture** texture);
gfx::HResult CreateTextureFromFileInMemory(gfx::Device* device, const void* data, uint32_t dataSize,
                                           gfx::Texture** texture);

}  // namespace d3dx
