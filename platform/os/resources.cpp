#include "platform/os/resources.h"

#include <map>
#include <new>
#include <string>
#include <vector>

namespace os {

namespace {

std::string Folded(const char* name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// Built on first use so registration from other static constructors is safe.
std::map<std::string, std::vector<uint8_t>>& Table() {
    static std::map<std::string, std::vector<uint8_t>> table;
    return table;
}

}  // namespace

bool RegisterResource(const char* name, const void* data, size_t size) {
    if (name == nullptr || name[0] == '\0' || (data == nullptr && size != 0))
        return false;
    try {
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::vector<uint8_t> copy(bytes, bytes + size);
        Table()[Folded(name)] = std::move(copy);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool UnregisterResource(const char* name) {
    if (name == nullptr)
        return false;
    return Table().erase(Folded(name)) != 0;
}

void ClearResources() {
    Table().clear();
}

std::optional<std::span<const uint8_t>> FindResource(const char* name) {
    if (name == nullptr)
        return std::nullopt;
    try {
        const auto found = Table().find(Folded(name));
        if (found == Table().end())
            return std::nullopt;
        return std::span<const uint8_t>(found->second.data(), found->second.size());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace os
