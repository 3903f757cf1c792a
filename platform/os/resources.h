// The resources of the executable: named blobs of bytes built into the program.
// The game embeds none (its assets live in packages), but the loaders can take
// images and meshes from here, and tests fill the table to exercise that path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace os {

// Adds a copy of `size` bytes under `name`, replacing any resource of that name.
// Names compare without regard to ASCII letter case. False for a null or empty
// name, null data with a non-zero size, or when memory runs out.
bool RegisterResource(const char* name, const void* data, size_t size);

// False when no resource has that name.
bool UnregisterResource(const char* name);

void ClearResources();

// The bytes of the resource, valid until it is replaced or removed; nothing when
// no resource has that name.
std::optional<std::span<const uint8_t>> FindResource(const char* name);

}  // namespace os
