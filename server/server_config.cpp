/*
 * Turns INI text into a ServerConfig, and refuses the text if any setting in it is wrong.
 * LoadServerConfig reads a file into a string for ReadServerConfig, which checks the raw text
 * before inih parses it and calls Handle for each setting; Handle passes it on to Set, which
 * chooses the field and its range. Values go straight into the caller's config as they are read,
 * so a false result can leave it partly changed.
 */
#include "server/server_config.h"

#include <ini.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Below inih's buffer (INI_MAX_LINE, 200), its end of line and zero included.
constexpr size_t kLongestLine = 190;

// Travels through inih's user pointer, so that Handle reaches the config and can leave behind the
// text of a setting it refused.
struct Reading {
    ServerConfig* config;
    std::string error;
};

// Takes only a whole number between least and most, and leaves *out alone otherwise. from_chars
// accepts no leading space or plus sign and reports overflow instead of wrapping: for a uint16_t,
// "70000" fails with an error, and "80x" fails because reading stops before the end.
template <typename T>
bool Number(const char* text, T least, T most, T* out) {
    T value{};
    const char* end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || at != end || value < least || value > most)
        return false;
    *out = value;
    return true;
}

// A count of seconds or minutes, kept in milliseconds.
bool Duration(const char* text, uint32_t least, uint32_t most, uint32_t unitMs, uint32_t* ms) {
    uint32_t value = 0;
    // The range is checked in the setting's own unit, before multiplying. The largest product
    // asked for here, 1440 minutes of 60000 ms, is 86,400,000 and fits a uint32_t.
    if (!Number(text, least, most, &value))
        return false;
    *ms = value * unitMs;
    return true;
}

bool Set(ServerConfig& c, const std::string& section, const std::string& key, const char* v) {
    LobbyLimits& l = c.limits;
    if (section == "server") {
        if (key == "address") {
            c.address = v;
            return c.address.size() < 64;
        }
        if (key == "port")
            return Number<uint16_t>(v, 0, 65535, &c.port);
        if (key == "websocket_port")
            return Number<uint16_t>(v, 0, 65535, &c.websocketPort);
        if (key == "connections")
            return Number<uint32_t>(v, 2, 4095, &c.connections);
    } else if (section == "limits") {
        if (key == "rooms")
            return Number<uint32_t>(v, 1, 100000, &l.rooms);
        if (key == "seats")
            return Number<uint8_t>(v, 2, lobbywire::kMostSeats, &l.seats);
        if (key == "spectators")
            return Number<uint32_t>(v, 0, 200, &l.spectators);
        if (key == "connections_per_address")
            return Number<uint32_t>(v, 1, 4095, &l.perAddress);
        if (key == "packets_per_second")
            return Number<uint32_t>(v, 10, 100000, &l.packetsPerSecond);
        if (key == "bytes_per_second")
            return Number<uint32_t>(v, 1024, 100u << 20, &l.bytesPerSecond);
        if (key == "handshake_seconds")
            return Duration(v, 1, 600, 1000, &l.handshakeMs);
        if (key == "lonely_minutes")
            return Duration(v, 1, 1440, 60000, &l.lonelyMs);
        if (key == "wrong_codes_per_minute")
            return Number<uint32_t>(v, 1, 1000, &l.wrongCodesPerMinute);
        if (key == "server_wrong_codes_per_minute")
            return Number<uint32_t>(v, 1, 100000, &l.serverWrongCodesPerMinute);
        if (key == "chat_lines_per_10s")
            return Number<uint32_t>(v, 1, 100, &l.chatLinesPer10s);
    }
    // An unknown section or key fails just as a bad value does, so a misspelt name is refused
    // rather than ignored.
    return false;
}

int Handle(void* user, const char* section, const char* key, const char* value) {
    auto* r = static_cast<Reading*>(user);
    if (key == nullptr)
        return 1;  // a section's header alone
    if (!Set(*r->config, section, key, value)) {
        r->error = std::string("[") + section + "] " + key + "=" + value;
        // To inih a return of 0 marks the line as an error.
        return 0;
    }
    return 1;
}

}  // namespace

bool ReadServerConfig(const std::string& text, ServerConfig* config, std::string* error) {
    // inih is given a C string, which would end at the first zero byte and lose the settings after
    // it without a word.
    if (text.find('\0') != std::string::npos) {
        *error = "a zero byte in the file";
        return false;
    }
    // inih reads a longer line in pieces, each a line of its own; such a line
    // is refused whole instead.
    size_t begin = 0, number = 1;
    for (size_t end = text.find('\n'); begin < text.size();
         end = text.find('\n', begin), ++number) {
        // The length leaves out the newline but counts a carriage return: 189 bytes pass, 190 are
        // refused.
        if ((end == std::string::npos ? text.size() : end) - begin >= kLongestLine) {
            *error = "line " + std::to_string(number) + ": too long";
            return false;
        }
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    Reading reading{config, {}};
    const int line = ini_parse_string(text.c_str(), Handle, &reading);
    // 0 means that no line failed; otherwise inih returns the number of the first one that did.
    if (line == 0)
        return true;
    std::ostringstream said;
    said << "line " << line;
    // Empty when inih itself could not read the line, as Handle was not called for it; the line
    // number then stands alone.
    if (!reading.error.empty())
        said << ": " << reading.error;
    *error = said.str();
    return false;
}

bool LoadServerConfig(const std::string& path, ServerConfig* config, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ReadServerConfig(text.str(), config, error);
}
