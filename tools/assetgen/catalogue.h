// What goes into the game's two packages, in which order, and from where.
//
// Each package is a list of slots in the order the game loads them. A slot is
// filled by its generator (a picture, or any other file made in code), or by
// a file of the same name in the input
// directory (which also overrides a generated picture, for hand-made art);
// a slot that has neither is left out. Files of the input directory that no
// slot names are appended after the slots, sorted by name, so a new asset
// needs no change here to travel with the game.
//
// Input layout: <input>/dados/... for "dados.zpf", <input>/skybox6/... for
// "skybox6.zpf"; only regular files directly inside are taken.
#pragma once

#include <string>
#include <vector>

#include "tools/assetgen/text.h"

namespace assetgen {

struct GenerateOptions {
    std::string outputDirectory;    // receives dados.zpf and skybox6.zpf
    std::string picturesDirectory;  // empty: the pictures are only packed
    std::string inputDirectory;     // empty: nothing but generated pictures
    std::string iconsDirectory;     // empty: no application icon
    std::string fontPath = kDefaultFontPath;
    bool previews = false;  // PNG copies beside the written pictures
};

struct PackedEntry {
    std::string package;  // file name of the package
    std::string name;     // entry name
    std::string origin;   // "generated" or the input file's path
    size_t bytes = 0;
};

struct GenerateResult {
    std::vector<PackedEntry> entries;  // in package order
    std::vector<std::string> notes;    // slots left empty, files skipped
};

// Generates every picture, packs both packages (version 'g') and writes them;
// with an icons directory, also the application icon at every size as
// <icons>/<n>x<n>/apps/brakka3d.png, the layout of an icon theme.
// False with `error` set on the first failure; nothing is half-written into a
// package (each is built whole in memory before its file is written).
bool GenerateAssets(const GenerateOptions& options, GenerateResult& result, std::string& error);

}  // namespace assetgen
