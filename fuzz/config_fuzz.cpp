// libFuzzer target: any bytes as config.cfg. The reader's answer is checked
// against a model of the 36-byte layout written here from the layout alone;
// then the graphics wrapper creates its device from the same file, on the
// recording backend and with no window, and runs one frame, so every value the
// file can hold reaches the code that consumes it. Besides the sanitizers it
// aborts on broken promises: a record that differs from the file's bytes, a
// rejected file that still changes the caller's mode, a windowed device that
// cannot be made, a success without a device, or a device that outlives its
// wrapper.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/config_file.h"
#include "engine/core/graphics.h"
#include "platform/d3dx/math.h"
#include "platform/gfx/record/record.h"

namespace {

// The wrapper reads "config.cfg" from the working directory, so each input is
// written into a directory of this process's own and the run steps into it
// just for the device's creation. Memory-backed /dev/shm when there is one: on
// a disk every input costs a real write.
std::string scratchDir;
std::string scratchFile;
int homeDir = -1;

// Only names the directory: it is made and removed around every input, since
// libFuzzer ends with _Exit and nothing made for the whole run would ever be
// cleaned up.
bool MakeScratch() {
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    if (dir == nullptr && ::access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    scratchDir = base + "/config_fuzz_" + std::to_string(::getpid());
    scratchFile = scratchDir + "/" + kConfigFileName;
    homeDir = ::open(".", O_RDONLY | O_DIRECTORY);
    return homeDir >= 0;
}

// A crash while the run stands in the scratch directory would leave its
// reproducer there, so unless the caller chose a place, reproducers go to the
// directory the run started in.
void PinArtifacts(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0 ||
            std::strncmp((*argv)[i], "-exact_artifact_path=", 21) == 0)
            return;
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return;
    static std::string flag = std::string("-artifact_prefix=") + cwd + "/";
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    args.push_back(flag.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

// The file's meaning, from its layout: the exact 16-byte header, then up to
// 20 bytes laid over the defaults.
struct Expected {
    bool valid = false;
    ConfigRecord record;
};

Expected Model(const uint8_t* data, size_t size) {
    static const uint8_t kHeader[16] = {'[', 'Z', 'O', 'R', 'C', 'F', 'G', 'F',
                                        'i', 'l', 'e', 'V', '1', '0', ']', 0};
    Expected expected;
    if (size < sizeof kHeader || std::memcmp(data, kHeader, sizeof kHeader) != 0)
        return expected;
    expected.valid = true;
    const size_t body = size - sizeof kHeader;
    std::memcpy(&expected.record, data + sizeof kHeader,
                body < sizeof(ConfigRecord) ? body : sizeof(ConfigRecord));
    return expected;
}

bool SameRecord(const ConfigRecord& a, const ConfigRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The recording backend makes a windowed device of any size (it takes the
// window's client area), and a full-screen one only with a size and a
// colour format.
bool DeviceExpected(bool fullScreen, const ConfigRecord& record) {
    if (!fullScreen)
        return true;
    const int depth = record.colourDepth;
    return record.width != 0 && record.height != 0 && (depth == 0 || depth == 16 || depth == 32);
}

void CreateFromFile(const Expected& expected, bool callerFullScreen) {
    const int callerWidth = callerFullScreen ? 800 : 640;
    const int callerHeight = callerFullScreen ? 600 : 480;
    int width = callerWidth;
    int height = callerHeight;
    {
        Graphics graphics;
        if (::chdir(scratchDir.c_str()) != 0)
            std::abort();
        const bool created = graphics.Create(nullptr, callerFullScreen, width, height,
                                             callerFullScreen ? 16 : 0, 1000.0f, false);
        if (::fchdir(homeDir) != 0)
            std::abort();

        if (created != (graphics.GetDevice() != nullptr))
            std::abort();
        bool fullScreen = callerFullScreen;
        if (expected.valid) {
            fullScreen = expected.record.fullScreen != 0;
            if (width != expected.record.width || height != expected.record.height ||
                graphics.Width() != width || graphics.Height() != height ||
                graphics.FullScreen() != fullScreen ||
                !SameRecord(graphics.Config(), expected.record))
                std::abort();
            if (created != DeviceExpected(fullScreen, expected.record))
                std::abort();
        } else if (width != callerWidth || height != callerHeight ||
                   graphics.FullScreen() != callerFullScreen || !created) {
            std::abort();
        }

        if (created) {
            if (!graphics.BeginScene() || !graphics.Clear(0xFF102030) || !graphics.EndScene() ||
                !graphics.Present())
                std::abort();
            graphics.SetViewport(0, 0, width, height);
            graphics.PickRay(width / 2, height / 2, d3dx::MatrixIdentity());
            graphics.ApplyDefaultStates();
        }
    }
    const gfx::record::LiveObjects live = gfx::record::Live();
    if (live.direct3Ds != 0 || live.devices != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (!MakeScratch()) {
        std::fprintf(stderr, "config_fuzz: cannot open the working directory\n");
        std::abort();
    }
    PinArtifacts(argc, argv);
    gfx::record::Options options;
    options.logDraws = false;
    gfx::record::Install(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (::mkdir(scratchDir.c_str(), 0700) != 0 && errno != EEXIST)
        return 0;
    FILE* file = std::fopen(scratchFile.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return 0;

    const Expected expected = Model(data, size);
    ConfigRecord record;
    std::memset(&record, 0xA5, sizeof record);
    const ConfigRead read = ReadConfigFile(scratchFile.c_str(), &record);
    if (read != (expected.valid ? ConfigRead::Read : ConfigRead::Invalid))
        std::abort();
    if (expected.valid && !SameRecord(record, expected.record))
        std::abort();

    // Both of the caller's modes: a rejected file must leave either standing.
    CreateFromFile(expected, (size & 1) != 0);

    std::remove(scratchFile.c_str());
    ::rmdir(scratchDir.c_str());
    return 0;
}
