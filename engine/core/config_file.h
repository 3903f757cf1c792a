// config.cfg: the 36-byte display configuration.
//
//   0  16 bytes  "[ZORCFGFileV10]" and a zero byte
//  16  int32     back-buffer width
//  20  int32     back-buffer height
//  24  int8      colour depth for full screen (16, 32, or 0 for the desktop's)
//  25  byte      reserved
//  26  int8      full screen when non-zero
//  27  byte      reserved
//  28  7 bytes   reserved (1 each)
//  35  byte      reserved
// All little-endian. The last 20 bytes are the record below, byte for byte.
#pragma once

#include <cstdint>

struct ConfigRecord {
    int32_t width = 640;
    int32_t height = 480;
    int8_t colourDepth = 0;
    uint8_t reserved0 = 0;
    int8_t fullScreen = 0;
    uint8_t reserved1 = 0;
    uint8_t reserved2[7] = {1, 1, 1, 1, 1, 1, 1};
    uint8_t reserved3 = 0;
};
static_assert(sizeof(ConfigRecord) == 20, "the record is stored as the file's last 20 bytes");

constexpr const char* kConfigFileName = "config.cfg";
constexpr const char* kConfigHeader = "[ZORCFGFileV10]";
constexpr int kConfigHeaderSize = 16;
constexpr int kConfigFileSize = kConfigHeaderSize + static_cast<int>(sizeof(ConfigRecord));

enum class ConfigRead {
    NoFile,   // could not be opened: the caller's values stand
    Invalid,  // wrong or incomplete header, or a read error: the caller's values stand
    Read,     // the record holds the file's fields, defaults for any the file lacks
};

// Reads a configuration file into `record`, which is first set to the defaults.
ConfigRead ReadConfigFile(const char* path, ConfigRecord* record);

// Writes a complete 36-byte file; false when it cannot be written.
bool WriteConfigFile(const char* path, const ConfigRecord& record);
