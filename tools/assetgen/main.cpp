// assetgen: draws the game's pictures, makes its sounds and packs them into its
// two packages.
//
//   assetgen OUTDIR [--pictures DIR] [--previews] [--input DIR] [--font FILE] [--icons DIR]
//
// OUTDIR receives dados.zpf and skybox6.zpf. --pictures also writes every
// generated picture (and sound) as a file (with --previews, a PNG copy of each too).
// --input names a directory whose dados/ and skybox6/ folders hold files to
// pack as well: they fill the slots nothing generates, override generated
// pictures of the same name, and anything else is appended. --icons draws the
// application icon at every size into DIR/<n>x<n>/apps/brakka3d.png.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>

#include "tools/assetgen/catalogue.h"

// The build runs it: its errors go to standard error, and it leaves no log.
extern const bool kDebugLogAtStart = false;

int main(int argc, char** argv) {
    CLI::App app{
        "Draws the pictures and makes the sounds of ZOR Brakka 3D, and packs dados.zpf and "
        "skybox6.zpf"};
    // A path such as /tmp/x is an argument on Windows too, never a /option.
    app.allow_windows_style_options(false);
    assetgen::GenerateOptions options;
    bool quiet = false;
    app.add_option("outdir", options.outputDirectory, "directory for the two packages")->required();
    app.add_option("--pictures", options.picturesDirectory,
                   "also write each generated picture into this directory");
    app.add_flag("--previews", options.previews, "with --pictures, add a PNG copy of each");
    app.add_option("--input", options.inputDirectory,
                   "directory with dados/ and skybox6/ folders of files to pack as well");
    app.add_option("--font", options.fontPath, "TrueType font for the loading picture")
        ->capture_default_str();
    app.add_option("--icons", options.iconsDirectory,
                   "also draw the application icon at every size into this directory");
    app.add_flag("-q,--quiet", quiet, "print nothing but errors");
    CLI11_PARSE(app, argc, argv);

    const auto start = std::chrono::steady_clock::now();
    assetgen::GenerateResult result;
    std::string error;
    if (!assetgen::GenerateAssets(options, result, error)) {
        std::fprintf(stderr, "assetgen: %s\n", error.c_str());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!quiet) {
        for (const assetgen::PackedEntry& entry : result.entries) {
            std::printf("%-12s %-18s %8zu bytes  %s\n", entry.package.c_str(), entry.name.c_str(),
                        entry.bytes, entry.origin.c_str());
        }
        for (const std::string& note : result.notes) {
            std::printf("note: %s\n", note.c_str());
        }
        std::printf("assetgen: %zu entries in %.2f s\n", result.entries.size(), seconds);
    }
    return 0;
}
