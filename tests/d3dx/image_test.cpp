#include "platform/d3dx/image.h"

#include <gtest/gtest.h>
#include <malloc.h>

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
        mallopt(M_PERTURB, 0x5A);
        const d3dx::DecodeStatus a = Decode(fixture.bytes, &first);
        mallopt(M_PERTURB, 0xA5);
        const d3dx::DecodeStatus b = Decode(fixture.bytes, &second);
        mallopt(M_PERTURB, 0);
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

}  // namespace
