// The read-ahead hands out exactly what a read gives, only when it read the
// same entry of the same file, and leaves every failure for the load to meet
// and log itself; the thread itself logs nothing.
#include "engine/resources/package_read_ahead.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/resources/package_file.h"
#include "engine/resources/package_writer.h"
#include "engine/resources/texture_list.h"
#include "tests/d3dx/image_files.h"
#include "tests/resources/package_fixture.h"

namespace {

using Lines = std::vector<std::string>;

std::string Picture(uint32_t colour) {
    return testing_images::EncodeTga(
        testing_images::FromArgb(2, 2, {colour, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF}), 32, true,
        false);
}

// Two packages of one name, in the working directory and in other/, that hold
// entries of the same names with different contents.
class ReadAheadTest : public package_testing::PackageTest {
  protected:
    static constexpr const char* kHere = "ahead.zpf";
    static constexpr const char* kOther = "other/ahead.zpf";

    void SetUp() override {
        PackageTest::SetUp();
        std::filesystem::create_directories("other");
        Write(kHere, 0xFFFF0000, "first sound");
        Write(kOther, 0xFF123456, "other sound");
        TakeLog();
    }
    void TearDown() override {
        std::filesystem::remove_all("other");
        std::remove(kHere);
        PackageTest::TearDown();
    }

    static void Write(const char* path, uint32_t colour, const std::string& sound) {
        const std::vector<PackageSource> entries = {
            {"Wall.TGA", Picture(colour)},
            {"broken.tga", "no picture"},
            {"sound.wav", sound},
        };
        std::string error;
        ASSERT_TRUE(WritePackage(path, kPackageCompressedScrambled, entries, error)) << error;
    }

    // What a plain reader gives for an entry: its bytes, or its texels.
    static std::string Bytes(PackageFile& package, const char* name) {
        uint8_t* block = nullptr;
        const int32_t length = package.Read(package.Find(name, false), block, false);
        std::string bytes(reinterpret_cast<const char*>(block), length > 0 ? length : 0);
        std::free(block);
        return bytes;
    }
    static std::vector<uint8_t> Texels(const std::string& bytes) {
        d3dx::DecodedImage image;
        EXPECT_EQ(d3dx::DecodeImage(bytes.data(), bytes.size(), &image), d3dx::DecodeStatus::Ok);
        return image.image.texels;
    }

    void StartAndFinish(const char* fileName, std::vector<std::string> pictures) {
        ahead_.Start({{fileName, std::move(pictures)}});
        ahead_.WaitUntilRead();
        EXPECT_EQ(TakeLog(), Lines{}) << "the thread logs nothing";
    }

    PackageReadAhead ahead_;
};

TEST_F(ReadAheadTest, TakesWhatAReadGivesOnceAndLogsNothingOfItsOwn) {
    StartAndFinish(kHere, {"WALL.tga", "broken.tga", "missing.tga"});
    PackageFile package;
    package.SetReadAhead(&ahead_);
    ASSERT_TRUE(package.Open(kHere, ""));
    const size_t openLines = TakeLog().size();

    d3dx::DecodedImage wall;
    ASSERT_TRUE(package.TakePicture(package.Find("wall.tga", true), &wall));
    EXPECT_FALSE(package.TakePicture(package.Find("wall.tga", true), &wall)) << "taken once";
    EXPECT_FALSE(package.TakePicture(package.Find("broken.tga", true), &wall)) << "failed ahead";
    EXPECT_FALSE(package.TakePicture(package.Find("sound.wav", true), &wall)) << "read as bytes";
    const std::string sound = Bytes(package, "sound.wav");
    EXPECT_EQ(sound, "first sound");
    EXPECT_EQ(TakeLog(), Lines{}) << "nothing asked of it failed";

    // What the same package gives without a read-ahead.
    PackageFile plain;
    ASSERT_TRUE(plain.Open(kHere, ""));
    EXPECT_EQ(TakeLog().size(), openLines);
    EXPECT_EQ(wall.image.texels, Texels(Bytes(plain, "wall.tga")));
    EXPECT_EQ(Bytes(package, "sound.wav"), sound) << "read again, from the file";
    // A picture missing ahead is missing for the load, which says so once.
    EXPECT_FALSE(package.TakePicture(package.Find("missing.tga", true), &wall));
    EXPECT_EQ(TakeLog().size(), 1u);
}

TEST_F(ReadAheadTest, AnotherFileOfTheSameNameOrAChangedOneIsReadAnew) {
    StartAndFinish(kHere, {"wall.tga"});
    PackageFile other;
    other.SetReadAhead(&ahead_);
    ASSERT_TRUE(other.Open(kOther, ""));
    d3dx::DecodedImage wall;
    EXPECT_FALSE(other.TakePicture(other.Find("wall.tga", true), &wall));
    EXPECT_EQ(Bytes(other, "sound.wav"), "other sound");

    TakeLog();
    StartAndFinish(kHere, {"wall.tga"});
    Write(kHere, 0xFF00FFFF, "a longer sound than before");
    PackageFile changed;
    changed.SetReadAhead(&ahead_);
    ASSERT_TRUE(changed.Open(kHere, ""));
    EXPECT_FALSE(changed.TakePicture(changed.Find("wall.tga", true), &wall));
    EXPECT_EQ(Bytes(changed, "sound.wav"), "a longer sound than before");
}

TEST_F(ReadAheadTest, AMissingPackageLeavesEveryReadToTheLoad) {
    StartAndFinish("nowhere.zpf", {"wall.tga"});
    PackageFile package;
    package.SetReadAhead(&ahead_);
    ASSERT_TRUE(package.Open(kHere, ""));
    d3dx::DecodedImage wall;
    EXPECT_FALSE(package.TakePicture(package.Find("wall.tga", true), &wall));
    EXPECT_EQ(Bytes(package, "sound.wav"), "first sound");
}

// Whichever side gets to an entry first, a load gives the same texture: run
// against the thread from the start, many times over.
TEST_F(ReadAheadTest, RacingTheThreadLoadsTheSameTextures) {
    testing_images::RecordDevice device;
    SetTextureDevice(device.get());
    auto load = [](PackageReadAhead* ahead) {
        PackageFile package;
        package.SetReadAhead(ahead);
        EXPECT_TRUE(package.Open(kHere, ""));
        TextureList list;
        EXPECT_TRUE(list.Load("wall.tga", "", 0, gfx::D3DFMT_A8R8G8B8, 3, 2, kTextureFromPackage,
                              &package));
        EXPECT_FALSE(list.Load("broken.tga", "", 0, gfx::D3DFMT_A8R8G8B8, 3, 2, kTextureFromPackage,
                               &package));
        std::vector<uint32_t> texels = testing_images::ReadLevel(list.Get(0), 0);
        for (uint32_t level : testing_images::ReadLevel(list.Get(0), 1)) texels.push_back(level);
        return std::make_pair(texels, Bytes(package, "sound.wav"));
    };
    const auto alone = load(nullptr);
    const Lines aloneLog = TakeLog();
    for (int round = 0; round < 50; ++round) {
        ahead_.Start({{kHere, {"wall.tga", "broken.tga"}}});
        EXPECT_EQ(load(&ahead_), alone) << round;
        EXPECT_EQ(TakeLog(), aloneLog) << round;
    }
    ahead_.Stop();
    SetTextureDevice(nullptr);
}

}  // namespace
