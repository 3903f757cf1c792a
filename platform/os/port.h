// What the operating system does differently on Linux and on Windows, behind
// one set of calls, so that nothing above this layer needs a platform test:
// files opened in binary, replaced as a whole and synced; the running
// program's path; memory figures; local time; aligned blocks; and path checks
// that know both separators and drive letters. Only port_windows.cpp includes
// windows.h: its macros clash with the engine's Win32-named constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace os {

// --- Files ---

// A file descriptor for reading `path` in binary, not inherited by children;
// -1 with errno set on failure.
int OpenForReading(const char* path);
// A new or truncated file at `path` for writing in binary, never through a
// symbolic link at `path`, not inherited; -1 with errno set on failure.
int CreateForWriting(const char* path);
// The file's data on the disk: true once written through, false (errno set)
// where the system refused.
bool SyncFile(const char* path);
// The directory's entries on the disk, so that a file renamed into it stays
// renamed after a crash. Windows keeps a rename in the file system's journal
// and offers no such call: true there.
bool SyncDirectory(const char* path);
// Renames `from` to `to`, replacing a file already at `to` in one step (on
// Windows too, whose rename fails when the target exists). False with errno.
bool RenameOver(const char* from, const char* to);
// The running process's id, for names of temporary files.
long ProcessId();

// What tells one file from another, and one version of it from the next.
struct FileIdentity {
    uint64_t device = 0;  // the volume
    uint64_t inode = 0;   // the file on that volume
    uint64_t length = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
};
bool IdentifyOpenFile(std::FILE* stream, FileIdentity* identity);

// The running executable's full path, or "" where the system cannot tell.
std::string ExecutablePath();

// --- Paths ---

// '/' and, as Windows reads paths, '\'.
bool IsPathSeparator(char c);
// The position of the last separator in `path`, or npos.
size_t LastPathSeparator(std::string_view path);
// Whether `name`, taken relative to a folder, names something inside it: not
// empty, not absolute ('/' or '\' first, a drive letter such as "C:"), and
// without a ".." step between any of the separators.
bool StaysInside(std::string_view name);

// --- The process ---

// Standard output and error written as they are: Windows would otherwise
// turn each "\n" into "\r\n" (text mode).
void UseBinaryStandardStreams();

// Sets `name` to `value` in this process's environment (replacing what is
// there unless `overwrite` is false), or removes it when `value` is null.
void SetEnvironment(const char* name, const char* value, bool overwrite = true);

// The SDL video driver that draws without a display ("offscreen", on EGL), or
// null where OpenGL comes only with a real window (Windows: WGL), so that a
// headless run takes the usual driver on whatever display there is.
const char* HeadlessVideoDriver();
// SDL_VIDEODRIVER set to that driver, where there is one (unless already set
// and `overwrite` is false).
void UseHeadlessVideo(bool overwrite = true);

// --- Memory and time ---

struct MemoryFigures {
    int64_t imageBytes = -1;     // the executable's and the libraries' loaded images
    int64_t heapBytes = -1;      // what the allocator has handed out and not had back
    int64_t residentBytes = -1;  // the resident set (the working set on Windows)
};
// -1 in each figure the system cannot tell (a sanitizer's allocator answers
// nothing for the heap).
MemoryFigures ReadMemoryFigures();

// `when` in local time and the local zone's offset from UTC then, in seconds
// east. False where the system cannot convert it.
bool LocalTime(std::time_t when, std::tm* local, long* utcOffsetSeconds);

// A block of `size` bytes aligned to `alignment` (a power of two), freed by
// FreeAligned alone; null when there is no memory.
void* AllocateAligned(size_t alignment, size_t size);
void FreeAligned(void* block);

}  // namespace os
