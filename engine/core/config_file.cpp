#include "engine/core/config_file.h"

#include <bit>
#include <cstdio>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the record is copied as stored; a big-endian port must swap its fields");

namespace {

struct FileCloser {
    FILE* file;
    ~FileCloser() {
        if (file != nullptr)
            std::fclose(file);
    }
};

}  // namespace

ConfigRead ReadConfigFile(const char* path, ConfigRecord* record) {
    *record = ConfigRecord{};
    FileCloser in{std::fopen(path, "rb")};
    if (in.file == nullptr)
        return ConfigRead::NoFile;

    char header[kConfigHeaderSize] = {};
    // The header is a zero-terminated text: all 16 bytes must be there, the
    // last one being the terminator.
    if (std::fread(header, 1, sizeof header, in.file) != sizeof header ||
        header[kConfigHeaderSize - 1] != '\0' || std::strcmp(header, kConfigHeader) != 0) {
        return ConfigRead::Invalid;
    }

    // A short file supplies the fields it has; the defaults stand for the rest.
    const bool complete = std::fread(record, 1, sizeof *record, in.file) == sizeof *record;
    return !complete && std::ferror(in.file) ? ConfigRead::Invalid : ConfigRead::Read;
}

bool WriteConfigFile(const char* path, const ConfigRecord& record) {
    FileCloser out{std::fopen(path, "wb")};
    if (out.file == nullptr)
        return false;
    char header[kConfigHeaderSize] = {};
    std::memcpy(header, kConfigHeader, std::strlen(kConfigHeader));
    const bool written = std::fwrite(header, 1, sizeof header, out.file) == sizeof header &&
                         std::fwrite(&record, 1, sizeof record, out.file) == sizeof record;
    const bool closed = std::fclose(out.file) == 0;
    out.file = nullptr;
    return written && closed;
}
