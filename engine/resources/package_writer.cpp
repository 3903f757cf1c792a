#include "engine/resources/package_writer.h"

#include <zlib.h>

#include <climits>
#include <cstdio>
#include <new>

#include "engine/resources/package_key.h"

namespace {

constexpr char kMagic[] = "[ZORPKGFILE]";
constexpr size_t kMaxNameLength = 127;
constexpr size_t kMaxTableEnd = 65535;

void PutU16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutU32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

bool Compress(const std::string& bytes, std::string& stored) {
    uLongf bound = compressBound(static_cast<uLong>(bytes.size()));
    stored.resize(bound);
    const int result = compress2(reinterpret_cast<Bytef*>(stored.data()), &bound,
                                 reinterpret_cast<const Bytef*>(bytes.data()),
                                 static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION);
    if (result != Z_OK)
        return false;
    stored.resize(bound);
    return true;
}

bool Build(char version, std::span<const PackageSource> entries, std::string& out,
           std::string& error) {
    if (version < kPackagePlain || version > kPackageCompressedScrambled) {
        error = "unknown package version (use d, e, f or g)";
        return false;
    }
    if (entries.empty()) {
        error = "a package needs at least one entry";
        return false;
    }
    if (entries.size() > INT32_MAX) {
        error = "too many entries";
        return false;
    }
    const bool scrambled = version == kPackageScrambled || version == kPackageCompressedScrambled;
    const bool compressed = version == kPackageCompressed || version == kPackageCompressedScrambled;

    size_t tableEnd = sizeof kMagic - 1 + 1 + 4 + 2;
    for (const PackageSource& entry : entries) {
        if (entry.name.empty() || entry.name.size() > kMaxNameLength) {
            error = "entry name '" + entry.name + "' must be 1 to 127 bytes long";
            return false;
        }
        if (entry.name.find('\0') != std::string::npos) {
            error = "entry name '" + entry.name + "' holds a NUL byte";
            return false;
        }
        if (entry.bytes.size() > UINT32_MAX) {
            error = "entry '" + entry.name + "' is larger than 4 GiB";
            return false;
        }
        tableEnd += 5 + entry.name.size();
        if (tableEnd > kMaxTableEnd) {
            error = "the entry table does not fit in 65,535 bytes (too many or too long names)";
            return false;
        }
    }

    std::string header(kMagic, sizeof kMagic - 1);
    header.push_back(version);
    PutU32(header, static_cast<uint32_t>(entries.size()));
    PutU16(header, static_cast<uint32_t>(tableEnd));

    std::string data;
    std::string trailer;
    uint64_t dataEnd = tableEnd;
    for (const PackageSource& entry : entries) {
        std::string stored;
        if (compressed) {
            if (!Compress(entry.bytes, stored)) {
                error = "zlib could not compress '" + entry.name + "'";
                return false;
            }
            PutU32(trailer, static_cast<uint32_t>(entry.bytes.size()));
        } else {
            stored = entry.bytes;
        }
        if (scrambled) {
            ScramblePackageBytes(reinterpret_cast<uint8_t*>(stored.data()), stored.size());
        }
        dataEnd += stored.size();
        // The reader's offsets are 32-bit.
        if (dataEnd > UINT32_MAX) {
            error = "the package would be larger than 4 GiB";
            return false;
        }
        PutU32(header, static_cast<uint32_t>(stored.size()));
        header.push_back(static_cast<char>(entry.name.size()));
        header += entry.name;
        data += stored;
    }
    out = header + data + trailer;
    return true;
}

}  // namespace

bool BuildPackage(char version, std::span<const PackageSource> entries, std::string& out,
                  std::string& error) {
    out.clear();
    try {
        if (Build(version, entries, out, error))
            return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    out.clear();
    return false;
}

bool WritePackage(const std::string& path, char version, std::span<const PackageSource> entries,
                  std::string& error) {
    std::string bytes;
    if (!BuildPackage(version, entries, bytes, error))
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + path;
        std::remove(path.c_str());
        return false;
    }
    return true;
}
