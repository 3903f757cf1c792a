// libFuzzer target: any bytes as a package file. Opens it, finds and reads
// every entry (into a fresh block and into a too-small block of the
// caller's), then closes it and checks the closed package stays inert.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/resources/package_file.h"

namespace {

// One file per process, so parallel jobs do not share it. Memory-backed
// /dev/shm when there is one: on a disk every input costs a real write, which
// slows the run a hundredfold.
const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
        if (dir == nullptr && ::access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        return base + "/package_fuzz_" + std::to_string(::getpid()) + ".zpf";
    }();
    return path;
}

void ReadEntry(PackageFile& package, int32_t index, bool logErrors) {
    uint8_t* fresh = nullptr;
    const int32_t length = package.Read(index, fresh, logErrors);
    if ((length == 0) != (fresh == nullptr))
        std::abort();
    // Touch every byte delivered: a length beyond the block shows up here.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + fresh[i]);
    std::free(fresh);

    void* small = std::malloc(1);
    const int32_t again = package.Read(index, small, !logErrors);
    if (again != length)
        std::abort();
    std::free(small);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return 0;

    PackageFile package;
    if (package.Open(ScratchPath().c_str(), "")) {
        const int32_t count = package.EntryCount();
        if (count <= 0)
            std::abort();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = package.EntryName(i);
            if (name == nullptr)
                std::abort();
            // The first entry of that name, which may be an earlier one.
            const int32_t found = package.Find(name, true);
            if (found < 0 || found > i)
                std::abort();
            ReadEntry(package, i, (i & 1) != 0);
        }
        package.Find("NOT-THERE.bmp", true);
        ReadEntry(package, -1, true);
        ReadEntry(package, count, true);
        if (!package.Close())
            std::abort();
    }
    if (package.IsOpen() || package.EntryCount() != 0 || package.Close())
        std::abort();
    if (package.Find("x", false) != -1)
        std::abort();
    // libFuzzer ends its runs with _Exit, so no exit-time cleanup would run.
    std::remove(ScratchPath().c_str());
    return 0;
}
