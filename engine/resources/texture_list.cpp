#include "engine/resources/texture_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/debug_log.h"
#include "engine/resources/package_file.h"
#include "engine/resources/startup_times.h"
#include "platform/d3dx/texture.h"

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;

// Lower-cases the first `limit` bytes of `text`, plain ASCII only.
std::string FoldedCopy(const char* text, size_t limit) {
    std::string folded(text, strnlen(text, limit));
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

void SetTextureDevice(gfx::Device* newDevice) {
    device = newDevice;
}

TextureList::~TextureList() {
    Release();
}

bool TextureList::Load(const char* fileName, const char* directory, gfx::Color colorKey,
                       uint32_t format, uint32_t filter, uint32_t mipLevels, int32_t source,
                       PackageFile* package) {
    const StartupTimer timer(StartupPart::Textures);
    if (device == nullptr) {
        debugLog.Warning("Tentativa de carregar textura sem setar direct3d device.");
        return false;
    }
    fileName = OrEmpty(fileName);
    directory = OrEmpty(directory);
    if (mipLevels == 0)
        mipLevels = d3dx::D3DX_DEFAULT;
    if (filter == 0)
        filter = d3dx::D3DX_FILTER_POINT;

    const char* reported = source == kTextureFromResource ? directory : fileName;
    const std::string listed = FoldedCopy(reported, kMaxNameLength);

    gfx::Texture* texture = nullptr;
    gfx::HResult result = gfx::D3DERR_INVALIDCALL;
    switch (source) {
        case kTextureFromFile: {
            char path[kMaxNameLength + 1];
            const int length = std::snprintf(path, sizeof path, "%s%s", directory, fileName);
            // A path cut to fit would name some other file; it cannot be this one.
            FILE* probe = length <= kMaxNameLength ? std::fopen(path, "rb") : nullptr;
            if (probe == nullptr) {
                debugLog.Warning("Arquivo %s não existe.", path);
                return false;
            }
            std::fclose(probe);
            result = d3dx::CreateTextureFromFileEx(
                device, path, d3dx::D3DX_DEFAULT, d3dx::D3DX_DEFAULT, mipLevels, 0, format,
                gfx::D3DPOOL_MANAGED, filter, filter, colorKey, nullptr, &texture);
            break;
        }
        case kTextureFromResource:
            result = d3dx::CreateTextureFromResourceEx(
                device, fileName, d3dx::D3DX_DEFAULT, d3dx::D3DX_DEFAULT, mipLevels, 0, format,
                gfx::D3DPOOL_MANAGED, filter, filter, colorKey, nullptr, &texture);
            break;
        case kTextureFromPackage: {
            if (package == nullptr)
                break;
            const int32_t index = package->Find(fileName, true);
            d3dx::DecodedImage picture;
            if (package->TakePicture(index, &picture)) {
                result = d3dx::CreateTextureFromImageEx(
                    device, std::move(picture), d3dx::D3DX_DEFAULT, d3dx::D3DX_DEFAULT, mipLevels,
                    0, format, gfx::D3DPOOL_MANAGED, filter, filter, colorKey, nullptr, &texture);
                break;
            }
            uint8_t* block = nullptr;
            const int32_t length = package->Read(index, block, true);
            if (length <= 0 || block == nullptr) {
                std::free(block);
                return false;
            }
            result = d3dx::CreateTextureFromFileInMemoryEx(
                device, block, static_cast<uint32_t>(length), d3dx::D3DX_DEFAULT,
                d3dx::D3DX_DEFAULT, mipLevels, 0, format, gfx::D3DPOOL_MANAGED, filter, filter,
                colorKey, nullptr, &texture);
            std::free(block);
            break;
        }
        default:
            break;
    }

    if (gfx::Succeeded(result) && texture != nullptr) {
        try {
            entries_.push_back(TextureEntry{listed, texture});
            ++count_;
            debugLog.Write("Textura %s carregada com sucesso.", reported);
            return true;
        } catch (const std::bad_alloc&) {
            texture->Release();
            result = gfx::E_OUTOFMEMORY;
        }
    }
    if (result == gfx::D3DERR_OUTOFVIDEOMEMORY) {
        debugLog.Warning("Sem memoria de video suficiente para carregar textura %s.", reported);
    } else if (result == gfx::E_OUTOFMEMORY) {
        debugLog.Warning("Memoria insuficiente para carregar textura %s.", reported);
    } else {
        debugLog.Warning("Erro inesperado ao carregar textura %s.", reported);
    }
    return false;
}

gfx::Texture* TextureList::Find(const char* name, bool logMissing) {
    if (count_ == 0 || entries_.empty())
        return nullptr;
    name = OrEmpty(name);
    const std::string wanted = FoldedCopy(name, kMaxQueryLength);
    if (!wanted.empty()) {
        for (const TextureEntry& entry : entries_) {
            if (entry.name == wanted)
                return entry.texture;
        }
    }
    if (logMissing)
        debugLog.Warning("Textura %s não encontrada na lista de texturas.", name);
    return nullptr;
}

gfx::Texture* TextureList::Get(uint32_t index) const {
    const TextureEntry* entry = Entry(index);
    return entry != nullptr ? entry->texture : nullptr;
}

const TextureEntry* TextureList::Entry(uint32_t index) const {
    if (count_ == 0 || index > static_cast<uint32_t>(count_) - 1 || index >= entries_.size())
        return nullptr;
    return &entries_[index];
}

bool TextureList::LoadAllFromPackage(PackageFile& package, gfx::Color colorKey, uint32_t format,
                                     uint32_t mipLevels, uint32_t filter) {
    if (!package.IsOpen()) {
        debugLog.Warning("Tentativa de ler todas texturas do pacote sem abri-lo.");
        return false;
    }
    for (int32_t i = 0; i < package.EntryCount(); ++i) {
        const char* name = package.EntryName(i);
        if (name == nullptr)
            continue;
        const size_t length = std::strlen(name);
        if (length < 3)
            continue;
        const std::string ending = FoldedCopy(name + length - 3, 3);
        if (ending == "bmp" || ending == "tga" || ending == "jpg") {
            Load(name, "", colorKey, format, filter, mipLevels, kTextureFromPackage, &package);
        }
    }
    return true;
}

void TextureList::Release() {
    if (entries_.empty()) {
        count_ = 0;
        return;
    }
    for (TextureEntry& entry : entries_) {
        if (entry.texture != nullptr) {
            entry.texture->Release();
            entry.texture = nullptr;
        }
    }
    entries_.clear();
    count_ = 0;
}
