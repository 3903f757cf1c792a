/*
 * Builds textures by decoding an image, fitting it to the device's limits and writing it level by
 * level. The loaders funnel inward: a path or resource name becomes bytes, the bytes are decoded,
 * and MakeTexture does the shared work for these and for images handed over already decoded.
 * ValidLoad must run before MakeTexture, because it clears the caller's pointer and swaps the
 * requested format for one that can be packed. Pixels stay 8-bit RGBA through colour keying and
 * resampling and are packed into the texture's format as each level is written. CreateTexture
 * skips the image path and leaves the contents unwritten.
 */
#include "platform/d3dx/texture.h"

#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "platform/os/resources.h"

namespace d3dx {

namespace {

using gfx::HResult;

// Image files bigger than this are not pictures we would ever load; reading one
// whole into memory would only be a way to run out of it.
constexpr long kMaxImageFileBytes = 256L << 20;

// The low byte of a filter value selects the resampling kind; the mirror and dither flags lie
// above it.
constexpr uint32_t kFilterKindMask = 0xFF;

// D3DX_DEFAULT has to be accepted first, since its bits are all set and would fail both tests
// below.
bool ValidFilter(uint32_t filter) {
    if (filter == D3DX_DEFAULT)
        return true;
    const uint32_t kind = filter & kFilterKindMask;
    // The kinds are consecutive numbers, so a range check covers them; a filter of 0 names no kind
    // and is refused.
    if (kind < D3DX_FILTER_NONE || kind > D3DX_FILTER_BOX)
        return false;
    return (filter & ~(kFilterKindMask | D3DX_FILTER_MIRROR | D3DX_FILTER_DITHER)) == 0;
}

// The fallback replaces D3DX_DEFAULT alone, which lets one function serve the image filter
// (triangle) and the mip filter (box). After ValidFilter the default branch can be reached by the
// box kind only.
Resample KindOf(uint32_t filter, uint32_t fallback) {
    if (filter == D3DX_DEFAULT)
        filter = fallback;
    switch (filter & kFilterKindMask) {
        case D3DX_FILTER_NONE:
            return Resample::None;
        case D3DX_FILTER_POINT:
            return Resample::Point;
        case D3DX_FILTER_LINEAR:
            return Resample::Linear;
        case D3DX_FILTER_TRIANGLE:
            return Resample::Triangle;
        default:
            return Resample::Box;
    }
}

// D3DX_DEFAULT has every bit set, so without the first test it would read as a request to mirror.
bool Mirrors(uint32_t filter, uint32_t bit) {
    return filter != D3DX_DEFAULT && (filter & bit);
}

// The texture format we really make for a requested one: formats the device
// stores as they are, the near format for the two it lacks; false for the rest.
// D3DFMT_UNKNOWN stays unknown for the caller to choose.
bool NearFormat(uint32_t* format) {
    // A nonzero packed size means PackImage has a layout for the format, which WriteLevel relies
    // on.
    if (PackedTexelSize(*format) != 0 || *format == gfx::D3DFMT_UNKNOWN)
        return true;
    if (*format == gfx::D3DFMT_R8G8B8) {
        *format = gfx::D3DFMT_X8R8G8B8;
        return true;
    }
    if (*format == gfx::D3DFMT_A8) {
        *format = gfx::D3DFMT_A8R8G8B8;
        return true;
    }
    return false;
}

// The limits fall back to kMaxImageSide when the caps query fails or reports zero, so ChooseSide
// never clamps a side down to nothing.
void MaxTextureSize(gfx::Device* device, uint32_t* maxWidth, uint32_t* maxHeight) {
    gfx::Caps caps;
    const bool known = gfx::Succeeded(device->GetDeviceCaps(&caps));
    *maxWidth = known && caps.maxTextureWidth ? caps.maxTextureWidth : kMaxImageSide;
    *maxHeight = known && caps.maxTextureHeight ? caps.maxTextureHeight : kMaxImageSide;
}

// Zero and D3DX_DEFAULT both mean the image's own side. Larger sides are cut to the maximum
// without an error: with a maximum of 4096, a request of 0 for an image 5000 wide gives 4096.
uint32_t ChooseSide(uint32_t requested, uint32_t fromImage, uint32_t maximum) {
    const uint32_t side = requested == 0 || requested == D3DX_DEFAULT ? fromImage : requested;
    return side > maximum ? maximum : side;
}

// A full chain halves the longer side down to 1. For 256x64 that is 256, 128, 64, 32, 16, 8, 4, 2,
// 1, so nine levels; a request for 12 is cut to 9, while 3 is kept.
uint32_t ChooseLevels(uint32_t requested, uint32_t width, uint32_t height) {
    uint32_t chain = 1;
    for (uint32_t side = width > height ? width : height; side > 1; side /= 2) ++chain;
    if (requested == 0 || requested == D3DX_DEFAULT || requested > chain)
        return chain;
    return requested;
}

// The image must already have the level's dimensions, because nothing is scaled here.
HResult WriteLevel(gfx::Texture* texture, uint32_t level, const Rgba8Image& image,
                   uint32_t format) {
    gfx::LockedRect locked;
    HResult result = texture->LockRect(level, &locked, nullptr, 0);
    if (gfx::Failed(result))
        return result;
    const uint64_t rowBytes = uint64_t{image.width} * PackedTexelSize(format);
    // The row length is computed in 64 bits so it cannot wrap before the comparison. A pitch
    // shorter than a row would let packing run past the locked memory, and the level has to be
    // unlocked again before giving up.
    if (locked.bits == nullptr || locked.pitch < 0 || uint64_t(locked.pitch) < rowBytes) {
        texture->UnlockRect(level);
        return gfx::D3DERR_INVALIDCALL;
    }
    PackImage(image, format, static_cast<uint8_t*>(locked.bits), locked.pitch);
    return texture->UnlockRect(level);
}

// The whole ARGB value must match, alpha included: a key of 0xFF000000 clears opaque black but
// leaves half-transparent black alone. A key of 0 turns keying off.
void ApplyColorKey(gfx::Color key, Rgba8Image* image) {
    if (key == 0)
        return;
    for (size_t i = 0; i + 3 < image->texels.size(); i += 4) {
        uint8_t* t = &image->texels[i];
        // Texels are stored as R, G, B, A bytes, while the key holds alpha in its top byte, so the
        // channels are reordered for the comparison.
        const uint32_t argb =
            uint32_t{t[3]} << 24 | uint32_t{t[0]} << 16 | uint32_t{t[1]} << 8 | t[2];
        if (argb == key)
            t[0] = t[1] = t[2] = t[3] = 0;
    }
}

// Reads a whole file; false when it cannot be opened or read, or is absurdly big.
bool ReadFileBytes(const char* path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    // Once a step fails, ok keeps the later ones from running and control still reaches fclose. An
    // empty file counts as read, so callers check for empty bytes themselves.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    ok = ok && length >= 0 && length <= kMaxImageFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        // Caught here so that a failed allocation still closes the file and is reported as an
        // ordinary read failure.
        try {
            bytes->resize(static_cast<size_t>(length));
            ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    std::fclose(file);
    return ok;
}

// The loaders' checks of what they are given besides the image; `format` becomes
// the near format.
bool ValidLoad(gfx::Device* device, gfx::Texture** texture, uint32_t filter, uint32_t mipFilter,
               uint32_t* format) {
    // Cleared before any check, so a caller sees null after every failure.
    if (texture != nullptr)
        *texture = nullptr;
    return device != nullptr && texture != nullptr && ValidFilter(filter) &&
           ValidFilter(mipFilter) && NearFormat(format);
}

// The common end of the loaders, once the arguments are checked.
HResult MakeTexture(gfx::Device* device, DecodedImage&& decoded, uint32_t width, uint32_t height,
                    uint32_t mipLevels, uint32_t usage, uint32_t format, uint32_t pool,
                    uint32_t filter, uint32_t mipFilter, gfx::Color colorKey, ImageInfo* info,
                    gfx::Texture** texture) {
    // Describes the decoded image, not the texture, so it is filled in before sizes are clamped or
    // texels keyed. It stays filled in even if creating the texture fails later.
    if (info != nullptr) {
        *info = ImageInfo{};
        info->width = decoded.image.width;
        info->height = decoded.image.height;
        info->format = decoded.hasAlpha ? gfx::D3DFMT_A8R8G8B8 : gfx::D3DFMT_X8R8G8B8;
        info->resourceType = gfx::D3DRTYPE_TEXTURE;
        info->imageFileFormat = decoded.fileFormat;
    }
    if (format == gfx::D3DFMT_UNKNOWN) {
        // A colour key makes texels transparent, so it needs an alpha channel even when the image
        // had none.
        format = decoded.hasAlpha || colorKey != 0 ? gfx::D3DFMT_A8R8G8B8 : gfx::D3DFMT_X8R8G8B8;
    }
    // Keying comes before resampling, which blends neighbouring texels and would leave few exact
    // matches for the key.
    ApplyColorKey(colorKey, &decoded.image);

    uint32_t maxWidth = 0, maxHeight = 0;
    MaxTextureSize(device, &maxWidth, &maxHeight);
    width = ChooseSide(width, decoded.image.width, maxWidth);
    height = ChooseSide(height, decoded.image.height, maxHeight);
    const uint32_t levels = ChooseLevels(mipLevels, width, height);

    gfx::Texture* made = nullptr;
    HResult result = device->CreateTexture(width, height, levels, usage, format, pool, &made);
    if (gfx::Failed(result))
        return result;
    if (made == nullptr)
        return gfx::D3DERR_INVALIDCALL;

    const Resample imageKind = KindOf(filter, D3DX_FILTER_TRIANGLE);
    const Resample mipKind = KindOf(mipFilter, D3DX_FILTER_BOX);
    // Holds the most recently written level; each smaller one is resampled from it instead of from
    // the full image.
    Rgba8Image current = std::move(decoded.image);
    // The loop follows the count the texture reports, not the one requested, so every level it has
    // is filled.
    const uint32_t madeLevels = made->GetLevelCount();
    for (uint32_t level = 0; level < madeLevels && gfx::Succeeded(result); ++level) {
        gfx::SurfaceDesc desc;
        result = made->GetLevelDesc(level, &desc);
        if (gfx::Failed(result))
            break;
        // The level's own format decides how it is packed, so it is checked again here instead of
        // trusting the requested one.
        if (PackedTexelSize(desc.format) == 0) {
            result = gfx::D3DERR_INVALIDCALL;
            break;
        }
        const bool top = level == 0;
        // An image of the level's size is the level already, whatever the filter.
        Rgba8Image next;
        // A 300x200 image going into a 256x256 texture is resampled with the image filter for
        // level 0; level 1 then shrinks that 256x256 result to 128x128 with the mip filter.
        if ((desc.width != current.width || desc.height != current.height) &&
            !ResampleImage(current, desc.width, desc.height, top ? imageKind : mipKind,
                           Mirrors(top ? filter : mipFilter, D3DX_FILTER_MIRROR_U),
                           Mirrors(top ? filter : mipFilter, D3DX_FILTER_MIRROR_V), &next)) {
            result = gfx::E_OUTOFMEMORY;
            break;
        }
        // An empty result means the sizes already matched, so the current image is written as it
        // is.
        if (!next.texels.empty())
            current = std::move(next);
        result = WriteLevel(made, level, current, desc.format);
    }
    // A partly filled texture is released, and the caller's pointer is still null from ValidLoad.
    if (gfx::Failed(result)) {
        made->Release();
        return result;
    }
    *texture = made;
    return gfx::D3D_OK;
}

}  // namespace

// With no image to take a size from, a side left at zero or D3DX_DEFAULT becomes 256, and an
// unknown format becomes one with alpha.
HResult CreateTexture(gfx::Device* device, uint32_t width, uint32_t height, uint32_t mipLevels,
                      uint32_t usage, uint32_t format, uint32_t pool, gfx::Texture** texture) {
    if (texture != nullptr)
        *texture = nullptr;
    if (device == nullptr || texture == nullptr)
        return gfx::D3DERR_INVALIDCALL;
    if (!NearFormat(&format))
        return gfx::D3DERR_INVALIDCALL;
    if (format == gfx::D3DFMT_UNKNOWN)
        format = gfx::D3DFMT_A8R8G8B8;
    uint32_t maxWidth = 0, maxHeight = 0;
    MaxTextureSize(device, &maxWidth, &maxHeight);
    width = ChooseSide(width, 256, maxWidth);
    height = ChooseSide(height, 256, maxHeight);
    return device->CreateTexture(width, height, ChooseLevels(mipLevels, width, height), usage,
                                 format, pool, texture);
}

HResult CreateTextureFromFileInMemoryEx(gfx::Device* device, const void* data, uint32_t dataSize,
                                        uint32_t width, uint32_t height, uint32_t mipLevels,
                                        uint32_t usage, uint32_t format, uint32_t pool,
                                        uint32_t filter, uint32_t mipFilter, gfx::Color colorKey,
                                        ImageInfo* info, gfx::Texture** texture) {
    // ValidLoad stands first in the condition so that the output pointer is cleared even when the
    // data is missing.
    if (!ValidLoad(device, texture, filter, mipFilter, &format) || data == nullptr ||
        dataSize == 0) {
        return gfx::D3DERR_INVALIDCALL;
    }
    DecodedImage decoded;
    switch (DecodeImage(data, dataSize, &decoded)) {
        case DecodeStatus::Ok:
            break;
        case DecodeStatus::OutOfMemory:
            return gfx::E_OUTOFMEMORY;
        case DecodeStatus::InvalidData:
            return gfx::D3DXERR_INVALIDDATA;
    }
    return MakeTexture(device, std::move(decoded), width, height, mipLevels, usage, format, pool,
                       filter, mipFilter, colorKey, info, texture);
}

// Takes over the decoded image, whose texels are keyed in place and then moved out, so the caller
// should not expect to use it afterwards.
HResult CreateTextureFromImageEx(gfx::Device* device, DecodedImage&& image, uint32_t width,
                                 uint32_t height, uint32_t mipLevels, uint32_t usage,
                                 uint32_t format, uint32_t pool, uint32_t filter,
                                 uint32_t mipFilter, gfx::Color colorKey, ImageInfo* info,
                                 gfx::Texture** texture) {
    // The texel buffer must hold exactly four bytes per pixel, since resampling and packing go by
    // the width and height.
    if (!ValidLoad(device, texture, filter, mipFilter, &format) || image.image.width == 0 ||
        image.image.height == 0 ||
        image.image.texels.size() != size_t{image.image.width} * image.image.height * 4) {
        return gfx::D3DERR_INVALIDCALL;
    }
    return MakeTexture(device, std::move(image), width, height, mipLevels, usage, format, pool,
                       filter, mipFilter, colorKey, info, texture);
}

HResult CreateTextureFromFileEx(gfx::Device* device, const char* path, uint32_t width,
                                uint32_t height, uint32_t mipLevels, uint32_t usage,
                                uint32_t format, uint32_t pool, uint32_t filter, uint32_t mipFilter,
                                gfx::Color colorKey, ImageInfo* info, gfx::Texture** texture) {
    if (texture != nullptr)
        *texture = nullptr;
    // Checked before the file is opened, so a bad call costs no reading; filters and format are
    // checked later by the in-memory loader.
    if (device == nullptr || texture == nullptr || path == nullptr)
        return gfx::D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes) || bytes.empty())
        return gfx::D3DXERR_INVALIDDATA;
    // The cast cannot lose bits, because ReadFileBytes refuses files over 256 MiB.
    return CreateTextureFromFileInMemoryEx(
        device, bytes.data(), static_cast<uint32_t>(bytes.size()), width, height, mipLevels, usage,
        format, pool, filter, mipFilter, colorKey, info, texture);
}

HResult CreateTextureFromResourceEx(gfx::Device* device, const char* name, uint32_t width,
                                    uint32_t height, uint32_t mipLevels, uint32_t usage,
                                    uint32_t format, uint32_t pool, uint32_t filter,
                                    uint32_t mipFilter, gfx::Color colorKey, ImageInfo* info,
                                    gfx::Texture** texture) {
    if (texture != nullptr)
        *texture = nullptr;
    if (device == nullptr || texture == nullptr || name == nullptr)
        return gfx::D3DERR_INVALIDCALL;
    const std::optional<std::span<const uint8_t>> blob = os::FindResource(name);
    // The size is passed on as 32 bits, so a larger blob is refused instead of being cut short.
    if (!blob || blob->empty() || blob->size() > UINT32_MAX)
        return gfx::D3DXERR_INVALIDDATA;
    return CreateTextureFromFileInMemoryEx(
        device, blob->data(), static_cast<uint32_t>(blob->size()), width, height, mipLevels, usage,
        format, pool, filter, mipFilter, colorKey, info, texture);
}

// The defaults keep the image's size within the device's limits, build a full mip chain, choose
// the format by whether the image has alpha, and apply no colour key.
HResult CreateTextureFromFile(gfx::Device* device, const char* path, gfx::Texture** texture) {
    return CreateTextureFromFileEx(device, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                   gfx::D3DFMT_UNKNOWN, gfx::D3DPOOL_MANAGED, D3DX_DEFAULT,
                                   D3DX_DEFAULT, 0, nullptr, texture);
}

// Uses the same defaults as CreateTextureFromFile, for bytes already in memory.
HResult CreateTextureFromFileInMemory(gfx::Device* device, const void* data, uint32_t dataSize,
                                      gfx::Texture** texture) {
    return CreateTextureFromFileInMemoryEx(
        device, data, dataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, gfx::D3DFMT_UNKNOWN,
        gfx::D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, texture);
}

}  // namespace d3dx
