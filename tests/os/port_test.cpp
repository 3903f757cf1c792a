// The port layer: the same answers on Linux and, under Wine, on Windows.
#include "platform/os/port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test an empty folder named after the process id, so that two runs at once don't share
// files. SetUp deletes the folder first, because an aborted run may have left one under the same
// id.
class PortFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::current_path() / ("port_" + std::to_string(os::ProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string In(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Both separators count on both systems, so "..\\secret.tga" is refused on Linux too. Dots matter
// only when they make up a whole ".." part: "a..b.tga" and "..." are ordinary names. "sub/.." is
// refused although it doesn't climb out, because it names the folder itself and no file in it.
// "C:secret.tga" has no separator, but the drive letter still leads away.
TEST(PortPathTest, NamesThatStayInsideTheirFolder) {
    const struct {
        const char* name;
        bool inside;
    } kCases[] = {
        {"wood.tga", true},
        {"sub/bark.tga", true},
        {"sub\\bark.tga", true},
        {".\\wood.tga", true},
        {"a..b.tga", true},
        {"...", true},
        {"", false},
        {"..", false},
        {"../secret.tga", false},
        {"..\\secret.tga", false},
        {"sub/../../secret.tga", false},
        {"sub\\..\\..\\secret.tga", false},
        {"sub/..", false},
        {"/etc/passwd", false},
        {"\\Windows\\win.ini", false},
        {"\\\\server\\share\\x.tga", false},
        {"C:\\secret.tga", false},
        {"C:secret.tga", false},
        {"c:/secret.tga", false},
    };
    for (const auto& test : kCases) EXPECT_EQ(os::StaysInside(test.name), test.inside) << test.name;
}

TEST(PortPathTest, LastSeparatorOfEitherKind) {
    // "models" fills 0 to 5, the first separator is at 6 and "sub" fills 7 to 9, so the last
    // separator is at 10, whichever kind comes last.
    EXPECT_EQ(os::LastPathSeparator("models/sub\\bark.tga"), 10u);
    EXPECT_EQ(os::LastPathSeparator("models\\sub/bark.tga"), 10u);
    EXPECT_EQ(os::LastPathSeparator("bark.tga"), std::string_view::npos);
    EXPECT_TRUE(os::IsPathSeparator('/'));
    EXPECT_TRUE(os::IsPathSeparator('\\'));
    EXPECT_FALSE(os::IsPathSeparator(':'));
}

// Windows' own rename refuses an existing target: every save after the first
// would fail.
TEST_F(PortFileTest, RenameOverReplacesAnExistingFile) {
    WriteBytes(In("old"), "old bytes");
    WriteBytes(In("new"), "new bytes");
    ASSERT_TRUE(os::RenameOver(In("new").c_str(), In("old").c_str()));
    EXPECT_EQ(Slurp(In("old")), "new bytes");
    EXPECT_FALSE(fs::exists(In("new")));
    // Cleared first, so that ENOENT can only come from the failed rename below. That failure must
    // also leave the target's bytes as they were.
    errno = 0;
    EXPECT_FALSE(os::RenameOver(In("missing").c_str(), In("old").c_str()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Slurp(In("old")), "new bytes");
}

// Bytes go in and come out as they are: no text mode turning "\n" into "\r\n"
// or stopping at ^Z.
TEST_F(PortFileTest, WritesAndReadsInBinary) {
    // The literal is split after \x1A because the "d" would otherwise be read as a third hex
    // digit. The length is given because the string would otherwise end before the NUL.
    const std::string bytes(
        "a\nb\r\nc\x1A"
        "d\0e",
        9);
    const int out = os::CreateForWriting(In("data").c_str());
    ASSERT_GE(out, 0);
    // Windows' write takes an unsigned count and returns an int, hence the two casts.
    ASSERT_EQ(write(out, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(close(out), 0);
    // The size on disk is checked apart from the read below, since a text mode that translates
    // both ways would give the same bytes back and hide itself.
    EXPECT_EQ(fs::file_size(In("data")), bytes.size());
    ASSERT_TRUE(os::SyncFile(In("data").c_str()));
    EXPECT_TRUE(os::SyncDirectory(dir_.string().c_str()));

    const int in = os::OpenForReading(In("data").c_str());
    ASSERT_GE(in, 0);
    // Larger than the data, so that extra bytes in the file would show in the count that read
    // returns.
    char back[32] = {};
    EXPECT_EQ(read(in, back, sizeof back), static_cast<int>(bytes.size()));
    close(in);
    EXPECT_EQ(std::string(back, bytes.size()), bytes);

    // A new file replaces the old one's bytes.
    const int again = os::CreateForWriting(In("data").c_str());
    ASSERT_GE(again, 0);
    close(again);
    EXPECT_EQ(fs::file_size(In("data")), 0u);
    EXPECT_LT(os::OpenForReading(In("missing").c_str()), 0);
    EXPECT_FALSE(os::SyncFile(In("missing").c_str()));
}

// Both files hold the same five bytes, so neither length nor content can tell them apart. The
// first is opened twice through separate streams, which shows that the identity belongs to the
// file and not to the handle.
TEST_F(PortFileTest, IdentityTellsFilesApartAndTheSameFileTwice) {
    WriteBytes(In("a"), "12345");
    WriteBytes(In("b"), "12345");
    std::FILE* a = std::fopen(In("a").c_str(), "rb");
    std::FILE* again = std::fopen(In("a").c_str(), "rb");
    std::FILE* b = std::fopen(In("b").c_str(), "rb");
    ASSERT_TRUE(a != nullptr && again != nullptr && b != nullptr);
    os::FileIdentity ia, iagain, ib;
    ASSERT_TRUE(os::IdentifyOpenFile(a, &ia));
    ASSERT_TRUE(os::IdentifyOpenFile(again, &iagain));
    ASSERT_TRUE(os::IdentifyOpenFile(b, &ib));
    std::fclose(a);
    std::fclose(again);
    std::fclose(b);
    EXPECT_EQ(ia.length, 5u);
    EXPECT_EQ(ia.device, iagain.device);
    EXPECT_EQ(ia.inode, iagain.inode);
    EXPECT_NE(ia.inode, ib.inode);
    EXPECT_NE(ia.inode, 0u);
    // Written just now, as the system's clock counts.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // A minute of slack allows for a slow run and for file times coarser than the clock.
    EXPECT_LE(std::abs(ia.modifiedSeconds - now), 60);
    EXPECT_GE(ia.modifiedNanoseconds, 0);
    EXPECT_LT(ia.modifiedNanoseconds, 1000000000);
    os::FileIdentity none;
    EXPECT_FALSE(os::IdentifyOpenFile(nullptr, &none));
}

TEST(PortProcessTest, ExecutablePathNamesThisTest) {
    const fs::path self = os::ExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(fs::is_regular_file(self)) << self.string();
    // The stem drops the extension, so the same name holds with ".exe" on Windows and with none on
    // Linux.
    EXPECT_EQ(self.stem().string(), "port_test");
}

TEST(PortProcessTest, EnvironmentIsSetKeptAndRemoved) {
    constexpr const char* kName = "BRAKKA_PORT_TEST";
    os::SetEnvironment(kName, "one");
    ASSERT_NE(std::getenv(kName), nullptr);
    EXPECT_STREQ(std::getenv(kName), "one");
    // With false as the third argument a value already set is kept. Without that argument it is
    // replaced, and a null value removes the variable.
    os::SetEnvironment(kName, "two", false);
    EXPECT_STREQ(std::getenv(kName), "one");
    os::SetEnvironment(kName, "two");
    EXPECT_STREQ(std::getenv(kName), "two");
    os::SetEnvironment(kName, nullptr);
    EXPECT_EQ(std::getenv(kName), nullptr);
}

TEST(PortMemoryTest, FiguresAndAlignedBlocks) {
    const os::MemoryFigures figures = os::ReadMemoryFigures();
    EXPECT_GT(figures.imageBytes, 0);
    EXPECT_GT(figures.residentBytes, 0);
    // 1 and 1000 are no multiples of 16, so the alignment must hold for sizes that don't fit it.
    for (const size_t size : {size_t(1), size_t(64), size_t(1000), size_t(1) << 20}) {
        void* block = os::AllocateAligned(16, size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        // Writes the full size, to use the block right up to its last byte.
        std::memset(block, 0xA5, size);
        os::FreeAligned(block);
    }
}

// The offset is what separates local time from UTC, whatever the zone.
TEST(PortTimeTest, LocalTimeAndItsOffset) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Starts at a value no zone uses today, so a call that fills the time but forgets the offset
    // fails the last check.
    long offset = 1;
    ASSERT_TRUE(os::LocalTime(now, &local, &offset));
    EXPECT_GE(offset, -14 * 3600);
    EXPECT_LE(offset, 14 * 3600);
    const int64_t localSeconds = ((int64_t(local.tm_hour) * 60) + local.tm_min) * 60 + local.tm_sec;
    const int64_t utcSeconds = (int64_t(now) % 86400 + 86400) % 86400;
    // Compares times of day modulo one day, since local time and UTC may fall on different dates.
    // With UTC 01:00 and offset -10800, local time is 22:00: 79200 - 3600 + 10800 is 86400, which
    // wraps to 0. Adding 86400 before the second modulo keeps a negative difference in range.
    const int64_t apart = ((localSeconds - utcSeconds - offset) % 86400 + 86400) % 86400;
    EXPECT_EQ(apart, 0);
}

}  // namespace
