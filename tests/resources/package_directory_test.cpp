#include "engine/resources/package_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A scratch working directory and, beside it, an installed tree whose
// executable is <root>/bin/brakka3d.
class PackageDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ =
            fs::temp_directory_path() / ("brakka_package_directory_" + std::to_string(::getpid()));
        fs::remove_all(scratch_);
        work_ = scratch_ / "work";
        executable_ = scratch_ / "root" / "bin" / "brakka3d";
        data_ = (executable_.parent_path() / BRAKKA_DATA_FROM_BINDIR).lexically_normal();
        fs::create_directories(work_);
        fs::create_directories(data_);
        fs::create_directories(executable_.parent_path());
        Touch(executable_);
        previous_ = fs::current_path();
        fs::current_path(work_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(scratch_);
    }

    static void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

    fs::path scratch_, work_, executable_, data_, previous_;
};

enum class Holds { Nothing, File, Folder };

struct Case {
    const char* what;
    Holds work;
    Holds installed;
    bool fromInstalled;  // else "": the working directory
};

TEST_F(PackageDirectoryTest, TheWorkingDirectoryComesFirstThenTheInstalledData) {
    const Case cases[] = {
        {"only the working directory", Holds::File, Holds::Nothing, false},
        {"both: the working directory wins", Holds::File, Holds::File, false},
        {"only the installed data", Holds::Nothing, Holds::File, true},
        {"a folder of that name in the working directory", Holds::Folder, Holds::File, true},
        {"neither: Open reports it missing where it always looked", Holds::Nothing, Holds::Nothing,
         false},
        {"a folder of that name in the installed data", Holds::Nothing, Holds::Folder, false},
    };
    const std::string installed = data_.string() + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [where, holds] :
             {std::pair{work_, c.work}, std::pair{data_, c.installed}}) {
            fs::remove_all(where / "dados.zpf");
            if (holds == Holds::File)
                Touch(where / "dados.zpf");
            else if (holds == Holds::Folder)
                fs::create_directory(where / "dados.zpf");
        }
        EXPECT_EQ(PackageDirectory("dados.zpf", executable_.string()),
                  c.fromInstalled ? installed : "");
    }
}

TEST_F(PackageDirectoryTest, NoExecutableOrNoNameMeansTheWorkingDirectory) {
    Touch(data_ / "dados.zpf");
    EXPECT_EQ(PackageDirectory("dados.zpf", ""), "");
    EXPECT_EQ(PackageDirectory(nullptr, executable_.string()), "");
}

}  // namespace
