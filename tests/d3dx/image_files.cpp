/*
 * Builds BMP, TGA, PNG and JPEG files as byte strings in memory and reads texture levels back as
 * 32-bit words. The Encode functions turn a Picture into an ordinary file, while BmpFile and
 * TgaFile copy the fields of a spec as given, even when those contradict each other. BMP and TGA
 * bytes are laid out by hand through Put16 and Put32; PNG and JPEG data come from stb, libpng or
 * libjpeg and are collected in a string. FindPngChunk and WithoutScans work on finished files, to
 * locate or cut parts of them. RecordDevice owns a device whose textures ReadLevel can read.
 */
#include "tests/d3dx/image_files.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// Kept after cstdio, which it needs.
#include <jpeglib.h>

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

// Low byte first, so 0x1234 is stored as 34 12. Bits above the low 16 are dropped without notice.
void Put16(std::string* out, uint32_t v) {
    out->push_back(char(v & 0xFF));
    out->push_back(char((v >> 8) & 0xFF));
}

// The low half goes first, which makes the whole word little-endian. A negative height cast to
// unsigned keeps its two's complement form: -2 becomes FE FF FF FF.
void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// stb's write callback. It may be called several times for one file, so it appends and never
// replaces; context must point to the output string.
void AppendToString(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// Copies the first `channels` bytes of each R, G, B, A group, so 3 drops alpha and 4 keeps the
// data as it is. The count must not exceed 4, and rgba must hold whole groups of four.
std::vector<uint8_t> Channels(const Picture& picture, int channels) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        for (int c = 0; c < channels; ++c) out.push_back(picture.rgba[i + size_t(c)]);
    }
    return out;
}

}  // namespace

// Bytes 11 22 33 80 give 0x80112233. The coordinates are not checked, so x and y must lie inside
// the picture.
uint32_t Picture::Argb(uint32_t x, uint32_t y) const {
    const uint8_t* t = &rgba[(size_t{y} * width + x) * 4];
    return uint32_t{t[3]} << 24 | uint32_t{t[0]} << 16 | uint32_t{t[1]} << 8 | t[2];
}

// The inverse of Argb: 0x80112233 is stored as 11 22 33 80. The number of words is not compared
// with width * height, so the caller must pass a full picture; the encoders index rgba by those
// sizes.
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
    // BMP rows fill whole 4-byte units: three pixels of 24 bits take 9 bytes, and (9 + 3) & ~3
    // makes 12.
    const uint32_t rowSize = (picture.width * bytes + 3) & ~3u;
    const uint32_t dataSize = rowSize * picture.height;
    std::string out = "BM";
    Put32(&out, 14 + 40 + dataSize);
    Put32(&out, 0);
    // The pixels start at byte 54, straight after the 14-byte file header and the 40-byte info
    // header, since there is no palette.
    Put32(&out, 14 + 40);
    Put32(&out, 40);
    Put32(&out, picture.width);
    // A positive height declares bottom-up rows and so has to agree with the order of the loop
    // below.
    Put32(&out, picture.height);
    Put16(&out, 1);
    Put16(&out, uint32_t(bitsPerPixel));
    Put32(&out, 0);  // no compression
    Put32(&out, dataSize);
    Put32(&out, 2835);
    Put32(&out, 2835);
    Put32(&out, 0);
    Put32(&out, 0);
    // Testing before the decrement lets the unsigned counter stop at row 0 without wrapping; a
    // height of 2 visits rows 1 and 0, and a height of 0 visits none.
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
        // Fills the row up to the padded size that dataSize and the file size already count.
        line.resize(rowSize, '\0');
        out += line;
    }
    return out;
}

// The header comes first, then the texels are gathered in file order, and the same list is written
// either plainly or as packets. Unlike BMP rows, TGA rows have no padding.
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
    // The low four bits give the number of alpha bits and 0x20 marks the top row as first, so a
    // top-down 32-bit file gets 0x28.
    out.push_back(char((bitsPerPixel == 32 ? 8 : 0) | (topDown ? 0x20 : 0)));

    // One list for the whole picture, so a packet can run on from the end of one row into the
    // next.
    std::vector<std::string> pixels;
    for (uint32_t i = 0; i < picture.height; ++i) {
        // Without topDown the bottom row is stored first: with a height of 2, i = 0 picks row 1.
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
            // The high bit marks a run packet and the low seven bits hold the count less one,
            // which is why a run stops at 128. Three equal texels give 0x82 and one stored texel.
            out.push_back(char(0x80 | (run - 1)));
            out += pixels[i];
            i += run;
            continue;
        }
        size_t raw = 1;
        // Takes in texels until the next one would start a run. For A B C C the packet grows to A
        // B and stops, because the two Cs are equal; they then form a run. The last texel has no
        // neighbour to compare with, so it is taken as it is.
        while (i + raw < pixels.size() && raw < 128 &&
               (i + raw + 1 >= pixels.size() || pixels[i + raw + 1] != pixels[i + raw])) {
            ++raw;
        }
        // The high bit stays clear for a raw packet: two texels give 0x01. raw is at least 1, so
        // the outer loop always moves on.
        out.push_back(char(raw - 1));
        for (size_t k = 0; k < raw; ++k) out += pixels[i + k];
        i += raw;
    }
    return out;
}

// The stride passed to stb is width * channels, because Channels packs the rows without gaps.
std::string EncodePng(const Picture& picture, int channels) {
    const std::vector<uint8_t> data = Channels(picture, channels);
    std::string out;
    stbi_write_png_to_func(AppendToString, &out, int(picture.width), int(picture.height), channels,
                           data.data(), int(picture.width) * channels);
    return out;
}

// Alpha is removed before stb sees the data. JPEG is lossy, so decoded texels may differ a little
// from the picture.
std::string EncodeJpg(const Picture& picture, int quality) {
    const std::vector<uint8_t> data = Channels(picture, 3);
    std::string out;
    stbi_write_jpg_to_func(AppendToString, &out, int(picture.width), int(picture.height), 3,
                           data.data(), quality);
    return out;
}

// Header, masks and palette are built separately because the file header, which comes first, holds
// offsets that depend on their sizes.
std::string BmpFile(const BmpSpec& spec) {
    // The core header stores width and height in 16 bits each; the other kinds use 32 bits.
    const bool core = spec.headerSize == 12;
    std::string header;
    Put32(&header, spec.headerSize);
    if (core) {
        Put16(&header, uint32_t(spec.width));
        Put16(&header, uint32_t(spec.height));
        Put16(&header, 1);
        Put16(&header, spec.bits);
    } else {
        Put32(&header, uint32_t(spec.width));
        Put32(&header, uint32_t(spec.height));
        Put16(&header, 1);
        Put16(&header, spec.bits);
        // A 16-byte header ends after the bit count (4 + 4 + 4 + 2 + 2 bytes), so the fields from
        // compression on are left out for short headers.
        if (spec.headerSize >= 40) {
            Put32(&header, spec.compression);
            Put32(&header, uint32_t(spec.pixels.size()));
            Put32(&header, 2835);
            Put32(&header, 2835);
            Put32(&header, spec.paletteUsed);
            Put32(&header, 0);
        }
    }
    std::string masks;
    for (uint32_t mask : spec.masks) Put32(&masks, mask);
    if (spec.headerSize >= 52) {
        // Headers from 56 bytes up have room for an alpha mask. Missing masks become zero, and in
        // a 52-byte header a fourth one is cut off.
        masks.resize(spec.headerSize >= 56 ? 16 : 12, '\0');
        header += masks;
        // The masks are now part of the header; left here, they would be written twice and push
        // the pixel offset too far.
        masks.clear();
    }
    // Makes the header as long as its size field says, with zeros for fields not written above. A
    // V4 header has 56 bytes by now and gains 52.
    header.resize(spec.headerSize, '\0');
    std::string palette;
    for (uint32_t rgb : spec.palette) {
        // Entries are stored as blue, green, red, followed by a zero byte except with the core
        // header.
        palette.push_back(char(rgb & 0xFF));
        palette.push_back(char((rgb >> 8) & 0xFF));
        palette.push_back(char((rgb >> 16) & 0xFF));
        if (!core)
            palette.push_back('\0');
    }
    // With a 40-byte header, three masks and no palette this is 14 + 40 + 12 = 66.
    const size_t pixelsAt = 14 + header.size() + masks.size() + palette.size();
    std::string out = "BM";
    Put32(&out, uint32_t(pixelsAt + spec.pixels.size()));
    Put32(&out, 0);
    // A given dataOffset changes this field alone; the pixels stay where they are, so the two can
    // disagree on purpose.
    Put32(&out, spec.dataOffset >= 0 ? uint32_t(spec.dataOffset) : uint32_t(pixelsAt));
    return out + header + masks + palette + spec.pixels;
}

// Values must fit in `bits`, and sizes up to 8 must divide a byte evenly (1, 2, 4 or 8), or the
// shift for packing goes wrong.
std::string BmpRows(const std::vector<std::vector<uint32_t>>& rows, uint32_t bits, bool topDown) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<uint32_t>& row = rows[topDown ? i : rows.size() - 1 - i];
        std::string line;
        if (bits <= 8) {
            uint32_t used = 0;
            for (uint32_t value : row) {
                // A new byte is opened when the last one is full, so back() below always has a
                // byte to work on.
                if (used % 8 == 0)
                    line.push_back('\0');
                // Earlier values take the higher bits. For 2-bit values 0, 1, 2, 3 the shifts are
                // 6, 4, 2 and 0, which gives 0x1B; a fifth value starts the next byte.
                line.back() = char(uint8_t(line.back()) | value << (8 - bits - used % 8));
                used += bits;
            }
        } else {
            line = LittleEndian(row, bits / 8);
        }
        line.resize((line.size() + 3) & ~size_t{3}, '\0');
        out += line;
    }
    return out;
}

// Writes the 18-byte header, then id, map and data with nothing between them. Lengths in the spec
// are not checked against the strings, so a header can promise more map entries than follow. The
// id's length must fit in one byte.
std::string TgaFile(const TgaSpec& spec) {
    std::string out;
    out.push_back(char(spec.id.size()));
    out.push_back(char(spec.mapType));
    out.push_back(char(spec.type));
    Put16(&out, spec.mapFirst);
    Put16(&out, spec.mapLength);
    out.push_back(char(spec.mapBits));
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, spec.width);
    Put16(&out, spec.height);
    out.push_back(char(spec.bits));
    out.push_back(char(spec.descriptor));
    return out + spec.id + spec.map + spec.data;
}

// Takes the low bytes of each value, so 0x102030 with 3 bytes becomes 30 20 10, the blue, green,
// red order of BMP and TGA. `bytes` must be at most 4, the width of a value.
std::string LittleEndian(const std::vector<uint32_t>& values, uint32_t bytes) {
    std::string out;
    for (uint32_t value : values) {
        for (uint32_t i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
    }
    return out;
}

namespace {

// libpng hands over its output in pieces; the pointer given to png_set_write_fn comes back here as
// the string to append to.
void AppendPng(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// A string needs no flushing, but a null callback would make libpng fall back on its own, which
// expects a FILE.
void FlushPng(png_structp) {}

// PNG stores 16-bit samples high byte first, so 00 FF reads as 255. index counts samples, not
// bytes: index 1 reads bytes 2 and 3.
uint16_t Sample16(const std::string& bytes, size_t index) {
    return uint16_t(uint8_t(bytes[index * 2]) << 8 | uint8_t(bytes[index * 2 + 1]));
}

// libpng reports errors by longjmp; nothing here has a destructor.
bool WritePng(png_structp png, png_infop info, const PngSpec* spec, png_bytepp rows) {
    // setjmp returns 0 at first and nonzero when a libpng error jumps back. It has to come before
    // the calls below, since those may jump to it.
    if (setjmp(png_jmpbuf(png)))
        return false;
    // The header must be set first, because libpng judges the palette by its colour type and
    // depth.
    png_set_IHDR(png, info, spec->width, spec->height, spec->depth, spec->colourType,
                 spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec->palette.empty()) {
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(spec->palette.data()),
                     int(spec->palette.size() / 3));
    }
    if (!spec->transparency.empty()) {
        // For a palette picture the bytes are alpha values, one per entry from the start, and
        // entries without one stay opaque. Grey and RGB pictures instead name one transparent
        // colour in 16-bit samples: 2 bytes for grey, 6 for RGB.
        if (spec->colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(spec->transparency.data()),
                         int(spec->transparency.size()), nullptr);
        } else {
            png_color_16 key = {};
            if (spec->colourType == PNG_COLOR_TYPE_GRAY) {
                key.gray = Sample16(spec->transparency, 0);
            } else {
                key.red = Sample16(spec->transparency, 0);
                key.green = Sample16(spec->transparency, 1);
                key.blue = Sample16(spec->transparency, 2);
            }
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    // png_write_image makes the Adam7 passes itself, so the rows are full rows even for an
    // interlaced file.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

// Returns an empty string when libpng reports an error while writing. spec.rows must hold at least
// height rows, each long enough for the width, depth and colour type.
std::string PngFile(const PngSpec& spec) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPng, FlushPng);
    // libpng takes non-const row pointers, so it gets a copy. The copy must not be resized once
    // the pointers are collected.
    std::vector<std::string> rows = spec.rows;
    std::vector<png_bytep> pointers;
    for (std::string& row : rows) pointers.push_back(reinterpret_cast<png_bytep>(row.data()));
    // An error can come after part of the file was written, so the partial output is discarded.
    if (!WritePng(png, info, &spec, pointers.data()))
        out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

// Starts after the 8-byte signature and steps from chunk to chunk. type must be exactly four
// characters, as compare sets the four bytes against the whole string.
size_t FindPngChunk(const std::string& png, const char* type) {
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length = size_t(uint8_t(png[at])) << 24 | size_t(uint8_t(png[at + 1])) << 16 |
                              size_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        if (png.compare(at + 4, 4, type) == 0)
            return at;
        // Length, type and CRC take 12 bytes besides the data. The 13 bytes of IHDR thus lead from
        // offset 8 to 33.
        at += 12 + length;
    }
    return std::string::npos;
}

std::string JpegFile(uint32_t width, uint32_t height, const std::vector<uint8_t>& samples,
                     JpegColour colour, bool progressive, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before the compressor is created, as that call can
    // already report errors. libjpeg's standard handler ends the process on a fatal error, so
    // there is no failure value to return.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory and enlarges it as needed; the
    // caller has to free it.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    switch (colour) {
        case JpegColour::Grey:
            info.input_components = 1;
            info.in_color_space = JCS_GRAYSCALE;
            break;
        case JpegColour::Rgb:
            info.input_components = 3;
            info.in_color_space = JCS_RGB;
            break;
        case JpegColour::Cmyk:
        case JpegColour::Ycck:
            info.input_components = 4;
            info.in_color_space = JCS_CMYK;
            break;
    }
    // The defaults follow from in_color_space, so that must be set by now. They store RGB as YCbCr
    // and CMYK as CMYK, which is why YCCK is asked for afterwards.
    jpeg_set_defaults(&info);
    if (colour == JpegColour::Ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, quality, TRUE);
    // The scan script depends on the stored colour space, so it is made after that has been
    // settled.
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const size_t rowSize = size_t{width} * size_t(info.input_components);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
    // row of samples.
    while (info.next_scanline < height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data() + info.next_scanline * rowSize);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // buffer and size are final once compression has finished, so the copy has to wait until after
    // this call.
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    jpeg_destroy_compress(&info);
    return out;
}

// Walks the marker segments of a copy and erases scans from it. Tables, frame header and end
// marker stay, so the result still has the outline of a JPEG.
std::string WithoutScans(const std::string& jpeg, bool dcOnly) {
    std::string out = jpeg;
    // Reads past the end give 0, so a file cut short in a segment needs no check at each access.
    const auto byte = [&](size_t at) { return at < out.size() ? uint8_t(out[at]) : uint8_t(0); };
    size_t at = 2;  // past SOI
    while (at + 4 <= out.size() && byte(at) == 0xFF) {
        const uint8_t marker = byte(at + 1);
        if (marker == 0xD9)
            break;
        // A segment's length counts its own two bytes but not the two of the marker.
        const size_t end = at + 2 + (size_t(byte(at + 2)) << 8 | byte(at + 3));
        if (marker != 0xDA) {
            at = end;
            continue;
        }
        // The coded data run to the next marker that is neither a stuffed
        // zero nor a restart.
        size_t next = end;
        while (next + 1 < out.size() && !(byte(next) == 0xFF && byte(next + 1) != 0 &&
                                          (byte(next + 1) < 0xD0 || byte(next + 1) > 0xD7))) {
            ++next;
        }
        const uint32_t components = byte(at + 4);
        // The first coefficient index follows two bytes per component: with three components it is
        // at + 11. Zero means the scan carries DC, which is also the case for a baseline scan.
        const bool dc = byte(at + 5 + 2 * components) == 0;
        if (!dcOnly || dc) {
            // `at` stays put, since the erase moves the next marker to this offset.
            out.erase(at, next - at);
        } else {
            at = next;
        }
    }
    return out;
}

// device_ starts out null and is filled by CreateDevice; the destructor allows for it still being
// null.
RecordDevice::RecordDevice(const gfx::record::Options& options) {
    direct3D_ = new gfx::record::Direct3D(options);
    gfx::PresentParameters params;
    params.windowed = true;
    params.swapEffect = gfx::D3DSWAPEFFECT_DISCARD;
    direct3D_->CreateDevice(gfx::D3DADAPTER_DEFAULT, gfx::D3DDEVTYPE_HAL, nullptr,
                            gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_);
}

// The device is released before the Direct3D object that made it.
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
    // A format with a size of 0 is turned away before locking, so the early returns never leave
    // the level locked.
    if (size == 0 || gfx::Failed(texture->LockRect(level, &locked, nullptr, gfx::D3DLOCK_READONLY)))
        return {};
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < desc.height; ++y) {
        // Rows are found by the pitch, which can be larger than width * size.
        const auto* row =
            static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
        for (uint32_t x = 0; x < desc.width; ++x) {
            // Starting from zero clears the bytes a smaller texel does not fill. On a
            // little-endian machine the 2-byte texel 34 12 becomes 0x00001234. The size must not
            // exceed 4.
            uint32_t v = 0;
            std::memcpy(&v, row + size_t(x) * size, size);
            texels.push_back(v);
        }
    }
    texture->UnlockRect(level);
    return texels;
}

}  // namespace testing_images
