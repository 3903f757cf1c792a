// JPEG files through libjpeg-turbo: baseline, extended, progressive and
// arithmetic-coded; greyscale, YCbCr and RGB as they are, CMYK and YCCK turned
// into RGB. A file without a scan, or whose tables or markers are broken, is
// refused by libjpeg itself. A file whose data end early, or a progressive one
// that skips a scan (even the DC one), still decodes: libjpeg starts every
// coefficient at zero, so what no scan gave is zero, never memory left as it
// was.
//
// libjpeg reports errors by longjmp. Every call into it that may fail sits in a
// function whose frame holds nothing with a destructor; the texel buffer is
// made between two such calls, in ordinary C++.
// jpeglib.h uses FILE and size_t without including their headers.
#include <cstdio>
// Kept after cstdio.
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "platform/d3dx/image_readers.h"

namespace d3dx::detail {

namespace {

// More scans than any writer makes; each one walks every coefficient of the
// picture again, so a file of thousands of tiny scans is a way to burn time.
constexpr int kMaxScans = 256;

struct Errors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

// Warnings (damaged data that decoding went past) are not printed.
void Silent(j_common_ptr) {}

void CountScans(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans)
        Fail(info);
}

struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool cmyk = false;
    bool inverted = false;  // CMYK stored inverted, as Adobe's writers store it
};

bool Create(jpeg_decompress_struct* info, jpeg_progress_mgr* progress,
            std::span<const uint8_t> file) {
    if (setjmp(reinterpret_cast<Errors*>(info->err)->jump))
        return false;
    jpeg_create_decompress(info);
    info->progress = progress;
    jpeg_mem_src(info, file.data(), static_cast<unsigned long>(file.size()));
    return true;
}

bool ReadLayout(jpeg_decompress_struct* info, Layout* layout) {
    if (setjmp(reinterpret_cast<Errors*>(info->err)->jump))
        return false;
    jpeg_read_header(info, TRUE);
    if (!ImageSizeAllowed(info->image_width, info->image_height))
        return false;
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    if (info->output_width != info->image_width || info->output_height != info->image_height ||
        info->output_components != 4) {
        return false;
    }
    layout->width = info->output_width;
    layout->height = info->output_height;
    layout->cmyk = cmyk;
    layout->inverted = info->saw_Adobe_marker != 0;
    return true;
}

bool ReadRows(jpeg_decompress_struct* info, JSAMPROW* rows) {
    if (setjmp(reinterpret_cast<Errors*>(info->err)->jump))
        return false;
    while (info->output_scanline < info->output_height) {
        if (jpeg_read_scanlines(info, rows + info->output_scanline, 1) != 1)
            return false;
    }
    return true;
}

uint8_t Ink(uint32_t colour, uint32_t black) {
    return static_cast<uint8_t>((colour * black + 127) / 255);
}

// CMYK texels, stored in place of RGBA, made into RGBA.
void CmykToRgba(bool inverted, Rgba8Image* image) {
    for (size_t i = 0; i + 3 < image->texels.size(); i += 4) {
        uint8_t* t = &image->texels[i];
        uint32_t c = t[0], m = t[1], y = t[2], k = t[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        t[0] = Ink(c, k);
        t[1] = Ink(m, k);
        t[2] = Ink(y, k);
        t[3] = 255;
    }
}

}  // namespace

DecodeStatus ReadJpeg(std::span<const uint8_t> file, DecodedImage* out) {
    // Fill bytes may stand before the first marker; libjpeg wants it first.
    size_t start = 0;
    while (start + 1 < file.size() && file[start + 1] == 0xFF) ++start;
    file = file.subspan(start);

    jpeg_decompress_struct info;
    Errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = Fail;
    errors.manager.output_message = Silent;
    jpeg_progress_mgr progress;
    progress.progress_monitor = CountScans;
    if (!Create(&info, &progress, file)) {
        jpeg_destroy_decompress(&info);
        return DecodeStatus::OutOfMemory;  // making the decoder fails only for memory
    }

    DecodeStatus status = DecodeStatus::InvalidData;
    Layout layout;
    try {
        if (ReadLayout(&info, &layout)) {
            MakeCanvas(layout.width, layout.height, &out->image);
            std::vector<JSAMPROW> rows(layout.height);
            for (uint32_t y = 0; y < layout.height; ++y) rows[y] = out->image.At(0, y);
            if (ReadRows(&info, rows.data())) {
                if (layout.cmyk)
                    CmykToRgba(layout.inverted, &out->image);
                out->hasAlpha = false;
                out->fileFormat = D3DXIFF_JPG;
                status = DecodeStatus::Ok;
            }
        }
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    jpeg_destroy_decompress(&info);
    return status;
}

}  // namespace d3dx::detail
