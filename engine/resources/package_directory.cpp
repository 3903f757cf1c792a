#include "engine/resources/package_directory.h"

#include <filesystem>
#include <system_error>

#include "platform/os/port.h"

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
    if (!os::IsPathSeparator(directory.back()))
        directory += '/';
    return directory;
}

std::string PackageDirectory(const char* fileName) {
#if defined(__EMSCRIPTEN__)
    // A page has no program file: its data is preloaded where one would be.
    return PackageDirectory(fileName, "/data/brakka3d");
#endif
    return PackageDirectory(fileName, os::ExecutablePath());
}
