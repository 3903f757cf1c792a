#include "tests/d3dx/image_files.h"

#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace testing_images {

namespace {

void Put16(std::string* out, uint32_t v) {
    out->push_back(char(v & 0xFF));
    out->push_back(char((v >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void AppendToString(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

std::vector<uint8_t> Channels(const Picture& picture, int channels) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        for (int c = 0; c < channels; ++c) out.push_back(picture.rgba[i + size_t(c)]);
    }
    return out;
}

}  // namespace

uint32_t Picture::Argb(uint32_t x, uint32_t y) const {
    const uint8_t* t = &rgba[(size_t{y} * width + x) * 4];
    return uint32_t{t[3]} << 24 | uint32_t{t[0]} << 16 | uint32_t{t[1]} << 8 | t[2];
}

Picture FromArgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    for (uint32_t v : argb) {
        picture.rgba.push_back(uint8_t(v >> 16));
        picture.rgba.push_back(uint8_t(v >> 8));
        picture.rgba.push_back(uint8_t(v));
        picture.rgba.push_back(uint8_t(v >> 24));
    }
    return picture;
}

std::string EncodeBmp(const Picture& picture, int bitsPerPixel) {
    const uint32_t bytes = uint32_t(bitsPerPixel) / 8;
    const uint32_t rowSize = (picture.width * bytes + 3) & ~3u;
    const uint32_t dataSize = rowSize * picture.height;
    std::string out = "BM";
    Put32(&out, 14 + 40 + dataSize);
    Put32(&out, 0);
    Put32(&out, 14 + 40);
    Put32(&out, 40);
    Put32(&out, picture.width);
    Put32(&out, picture.height);
    Put16(&out, 1);
    Put16(&out, uint32_t(bitsPerPixel));
    Put32(&out, 0);  // no compression
    Put32(&out, dataSize);
    Put32(&out, 2835);
    Put32(&out, 2835);
    Put32(&out, 0);
    Put32(&out, 0);
    for (uint32_t row = picture.height; row-- > 0;) {
        std::string line;
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* t = &picture.rgba[(size_t{row} * picture.width + x) * 4];
            line.push_back(char(t[2]));
            line.push_back(char(t[1]));
            line.push_back(char(t[0]));
            if (bytes == 4)
                line.push_back(char(t[3]));
        }
        line.resize(rowSize, '\0');
        out += line;
    }
    return out;
}

std::string EncodeTga(const Picture& picture, int bitsPerPixel, bool runLength, bool topDown) {
    std::string out;
    out.push_back(0);                         // no image id
    out.push_back(0);                         // no colour map
    out.push_back(char(runLength ? 10 : 2));  // truecolour
    out.append(5, '\0');                      // colour map spec
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, picture.width);
    Put16(&out, picture.height);
    out.push_back(char(bitsPerPixel));
    out.push_back(char((bitsPerPixel == 32 ? 8 : 0) | (topDown ? 0x20 : 0)));

    std::vector<std::string> pixels;
    for (uint32_t i = 0; i < picture.height; ++i) {
        const uint32_t row = topDown ? i : picture.height - 1 - i;
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* t = &picture.rgba[(size_t{row} * picture.width + x) * 4];
            std::string p{char(t[2]), char(t[1]), char(t[0])};
            if (bitsPerPixel == 32)
                p.push_back(char(t[3]));
            pixels.push_back(p);
        }
    }
    if (!runLength) {
        for (const std::string& p : pixels) out += p;
        return out;
    }
    // Runs of equal texels become run packets, everything else raw packets, so both
    // kinds of packet appear in any picture with some repetition.
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
        if (run > 1) {
            out.push_back(char(0x80 | (run - 1)));
            out += pixels[i];
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < pixels.size() && raw < 128 &&
               (i + raw + 1 >= pixels.size() || pixels[i + raw + 1] != pixels[i + raw])) {
            ++raw;
        }
        out.push_back(char(raw - 1));
        for (size_t k = 0; k < raw; ++k) out += pixels[i + k];
        i += raw;
    }
    return out;
}

std::string EncodePng(const Picture& picture, int channels) {
    const std::vector<uint8_t> data = Channels(picture, channels);
    std::string out;
    stbi_write_png_to_func(AppendToString, &out, int(picture.width), int(picture.height), channels,
                           data.data(), int(picture.width) * channels);
    return out;
}

std::string EncodeJpg(const Picture& picture, int quality) {
    const std::vector<uint8_t> data = Channels(picture, 3);
    std::string out;
    stbi_write_jpg_to_func(AppendToString, &out, int(picture.width), int(picture.height), 3,
                           data.data(), quality);
    return out;
}

RecordDevice::RecordDevice(const gfx::record::Options& options) {
    direct3D_ = new gfx::record::Direct3D(options);
    gfx::PresentParameters params;
    params.windowed = true;
    params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
    direct3D_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, nullptr,
                            gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_);
}

RecordDevice::~RecordDevice() {
    if (device_ != nullptr)
        device_->Release();
    direct3D_->Release();
}

std::vector<uint32_t> ReadLevel(gfx::Texture* texture, uint32_t level) {
    gfx::SurfaceDesc desc;
    gfx::LockedRect locked;
    if (texture == nullptr || gfx::Failed(texture->GetLevelDesc(level, &desc)))
        return {};
    const uint32_t size = gfx::BytesPerPixel(desc.format);
    if (size == 0 || gfx::Failed(texture->LockRect(level, &locked, nullptr, gfx::D3DLOCK_READONLY)))
        return {};
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < desc.height; ++y) {
        const auto* row =
            static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
        for (uint32_t x = 0; x < desc.width; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, row + size_t(x) * size, size);
            texels.push_back(v);
        }
    }
    texture->UnlockRect(level);
    return texels;
}

}  // namespace testing_images
