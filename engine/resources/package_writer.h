// The packer: makes package files that PackageFile reads.
//
// Entries are written in the order given, with their names as given (the
// reader folds them), the data area right after the table. Version 'f' and
// 'g' entries are zlib streams at the best compression level; 'e' and 'g'
// scramble the stored bytes with the package key, after compressing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct PackageSource {
    std::string name;   // 1 to 127 bytes
    std::string bytes;  // the entry's contents
};

// Version letters, as stored in the header.
inline constexpr char kPackagePlain = 'd';
inline constexpr char kPackageScrambled = 'e';
inline constexpr char kPackageCompressed = 'f';
inline constexpr char kPackageCompressedScrambled = 'g';

// Builds the whole package in memory. False, with `error` set and `out` left
// empty, when the entries cannot form a package (no entries, a bad name, a
// table beyond 65,535 bytes, sizes beyond 32 bits, a bad version letter).
bool BuildPackage(char version, std::span<const PackageSource> entries, std::string& out,
                  std::string& error);

// BuildPackage, then writes the bytes to `path` (replacing any file there).
bool WritePackage(const std::string& path, char version, std::span<const PackageSource> entries,
                  std::string& error);
