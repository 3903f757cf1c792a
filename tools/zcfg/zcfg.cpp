// zcfg: writes and shows config.cfg, the game's display configuration.
//
//   zcfg write [--width 800] [--height 600] [--depth 32] [--fullscreen] [--file config.cfg]
//   zcfg show [config.cfg]
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "engine/core/config_file.h"

namespace {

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
    app.require_subcommand(1);

    ConfigRecord record;
    int depth = 0;
    bool fullScreen = false;
    std::string writePath = kConfigFileName;
    CLI::App* write = app.add_subcommand("write", "write a configuration file");
    write->add_option("--width", record.width, "back-buffer width in pixels")
        ->check(CLI::Range(1, 16384));
    write->add_option("--height", record.height, "back-buffer height in pixels")
        ->check(CLI::Range(1, 16384));
    write->add_option("--depth", depth, "colour depth in full screen: 16, 32 or 0 (desktop)")
        ->check(CLI::IsMember({0, 16, 32}));
    write->add_flag("--fullscreen", fullScreen, "run in full screen");
    write->add_option("--file", writePath, "file to write");

    std::string showPath = kConfigFileName;
    CLI::App* show = app.add_subcommand("show", "print a configuration file");
    show->add_option("file", showPath, "file to read");

    CLI11_PARSE(app, argc, argv);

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
