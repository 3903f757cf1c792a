/*
 * Makes a list of small BMP, TGA, PNG and JPEG files, each with the picture it should decode to or
 * marked as one to be refused. ImageFixtures runs one Add function per format, and these append to
 * the same vector. The bytes come from the spec-driven writers of image_files, while the expected
 * texels are mostly written out by hand, so a decoder is not measured against its own arithmetic.
 * Many cases share the index and colour tables at the top, whose stored rows and expected texels
 * must be changed together. Those tables are filled during static initialisation, so ImageFixtures
 * must not be called from another source file's static initialiser.
 */
#include "tests/d3dx/image_fixtures.h"

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>

namespace testing_images {

namespace {

// Expected texels are ARGB with alpha in the top byte. kBlack and kClear differ in alpha alone: a
// bad palette index gives opaque black, while a pixel that run-length codes skip stays clear.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kClear = 0x00000000;

// Red, green, blue, white: palette entries (0xRRGGBB) and the texels they make.
const std::vector<uint32_t> kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
// Three columns, two rows of indices into kFour, top row first, and their picture.
const std::vector<std::vector<uint32_t>> kIndices = {{0, 1, 2}, {3, 0, 1}};
// kFour looked up through kIndices, row by row, with full alpha: 0, 1, 2 give red, green, blue and
// 3, 0, 1 give white, red, green.
const std::vector<uint32_t> kIndexed = {kRed, kGreen, kBlue, kWhite, kRed, kGreen};

// Opaque texels of no special value, and the same as 0xRRGGBB rows.
const std::vector<uint32_t> kOpaque = {0xFF102030, 0xFF405060, 0xFF708090,
                                       0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};
// The values of kOpaque without alpha, split three to a row; the two tables must stay in step.
const std::vector<std::vector<uint32_t>> kOpaqueRows = {{0x102030, 0x405060, 0x708090},
                                                        {0xA0B0C0, 0xD0E0F0, 0x010203}};
// Texels with alpha from none to all, as ARGB.
const std::vector<uint32_t> kTranslucent = {0xFFFF0000, 0x8000FF00, 0x000000FF,
                                            0xFFFFFFFF, 0xFF000000, 0xC00A141E};

// 16-bit texels holding 5-bit values 16, 8, 4 read as 132, 66, 33.
constexpr uint32_t kFive = 16u << 10 | 8u << 5 | 4u;
// A 5-bit value is scaled by 255 / 31 and rounded: 16 gives 131.6, so 132 or 0x84; 8 gives 66 or
// 0x42; 4 gives 33 or 0x21.
constexpr uint32_t kFiveRgb = 0xFF844221;

// argb lists width * height texels, top row first, whatever order the file stores them in. The
// braces fill ImageFixture by position, so they depend on the order of its fields. tolerance is 0
// unless given; the lossy JPEG cases raise it.
ImageFixture Accepted(std::string name, std::string bytes, uint32_t width, uint32_t height,
                      const std::vector<uint32_t>& argb, bool hasAlpha, int tolerance = 0) {
    return {std::move(name), std::move(bytes), true, FromArgb(width, height, argb),
            hasAlpha,        tolerance};
}

// Sets the name, the bytes and the refusal; the expected picture keeps its default, as there is
// nothing to compare.
ImageFixture Refused(std::string name, std::string bytes) {
    ImageFixture fixture;
    fixture.name = std::move(name);
    fixture.bytes = std::move(bytes);
    fixture.accepted = false;
    return fixture;
}

// The pieces one after the other.
std::string Join(std::initializer_list<std::string> pieces) {
    // A piece written as a plain literal ends at its first zero byte, so a packet that contains
    // one needs a std::string with an explicit length.
    std::string out;
    for (const std::string& piece : pieces) out += piece;
    return out;
}

// Turns a row round for the right-to-left TGA case; the parameter is a copy, so shared tables are
// left alone.
std::vector<uint32_t> Reversed(std::vector<uint32_t> values) {
    return {values.rbegin(), values.rend()};
}

// Goes through header kinds and depths first, then masks, run-length codes and finally refusals.
// In each spec the height's sign and the last argument of BmpRows must agree: negative with true,
// positive with false.
void AddBmp(std::vector<ImageFixture>* out) {
    // Stored bottom row first and padded to 4 bytes: 03 00 01 00, then 00 01 02 00.
    const std::string indexed8 = BmpRows(kIndices, 8, false);
    // The core header has no palette count, so four entries instead of 256 show only in the pixel
    // offset: 14 + 12 + 4 * 3 = 38.
    out->push_back(Accepted("bmp core header, 8 bits, four palette entries",
                            BmpFile({.headerSize = 12,
                                     .width = 3,
                                     .height = 2,
                                     .bits = 8,
                                     .palette = kFour,
                                     .pixels = indexed8}),
                            3, 2, kIndexed, false));
    // Nine pixels need a second byte for the last one: 1 0 1 1 0 0 1 0 1 is stored as B2 80, then
    // padded to four bytes.
    out->push_back(Accepted(
        "bmp core header, 1 bit",
        BmpFile({.headerSize = 12,
                 .width = 9,
                 .height = 2,
                 .bits = 1,
                 .palette = {0x000000, 0xFFFFFF},
                 .pixels = BmpRows({{1, 0, 1, 1, 0, 0, 1, 0, 1}, {0, 1, 0, 0, 1, 1, 0, 1, 0}}, 1,
                                   false)}),
        9, 2,
        {kWhite, kBlack, kWhite, kWhite, kBlack, kBlack, kWhite, kBlack, kWhite,  //
         kBlack, kWhite, kBlack, kBlack, kWhite, kWhite, kBlack, kWhite, kBlack},
        false));
    // Each row has 9 bytes of colour and 3 of padding, so a reader that ignores the padding goes
    // wrong from the second row on.
    out->push_back(Accepted("bmp core header, 24 bits",
                            BmpFile({.headerSize = 12,
                                     .width = 3,
                                     .height = 2,
                                     .bits = 24,
                                     .pixels = BmpRows(kOpaqueRows, 24, false)}),
                            3, 2, kOpaque, false));
    // This header stops after the bit count, so compression and palette count are absent and need
    // defaults. Its palette entries already take 4 bytes, unlike those of the core header. The
    // indices 0, 1, 2 are packed as 01 20.
    out->push_back(Accepted("bmp OS/2 2.x 16-byte header, 4 bits",
                            BmpFile({.headerSize = 16,
                                     .width = 3,
                                     .height = 2,
                                     .bits = 4,
                                     .palette = kFour,
                                     .pixels = BmpRows(kIndices, 4, false)}),
                            3, 2, kIndexed, false));
    // The bytes from 40 to 63 are zeros here, and the palette starts after them, at 14 + 64 = 78.
    out->push_back(Accepted("bmp OS/2 2.x 64-byte header, 8 bits",
                            BmpFile({.headerSize = 64,
                                     .width = 3,
                                     .height = 2,
                                     .bits = 8,
                                     .palette = kFour,
                                     .pixels = indexed8}),
                            3, 2, kIndexed, false));
    // Four 2-bit pixels fill a byte, so 0, 1, 2, 3, 2 becomes 1B 80 and the fifth pixel tests the
    // step into the next byte.
    out->push_back(Accepted("bmp info header, 2 bits",
                            BmpFile({.headerSize = 40,
                                     .width = 5,
                                     .height = 1,
                                     .bits = 2,
                                     .palette = kFour,
                                     .pixels = BmpRows({{0, 1, 2, 3, 2}}, 2, false)}),
                            5, 1, {kRed, kGreen, kBlue, kWhite, kBlue}, false));
    // The count of 4 matches the 16 palette bytes present, where 4-bit pixels could address 16
    // entries.
    out->push_back(Accepted("bmp info header, 4 bits, palette count given",
                            BmpFile({.headerSize = 40,
                                     .width = 3,
                                     .height = 2,
                                     .bits = 4,
                                     .palette = kFour,
                                     .paletteUsed = 4,
                                     .pixels = BmpRows(kIndices, 4, false)}),
                            3, 2, kIndexed, false));
    // Index 3 lies just past the three entries and 200 far past them. Both must read as opaque
    // black, without refusing the file or reading the pixel data as palette.
    out->push_back(Accepted("bmp info header, 8 bits, indices past a palette of three",
                            BmpFile({.headerSize = 40,
                                     .width = 3,
                                     .height = 2,
                                     .bits = 8,
                                     .palette = {0xFF0000, 0x00FF00, 0x0000FF},
                                     .pixels = BmpRows({{0, 1, 2}, {200, 3, 1}}, 8, false)}),
                            3, 2, {kRed, kGreen, kBlue, kBlack, kBlack, kGreen}, false));
    // The negative height says that the top row comes first. The expected picture is the same as
    // for the bottom-up file.
    out->push_back(Accepted("bmp top-down, 24 bits",
                            BmpFile({.headerSize = 40,
                                     .width = 3,
                                     .height = -2,
                                     .bits = 24,
                                     .pixels = BmpRows(kOpaqueRows, 24, true)}),
                            3, 2, kOpaque, false));
    // The row order also has to hold for indexed pixels, which may take another path through a
    // decoder than 24-bit ones.
    out->push_back(Accepted("bmp top-down, 8 bits",
                            BmpFile({.headerSize = 40,
                                     .width = 3,
                                     .height = -2,
                                     .bits = 8,
                                     .palette = kFour,
                                     .pixels = BmpRows(kIndices, 8, true)}),
                            3, 2, kIndexed, false));
    // With compression 0, 16-bit pixels have red in bits 10 to 14, green in 5 to 9 and blue in 0
    // to 4. 0x7FFF is therefore white, and the clear top bit does not make a texel transparent.
    out->push_back(Accepted(
        "bmp 16 bits, 5-5-5 without masks",
        BmpFile({.headerSize = 40,
                 .width = 3,
                 .height = 2,
                 .bits = 16,
                 .pixels = BmpRows({{31u << 10, 31u << 5, 31u}, {kFive, 0x7FFF, 0}}, 16, false)}),
        3, 2, {kRed, kGreen, kBlue, kFiveRgb, kWhite, kBlack}, false));
    // The first pixel holds 16, 32 and 4. Green has six bits, so 32 * 255 / 63 rounds to 130 or
    // 0x82, while red and blue give 0x84 and 0x21: hence 0xFF848221.
    const std::string rows565 = BmpRows({{16u << 11 | 32u << 5 | 4u, 0xFFFF}}, 16, false);
    const std::vector<uint32_t> masks565 = {0xF800, 0x07E0, 0x001F};
    // The masks are not part of the header's size but still come before the pixels, which start at
    // 14 + 40 + 12 = 66.
    out->push_back(Accepted("bmp 16 bits, 5-6-5 masks after a 40-byte header",
                            BmpFile({.headerSize = 40,
                                     .width = 2,
                                     .height = 1,
                                     .bits = 16,
                                     .compression = 3,
                                     .masks = masks565,
                                     .pixels = rows565}),
                            2, 1, {0xFF848221, kWhite}, false));
    // The masks land at the same offset as in the case before, and the pixels again start at 66;
    // the header's size field is what differs. Both ways of finding the masks must give the same
    // picture.
    out->push_back(Accepted("bmp 16 bits, 5-6-5 masks inside a 52-byte header",
                            BmpFile({.headerSize = 52,
                                     .width = 2,
                                     .height = 1,
                                     .bits = 16,
                                     .compression = 3,
                                     .masks = masks565,
                                     .pixels = rows565}),
                            2, 1, {0xFF848221, kWhite}, false));
    // Blue, green, red, alpha from the high byte down: nothing where it usually is.
    std::vector<std::vector<uint32_t>> swapped(2);
    // Moves each channel to its new place: 0xC00A141E becomes 0x1E140AC0. i / 3 sends the first
    // three texels to the top row and the others to the bottom one.
    for (size_t i = 0; i < kTranslucent.size(); ++i) {
        const uint32_t v = kTranslucent[i];
        swapped[i / 3].push_back((v & 0xFF) << 24 | (v >> 8 & 0xFF) << 16 | (v >> 16 & 0xFF) << 8 |
                                 v >> 24);
    }
    // The masks name red, green, blue and alpha in that order and match the shuffled words, so a
    // decoder that assumes the common layout gets each channel from the wrong byte.
    out->push_back(Accepted("bmp 56-byte header, 32 bits, masks with alpha in an unusual order",
                            BmpFile({.headerSize = 56,
                                     .width = 3,
                                     .height = 2,
                                     .bits = 32,
                                     .compression = 3,
                                     .masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
                                     .pixels = BmpRows(swapped, 32, false)}),
                            3, 2, kTranslucent, true));
    // These words are stored in their ARGB form, which fits the masks of the V4 case below.
    const std::vector<std::vector<uint32_t>> translucentRows = {
        {kTranslucent.begin(), kTranslucent.begin() + 3},
        {kTranslucent.begin() + 3, kTranslucent.end()}};
    // After 40 bytes of fields and 16 of masks, BmpFile fills the rest of the 108-byte header with
    // zeros. The pixels must be looked for after the full header, at 122.
    out->push_back(Accepted("bmp V4 header, top-down, 32 bits with an alpha mask",
                            BmpFile({.headerSize = 108,
                                     .width = 3,
                                     .height = -2,
                                     .bits = 32,
                                     .compression = 3,
                                     .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                                     .pixels = BmpRows(translucentRows, 32, true)}),
                            3, 2, kTranslucent, true));
    // A 4-bit value is multiplied by 17, which doubles its hex digit: 0x7357 has alpha 7, red 3,
    // green 5 and blue 7 and becomes 0x77335577. 0x000F has alpha 0 but must keep its blue.
    out->push_back(
        Accepted("bmp V5 header, 16 bits, 4-4-4-4 masks",
                 BmpFile({.headerSize = 124,
                          .width = 2,
                          .height = 2,
                          .bits = 16,
                          .compression = 3,
                          .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
                          .pixels = BmpRows({{0xFF00, 0x80F0}, {0x000F, 0x7357}}, 16, false)}),
                 2, 2, {kRed, 0x8800FF00, 0x000000FF, 0x77335577}, true));
    // Values are scaled and rounded, not cut to their top eight bits: 768 * 255 / 1023 is 191.4,
    // so 0xBF, where a shift by two would give 0xC0. The last pixel has just the two bits that no
    // mask covers and must come out opaque black.
    out->push_back(Accepted(
        "bmp 32 bits, 10-bit masks",
        BmpFile({.headerSize = 40,
                 .width = 2,
                 .height = 2,
                 .bits = 32,
                 .compression = 3,
                 .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
                 .pixels = BmpRows(
                     {{1023u << 20, 512u << 20 | 256u << 10 | 768u}, {1023u << 10, 0xC0000000}}, 32,
                     false)}),
        2, 2, {kRed, 0xFF8040BF, kGreen, kBlack}, false));
    // A mask of zero has no lowest bit to find and no largest value to divide by, so it needs a
    // case of its own: red reads as 0 and the other channels are unaffected.
    out->push_back(Accepted("bmp 16 bits with an empty red mask",
                            BmpFile({.headerSize = 40,
                                     .width = 2,
                                     .height = 1,
                                     .bits = 16,
                                     .compression = 3,
                                     .masks = {0, 0x07E0, 0x001F},
                                     .pixels = rows565}),
                            2, 1, {0xFF008221, 0xFF00FFFF}, false));
    // The fourth byte is not alpha when no mask says so. Taking it as alpha would make both texels
    // fully transparent instead of opaque.
    out->push_back(Accepted("bmp 32 bits without masks, every fourth byte zero",
                            BmpFile({.headerSize = 40,
                                     .width = 2,
                                     .height = 1,
                                     .bits = 32,
                                     .pixels = BmpRows({{0x102030, 0x405060}}, 32, false)}),
                            2, 1, {0xFF102030, 0xFF405060}, false));
    // Four masks take 16 bytes after the header, so the pixels start at 70 and not at 66 as with
    // three. The alpha of 0x80 must survive.
    out->push_back(Accepted("bmp four masks after a 40-byte header",
                            BmpFile({.headerSize = 40,
                                     .width = 1,
                                     .height = 1,
                                     .bits = 32,
                                     .compression = 6,
                                     .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                                     .pixels = BmpRows({{0x80112233}}, 32, false)}),
                            1, 1, {0x80112233}, true));

    // Bottom row: a run, three pixels as they are (and a pad byte), end of row.
    // Middle row: one pixel, a jump of two, a run of two, end of row. Top row:
    // a run of three, then the end of the picture leaves two pixels unwritten.
    const std::string codes8 = std::string("\x02\x00\x00\x03\x01\x02\x03\x00\x00\x00", 10) +
                               std::string("\x01\x03\x00\x02\x02\x00\x02\x01\x00\x00", 10) +
                               std::string("\x03\x02\x00\x01", 4);
    // The codes fill exactly this 5 by 3 picture. The spec is kept in a variable because two
    // refusals below are made from it.
    const BmpSpec rle8 = {.headerSize = 40,
                          .width = 5,
                          .height = 3,
                          .bits = 8,
                          .compression = 1,
                          .palette = kFour,
                          .pixels = codes8};
    // The bottom row decodes as 0 0, then 1 2 3. In the middle row, 01 03 gives one white pixel,
    // 00 02 02 00 moves two to the right and 02 01 gives two green ones. Skipped pixels stay
    // clear, so the picture counts as having alpha though its palette has none.
    out->push_back(Accepted("bmp run-length 8 bits, with a jump and an early end", BmpFile(rle8), 5,
                            3,
                            {kBlue, kBlue, kBlue, kClear, kClear,     //
                             kWhite, kClear, kClear, kGreen, kGreen,  //
                             kRed, kRed, kGreen, kBlue, kWhite},
                            true));
    // Bottom row: a run of five alternating nibbles. Top row: three pixels as
    // they are, a run of two, the end of the picture.
    const std::string codes4 =
        std::string("\x05\x12\x00\x00", 4) + std::string("\x00\x03\x30\x10\x02\x00\x00\x01", 8);
    // In 05 12 the nibbles 1 and 2 take turns: 1 2 1 2 1. In 00 03 30 10 the three pixels 3, 0, 1
    // take two bytes, already an even number, so no pad byte follows. Each pixel is written, hence
    // no alpha.
    out->push_back(Accepted("bmp run-length 4 bits",
                            BmpFile({.headerSize = 40,
                                     .width = 5,
                                     .height = 2,
                                     .bits = 4,
                                     .compression = 2,
                                     .palette = kFour,
                                     .pixels = codes4}),
                            5, 2,
                            {kWhite, kRed, kGreen, kRed, kRed,  //
                             kGreen, kBlue, kGreen, kBlue, kGreen},
                            false));

    BmpSpec cut = rle8;
    // Drops the top row's run and the end-of-picture code, 03 02 00 01. An explicit early end is
    // accepted above, but codes that simply run out are not.
    cut.pixels.resize(cut.pixels.size() - 4);
    out->push_back(Refused("bmp run-length codes that stop with rows to come", BmpFile(cut)));
    BmpSpec topDownRle = rle8;
    // Same codes with a negative height; run-length BMPs have to be bottom-up.
    topDownRle.height = -3;
    out->push_back(Refused("bmp run-length stored top-down", BmpFile(topDownRle)));
    // 20 is not one of the known header sizes. BmpFile writes the 16-byte fields and four zeros,
    // so the file is consistent apart from that size.
    out->push_back(Refused("bmp 20-byte header", BmpFile({.headerSize = 20,
                                                          .width = 3,
                                                          .height = 2,
                                                          .bits = 8,
                                                          .palette = kFour,
                                                          .pixels = indexed8})));
    // Offset 20 is inside the header, which ends at 54. The pixels themselves are still in their
    // proper place; the field alone is wrong.
    out->push_back(
        Refused("bmp whose pixels start inside its header", BmpFile({.headerSize = 40,
                                                                     .width = 3,
                                                                     .height = 2,
                                                                     .bits = 8,
                                                                     .palette = kFour,
                                                                     .pixels = indexed8,
                                                                     .dataOffset = 20})));
    // The offset leaves room for 256 entries of 4 bytes and so points to 1078, while the whole
    // file has 14 + 40 + 16 + 8 = 78 bytes.
    out->push_back(
        Refused("bmp whose palette runs past the end", BmpFile({.headerSize = 40,
                                                                .width = 3,
                                                                .height = 2,
                                                                .bits = 8,
                                                                .palette = kFour,
                                                                .pixels = indexed8,
                                                                .dataOffset = 14 + 40 + 1024})));
    // Compression 3 goes with 16 or 32 bits a pixel. The masks themselves are valid ones, so the
    // depth has to be the reason for refusal.
    out->push_back(Refused("bmp masks on 8 bits", BmpFile({.headerSize = 40,
                                                           .width = 3,
                                                           .height = 2,
                                                           .bits = 8,
                                                           .compression = 3,
                                                           .palette = kFour,
                                                           .masks = masks565,
                                                           .pixels = indexed8})));
    // In this header compression 3 stands for Huffman coding and not for masks, so the value must
    // be judged together with the header size.
    out->push_back(
        Refused("bmp OS/2 2.x Huffman coding", BmpFile({.headerSize = 64,
                                                        .width = 9,
                                                        .height = 2,
                                                        .bits = 1,
                                                        .compression = 3,
                                                        .palette = {0, 0xFFFFFF},
                                                        .pixels = std::string(8, '\0')})));
    // There are still pixel bytes in the file, so the zero width has to be noticed for itself and
    // not through missing data.
    out->push_back(Refused("bmp without width", BmpFile({.headerSize = 40,
                                                         .width = 0,
                                                         .height = 2,
                                                         .bits = 24,
                                                         .pixels = std::string(8, '\0')})));
}

// Accepted files cover colour maps, direction flags, 16-bit texels and grey. The refusals at the
// end change one valid mapped file in one respect each.
void AddTga(std::vector<ImageFixture>* out) {
    // Index 5 means entry 0, so 5, 6, 7 give red, green, blue. The first three indices are the
    // bottom row: 8 is entry 3, white, 5 is red, and 2 lies below the first index and must give
    // opaque black.
    out->push_back(Accepted("tga colour map starting at index 5, one index below it",
                            TgaFile({.type = 1,
                                     .mapType = 1,
                                     .mapFirst = 5,
                                     .mapLength = 4,
                                     .mapBits = 24,
                                     .map = LittleEndian(kFour, 3),
                                     .width = 3,
                                     .height = 2,
                                     .bits = 8,
                                     .data = LittleEndian({8, 5, 2, 5, 6, 7}, 1)}),
                            3, 2, {kRed, kGreen, kBlue, kWhite, kRed, kBlack}, false));
    // Packet 81 repeats index 256 twice and packet 01 holds 257 and 258 as they are. With the map
    // starting at 256 these are entries 0, 1 and 2. Alpha comes from the 32-bit map entries, not
    // from the 16-bit indices.
    out->push_back(Accepted("tga run-length, 16-bit indices into 32-bit entries, top-down",
                            TgaFile({.type = 9,
                                     .mapType = 1,
                                     .mapFirst = 256,
                                     .mapLength = 3,
                                     .mapBits = 32,
                                     .map = LittleEndian({0x80FF0000, kGreen, 0x000000FF}, 4),
                                     .width = 4,
                                     .height = 1,
                                     .bits = 16,
                                     .descriptor = 0x28,
                                     .data = Join({"\x81", LittleEndian({256}, 2), "\x01",
                                                   LittleEndian({257, 258}, 2)})}),
                            4, 1, {0x80FF0000, 0x80FF0000, kGreen, 0x000000FF}, true));
    // Flag 0x10 without 0x20 means the bottom row comes first and each row starts at its right
    // end, so the data are row 1 reversed, then row 0 reversed. TGA rows have no padding, so the
    // 9-byte rows touch.
    out->push_back(Accepted("tga 24 bits, right to left",
                            TgaFile({.width = 3,
                                     .height = 2,
                                     .bits = 24,
                                     .descriptor = 0x10,
                                     .data = LittleEndian(Reversed(kOpaqueRows[1]), 3) +
                                             LittleEndian(Reversed(kOpaqueRows[0]), 3)}),
                            3, 2, kOpaque, false));
    // Stored top row first, each row right to left; the last packet runs on
    // from the top row into the bottom one.
    out->push_back(
        Accepted("tga run-length 32 bits, right to left, top-down",
                 TgaFile({.type = 10,
                          .width = 3,
                          .height = 2,
                          .bits = 32,
                          .descriptor = 0x38,
                          .data = Join({"\x01", LittleEndian({0xFF112233, 0x80445566}, 4), "\x83",
                                        LittleEndian({0x00778899}, 4)})}),
                 3, 2,
                 {0x00778899, 0x80445566, 0xFF112233,  //
                  0x00778899, 0x00778899, 0x00778899},
                 true));
    // Red, green and kFive, with the top bit set on the first and third. The next three cases
    // store these same six bytes and differ in how that bit is to be read.
    const std::string sixteen = LittleEndian({0x8000 | 31u << 10, 31u << 5, 0x8000 | kFive}, 2);
    // One attribute bit makes the top bit alpha, 0 or 255. Green has it clear and so becomes
    // transparent but keeps its colour.
    out->push_back(Accepted(
        "tga 16 bits with an alpha bit",
        TgaFile({.width = 3, .height = 1, .bits = 16, .descriptor = 0x01, .data = sixteen}), 3, 1,
        {kRed, 0x0000FF00, kFiveRgb}, true));
    // With no attribute bits declared the top bit means nothing, so green is opaque here.
    out->push_back(
        Accepted("tga 16 bits without attribute bits",
                 TgaFile({.width = 3, .height = 1, .bits = 16, .descriptor = 0, .data = sixteen}),
                 3, 1, {kRed, kGreen, kFiveRgb}, false));
    // 15-bit texels still take two bytes each. Their top bit is not alpha even though the
    // descriptor claims one attribute bit.
    out->push_back(Accepted(
        "tga 15 bits",
        TgaFile({.width = 3, .height = 1, .bits = 15, .descriptor = 0x01, .data = sixteen}), 3, 1,
        {kRed, kGreen, kFiveRgb}, false));
    // 82 40 is a run of three, 00 C0 a raw packet of one. The explicit length is needed because
    // the string contains a zero byte.
    out->push_back(Accepted("tga run-length grey",
                            TgaFile({.type = 11,
                                     .width = 4,
                                     .height = 1,
                                     .bits = 8,
                                     .data = std::string("\x82\x40\x00\xC0", 4)}),
                            4, 1, {0xFF404040, 0xFF404040, 0xFF404040, 0xFFC0C0C0}, false));
    // Each texel is a grey byte followed by an alpha byte: 10 80 becomes 0x80101010. The same 16
    // bits would mean 5-5-5 colour in a truecolour file, so the type must be looked at first.
    out->push_back(Accepted("tga grey with alpha",
                            TgaFile({.type = 3,
                                     .width = 2,
                                     .height = 1,
                                     .bits = 16,
                                     .descriptor = 0x08,
                                     .data = std::string("\x10\x80\xF0\xFF", 4)}),
                            2, 1, {0x80101010, 0xFFF0F0F0}, true));
    // Both the id and the map have to be skipped: the texels begin at 18 + 9 + 6 = 33. The map is
    // filled with 0x55 so that reading it as texels would show in the result.
    out->push_back(Accepted("tga truecolour with an id and a colour map it does not use",
                            TgaFile({.type = 2,
                                     .id = "made here",
                                     .mapType = 1,
                                     .mapLength = 2,
                                     .mapBits = 24,
                                     .map = std::string(6, '\x55'),
                                     .width = 2,
                                     .height = 1,
                                     .bits = 24,
                                     .data = LittleEndian({0x102030, 0x405060}, 3)}),
                            2, 1, {0xFF102030, 0xFF405060}, false));

    // A consistent file with two texels of index 0. Each refusal starts again from this copy, so
    // changes do not add up and the one field altered must be the cause.
    const TgaSpec mapped = {.type = 1,
                            .mapType = 1,
                            .mapLength = 4,
                            .mapBits = 24,
                            .map = LittleEndian(kFour, 3),
                            .width = 2,
                            .height = 1,
                            .bits = 8,
                            .data = std::string(2, '\0')};
    TgaSpec spec = mapped;
    spec.type = 0;
    out->push_back(Refused("tga of no picture kind", TgaFile(spec)));
    spec = mapped;
    spec.mapType = 2;
    out->push_back(Refused("tga colour map type 2", TgaFile(spec)));
    spec = mapped;
    spec.bits = 24;
    // Three bytes for each of the two indices, so the data length fits the new depth and the depth
    // itself is at issue.
    spec.data = std::string(6, '\0');
    out->push_back(Refused("tga with 24-bit indices", TgaFile(spec)));
    spec = mapped;
    // The map's length and bytes stay in the file; the type byte alone says that there is none.
    spec.mapType = 0;
    out->push_back(Refused("tga indices without a colour map", TgaFile(spec)));
    spec = mapped;
    spec.mapBits = 8;
    // One byte an entry, to keep the map as long as the header says.
    spec.map = std::string(4, '\0');
    out->push_back(Refused("tga with 8-bit colour map entries", TgaFile(spec)));
    spec = mapped;
    // 200 entries of 3 bytes would need 600 bytes, but 12 bytes of map and 2 of indices follow the
    // header.
    spec.mapLength = 200;
    out->push_back(Refused("tga colour map longer than the file", TgaFile(spec)));
    spec = mapped;
    spec.width = 0;
    out->push_back(Refused("tga without width", TgaFile(spec)));
}

// A chunk with its length and CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
    std::string out;
    // High byte first, counting the data alone: 17 bytes of data give 00 00 00 11.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(data.size() >> shift & 0xFF));
    out += type + data;
    // The CRC covers type and data but not the length, so it is taken over a string of just those
    // two.
    const std::string covered = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(covered.data()), uInt(covered.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(crc >> shift & 0xFF));
    return out;
}

// Files from libpng cover colour types, depths and interlacing. The damaged ones are made by
// editing the bytes of a small valid file.
void AddPng(std::vector<ImageFixture>* out) {
    // 0x18 is 00 01 10 00, the indices 0, 1, 2 and two unused bits; 0xC4 holds 3, 0, 1. The two
    // transparency bytes belong to entries 0 and 1, so blue and white stay opaque.
    out->push_back(
        Accepted("png 2-bit palette with transparency",
                 PngFile({.width = 3,
                          .height = 2,
                          .colourType = PNG_COLOR_TYPE_PALETTE,
                          .depth = 2,
                          .rows = {"\x18", "\xC4"},
                          .palette = std::string("\xFF\0\0\0\xFF\0\0\0\xFF\xFF\xFF\xFF", 12),
                          .transparency = std::string("\x00\x80", 2)}),
                 3, 2, {0x00FF0000, 0x8000FF00, kBlue, kWhite, 0x00FF0000, 0x8000FF00}, true));
    // The ninth pixel is the top bit of the second byte: B2 80 reads 1 0 1 1 0 0 1 0, then 1. A
    // 1-bit sample must be spread to 0 or 255.
    out->push_back(Accepted(
        "png 1-bit grey",
        PngFile({.width = 9,
                 .height = 1,
                 .colourType = PNG_COLOR_TYPE_GRAY,
                 .depth = 1,
                 .rows = {"\xB2\x80"}}),
        9, 1, {kWhite, kBlack, kWhite, kWhite, kBlack, kBlack, kWhite, kBlack, kWhite}, false));
    // 0x00FF tells rounding from cutting: 255 * 255 / 65535 is 0.99 and rounds to 1, while the
    // high byte alone would give 0.
    out->push_back(Accepted("png 16-bit grey",
                            PngFile({.width = 3,
                                     .height = 1,
                                     .colourType = PNG_COLOR_TYPE_GRAY,
                                     .depth = 16,
                                     .rows = {std::string("\0\0\xFF\xFF\0\xFF", 6)}}),
                            3, 1, {kBlack, kWhite, 0xFF010101}, false));
    // The depth keeps its default of 8, so each texel is a grey byte and an alpha byte: 20 40
    // becomes 0x40202020.
    out->push_back(Accepted("png grey with alpha",
                            PngFile({.width = 2,
                                     .height = 1,
                                     .colourType = PNG_COLOR_TYPE_GRAY_ALPHA,
                                     .rows = {"\x20\x40\xE0\xFF"}}),
                            2, 1, {0x40202020, 0xFFE0E0E0}, true));
    // Samples are scaled to 8 bits with rounding: 0x1234 gives 0x12, 0xABCD gives 0xAB and 0x00FF
    // gives 1. The last one would be 0 if the low byte were dropped.
    out->push_back(
        Accepted("png 16-bit colour",
                 PngFile({.width = 2,
                          .height = 1,
                          .colourType = PNG_COLOR_TYPE_RGB,
                          .depth = 16,
                          .rows = {std::string("\xFF\xFF\x80\x80\0\0\x12\x34\xAB\xCD\0\xFF", 12)}}),
                 2, 1, {0xFFFF8000, 0xFF12AB01}, false));
    // The transparency bytes are three 16-bit samples naming the colour 0, 255, 0. The first texel
    // matches it and gets alpha 0 without losing its green; the second does not match and stays
    // opaque.
    out->push_back(Accepted("png colour with a transparent colour",
                            PngFile({.width = 2,
                                     .height = 1,
                                     .colourType = PNG_COLOR_TYPE_RGB,
                                     .rows = {std::string("\0\xFF\0\xFF\0\0", 6)},
                                     .transparency = std::string("\0\0\0\xFF\0\0", 6)}),
                            2, 1, {0x0000FF00, kRed}, true));
    // Every texel different, so a pass of the interlacing put in the wrong place shows.
    std::vector<uint32_t> gradient;
    std::vector<std::string> rows(9);
    for (uint32_t y = 0; y < 9; ++y) {
        for (uint32_t x = 0; x < 9; ++x) {
            // For x and y up to 8 the values stay within a byte: red and green reach 224, blue
            // 208, and alpha goes down to 255 - 192 = 63. Nothing wraps, so the char casts and the
            // packed word agree.
            const uint32_t r = x * 28, g = y * 28, b = (x + y) * 13, a = 255 - x * y * 3;
            gradient.push_back(a << 24 | r << 16 | g << 8 | b);
            rows[y] += {char(r), char(g), char(b), char(a)};
        }
    }
    // Adam7 works in blocks of 8 by 8, so a side of 9 also covers blocks that are only partly
    // filled. The same values serve as stored rows and as expected texels.
    out->push_back(Accepted("png interlaced colour with alpha",
                            PngFile({.width = 9,
                                     .height = 9,
                                     .colourType = PNG_COLOR_TYPE_RGB_ALPHA,
                                     .interlaced = true,
                                     .rows = rows}),
                            9, 9, gradient, true));

    const Picture picture = FromArgb(3, 2, kTranslucent);
    const std::string png = EncodePng(picture, 4);
    std::string damagedText = png;
    // 33 is the end of the header chunk: 8 bytes of signature and 12 + 13 of chunk. The text is a
    // keyword, a zero byte and the value, 7 + 1 + 9 = 17 bytes.
    damagedText.insert(33, PngChunk("tEXt", std::string("Comment\0made here", 17)));
    // Skips the chunk's length and type (8) and its data (17) to reach the first CRC byte. The
    // lower-case first letter of tEXt marks a chunk that a reader may ignore, so the damage must
    // not cost the picture.
    damagedText[33 + 8 + 17] ^= 0x01;
    out->push_back(
        Accepted("png with a damaged text chunk", damagedText, 3, 2, kTranslucent, true));

    // Offset 29 is 8 for the signature, 8 for length and type and 13 for the header's data. Unlike
    // the text chunk, the header cannot be skipped.
    std::string badHeader = png;
    badHeader[29] ^= 0x01;  // the header chunk's CRC
    out->push_back(Refused("png whose header CRC is wrong", badHeader));
    std::string badData = png;
    const size_t data = FindPngChunk(badData, "IDAT");
    // The low two bytes of the big-endian length are enough, as the data of a 3 by 2 picture stay
    // far below 65536 bytes.
    const size_t dataLength = size_t(uint8_t(badData[data + 2])) << 8 | uint8_t(badData[data + 3]);
    // The first CRC byte follows length, type and data. The compressed data are untouched, so the
    // checksum alone gives the damage away.
    badData[data + 8 + dataLength] ^= 0x01;
    out->push_back(Refused("png whose data CRC is wrong", badData));
    std::string critical = png;
    // A capital first letter marks a chunk as critical, so an unknown one must stop the reader.
    // PngChunk gives it a correct CRC, which leaves the type as the reason.
    critical.insert(33, PngChunk("CRIT", "x"));
    out->push_back(Refused("png with a critical chunk nobody knows", critical));
}

// Uses pictures of one flat colour, so the expected texels stay simple in spite of lossy coding.
// Sides of 16 also fit whole blocks when chroma is stored at half size.
void AddJpeg(std::vector<ImageFixture>* out) {
    constexpr uint32_t kColour = 0xFFC86432;
    std::vector<uint8_t> rgb, cmyk, grey;
    for (int i = 0; i < 16 * 16; ++i) {
        rgb.insert(rgb.end(), {0xC8, 0x64, 0x32});
        // Stored inverted, as Adobe's writers do: no black, the colour itself.
        cmyk.insert(cmyk.end(), {0xC8, 0x64, 0x32, 0xFF});
        // Grey has one sample a texel and a level of its own, 0x60, separate from the colour used
        // for RGB and CMYK.
        grey.push_back(0x60);
    }
    const std::vector<uint32_t> flat(16 * 16, kColour);
    // The progressive and the baseline file come from the same samples, and both are used again
    // below with scans removed.
    const std::string progressive = JpegFile(16, 16, rgb, JpegColour::Rgb, true, 95);
    const std::string baseline = JpegFile(16, 16, rgb, JpegColour::Rgb, false, 95);
    // Colour conversion and quantisation round, so a channel may be off by up to 3 from the flat
    // colour.
    out->push_back(Accepted("jpeg progressive", progressive, 16, 16, flat, false, 3));
    // A flat picture has no AC energy: without DC every sample is the level
    // shift, 128, in Y, Cb and Cr alike.
    out->push_back(Accepted("jpeg progressive without its DC scans",
                            WithoutScans(progressive, true), 16, 16,
                            std::vector<uint32_t>(16 * 16, 0xFF808080), false));
    // A reader has to pass over the two extra 0xFF bytes; the file then begins FF FF FF D8, with
    // the start-of-image marker at its end.
    out->push_back(
        Accepted("jpeg after fill bytes", "\xFF\xFF" + baseline, 16, 16, flat, false, 3));
    // With inverted samples, red is C * K / 255. K is 0xFF, so the first three samples come out as
    // the flat colour itself.
    out->push_back(Accepted("jpeg CMYK", JpegFile(16, 16, cmyk, JpegColour::Cmyk, false, 95), 16,
                            16, flat, false, 3));
    // The same samples as for CMYK, but libjpeg stores the first three channels as YCC and leaves
    // K as it is. The result must match the CMYK case; this one is progressive as well.
    out->push_back(Accepted("jpeg YCCK", JpegFile(16, 16, cmyk, JpegColour::Ycck, true, 95), 16, 16,
                            flat, false, 3));
    // Grey needs no colour conversion, so the allowed difference is 1 instead of 3.
    out->push_back(Accepted("jpeg grey", JpegFile(16, 16, grey, JpegColour::Grey, false, 95), 16,
                            16, std::vector<uint32_t>(16 * 16, 0xFF606060), false, 1));
    // A baseline file has its whole picture in the scan, so nothing is left to decode. Losing just
    // the DC scans of a progressive file is accepted above; losing every scan is not.
    out->push_back(Refused("jpeg without a scan", WithoutScans(baseline, false)));
    out->push_back(Refused("jpeg progressive without a scan", WithoutScans(progressive, false)));
}

}  // namespace

// Builds a new list on each call, in the order BMP, TGA, PNG, JPEG, and the caller owns it. A new
// format needs its own Add function and a call here.
std::vector<ImageFixture> ImageFixtures() {
    std::vector<ImageFixture> all;
    AddBmp(&all);
    AddTga(&all);
    AddPng(&all);
    AddJpeg(&all);
    return all;
}

}  // namespace testing_images
