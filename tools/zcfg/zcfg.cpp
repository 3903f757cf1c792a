// zcfg: writes and shows config.cfg, the game's display configuration.
//
//   zcfg write [--width 800] [--height 600] [--depth 32] [--fullscreen] [--file config.cfg]
//   zcfg show [config.cfg]
//   zcfg --log ...            also the engine's debug.log, in the current directory
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "engine/core/config_file.h"
#include "engine/core/debug_log.h"

// A tool leaves no log where it is run unless asked (--log).
extern const bool kDebugLogAtStart = false;

namespace {

// The smallest window the options screen offers, the screen the HUD is drawn
// on; the largest the window layer makes.
constexpr int kLeastWidth = 640;
constexpr int kLeastHeight = 480;
constexpr int kMostSize = 16384;

CLI::Validator SizeFrom(int least, const char* what) {
    return CLI::Validator(
        [least, what](const std::string& text) -> std::string {
            int value = 0;
            if (!CLI::detail::lexical_cast(text, value))
                return std::string(what) + " must be a whole number of pixels, not " + text;
            if (value < least || value > kMostSize)
                return std::string(what) + " " + text + " is outside " + std::to_string(least) +
                       " to " + std::to_string(kMostSize) +
                       ": the game's window is at least 640 x 480, the smallest the options "
                       "screen offers";
            return {};
        },
        std::to_string(least) + " to " + std::to_string(kMostSize));
}

int Show(const std::string& path) {
    ConfigRecord record;
    switch (ReadConfigFile(path.c_str(), &record)) {
        case ConfigRead::NoFile:
            std::fprintf(stderr, "zcfg: cannot open %s\n", path.c_str());
            return 1;
        case ConfigRead::Invalid:
            std::fprintf(stderr, "zcfg: %s is not a configuration file (bad header)\n",
                         path.c_str());
            return 1;
        case ConfigRead::Read:
            break;
    }
    std::printf("file:        %s\n", path.c_str());
    std::printf("width:       %d\n", record.width);
    std::printf("height:      %d\n", record.height);
    std::printf("depth:       %d%s\n", record.colourDepth,
                record.colourDepth == 0 ? " (desktop)" : "");
    std::printf("full screen: %s\n", record.fullScreen != 0 ? "yes" : "no");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Writes and shows config.cfg, the display configuration of ZOR Brakka 3D"};
    // A path such as /tmp/x is an argument on Windows too, never a /option.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    bool log = false;
    app.add_flag("--log", log, "write the engine's debug.log in the current directory");

    ConfigRecord record;
    int depth = 0;
    bool fullScreen = false;
    std::string writePath = kConfigFileName;
    CLI::App* write = app.add_subcommand("write", "write a configuration file");
    write->add_option("--width", record.width, "back-buffer width in pixels")
        ->check(SizeFrom(kLeastWidth, "the width"));
    write->add_option("--height", record.height, "back-buffer height in pixels")
        ->check(SizeFrom(kLeastHeight, "the height"));
    write->add_option("--depth", depth, "colour depth in full screen: 16, 32 or 0 (desktop)")
        ->check(CLI::IsMember({0, 16, 32}));
    write->add_flag("--fullscreen", fullScreen, "run in full screen");
    write->add_option("--file", writePath, "file to write");

    std::string showPath = kConfigFileName;
    CLI::App* show = app.add_subcommand("show", "print a configuration file");
    show->add_option("file", showPath, "file to read");

    CLI11_PARSE(app, argc, argv);
    if (log)
        DebugLog::Open();

    if (write->parsed()) {
        record.colourDepth = static_cast<int8_t>(depth);
        record.fullScreen = fullScreen ? 1 : 0;
        if (!WriteConfigFile(writePath.c_str(), record)) {
            std::fprintf(stderr, "zcfg: cannot write %s\n", writePath.c_str());
            return 1;
        }
        return Show(writePath);
    }
    return Show(showPath);
}
