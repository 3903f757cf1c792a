// Small files the mesh tests write and pack: a one-pixel picture and a writer.
#pragma once

#include <fstream>
#include <string>

namespace resource_files {

// A 1x1 uncompressed 32-bit TGA, stored top-down.
inline std::string OnePixelTga() {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 1;
    tga[14] = 1;
    tga[16] = 32;
    tga[17] = 0x28;
    return tga + std::string("\x10\x20\x30\xFF", 4);
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace resource_files
