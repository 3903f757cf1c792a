// The port layer on Linux (and any POSIX system with /proc).
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/os/port.h"

namespace os {
namespace {

// Opens the path only for reading, which is enough for fsync and the only way a directory can be
// opened. The caller's extra flags tell the two uses apart.
bool SyncDescriptor(const char* path, int flags) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    // close may overwrite errno, and callers read it to learn why fsync failed, so it is kept
    // across the close.
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

// Every mapped file with an executable segment is a loaded image; all of its
// segments count, as a module's image size does.
int64_t LoadedImageBytes() {
    struct Image {
        int64_t size = 0;
        bool executable = false;
    };
    // Keyed by path because one library shows up as several lines, one per segment with its own
    // permissions.
    std::map<std::string, Image> files;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return -1;
    char line[1024];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0, end = 0;
        char perms[8] = {};
        int pathOffset = 0;
        // The skipped fields and %n do not count in sscanf's result, so a full match gives 3.
        // pathOffset lands on the path if there is one; anonymous memory leaves it at the line's
        // end and names such as [heap] start with a bracket, so the test for '/' drops both.
        if (std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &start, &end, perms, &pathOffset) <
                3 ||
            line[pathOffset] != '/') {
            continue;
        }
        std::string path(line + pathOffset);
        while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
        Image& image = files[path];
        // The end address is exclusive: 1000-3000 in hex adds 0x2000, or 8192 bytes.
        image.size += static_cast<int64_t>(end - start);
        image.executable = image.executable || perms[2] == 'x';
    }
    std::fclose(maps);
    int64_t images = 0;
    for (const auto& [path, image] : files) {
        // A file mapped only as data, such as a font or a locale archive, never had an 'x' and is
        // left out.
        if (image.executable)
            images += image.size;
    }
    return images;
}

int64_t ResidentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return -1;
    long total = 0, resident = 0;
    const int read = std::fscanf(file, "%ld %ld", &total, &resident);
    std::fclose(file);
    if (read != 2)
        return -1;
    // statm counts pages, not bytes: 1000 resident pages of 4096 bytes give 4096000.
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

}  // namespace

int OpenForReading(const char* path) {
    return open(path, O_RDONLY | O_CLOEXEC);
}

int CreateForWriting(const char* path) {
    // With O_NOFOLLOW a symbolic link as the last component makes open fail with ELOOP, before
    // anything is truncated. The process's umask narrows the 0666.
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
}

bool SyncFile(const char* path) {
    return SyncDescriptor(path, 0);
}

bool SyncDirectory(const char* path) {
    // O_DIRECTORY makes the open fail with ENOTDIR when the path is something else.
    return SyncDescriptor(path, O_DIRECTORY);
}

bool RenameOver(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

long ProcessId() {
    return static_cast<long>(getpid());
}

void SetEnvironment(const char* name, const char* value, bool overwrite) {
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, overwrite ? 1 : 0);
}

const char* HeadlessVideoDriver() {
    return "offscreen";
}

void UseBinaryStandardStreams() {}

bool IdentifyOpenFile(std::FILE* stream, FileIdentity* identity) {
    struct stat status {};
    // Asks the descriptor, not a path, so the answer stays that of the opened file even after
    // another is renamed over its name.
    if (stream == nullptr || fstat(fileno(stream), &status) != 0)
        return false;
    identity->device = status.st_dev;
    identity->inode = status.st_ino;
    identity->length = static_cast<uint64_t>(status.st_size);
    identity->modifiedSeconds = status.st_mtim.tv_sec;
    identity->modifiedNanoseconds = status.st_mtim.tv_nsec;
    return true;
}

std::string ExecutablePath() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : executable.string();
}

MemoryFigures ReadMemoryFigures() {
    MemoryFigures figures;
    figures.imageBytes = LoadedImageBytes();
    figures.residentBytes = ResidentBytes();
#if defined(__GLIBC__)
    const struct mallinfo2 heap = mallinfo2();
    // glibc counts large blocks it maps on their own in hblkhd, apart from uordblks, so both are
    // needed.
    const size_t inUse = heap.uordblks + heap.hblkhd;
    figures.heapBytes = inUse == 0 ? -1 : static_cast<int64_t>(inUse);
#elif defined(__EMSCRIPTEN__)
    // A page's allocator has only the older figures (and no mapped images).
    const struct mallinfo heap = mallinfo();
    figures.heapBytes = static_cast<int64_t>(heap.uordblks) + static_cast<int64_t>(heap.hblkhd);
#endif
    return figures;
}

bool LocalTime(std::time_t when, std::tm* local, long* utcOffsetSeconds) {
    if (localtime_r(&when, local) == nullptr)
        return false;
    *utcOffsetSeconds = local->tm_gmtoff;
    return true;
}

void* AllocateAligned(size_t alignment, size_t size) {
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t rounded = (size + alignment - 1) / alignment * alignment;
    // For alignment 64 and size 100, rounded is 163 / 64 * 64 = 128.
    return std::aligned_alloc(alignment, rounded);
}

void FreeAligned(void* block) {
    std::free(block);
}

}  // namespace os
