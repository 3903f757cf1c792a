// libFuzzer target: any bytes as brakka3d.ini, read through SettingsFile::Parse,
// the game's own reader. Besides the sanitizers it aborts on broken promises:
//   - a value read out of its range (a name too long, with a character the
//     game's font lacks or a space at an end; an unknown enum value; a number
//     out of its bounds), or more unknown entries kept than the limit;
//   - what was read, written and read again, is not the same settings with as
//     many kept entries, or is not read without a fault, or writes another text
//     (one text for one reading);
//   - settings made from the same bytes by a caller, any values at all, that
//     are not brought into range on writing, or do not read back as that.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/app/settings.h"

namespace {

using namespace settingslimits;

bool ValidName(const std::string& name) {
    if (name.size() > kNameLength || name.starts_with(' ') || name.ends_with(' '))
        return false;
    for (const char c : name) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == ';' || (code >= 0x7F && code < 0xA0))
            return false;
    }
    return true;
}

bool Valid(const Settings& settings) {
    for (const PlayerSetup& player : settings.players) {
        if (!ValidName(player.name) || static_cast<int>(player.control) >= kPlayerControlCount)
            return false;
    }
    return static_cast<int>(settings.rules) < kRulesModeCount && settings.volume >= kMinVolume &&
           settings.volume <= kMaxVolume && settings.width >= kMinWidth &&
           settings.width <= kMaxWidth && settings.height >= kMinHeight &&
           settings.height <= kMaxHeight;
}

// Writes `file` and reads the text back: the same settings and entries, read
// without a fault, writing the same text again.
void CheckRoundTrip(const SettingsFile& file) {
    const std::string text = file.Text();
    SettingsFile again;
    if (again.Parse(text.data(), text.size()) != SettingsRead::Read ||
        again.settings != Normalised(file.settings) || again.kept().size() != file.kept().size() ||
        again.Text() != text) {
        std::abort();
    }
}

// Any values a caller could put in the settings, from the fuzzer's bytes.
Settings Arbitrary(FuzzedDataProvider& bytes) {
    Settings settings;
    for (PlayerSetup& player : settings.players) {
        player.name = bytes.ConsumeRandomLengthString(2 * kNameLength);
        player.control = static_cast<PlayerControl>(bytes.ConsumeIntegral<uint8_t>());
    }
    settings.rules = static_cast<RulesMode>(bytes.ConsumeIntegral<uint8_t>());
    settings.volume = bytes.ConsumeIntegral<int>();
    settings.mute = bytes.ConsumeBool();
    settings.fullScreen = bytes.ConsumeBool();
    settings.width = bytes.ConsumeIntegral<int>();
    settings.height = bytes.ConsumeIntegral<int>();
    settings.stats = bytes.ConsumeBool();
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsFile file;
    const SettingsRead read = file.Parse(reinterpret_cast<const char*>(data), size);
    if ((read != SettingsRead::Read && read != SettingsRead::Partial) || !Valid(file.settings) ||
        Normalised(file.settings) != file.settings || file.kept().size() > kMaxKeptEntries) {
        std::abort();
    }
    CheckRoundTrip(file);

    FuzzedDataProvider bytes(data, size);
    file.settings = Arbitrary(bytes);
    if (!Valid(Normalised(file.settings)))
        std::abort();
    CheckRoundTrip(file);
    return 0;
}
