#include "platform/d3dx/image.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/d3dx/image_fixtures.h"

namespace {

using testing_images::ImageFixture;

d3dx::DecodeStatus Decode(const std::string& bytes, d3dx::DecodedImage* image) {
    return d3dx::DecodeImage(bytes.data(), bytes.size(), image);
}

TEST(ImageDecodeTest, EveryFixtureGivesItsTexelsOrIsRefused) {
    for (const ImageFixture& fixture : testing_images::ImageFixtures()) {
        SCOPED_TRACE(fixture.name);
        ASSERT_FALSE(fixture.bytes.empty());
        d3dx::DecodedImage image;
        const d3dx::DecodeStatus status = Decode(fixture.bytes, &image);
        if (!fixture.accepted) {
            EXPECT_EQ(status, d3dx::DecodeStatus::InvalidData);
            EXPECT_TRUE(image.image.texels.empty());
            continue;
        }
        ASSERT_EQ(status, d3dx::DecodeStatus::Ok);
        ASSERT_EQ(image.image.width, fixture.picture.width);
        ASSERT_EQ(image.image.height, fixture.picture.height);
        EXPECT_EQ(image.hasAlpha, fixture.hasAlpha);
        ASSERT_EQ(image.image.texels.size(), fixture.picture.rgba.size());
        for (size_t i = 0; i < fixture.picture.rgba.size(); ++i) {
            EXPECT_NEAR(int(image.image.texels[i]), int(fixture.picture.rgba[i]), fixture.tolerance)
                << "texel " << i / 4 << " channel " << i % 4;
        }
    }
}

// What the allocator hands out is filled with one pattern and then another; a
// decoder that passes on memory it never wrote gives different texels.
TEST(ImageDecodeTest, TexelsDoNotDependOnWhatTheHeapHeld) {
    for (const ImageFixture& fixture : testing_images::ImageFixtures()) {
        if (!fixture.accepted)
            continue;
        SCOPED_TRACE(fixture.name);
        d3dx::DecodedImage first, second;
        // glibc fills each new and freed block with the byte given; elsewhere
        // the two decodes meet whatever the heap holds.
#if defined(__GLIBC__)
        mallopt(M_PERTURB, 0x5A);
#endif
        const d3dx::DecodeStatus a = Decode(fixture.bytes, &first);
#if defined(__GLIBC__)
        mallopt(M_PERTURB, 0xA5);
#endif
        const d3dx::DecodeStatus b = Decode(fixture.bytes, &second);
#if defined(__GLIBC__)
        mallopt(M_PERTURB, 0);
#endif
        ASSERT_EQ(a, d3dx::DecodeStatus::Ok);
        ASSERT_EQ(b, d3dx::DecodeStatus::Ok);
        EXPECT_EQ(first.image.texels, second.image.texels);
    }
}

// Every file cut at every length: a result or a refusal, and a picture of the
// size it claims whenever there is one.
TEST(ImageDecodeTest, FilesCutAnywhereDecodeOrAreRefused) {
    for (const ImageFixture& fixture : testing_images::ImageFixtures()) {
        SCOPED_TRACE(fixture.name);
        for (size_t length = 1; length < fixture.bytes.size(); ++length) {
            d3dx::DecodedImage image;
            if (Decode(fixture.bytes.substr(0, length), &image) == d3dx::DecodeStatus::Ok) {
                EXPECT_EQ(image.image.texels.size(),
                          size_t{image.image.width} * image.image.height * 4)
                    << length;
            }
        }
    }
}

// A mip level from the one above: each side halves (or stays at 1), and every
// averaging filter gives each texel the mean of the texels it covers, halves
// rounded up. Odd texel values and a pattern that differs along both axes catch
// a block read from the wrong row or column.
TEST(ImageResampleTest, HalvingAveragesTheBlocksEachFilterCovers) {
    struct Case {
        uint32_t width, height, toWidth, toHeight;
    };
    const Case cases[] = {{8, 8, 4, 4}, {6, 2, 3, 1}, {8, 1, 4, 1}, {1, 8, 1, 4},
                          {4, 6, 4, 3}, {2, 2, 1, 1}, {1, 1, 1, 1}};
    for (const d3dx::Resample kind :
         {d3dx::Resample::Linear, d3dx::Resample::Triangle, d3dx::Resample::Box}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(kind) << ": " << c.width << "x" << c.height);
            d3dx::Rgba8Image source;
            source.width = c.width;
            source.height = c.height;
            for (uint32_t i = 0; i < c.width * c.height * 4; ++i)
                source.texels.push_back(static_cast<uint8_t>((i * 37 + i / 5 * 11) % 256));
            d3dx::Rgba8Image out;
            ASSERT_TRUE(
                d3dx::ResampleImage(source, c.toWidth, c.toHeight, kind, false, false, &out));
            ASSERT_EQ(out.texels.size(), size_t{c.toWidth} * c.toHeight * 4);
            const uint32_t stepX = c.width / c.toWidth, stepY = c.height / c.toHeight;
            for (uint32_t y = 0; y < c.toHeight; ++y) {
                for (uint32_t x = 0; x < c.toWidth; ++x) {
                    for (uint32_t channel = 0; channel < 4; ++channel) {
                        double sum = 0;
                        for (uint32_t dy = 0; dy < stepY; ++dy) {
                            for (uint32_t dx = 0; dx < stepX; ++dx)
                                sum += source.At(x * stepX + dx, y * stepY + dy)[channel];
                        }
                        const double mean = sum / (stepX * stepY);
                        EXPECT_EQ(out.At(x, y)[channel], std::floor(mean + 0.5))
                            << x << "," << y << " channel " << channel;
                    }
                }
            }
        }
    }
}

}  // namespace
