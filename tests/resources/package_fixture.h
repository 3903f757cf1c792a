// Shared pieces of the package tests: byte builders for hand-made packages,
// a scratch file in the working directory, and the debug.log lines written
// since the test began.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace package_testing {

inline std::string U16(uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string U32(uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// Magic, version byte, count and data offset.
inline std::string Header(uint8_t version, int32_t count, uint32_t dataOffset) {
    return std::string("[ZORPKGFILE]") + static_cast<char>(version) +
           U32(static_cast<uint32_t>(count)) + U16(dataOffset);
}

inline std::string Record(uint32_t storedSize, const std::string& name) {
    return U32(storedSize) + static_cast<char>(name.size()) + name;
}

// The smallest sensible package: version 'd', one entry "abcde" of 3 bytes.
// 12 + 1 + 4 + 2 + (4 + 1 + 5) + 3 = 32 bytes.
inline std::string ThirtyTwoBytes(uint8_t version = 'd') {
    return Header(version, 1, 29) + Record(3, "abcde") + "xyz";
}

class PackageTest : public ::testing::Test {
  protected:
    static constexpr const char* kFile = "test.zpf";

    void SetUp() override { logStart_ = ReadLog().size(); }
    void TearDown() override { std::remove(kFile); }

    static void WriteFile(const std::string& bytes, const char* name = kFile) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::vector<std::string> ReadLog() {
        std::vector<std::string> lines;
        std::ifstream in("debug.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Lines logged since SetUp; each call also moves the mark past them.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> lines = ReadLog();
        const size_t start = std::min(logStart_, lines.size());
        logStart_ = lines.size();
        return {lines.begin() + static_cast<long>(start), lines.end()};
    }

    size_t logStart_ = 0;
};

}  // namespace package_testing
