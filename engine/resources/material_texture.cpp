#include "engine/resources/material_texture.h"

#include <algorithm>
#include <vector>

#include "engine/resources/texture_list.h"
#include "platform/os/port.h"

namespace {

struct Candidate {
    std::string name;
    const char* folder;
};

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = os::LastPathSeparator(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

gfx::Texture* FindMaterialTexture(const MaterialTextureSource& source, const std::string& name) {
    TextureList* list = source.textures;
    if (list == nullptr || name.empty())
        return nullptr;
    std::vector<Candidate> candidates = {{name, source.directory}};
    const auto add = [&](std::string other) {
        const bool known = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const Candidate& c) { return c.name == other; });
        if (!other.empty() && !known)
            candidates.push_back({std::move(other), source.modelFolder.c_str()});
    };
    std::string native = name;
    std::replace(native.begin(), native.end(), '\\', '/');
    add(native);
    add(native.substr(native.rfind('/') + 1));

    const bool fromPackage = source.package != nullptr;
    for (const Candidate& candidate : candidates) {
        if (gfx::Texture* found = list->Find(candidate.name.c_str(), false))
            return found;
        if (source.loadMissing != 1 || (!fromPackage && !os::StaysInside(candidate.name)))
            continue;
        list->Load(candidate.name.c_str(), fromPackage ? "" : candidate.folder, 0, source.format,
                   source.filter, source.mipLevels,
                   fromPackage ? kTextureFromPackage : kTextureFromFile, source.package);
        if (gfx::Texture* loaded = list->Find(candidate.name.c_str(), false))
            return loaded;
    }
    return source.loadMissing == 1 ? list->Find(name.c_str(), true) : nullptr;
}
