// libFuzzer target: any bytes as an image file in memory. Each input is loaded
// twice on a recording device: once with every default (the image's own size and
// format, a full mip chain), once scaled to a fixed odd size in a 16-bit format
// with a colour key and the linear filters. Besides the sanitizers it aborts on
// broken promises: a success without a texture or with a level of the wrong size,
// a failure that leaves a texture behind, or a result other than the ones the
// loader may give for bad bytes.
#include <cstdint>
#include <cstdlib>

#include "fuzz/record_device.h"
#include "platform/d3dx/texture.h"
#include "platform/gfx/record/record.h"

namespace {

gfx::Device* Device() {
    static gfx::Device* device = [] {
        gfx::record::Options options;
        options.logDraws = false;
        return fuzzing::MakeRecordDevice(options, false);
    }();
    return device;
}

void LoadOnce(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint32_t format,
              uint32_t filter, gfx::Color key) {
    const int live = gfx::record::Live().textures;
    gfx::Texture* texture = nullptr;
    d3dx::ImageInfo info;
    const gfx::HResult result = d3dx::CreateTextureFromFileInMemoryEx(
        Device(), data, static_cast<uint32_t>(size), width, height, d3dx::D3DX_DEFAULT, 0, format,
        gfx::D3DPOOL_MANAGED, filter, filter, key, &info, &texture);
    if (gfx::Failed(result)) {
        if (texture != nullptr || gfx::record::Live().textures != live)
            std::abort();
        if (result != gfx::D3DXERR_INVALIDDATA && result != gfx::E_OUTOFMEMORY &&
            result != gfx::D3DERR_INVALIDCALL) {
            std::abort();
        }
        return;
    }
    if (texture == nullptr || info.width == 0 || info.height == 0)
        std::abort();
    gfx::SurfaceDesc desc;
    if (gfx::Failed(texture->GetLevelDesc(0, &desc)))
        std::abort();
    const uint32_t wantWidth = width == d3dx::D3DX_DEFAULT ? info.width : width;
    const uint32_t wantHeight = height == d3dx::D3DX_DEFAULT ? info.height : height;
    // The recording device takes at most 4096 a side; bigger images are shrunk.
    if (desc.width != (wantWidth > 4096 ? 4096 : wantWidth) ||
        desc.height != (wantHeight > 4096 ? 4096 : wantHeight)) {
        std::abort();
    }
    texture->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    LoadOnce(data, size, d3dx::D3DX_DEFAULT, d3dx::D3DX_DEFAULT, gfx::D3DFMT_UNKNOWN,
             d3dx::D3DX_DEFAULT, 0);
    LoadOnce(data, size, 7, 5, gfx::D3DFMT_A1R5G5B5,
             d3dx::D3DX_FILTER_LINEAR | d3dx::D3DX_FILTER_MIRROR_U, 0xFF000000);
    return 0;
}
