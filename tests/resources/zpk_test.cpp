// The zpk tool run as a program: round trips through create/list/verify/
// extract, and extraction of packages whose entry names try to escape.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/resources/package_writer.h"

namespace fs = std::filesystem;

namespace {

class ZpkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Lower case, so that an absolute entry name naming a file in here
        // survives the package's folding and would really land here.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        root_ = fs::current_path() / ("zpk_" + name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "out");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs zpk in root_ and returns its exit status; output lands in out_.
    int Zpk(const std::string& arguments) {
        const std::string command = "cd '" + root_.string() + "' && '" ZPK_PATH "' " + arguments +
                                    " > zpk.stdout 2> zpk.stderr";
        const int status = std::system(command.c_str());
        out_ = Slurp(root_ / "zpk.stdout");
        err_ = Slurp(root_ / "zpk.stderr");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string Slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void Pack(char version, const std::vector<PackageSource>& entries, const char* name = "p.zpf") {
        std::string error;
        ASSERT_TRUE(WritePackage((root_ / name).string(), version, entries, error)) << error;
    }

    // Every regular file and link under root_ other than zpk's own output,
    // relative to root_.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(root_)) {
            const std::string name = item.path().lexically_relative(root_).generic_string();
            if (item.is_directory() && !item.is_symlink())
                continue;
            if (name == "zpk.stdout" || name == "zpk.stderr" || name == "debug.log")
                continue;
            files.push_back(name);
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path root_;
    std::string out_;
    std::string err_;
};

TEST_F(ZpkTest, CreateListVerifyExtractRoundTrip) {
    fs::create_directories(root_ / "src/sub");
    std::ofstream(root_ / "src/Predio.BMP", std::ios::binary) << std::string(5000, 'p');
    std::ofstream(root_ / "src/sub/fonte03.dat", std::ios::binary) << "widths";
    for (const char* version : {"d", "e", "f", "g"}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(Zpk(std::string("create --version ") + version + " p.zpf src"), 0) << err_;
        ASSERT_EQ(Zpk("list p.zpf"), 0) << err_;
        EXPECT_NE(out_.find("predio.bmp"), std::string::npos) << out_;
        EXPECT_NE(out_.find("sub/fonte03.dat"), std::string::npos) << out_;
        ASSERT_EQ(Zpk("verify p.zpf"), 0) << err_;
        fs::remove_all(root_ / "out");
        ASSERT_EQ(Zpk("extract p.zpf -C out"), 0) << err_;
        EXPECT_EQ(Slurp(root_ / "out/predio.bmp"), std::string(5000, 'p'));
        EXPECT_EQ(Slurp(root_ / "out/sub/fonte03.dat"), "widths");
    }
    // One entry by name, in any letter case; files keep their base names.
    fs::remove_all(root_ / "out");
    ASSERT_EQ(Zpk("create --version g q.zpf src/Predio.BMP src/sub/fonte03.dat"), 0) << err_;
    ASSERT_EQ(Zpk("extract q.zpf FONTE03.DAT -C out"), 0) << err_;
    EXPECT_EQ(Slurp(root_ / "out/fonte03.dat"), "widths");
    EXPECT_FALSE(fs::exists(root_ / "out/predio.bmp"));
}

TEST_F(ZpkTest, BadInputFailsWithAMessage) {
    std::ofstream(root_ / "file.bin", std::ios::binary) << "x";
    std::ofstream(root_ / "junk.zpf", std::ios::binary) << "not a package at all";
    Pack('g', {{"only", "x"}});
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"create --version h p2.zpf file.bin", "version"},
        {"create --version d p2.zpf missing.bin", "missing.bin"},
        {"create --version d p2.zpf src-missing", "src-missing"},
        {"list junk.zpf", "junk.zpf"},
        {"verify missing.zpf", "missing.zpf"},
        {"extract p.zpf nothere -C out", "nothere"},
        {"frobnicate", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_NE(Zpk(c.arguments), 0);
        EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    }
    EXPECT_FALSE(fs::exists(root_ / "p2.zpf"));
}

TEST_F(ZpkTest, VerifyReportsEachBrokenEntry) {
    Pack('f', {{"good", "fine"}, {"bad1", std::string(3000, 'a')}, {"bad2", "zzzz"}});
    // Break the last two streams by zeroing their bytes in place.
    std::string bytes = Slurp(root_ / "p.zpf");
    const size_t dataStart = 19 + 3 * 9;
    const size_t firstSize = static_cast<uint8_t>(bytes[19]);
    for (size_t i = dataStart + firstSize; i + 12 < bytes.size(); ++i) bytes[i] = 0;
    std::ofstream(root_ / "p.zpf", std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(Zpk("verify p.zpf"), 1);
    EXPECT_NE(err_.find("entry 1 'bad1'"), std::string::npos) << err_;
    EXPECT_NE(err_.find("entry 2 'bad2'"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("'good'"), std::string::npos) << err_;
}

TEST_F(ZpkTest, ExtractWritesNothingOutsideTheDirectory) {
    const std::string absolute = (root_ / "absolute.txt").string();
    fs::create_directories(root_ / "elsewhere");
    // A link planted in the target directory, and one that dangles out of it.
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "out/link");
    fs::create_symlink(root_ / "elsewhere/dangling.txt", root_ / "out/dangle.txt");
    const std::vector<std::string> hostile = {
        "../escape.txt",      absolute,       "a/../../escape2.txt",
        "sub/../../../x.txt", "..",           ".",
        "a\\..\\..\\win.txt", "c:evil.txt",   "link/through.txt",
        "dangle.txt",         "//double.txt",
    };
    std::vector<PackageSource> entries = {{"kept.txt", "kept"}};
    for (const std::string& name : hostile) entries.push_back({name, "evil"});
    entries.push_back({"sub/also-kept.txt", "kept too"});
    Pack('g', entries);

    EXPECT_EQ(Zpk("extract p.zpf -C out"), 1);
    for (std::string name : hostile) {
        // The package folds names to lower case.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(err_.find("'" + name + "'"), std::string::npos) << name << "\n" << err_;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"out/dangle.txt", "out/kept.txt", "out/link",
                                                 "out/sub/also-kept.txt", "p.zpf"}));
    EXPECT_EQ(Slurp(root_ / "out/sub/also-kept.txt"), "kept too");

    // Asked for by name, a hostile entry is refused the same way.
    EXPECT_EQ(Zpk("extract p.zpf ../ESCAPE.txt -C out"), 1);
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
}

}  // namespace
