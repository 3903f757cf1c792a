// The port layer on Windows. The one file of the project that includes
// windows.h (its macros would clash with the engine's Win32-named constants).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <psapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/port.h"

namespace os {
namespace {

// errno for the system's last error, for callers that report errno.
int ErrnoOfLastError() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

// FILETIME counts 100 ns from 1601; Unix time counts seconds from 1970.
constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;

int64_t ImageBytes() {
    const HANDLE process = GetCurrentProcess();
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    for (;;) {
        const DWORD offered = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!EnumProcessModules(process, modules.data(), offered, &needed))
            return -1;
        if (needed <= offered)
            break;
        modules.resize(needed / sizeof(HMODULE));
    }
    int64_t total = 0;
    for (size_t i = 0; i < needed / sizeof(HMODULE); ++i) {
        MODULEINFO info{};
        if (GetModuleInformation(process, modules[i], &info, sizeof info))
            total += info.SizeOfImage;
    }
    return total;
}

// The C runtime's heap walked: what malloc has handed out and not had back.
int64_t HeapBytes() {
    const HANDLE heap = reinterpret_cast<HANDLE>(_get_heap_handle());
    if (heap == nullptr || !HeapLock(heap))
        return -1;
    int64_t busy = 0;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
            busy += entry.cbData;
    }
    HeapUnlock(heap);
    return busy;
}

}  // namespace

int OpenForReading(const char* path) {
    return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int CreateForWriting(const char* path) {
    // Never through a link: a symbolic link or junction at the path is refused.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        errno = ELOOP;
        return -1;
    }
    return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

bool SyncFile(const char* path) {
    // FlushFileBuffers wants a handle that may write.
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOfLastError();
        return false;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    const int error = flushed ? 0 : ErrnoOfLastError();
    CloseHandle(file);
    errno = error;
    return flushed;
}

bool SyncDirectory(const char*) {
    return true;
}

bool RenameOver(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = ErrnoOfLastError();
    return false;
}

long ProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

void SetEnvironment(const char* name, const char* value, bool overwrite) {
    if (!overwrite && std::getenv(name) != nullptr)
        return;
    // The C runtime's copy and the system's both: SDL reads the system's.
    _putenv_s(name, value != nullptr ? value : "");
}

const char* HeadlessVideoDriver() {
    return nullptr;
}

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool IdentifyOpenFile(std::FILE* stream, FileIdentity* identity) {
    if (stream == nullptr)
        return false;
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info))
        return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity->length = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const int64_t stamp = int64_t((uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                  info.ftLastWriteTime.dwLowDateTime) -
                          kUnixEpochIn100ns;
    identity->modifiedSeconds = stamp / 10000000;
    identity->modifiedNanoseconds = stamp % 10000000 * 100;
    return true;
}

std::string ExecutablePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return "";
        // A path cut to the buffer's size: try again with more room.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768)
            return "";
        path.resize(path.size() * 2);
    }
}

MemoryFigures ReadMemoryFigures() {
    MemoryFigures figures;
    figures.imageBytes = ImageBytes();
    figures.heapBytes = HeapBytes();
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        figures.residentBytes = static_cast<int64_t>(counters.WorkingSetSize);
    return figures;
}

bool LocalTime(std::time_t when, std::tm* local, long* utcOffsetSeconds) {
    if (localtime_s(local, &when) != 0)
        return false;
    // The local fields read back as if they were UTC, less the time itself.
    std::tm copy = *local;
    const std::time_t asUtc = _mkgmtime(&copy);
    if (asUtc == static_cast<std::time_t>(-1))
        return false;
    *utcOffsetSeconds = static_cast<long>(asUtc - when);
    return true;
}

void* AllocateAligned(size_t alignment, size_t size) {
    return _aligned_malloc(size, alignment);
}

void FreeAligned(void* block) {
    _aligned_free(block);
}

}  // namespace os
