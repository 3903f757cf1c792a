// The texture a mesh material names, found in a texture list or loaded into it.
//
// Exporters store the name as it was on the modeller's disk: "wood.png",
// ".\wood.png", "C:\work\models\wood.tga". The name is tried as written first
// (in `directory`, or in the texture package when one is given); then with its
// backslashes made the native separator, beside the model; then its base name,
// beside the model or in the package. A name that would lead out of the folder
// it is looked up in (an absolute path, a ".." step) is never read from disk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/device.h"

class PackageFile;
class TextureList;

// Where a mesh loader looks for its materials' textures, and how it loads them.
struct MaterialTextureSource {
    TextureList* textures = nullptr;  // none: no material gets a texture
    const char* directory = "";       // prefix of a name as written
    std::string modelFolder;          // the folder the model file lies in
    uint8_t loadMissing = 0;          // 1: load what the list lacks
    PackageFile* package = nullptr;   // textures come from here when given
    uint32_t format = 0;
    uint32_t filter = 0;
    uint32_t mipLevels = 0;
};

// The texture for `name` (null when there is none, or no name). Every name
// tried is first looked up in the list, then loaded when loadMissing is 1.
// When nothing is found and loading was asked for, the list logs the name as
// written as missing.
gfx::Texture* FindMaterialTexture(const MaterialTextureSource& source, const std::string& name);

// The folder part of a path, its last '/' included; empty when it has none.
std::string FolderOf(const std::string& path);
