#include "engine/resources/package_directory.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::string PackageDirectory(const char* fileName, const std::string& executablePath) {
    if (fileName == nullptr || IsRegularFile(fileName) || executablePath.empty())
        return "";
    const fs::path data =
        (fs::path(executablePath).parent_path() / BRAKKA_DATA_FROM_BINDIR).lexically_normal();
    if (!IsRegularFile(data / fileName))
        return "";
    std::string directory = data.string();
    if (directory.back() != '/')
        directory += '/';
    return directory;
}

std::string PackageDirectory(const char* fileName) {
#if defined(__EMSCRIPTEN__)
    // A page has no program file: its data is preloaded where one would be.
    return PackageDirectory(fileName, "/data/brakka3d");
#endif
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    return PackageDirectory(fileName, ec ? std::string() : executable.string());
}
