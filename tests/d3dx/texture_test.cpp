/*
 * Small pictures are encoded in memory as BMP, TGA, PNG or JPEG bytes, handed to the texture
 * loaders on a recording device, and judged by the result code, the level description and the
 * texels read back. The usual path runs from Sample or FromArgb through an encoder and Load into a
 * Held, then through ReadLevel to a table of expected values. The fixture gives a test its device,
 * which can also be told to fail a chosen call. Two kinds of state outlive a single load: the
 * count of live textures, compared before and after failing loads, and the resource table, which
 * tests must empty of the names they register.
 */
#include "platform/d3dx/texture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/resources.h"
#include "tests/d3dx/image_files.h"

namespace {

using d3dx::D3DX_DEFAULT;
using gfx::record::Call;
using testing_images::Picture;
using testing_images::ReadLevel;
using testing_images::RecordDevice;

// Loads with every option spelled out; the texture (or null) lands in *texture.
gfx::HResult Load(gfx::Device* device, const std::string& bytes, gfx::Texture** texture,
                  uint32_t format = gfx::D3DFMT_A8R8G8B8, uint32_t mipLevels = 1,
                  uint32_t filter = d3dx::D3DX_FILTER_NONE,
                  uint32_t mipFilter = d3dx::D3DX_FILTER_BOX, gfx::Color colorKey = 0,
                  uint32_t width = D3DX_DEFAULT, uint32_t height = D3DX_DEFAULT,
                  d3dx::ImageInfo* info = nullptr) {
    // The length comes from the string's size, not from a terminator, because image bytes contain
    // zeros. Usage 0 and the managed pool are fixed here; a test that needs a null pointer or a
    // false length has to call the loader directly.
    return d3dx::CreateTextureFromFileInMemoryEx(
        device, bytes.data(), static_cast<uint32_t>(bytes.size()), width, height, mipLevels, 0,
        format, gfx::D3DPOOL_MANAGED, filter, mipFilter, colorKey, info, texture);
}

// Releases the texture when the test ends, however it ends.
struct Held {
    // Starts null so the destructor can tell a load that produced nothing from one that did. A
    // failed ASSERT returns from the test at once, so a Release written at the end of a test body
    // would be skipped.
    gfx::Texture* texture = nullptr;
    ~Held() {
        if (texture != nullptr)
            texture->Release();
    }
};

// Three columns, two rows, every texel different, alpha varied across the top row.
Picture Sample() {
    // Texels are listed row by row from the top. Two differing rows expose a picture decoded
    // upside down, and three columns make a 24-bit BMP row 9 bytes long, which the format pads to
    // 12. The third texel is blue at alpha 0, so a decoder that drops the colour of transparent
    // texels is noticed too.
    return testing_images::FromArgb(3, 2,
                                    {0xFFFF0000, 0x8000FF00, 0x000000FF,  //
                                     0xFFFFFFFF, 0xFF000000, 0xC00A141E});
}

// Gives the expected texel for a file that stores no alpha: 0x000000FF in the picture has to come
// back as 0xFF0000FF.
uint32_t Opaque(uint32_t argb) {
    return argb | 0xFF000000u;
}

class TextureTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so planned failures do not carry over
    // from one test to the next. Cases looped over inside one test do share this device.
    RecordDevice device_;
};

TEST_F(TextureTest, EachFileFormatDecodesToTheSameTexels) {
    const Picture picture = Sample();
    struct Case {
        const char* name;
        std::string bytes;
        // Decides two expectations at once: whether the reported file format is A8R8G8B8 or
        // X8R8G8B8, and whether the texels are compared with their own alpha or with 0xFF.
        bool keepsAlpha;
        d3dx::ImageFileFormat fileFormat;
    };
    const Case cases[] = {
        {"bmp 24", testing_images::EncodeBmp(picture, 24), false, d3dx::D3DXIFF_BMP},
        {"bmp 32", testing_images::EncodeBmp(picture, 32), true, d3dx::D3DXIFF_BMP},
        {"tga 24", testing_images::EncodeTga(picture, 24, false, false), false, d3dx::D3DXIFF_TGA},
        {"tga 32", testing_images::EncodeTga(picture, 32, false, false), true, d3dx::D3DXIFF_TGA},
        {"tga 32 top-down", testing_images::EncodeTga(picture, 32, false, true), true,
         d3dx::D3DXIFF_TGA},
        {"tga 24 rle", testing_images::EncodeTga(picture, 24, true, false), false,
         d3dx::D3DXIFF_TGA},
        {"tga 32 rle top-down", testing_images::EncodeTga(picture, 32, true, true), true,
         d3dx::D3DXIFF_TGA},
        {"png rgb", testing_images::EncodePng(picture, 3), false, d3dx::D3DXIFF_PNG},
        {"png rgba", testing_images::EncodePng(picture, 4), true, d3dx::D3DXIFF_PNG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held held;
        d3dx::ImageInfo info;
        // Must stop the test on failure, since the texture is dereferenced below. The A8R8G8B8
        // target keeps all four channels at 8 bits, so the texels can be compared exactly, with no
        // packing loss.
        ASSERT_EQ(Load(device_.get(), c.bytes, &held.texture, gfx::D3DFMT_A8R8G8B8, 1,
                       d3dx::D3DX_FILTER_NONE, d3dx::D3DX_FILTER_NONE, 0, D3DX_DEFAULT,
                       D3DX_DEFAULT, &info),
                  gfx::D3D_OK);
        EXPECT_EQ(info.width, 3u);
        EXPECT_EQ(info.height, 2u);
        EXPECT_EQ(info.imageFileFormat, c.fileFormat);
        EXPECT_EQ(info.format, c.keepsAlpha ? gfx::D3DFMT_A8R8G8B8 : gfx::D3DFMT_X8R8G8B8);
        const std::vector<uint32_t> texels = ReadLevel(held.texture, 0);
        ASSERT_EQ(texels.size(), 6u);
        for (uint32_t i = 0; i < 6; ++i) {
            // Turns the flat index back into column and row: index 4 is column 1, row 1, the
            // opaque black texel.
            const uint32_t want = picture.Argb(i % 3, i / 3);
            EXPECT_EQ(texels[i], c.keepsAlpha ? want : Opaque(want)) << "texel " << i;
        }
    }
}

TEST_F(TextureTest, JpegDecodesCloseToTheSourceColour) {
    // JPEG is lossy, so the picture is one flat colour, which leaves no edges to smear and only
    // small rounding errors. Sixteen texels each way fill whole 8x8 blocks, so no padding texels
    // take part.
    Picture picture = testing_images::FromArgb(16, 16, std::vector<uint32_t>(256, 0xFFC86432));
    Held held;
    d3dx::ImageInfo info;
    ASSERT_EQ(Load(device_.get(), testing_images::EncodeJpg(picture, 95), &held.texture,
                   gfx::D3DFMT_UNKNOWN, 1, d3dx::D3DX_FILTER_NONE, d3dx::D3DX_FILTER_NONE, 0,
                   D3DX_DEFAULT, D3DX_DEFAULT, &info),
              gfx::D3D_OK);
    EXPECT_EQ(info.imageFileFormat, d3dx::D3DXIFF_JPG);
    gfx::SurfaceDesc desc;
    ASSERT_EQ(held.texture->GetLevelDesc(0, &desc), gfx::D3D_OK);
    EXPECT_EQ(desc.format, gfx::D3DFMT_X8R8G8B8);  // no alpha in the file, no key
    for (uint32_t texel : ReadLevel(held.texture, 0)) {
        EXPECT_EQ(texel >> 24, 0xFFu);
        // The shift binds tighter than the mask, so this isolates the red byte. With a tolerance
        // of 3, a source red of 200 may come back as anything from 197 to 203.
        EXPECT_NEAR(int(texel >> 16 & 0xFF), 0xC8, 3);
        EXPECT_NEAR(int(texel >> 8 & 0xFF), 0x64, 3);
        EXPECT_NEAR(int(texel & 0xFF), 0x32, 3);
    }
}

TEST_F(TextureTest, EachTargetFormatPacksWithRounding) {
    // Orange at alpha 200, a dark texel at alpha 127, black at alpha 128.
    const Picture picture = testing_images::FromArgb(3, 1, {0xC8FF8000, 0x7F080408, 0x80000000});
    const std::string bytes = testing_images::EncodeTga(picture, 32, false, false);
    struct Case {
        uint32_t format;
        // One raw value per texel in the texture's own format; for the 16-bit formats that is the
        // packed word, not a colour widened back to 32 bits.
        std::vector<uint32_t> want;
    };
    // Channels are scaled to the narrower range and rounded to nearest. Green 128 in six bits is
    // 128 * 63 / 255 = 31.6, so 32, and orange packs to 0xF800 + (32 << 5) = 0xFC00; truncation
    // would give 0xFBE0. Green 4 is 0.99 in six bits and becomes 1, but 0.49 in five bits and
    // becomes 0, hence 0x0821 against 0x0401. The unused bits of the X formats are expected to be
    // ones.
    const Case cases[] = {
        {gfx::D3DFMT_A8R8G8B8, {0xC8FF8000, 0x7F080408, 0x80000000}},
        {gfx::D3DFMT_X8R8G8B8, {0xFFFF8000, 0xFF080408, 0xFF000000}},
        {gfx::D3DFMT_R5G6B5, {0xFC00, 0x0821, 0x0000}},
        {gfx::D3DFMT_A1R5G5B5, {0xFE00, 0x0401, 0x8000}},  // alpha 127 off, 128 on
        {gfx::D3DFMT_A4R4G4B4, {0xCF80, 0x7000, 0x8000}},
        {gfx::D3DFMT_X1R5G5B5, {0xFE00, 0x8401, 0x8000}},
        {gfx::D3DFMT_X4R4G4B4, {0xFF80, 0xF000, 0xF000}},
        // Near formats: 24-bit becomes X8R8G8B8, alpha-only becomes A8R8G8B8.
        {gfx::D3DFMT_R8G8B8, {0xFFFF8000, 0xFF080408, 0xFF000000}},
        {gfx::D3DFMT_A8, {0xC8FF8000, 0x7F080408, 0x80000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Held held;
        ASSERT_EQ(Load(device_.get(), bytes, &held.texture, c.format), gfx::D3D_OK);
        EXPECT_EQ(ReadLevel(held.texture, 0), c.want);
    }
}

TEST_F(TextureTest, ColourKeyMatchesTheWholeArgbValue) {
    // Opaque green, half-transparent green, opaque red.
    const Picture picture = testing_images::FromArgb(3, 1, {0xFF00FF00, 0x8000FF00, 0xFFFF0000});
    const std::string bytes = testing_images::EncodePng(picture, 4);
    struct Case {
        gfx::Color key;
        std::vector<uint32_t> want;
    };
    // Key 0 turns keying off. Otherwise a texel must equal the key in all four channels, so each
    // green key clears only the green with its own alpha, and 0x0000FF00 clears neither. A matched
    // texel loses its colour along with its alpha and becomes 0x00000000.
    const Case cases[] = {
        {0, {0xFF00FF00, 0x8000FF00, 0xFFFF0000}},
        {0xFF00FF00, {0x00000000, 0x8000FF00, 0xFFFF0000}},
        {0x8000FF00, {0xFF00FF00, 0x00000000, 0xFFFF0000}},
        {0x0000FF00, {0xFF00FF00, 0x8000FF00, 0xFFFF0000}},
        {0xFFFF0000, {0xFF00FF00, 0x8000FF00, 0x00000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Held held;
        ASSERT_EQ(Load(device_.get(), bytes, &held.texture, gfx::D3DFMT_A8R8G8B8, 1,
                       d3dx::D3DX_FILTER_NONE, d3dx::D3DX_FILTER_NONE, c.key),
                  gfx::D3D_OK);
        EXPECT_EQ(ReadLevel(held.texture, 0), c.want);
    }
}

TEST_F(TextureTest, ColourKeyOnAnOpaqueImageChoosesAFormatWithAlpha) {
    const Picture picture = testing_images::FromArgb(2, 1, {0xFF000000, 0xFF102030});
    const std::string bytes = testing_images::EncodeBmp(picture, 24);
    // The 24-bit file has no alpha, and its texels count as opaque when compared with the key, so
    // the key needs 0xFF in its top byte to match black.
    for (gfx::Color key : {gfx::Color{0}, gfx::Color{0xFF000000}}) {
        Held held;
        ASSERT_EQ(Load(device_.get(), bytes, &held.texture, gfx::D3DFMT_UNKNOWN, 1,
                       d3dx::D3DX_FILTER_NONE, d3dx::D3DX_FILTER_NONE, key),
                  gfx::D3D_OK);
        gfx::SurfaceDesc desc;
        ASSERT_EQ(held.texture->GetLevelDesc(0, &desc), gfx::D3D_OK);
        // With the format left unknown, the key alone makes the difference: cleared texels need an
        // alpha channel to be transparent in, so X8R8G8B8 gives way to A8R8G8B8.
        EXPECT_EQ(desc.format, key ? gfx::D3DFMT_A8R8G8B8 : gfx::D3DFMT_X8R8G8B8);
        EXPECT_EQ(ReadLevel(held.texture, 0)[0], key ? 0x00000000u : 0xFF000000u);
    }
}

TEST_F(TextureTest, MipLevelCountFollowsTheRequest) {
    // One grey throughout, because averaging equal texels gives the same value again. Any level
    // can then be checked against a single constant, whatever the filter does.
    const Picture picture = testing_images::FromArgb(8, 2, std::vector<uint32_t>(16, 0xFF808080));
    const std::string bytes = testing_images::EncodePng(picture, 3);
    struct Case {
        uint32_t requested;
        uint32_t levels;
    };
    // 8x2 has the chain 8x2, 4x1, 2x1, 1x1.
    const Case cases[] = {{0, 4}, {D3DX_DEFAULT, 4}, {1, 1}, {2, 2}, {3, 3}, {9, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        Held held;
        ASSERT_EQ(Load(device_.get(), bytes, &held.texture, gfx::D3DFMT_A8R8G8B8, c.requested),
                  gfx::D3D_OK);
        ASSERT_EQ(held.texture->GetLevelCount(), c.levels);
        gfx::SurfaceDesc last;
        ASSERT_EQ(held.texture->GetLevelDesc(c.levels - 1, &last), gfx::D3D_OK);
        // Every level was written, down to the smallest.
        for (uint32_t texel : ReadLevel(held.texture, c.levels - 1)) EXPECT_EQ(texel, 0xFF808080u);
    }
}

TEST_F(TextureTest, SmallerLevelsFollowTheMipFilter) {
    // Red, green / blue, white at alpha 0x40: a 2x2 whose 1x1 level shows the filter.
    const Picture picture =
        testing_images::FromArgb(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x40FFFFFF});
    const std::string bytes = testing_images::EncodePng(picture, 4);
    struct Case {
        uint32_t mipFilter;
        uint32_t want;
    };
    // Alpha does not weight the colours. The nearly transparent white counts as much as the
    // others, giving red 128; weighted by alpha it would be 255 * (255 + 64) / 829, about 98.
    // Point and none both take the top left texel, so even without a filter the smaller level gets
    // written.
    const Case cases[] = {
        // (255 + 0 + 0 + 255) / 4 = 127.5 rounds up; alpha (3 * 255 + 64) / 4 = 207.25.
        {d3dx::D3DX_FILTER_BOX, 0xCF808080},    {d3dx::D3DX_FILTER_TRIANGLE, 0xCF808080},
        {d3dx::D3DX_FILTER_LINEAR, 0xCF808080}, {D3DX_DEFAULT, 0xCF808080},
        {d3dx::D3DX_FILTER_POINT, 0xFFFF0000},  {d3dx::D3DX_FILTER_NONE, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mipFilter);
        Held held;
        // Zero levels asks for the full chain, which for 2x2 is two levels. The image filter stays
        // at none, so level 0 holds the source texels and only the mip filter shapes level 1.
        ASSERT_EQ(Load(device_.get(), bytes, &held.texture, gfx::D3DFMT_A8R8G8B8, 0,
                       d3dx::D3DX_FILTER_NONE, c.mipFilter),
                  gfx::D3D_OK);
        ASSERT_EQ(held.texture->GetLevelCount(), 2u);
        EXPECT_EQ(ReadLevel(held.texture, 0).size(), 4u);
        EXPECT_EQ(ReadLevel(held.texture, 1), std::vector<uint32_t>{c.want});
    }
}

TEST_F(TextureTest, RequestedSizeScalesTheImageWithTheImageFilter) {
    const Picture picture = testing_images::FromArgb(2, 1, {0xFF000000, 0xFFFFFFFF});
    const std::string bytes = testing_images::EncodePng(picture, 3);
    struct Case {
        uint32_t filter;
        uint32_t width;
        std::vector<uint32_t> want;
    };
    // For linear, target texel 0 of 4 has its centre at 0.5 * 2 / 4 - 0.5 = -0.25 in source
    // texels, so it takes a quarter from the neighbour on the left. Wrapping makes that neighbour
    // the white texel: 255 / 4 = 63.75, or 0x40. Mirroring makes it the black texel itself, so the
    // result stays 0. Target texel 1 lies at 0.25, inside the image, and is 0x40 either way.
    const Case cases[] = {
        {d3dx::D3DX_FILTER_POINT, 4, {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}},
        {d3dx::D3DX_FILTER_BOX, 4, {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}},
        // No scaling: the image sits in the corner, the rest is transparent black.
        {d3dx::D3DX_FILTER_NONE, 4, {0xFF000000, 0xFFFFFFFF, 0x00000000, 0x00000000}},
        {d3dx::D3DX_FILTER_BOX, 1, {0xFF808080}},
        // Bilinear between centres; beyond the edges the image wraps around.
        {d3dx::D3DX_FILTER_LINEAR, 4, {0xFF404040, 0xFF404040, 0xFFBFBFBF, 0xFFBFBFBF}},
        {d3dx::D3DX_FILTER_LINEAR | d3dx::D3DX_FILTER_MIRROR,
         4,
         {0xFF000000, 0xFF404040, 0xFFBFBFBF, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        Held held;
        // The height is given as 1, the source height, so the scaling runs along the row only and
        // the expected values need just one dimension.
        ASSERT_EQ(Load(device_.get(), bytes, &held.texture, gfx::D3DFMT_A8R8G8B8, 1, c.filter,
                       d3dx::D3DX_FILTER_BOX, 0, c.width, 1),
                  gfx::D3D_OK);
        EXPECT_EQ(ReadLevel(held.texture, 0), c.want);
    }
}

// Builds its own device instead of using the fixture, because the limits have to be in the options
// before the device is constructed.
TEST(TextureSizeTest, ImagesLargerThanTheDeviceTakesAreShrunk) {
    gfx::record::Options options;
    options.caps.maxTextureWidth = 4;
    options.caps.maxTextureHeight = 2;
    RecordDevice device(options);
    const Picture picture = testing_images::FromArgb(8, 8, std::vector<uint32_t>(64, 0xFF204060));
    Held held;
    // The size is left at its default, so the limits alone shrink the image. Each side is limited
    // separately: 8x8 becomes 4x2, and the proportions are not kept.
    ASSERT_EQ(Load(device.get(), testing_images::EncodePng(picture, 3), &held.texture,
                   gfx::D3DFMT_A8R8G8B8, 1, D3DX_DEFAULT),
              gfx::D3D_OK);
    gfx::SurfaceDesc desc;
    ASSERT_EQ(held.texture->GetLevelDesc(0, &desc), gfx::D3D_OK);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_EQ(desc.height, 2u);
    EXPECT_EQ(ReadLevel(held.texture, 0), std::vector<uint32_t>(8, 0xFF204060));
}

// Damages valid files one field or one cut at a time. Each case must fail with the same code,
// leave null in the output and keep no texture alive, whichever decoder the bytes reach.
TEST_F(TextureTest, BytesThatAreNoImageAreInvalidData) {
    const Picture picture = Sample();
    const std::string png = testing_images::EncodePng(picture, 4);
    const std::string bmp = testing_images::EncodeBmp(picture, 24);
    std::string hugePng = png;  // the IHDR width field starts at byte 16
    // PNG numbers are big-endian, so a 1 in byte 17 adds 65536 to the width. The chunk's checksum
    // is not recomputed.
    hugePng[16] = '\x00';
    hugePng[17] = '\x01';  // 65536 wide
    // The first data chunk (after the 8-byte signature and the 25-byte header
    // chunk) claims 2 GB.
    std::string greedyPng = png;
    // Confirms the offsets used below: 8 + 25 = 33 is where the data chunk's length starts, and
    // its type follows four bytes later. If the encoder put another chunk first, the edits would
    // damage the wrong field.
    ASSERT_EQ(greedyPng.substr(37, 4), "IDAT");
    // The explicit length matters for the byte strings in this test that contain zeros, since a
    // plain literal would end at the first one.
    greedyPng.replace(33, 4, std::string("\x7F\xFF\xFF\xFF", 4));
    // The header chunk, one empty data chunk, the end chunk.
    const std::string emptyDataPng = png.substr(0, 33) +
                                     std::string("\0\0\0\0IDAT\x35\xAF\x06\x1E", 12) +
                                     png.substr(png.size() - 12);
    // BMP fields are little-endian, with the width at byte 18, the height at 22 and the
    // compression at 30. That is why the high byte of the width is byte 21, and why 2000 rows,
    // 0x07D0, is written as D0 07.
    std::string hugeBmp = bmp;
    hugeBmp[18] = '\x00';
    hugeBmp[19] = '\x00';
    hugeBmp[20] = '\x00';
    hugeBmp[21] = '\x40';  // 1 << 30 wide
    // 2000 rows claimed, with a compression field the decoder takes for plain rows.
    std::string oddBmp = bmp;
    oddBmp.replace(22, 4, std::string("\xD0\x07\x00\x00", 4));
    oddBmp.replace(30, 4, std::string("\x00\x00\xFF\xD8", 4));
    const std::string tga = testing_images::EncodeTga(picture, 32, false, false);
    const std::string rle = testing_images::EncodeTga(picture, 24, true, true);
    const std::string wideJpg = testing_images::EncodeJpg(picture, 90);
    // A Huffman table whose sixteen counts add up to 512 codes, twice what one can hold.
    std::string crowdedJpg = wideJpg;
    const size_t table = crowdedJpg.find("\xFF\xC4");
    ASSERT_NE(table, std::string::npos);
    // A table segment starts with a two-byte marker, a two-byte length and one byte for class and
    // number, so the sixteen counts begin at offset 5. Each is set to 32, and 16 * 32 = 512. The
    // segment's length stays the same, so only the counts are wrong.
    crowdedJpg.replace(table + 5, 16, std::string(16, '\x20'));
    // The size of a cut matters. A 24-bit BMP row here is 9 bytes of colour and 3 of padding, so
    // losing 4 bytes takes one real colour byte, while losing 3 would take padding only. TGA has
    // no signature at its start, so plain text cannot be told from it by a magic number.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text", "this is not a picture at all, not even a tga"},
        {"png signature only", png.substr(0, 8)},
        {"png cut in its data", png.substr(0, png.size() / 2)},
        {"png claiming a huge width", hugePng},
        {"png with a data chunk longer than the file", greedyPng},
        {"png whose only data chunk is empty", emptyDataPng},
        {"bmp cut in its header", bmp.substr(0, 20)},
        {"bmp cut in its texels", bmp.substr(0, bmp.size() - 4)},
        {"bmp claiming a huge width", hugeBmp},
        {"bmp claiming rows it lacks under an unknown compression", oddBmp},
        {"tga cut in its texels", tga.substr(0, tga.size() - 1)},
        {"rle tga cut in its packets", rle.substr(0, rle.size() - 2)},
        {"tga header alone", tga.substr(0, 18)},
        {"jpg cut after its header", wideJpg.substr(0, 40)},
        {"jpg with an overfull huffman table", crowdedJpg},
        {"the same after fill bytes", "\xFF\xFF\xFF" + crowdedJpg},
        {"one byte", std::string(1, '\xFF')},
    };
    const int before = gfx::record::Live().textures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null value that is never dereferenced. It proves that a failing load writes null
        // itself, which a pointer that started as null could not show.
        gfx::Texture* texture = reinterpret_cast<gfx::Texture*>(1);
        EXPECT_EQ(Load(device_.get(), c.bytes, &texture), gfx::D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
    }
    EXPECT_EQ(gfx::record::Live().textures, before);
}

// Motion-JPEG frames leave out their Huffman tables and rely on the standard
// ones of the JPEG standard, which are the ones this encoder writes too: the
// file decodes to the very texels it gives with its tables.
TEST_F(TextureTest, JpegWithoutHuffmanTablesUsesTheStandardOnes) {
    const std::string full = testing_images::EncodeJpg(Sample(), 90);
    std::string tableless = full;
    // Cuts out one table segment per pass and searches again from the start, as the erase moves
    // everything after it. The pair FF C4 cannot turn up inside the compressed data, where JPEG
    // follows a literal FF with a zero byte.
    for (size_t at = tableless.find("\xFF\xC4"); at != std::string::npos;
         at = tableless.find("\xFF\xC4")) {
        // The length is big-endian and counts its own two bytes but not the marker, hence 2 +
        // length: a stored 00 1F is 31, and 33 bytes go. The casts keep bytes above 0x7F from
        // turning negative where char is signed.
        const size_t length = static_cast<uint8_t>(tableless[at + 2]) * 256u +
                              static_cast<uint8_t>(tableless[at + 3]);
        tableless.erase(at, 2 + length);
    }
    // Guards against an empty comparison: if no table had been found, both loads would read the
    // same bytes and the test would pass without showing anything.
    ASSERT_LT(tableless.size(), full.size());
    Held withTables, without;
    ASSERT_EQ(Load(device_.get(), full, &withTables.texture), gfx::D3D_OK);
    ASSERT_EQ(Load(device_.get(), tableless, &without.texture), gfx::D3D_OK);
    EXPECT_EQ(ReadLevel(without.texture, 0), ReadLevel(withTables.texture, 0));
}

TEST_F(TextureTest, BadArgumentsAreInvalidCalls) {
    const std::string bytes = testing_images::EncodePng(Sample(), 4);
    gfx::Texture* texture = nullptr;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // Passes the pointer, length and output through unchanged, which Load cannot do because it
    // derives the first two from a string.
    auto load = [&](gfx::Device* device, const void* data, uint32_t length, uint32_t format,
                    uint32_t filter, uint32_t mipFilter, gfx::Texture** out) {
        return d3dx::CreateTextureFromFileInMemoryEx(
            device, data, length, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, format, gfx::D3DPOOL_MANAGED,
            filter, mipFilter, 0, nullptr, out);
    };
    const uint32_t box = d3dx::D3DX_FILTER_BOX;
    // Each call has a single bad argument among good ones, so a refusal can only come from the
    // check for that argument.
    EXPECT_EQ(load(nullptr, bytes.data(), size, 0, box, box, &texture), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(load(device_.get(), nullptr, size, 0, box, box, &texture), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(load(device_.get(), bytes.data(), 0, 0, box, box, &texture), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(load(device_.get(), bytes.data(), size, 0, box, box, nullptr),
              gfx::D3DERR_INVALIDCALL);
    // Each value is tried in both filter positions with box in the other, so checking just one of
    // the two would not pass. 0x105 has box in its low bits, which shows that the remaining bits
    // are checked as well.
    for (uint32_t filter : {0u, 6u, 0x100u, 0x105u}) {
        EXPECT_EQ(load(device_.get(), bytes.data(), size, 0, filter, box, &texture),
                  gfx::D3DERR_INVALIDCALL)
            << filter;
        EXPECT_EQ(load(device_.get(), bytes.data(), size, 0, box, filter, &texture),
                  gfx::D3DERR_INVALIDCALL)
            << filter;
    }
    // A depth format and an index format are real formats that cannot hold an image's colours; 999
    // stands for a value outside the known ones.
    for (uint32_t format : {uint32_t{gfx::D3DFMT_D16}, uint32_t{gfx::D3DFMT_INDEX16}, 999u}) {
        EXPECT_EQ(load(device_.get(), bytes.data(), size, format, box, box, &texture),
                  gfx::D3DERR_INVALIDCALL)
            << format;
    }
    EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureTest, DeviceFailuresComeBackAsTheyAreAndLeakNothing) {
    const std::string bytes = testing_images::EncodePng(Sample(), 4);
    struct Case {
        Call call;
        gfx::HResult result;
    };
    // Pairing one call with different codes shows that the code is passed on, not replaced by a
    // fixed one. A failed lock comes after the texture exists, so there the loader has to release
    // it before returning; a failed creation leaves nothing to release.
    const Case cases[] = {
        {Call::CreateTexture, gfx::D3DERR_OUTOFVIDEOMEMORY},
        {Call::CreateTexture, gfx::E_OUTOFMEMORY},
        {Call::TextureLockRect, gfx::D3DERR_INVALIDCALL},
        {Call::TextureLockRect, gfx::E_OUTOFMEMORY},
        {Call::TextureGetLevelDesc, gfx::E_FAIL},
    };
    const int before = gfx::record::Live().textures;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        device_.record()->FailCall(c.call, c.result, 1);
        gfx::Texture* texture = nullptr;
        EXPECT_EQ(Load(device_.get(), bytes, &texture, gfx::D3DFMT_A8R8G8B8, 0), c.result);
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(gfx::record::Live().textures, before);
        // Removes the planned failure so that it cannot reach the next case, which uses the same
        // device.
        device_.record()->ClearFailures();
    }
}

TEST_F(TextureTest, FilesAndResourcesLoadLikeMemory) {
    const Picture picture = Sample();
    const std::string bytes = testing_images::EncodeTga(picture, 32, true, false);
    const char* path = "texture_test_image.tga";
    {
        // Binary mode keeps newline bytes in the image from being translated on some platforms.
        // The enclosing block closes the stream, so the bytes are on file before a loader opens it
        // by name.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(os::RegisterResource("Picture", bytes.data(), bytes.size()));
    struct Case {
        const char* name;
        bool fromFile;
        const char* source;
        gfx::HResult result;
    };
    const Case cases[] = {
        {"file", true, path, gfx::D3D_OK},
        {"missing file", true, "no_such_texture_file.tga", gfx::D3DXERR_INVALIDDATA},
        {"resource, any case", false, "PICTURE", gfx::D3D_OK},
        {"missing resource", false, "nothing", gfx::D3DXERR_INVALIDDATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held held;
        const gfx::HResult result =
            c.fromFile ? d3dx::CreateTextureFromFileEx(device_.get(), c.source, D3DX_DEFAULT,
                                                       D3DX_DEFAULT, 1, 0, gfx::D3DFMT_A8R8G8B8,
                                                       gfx::D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                       D3DX_DEFAULT, 0, nullptr, &held.texture)
                       : d3dx::CreateTextureFromResourceEx(device_.get(), c.source, D3DX_DEFAULT,
                                                           D3DX_DEFAULT, 1, 0, gfx::D3DFMT_A8R8G8B8,
                                                           gfx::D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                           D3DX_DEFAULT, 0, nullptr, &held.texture);
        ASSERT_EQ(result, c.result);
        // For the missing sources the result code is the whole check; the texture is still null
        // and must not be read.
        if (result != gfx::D3D_OK)
            continue;
        const std::vector<uint32_t> texels = ReadLevel(held.texture, 0);
        ASSERT_EQ(texels.size(), 6u);
        // The filters are left at their defaults here, yet the texels must match exactly, since
        // the texture has the size of the image and nothing is resampled.
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(texels[i], picture.Argb(i % 3, i / 3));
    }
    // The plain forms take every default: the file's size, a full chain, its format.
    Held plain;
    ASSERT_EQ(d3dx::CreateTextureFromFile(device_.get(), path, &plain.texture), gfx::D3D_OK);
    // The 3x2 image halves to 1x1 in one step, as 3 / 2 rounds down to 1, so the full chain has
    // two levels.
    EXPECT_EQ(plain.texture->GetLevelCount(), 2u);
    // The table is shared by the whole process, so a name left here would still be found by tests
    // that run later.
    os::ClearResources();
    std::remove(path);
}

TEST_F(TextureTest, EmptyTexturesTakeDefaultsAndNearFormats) {
    struct Case {
        uint32_t width, height, levels, format;
        uint32_t wantWidth, wantHeight, wantLevels, wantFormat;
    };
    // A width of D3DX_DEFAULT and a height of 0 both become 256, whose chain has 9 levels. Odd
    // sizes are kept, and 5x3 goes to 2x1 and 1x1, making 3. The width 8192 is cut to 4096 before
    // levels are counted: 4096 is 2 to the 12th, so the chain has 13, and the request for 20 is
    // cut to that.
    const Case cases[] = {
        {32, 32, 1, gfx::D3DFMT_A1R5G5B5, 32, 32, 1, gfx::D3DFMT_A1R5G5B5},
        {D3DX_DEFAULT, 0, 0, gfx::D3DFMT_UNKNOWN, 256, 256, 9, gfx::D3DFMT_A8R8G8B8},
        {5, 3, D3DX_DEFAULT, gfx::D3DFMT_R8G8B8, 5, 3, 3, gfx::D3DFMT_X8R8G8B8},
        {8192, 16, 20, gfx::D3DFMT_R5G6B5, 4096, 16, 13, gfx::D3DFMT_R5G6B5},  // caps: 4096
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Held held;
        ASSERT_EQ(d3dx::CreateTexture(device_.get(), c.width, c.height, c.levels, 0, c.format,
                                      gfx::D3DPOOL_MANAGED, &held.texture),
                  gfx::D3D_OK);
        gfx::SurfaceDesc desc;
        ASSERT_EQ(held.texture->GetLevelDesc(0, &desc), gfx::D3D_OK);
        EXPECT_EQ(desc.width, c.wantWidth);
        EXPECT_EQ(desc.height, c.wantHeight);
        EXPECT_EQ(desc.format, c.wantFormat);
        EXPECT_EQ(held.texture->GetLevelCount(), c.wantLevels);
    }
    gfx::Texture* texture = nullptr;
    EXPECT_EQ(d3dx::CreateTexture(device_.get(), 4, 4, 1, 0, gfx::D3DFMT_D16, gfx::D3DPOOL_MANAGED,
                                  &texture),
              gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(d3dx::CreateTexture(nullptr, 4, 4, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
                                  &texture),
              gfx::D3DERR_INVALIDCALL);
    // The arguments of the next call are valid, so its failure comes from the device and must be
    // returned as it is. One null check afterwards covers all three refused creations.
    device_.record()->FailCall(Call::CreateTexture, gfx::D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_EQ(d3dx::CreateTexture(device_.get(), 4, 4, 1, 0, gfx::D3DFMT_A8R8G8B8,
                                  gfx::D3DPOOL_MANAGED, &texture),
              gfx::D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(texture, nullptr);
}

}  // namespace

namespace {

// Walks one name through its life in the shared table, so the order of the steps matters. Null
// names and null data are refused before anything is stored, and the closing unregister leaves no
// entry behind.
TEST(ResourceTableTest, NamesIgnoreCaseAndLaterRegistrationsReplace) {
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {9};
    EXPECT_FALSE(os::RegisterResource(nullptr, first, 3));
    EXPECT_FALSE(os::RegisterResource("", first, 3));
    EXPECT_FALSE(os::RegisterResource("nodata", nullptr, 3));
    ASSERT_TRUE(os::RegisterResource("Logo", first, 3));
    ASSERT_TRUE(os::FindResource("LOGO").has_value());
    EXPECT_EQ(os::FindResource("logo")->size(), 3u);
    // Differs from the stored name in case only, so it must replace that entry. The new size of 1
    // and the value 9, read back through the first spelling, show that no second entry was made.
    ASSERT_TRUE(os::RegisterResource("LOGO", second, 1));
    ASSERT_EQ(os::FindResource("Logo")->size(), 1u);
    EXPECT_EQ((*os::FindResource("Logo"))[0], 9);
    // A lookup needs the whole name; a prefix of a stored one does not match.
    EXPECT_FALSE(os::FindResource("Log").has_value());
    EXPECT_FALSE(os::FindResource(nullptr).has_value());
    EXPECT_TRUE(os::UnregisterResource("logo"));
    // The second removal reports false because the first already took the entry out, even though
    // its spelling differed from the registered one.
    EXPECT_FALSE(os::UnregisterResource("logo"));
    EXPECT_FALSE(os::FindResource("Logo").has_value());
}

}  // namespace
