// PNG files through libpng: every colour type and bit depth, interlaced or not,
// made into 8-bit RGBA. Palettes and low bit depths are expanded, a tRNS chunk
// becomes alpha, 16-bit samples are scaled to 8 bits with rounding. Gamma,
// colour profiles and every other ancillary chunk are passed over: a texture
// takes its samples as they are stored.
//
// libpng's own checks stay as they are: a critical chunk (IHDR, PLTE, IDAT,
// IEND) whose CRC does not match, a bad zlib stream or its Adler-32, too little
// image data, all refuse the file.
//
// libpng reports errors by longjmp. Every call into it that may fail sits in a
// function whose frame holds nothing with a destructor; the texel buffer is
// made between two such calls, in ordinary C++.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/d3dx/image_readers.h"

namespace d3dx::detail {

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void ReadBytes(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "file ends early");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

[[noreturn]] void Fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasAlpha = false;
};

// Reads up to the image data and sets the transforms to 8-bit RGBA.
bool ReadLayout(png_structp png, png_infop info, Layout* layout) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!ImageSizeAllowed(width, height))
        return false;
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if (!(colourType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    if (!alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{width} * 4)
        return false;
    layout->width = width;
    layout->height = height;
    layout->hasAlpha = alpha;
    return true;
}

bool ReadRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    return true;
}

}  // namespace

DecodeStatus ReadPng(std::span<const uint8_t> file, DecodedImage* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, IgnoreWarning);
    if (png == nullptr)
        return DecodeStatus::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return DecodeStatus::OutOfMemory;
    }
    Source source{file.data(), file.size(), 0};
    png_set_read_fn(png, &source, ReadBytes);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // Only what makes the picture is read: IHDR, PLTE, tRNS, IDAT and IEND.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

    DecodeStatus status = DecodeStatus::InvalidData;
    Layout layout;
    try {
        if (ReadLayout(png, info, &layout)) {
            MakeCanvas(layout.width, layout.height, &out->image);
            std::vector<png_bytep> rows(layout.height);
            for (uint32_t y = 0; y < layout.height; ++y) rows[y] = out->image.At(0, y);
            if (ReadRows(png, rows.data())) {
                out->hasAlpha = layout.hasAlpha;
                out->fileFormat = D3DXIFF_PNG;
                status = DecodeStatus::Ok;
            }
        }
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return status;
}

}  // namespace d3dx::detail
