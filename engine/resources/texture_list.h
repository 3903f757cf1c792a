// TextureList: every texture of the game under a name.
//
// Textures are loaded from a file, a resource of the executable or a package
// entry, made into device textures and filed at the end of the list under their
// lower-cased name. They are found again by name (first match wins, so a name
// loaded twice finds the earlier texture) or by position in the load order; a
// failed load takes no position. The list holds one reference on each texture;
// callers of Find and Get borrow it for as long as the list stays loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

class PackageFile;

// Sets the device every list loads onto.
void SetTextureDevice(gfx::Device* device);

struct TextureEntry {
    std::string name;                 // lower-cased
    gfx::Texture* texture = nullptr;  // one reference, held by the list
};

// Where TextureList::Load takes its image from.
enum TextureSource : int32_t {
    kTextureFromFile = 0,      // fileName is the file, directory its prefix
    kTextureFromResource = 1,  // fileName is the resource, directory the listed name
    kTextureFromPackage = 2,   // fileName is the entry of `package`
};

class TextureList {
  public:
    // Longest name Find looks at; longer queries are cut.
    static constexpr int kMaxQueryLength = 254;
    // Longest path and listed name, terminator excluded.
    static constexpr int kMaxNameLength = 255;

    TextureList() = default;
    ~TextureList();
    TextureList(const TextureList&) = delete;
    TextureList& operator=(const TextureList&) = delete;

    // colorKey 0: none; filter 0: point; mipLevels 0: a full chain. True when the
    // texture was loaded and appended; every failure logs one warning.
    bool Load(const char* fileName, const char* directory, gfx::Color colorKey, uint32_t format,
              uint32_t filter, uint32_t mipLevels, int32_t source, PackageFile* package);

    // The first texture listed under `name`, ignoring ASCII case; null when none.
    gfx::Texture* Find(const char* name, bool logMissing);

    // The texture at a position, or null past the end.
    gfx::Texture* Get(uint32_t index) const;

    // Loads every entry of an open package whose name ends in bmp, tga or jpg.
    // Note the order: mip levels before the filter.
    bool LoadAllFromPackage(PackageFile& package, gfx::Color colorKey, uint32_t format,
                            uint32_t mipLevels, uint32_t filter);

    // Releases every texture and empties the list; positions restart at 0.
    void Release();

    int32_t Count() const { return count_; }
    // The entry at a position, or null past the end.
    const TextureEntry* Entry(uint32_t index) const;

  private:
    int32_t count_ = 0;
    std::vector<TextureEntry> entries_;
};
