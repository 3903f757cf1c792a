/*
 * Turns the text of an INI file into a Settings value and back, with the table kKeys driving both
 * directions. Load reads the bytes and Parse runs inih over them, with one IniParse object as its
 * line source and its entry handler; ReadValue then sets a field or gives the reason for refusing
 * it. A refused value leaves the default in place and the reading goes on, with the problem
 * nearest the top of the file logged at the end. Text writes the table's keys from a Normalised
 * copy and puts the unknown entries of the last reading back in their sections, and Save renames
 * the finished text over the old file. SetSetting sends a single value through the same ReadValue.
 */
#include "game/app/settings.h"

#include <ini.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string_view>

#include "engine/core/config_file.h"
#include "engine/core/debug_log.h"
#include "game/lobby/lobby_wire.h"
#include "platform/os/port.h"

namespace {

DebugLog debugLog;

using namespace settingslimits;

// Every key of the file, in the order written; the sections follow each other.
enum class Field : uint8_t {
    Name,
    Control,
    Mode,
    Wins,
    TurnTime,
    Opponent,
    Volume,
    Mute,
    FullScreen,
    Width,
    Height,
    Stats,
    FrameRate,
    Network,
    Address,
    Port,
    AimAids,
    Weapons,
    // How many of one weapon the custom rule set gives, not the number of enumerators; Key::player
    // says which weapon.
    Count,
    Server,
    ServerPort,
    WebSocket,
    Room,
};

// Ties a place in the file to a field. Section and name are compared with strcmp, so their case
// counts, while the words given as values may be in any case.
struct Key {
    const char* section;
    const char* name;
    Field field;
    int player;  // for Name and Control; the weapon for Count
};

// The players the file names ([player1], [player2]).
constexpr size_t kFilePlayers = 2;

// The rows of a section must stay next to each other: Text opens a new header whenever the section
// differs from the row before, so a stray row would write its section twice, and the next reading
// would report it as repeated. A row's index is also its place in IniParse::assigned_.
constexpr Key kKeys[] = {
    {"player1", "name", Field::Name, 0},
    {"player1", "control", Field::Control, 0},
    {"player2", "name", Field::Name, 1},
    {"player2", "control", Field::Control, 1},
    {"rules", "mode", Field::Mode, 0},
    {"rules", "wins", Field::Wins, 0},
    {"rules", "turntime", Field::TurnTime, 0},
    {"rules", "opponent", Field::Opponent, 0},
    {"rules", "weapons", Field::Weapons, 0},
    {"sound", "volume", Field::Volume, 0},
    {"sound", "mute", Field::Mute, 0},
    {"window", "fullscreen", Field::FullScreen, 0},
    {"window", "width", Field::Width, 0},
    {"window", "height", Field::Height, 0},
    {"window", "stats", Field::Stats, 0},
    {"window", "framerate", Field::FrameRate, 0},
    {"network", "mode", Field::Network, 0},
    {"network", "address", Field::Address, 0},
    {"network", "port", Field::Port, 0},
    {"aim", "aids", Field::AimAids, 0},
    // The Custom rule set's count of each weapon but the projectile, which is
    // never spent.
    {"arsenal", kWeapons[1].name, Field::Count, 1},
    {"arsenal", kWeapons[2].name, Field::Count, 2},
    {"arsenal", kWeapons[3].name, Field::Count, 3},
    {"arsenal", kWeapons[4].name, Field::Count, 4},
    {"arsenal", kWeapons[5].name, Field::Count, 5},
    {"arsenal", kWeapons[6].name, Field::Count, 6},
    {"arsenal", kWeapons[7].name, Field::Count, 7},
    {"arsenal", kWeapons[8].name, Field::Count, 8},
    {"arsenal", kWeapons[9].name, Field::Count, 9},
    {"arsenal", kWeapons[10].name, Field::Count, 10},
    {"online", "server", Field::Server, 0},
    {"online", "port", Field::ServerPort, 0},
    {"online", "websocket", Field::WebSocket, 0},
    {"online", "room", Field::Room, 0},
};
// The rows for the weapons are written out by hand from 1 to 10, so a change in the number of
// weapons stops the build here instead of leaving a count out of the file.
static_assert(kChoosableWeapons == 11, "a count key for every weapon but the projectile");
constexpr size_t kKeyCount = std::size(kKeys);

// The words of the enums, indexed by their values.
constexpr const char* kControlWords[kPlayerControlCount] = {"human",  "beginner", "easy",
                                                            "normal", "hard",     "expert"};
// These word arrays take their length from the enum's count. A value added to the enum without its
// word would compile and leave a null pointer at the end, which WordIndex would hand to a
// string_view, so the two must grow together.
constexpr const char* kModeWords[kRulesModeCount] = {"free", "match"};
constexpr const char* kNetworkWords[kNetworkModeCount] = {"off",    "host",  "join",
                                                          "create", "enter", "watch"};
constexpr const char* kWeaponsWords[kRuleSetCount] = {"classic", "arsenal", "custom"};
// The file's way to say kUnlimited: a negative count is refused when read, so the number itself
// could not make the round trip.
constexpr const char* kUnlimitedWord = "unlimited";
// Matched as words even where they look like numbers: "60" is index 2 and becomes the enum value
// 2, while "060" matches nothing and is refused.
constexpr const char* kFrameRateWords[kFrameRateCount] = {"display", "30", "60", "120",
                                                          "unlimited"};

struct BoolWord {
    const char* word;
    bool value;
};
// The spellings a reading accepts. AppendValue writes true or false, so "on" in the file comes
// back as "true" after the next save.
constexpr BoolWord kBoolWords[] = {{"true", true}, {"false", false}, {"yes", true}, {"no", false},
                                   {"on", true},   {"off", false},   {"1", true},   {"0", false}};

// Both ends belong to the range.
struct Range {
    int min, max;
};

// Asked about the five whole-number fields. Height is the default case here, in IntField and in
// ReadInt's messages, so a new whole-number field needs its own case in all three or it would
// quietly be treated as the height.
Range RangeOf(Field field) {
    switch (field) {
        case Field::Volume:
            return {kMinVolume, kMaxVolume};
        case Field::Width:
            return {kMinWidth, kMaxWidth};
        case Field::Port:
        case Field::ServerPort:
            return {kMinPort, kMaxPort};
        default:
            return {kMinHeight, kMaxHeight};
    }
}

// A template so that one switch serves both directions: with a Settings it gives a reference
// ReadInt can write through, with a const Settings a read-only one for AppendValue. The returned
// members must share one type, or auto& cannot be deduced.
template <typename S>
auto& IntField(S& settings, Field field) {
    switch (field) {
        case Field::Volume:
            return settings.volume;
        case Field::Width:
            return settings.width;
        case Field::Port:
            return settings.port;
        case Field::ServerPort:
            return settings.serverPort;
        default:
            return settings.height;
    }
}

// The on/off twin of IntField, where stats is the default case: a new on/off field without a case
// of its own would read and write stats.
template <typename S>
auto& BoolField(S& settings, Field field) {
    switch (field) {
        case Field::Mute:
            return settings.mute;
        case Field::FullScreen:
            return settings.fullScreen;
        case Field::AimAids:
            return settings.aimAids;
        case Field::WebSocket:
            return settings.websocket;
        default:
            return settings.stats;
    }
}

// Decides where Text puts a kept entry: after the game's own keys of a known section, or in a
// section of its own at the end.
bool IsKnownSection(std::string_view section) {
    return std::any_of(std::begin(kKeys), std::end(kKeys),
                       [&](const Key& key) { return section == key.section; });
}

// Folds A to Z by hand, so the result does not depend on the locale; bytes past ASCII must match
// exactly. "Human" and "HUMAN" both equal "human".
bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
               return lower(x) == lower(y);
           });
}

// The index of `text` among `words` (any case), or -1.
template <size_t N>
int WordIndex(const char* const (&words)[N], const char* text) {
    for (size_t i = 0; i < N; ++i) {
        if (SameWord(words[i], text))
            return static_cast<int>(i);
    }
    return -1;
}

// --- Text ---

// The code point at `p`, which moves past it, or -1 when the bytes there are
// not UTF-8 (a stray or missing continuation byte, an overlong form, a
// surrogate, past U+10FFFF).
int32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
    // Reads a byte before any test, so the caller must make sure that p is not at the end; both
    // callers loop while p != end.
    const unsigned char lead = *p++;
    if (lead < 0x80)
        return lead;
    int more = 0;
    int32_t code = 0;
    // The smallest code point that needs this many bytes. The bytes E0 80 80 decode to 0, below
    // the 0x800 of a three-byte form, and are refused at the end as overlong.
    int32_t least = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; F5 and above,
    // left out below, would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    for (; more > 0; --more) {
        // The end is tested before the byte is read, so a sequence cut off by the end of the text
        // is refused without reading past it. p stays on the offending byte, which does not matter
        // to callers that stop at the first -1.
        if (p == end || (*p & 0xC0) != 0x80)
            return -1;
        // Each continuation byte adds six bits: for C3 A9 the lead leaves 3, and 3 << 6 | 0x29
        // gives 0xE9, the letter é.
        code = (code << 6) | (*p++ & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    return code;
}

// UTF-8 with no control character (C0, DEL, C1).
bool PrintableUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p != end) {
        const int32_t code = NextCodePoint(p, end);
        // The -1 of malformed bytes is below 0x20 too, so this one test refuses both bad UTF-8 and
        // control characters.
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0))
            return false;
    }
    return true;
}

// No space at either end, at most kNameLength characters.
std::string TidyName(std::string_view name) {
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    // The order matters. Spaces in front go first so that they use up none of the length, and
    // spaces at the back go last because the cut can expose one: "ABCDEFGHI JK" cut to ten is
    // "ABCDEFGHI " and ends as "ABCDEFGHI". The cut counts bytes, which are characters because
    // names are held in Latin-1.
    name = name.substr(0, kNameLength);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return std::string(name);
}

// The way back from ReadName: names are Latin-1 in memory and UTF-8 in the file.
void AppendUtf8(std::string& out, std::string_view latin1) {
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // Two bytes are enough for the upper half of Latin-1: é is 0xE9, whose top two bits
            // give C3 and whose low six give A9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
}

// --- Values ---

constexpr const char* kBadName = "nome com letra que o jogo não escreve";
// These reasons must stay string literals: ReadValue, FirstProblem and Parse pass them on as bare
// pointers without copying. The limits they quote are plain text, so a change of a limit has to be
// carried over here by hand.
constexpr const char* kNameCut = "nome cortado em 10 letras";
constexpr const char* kBadControl = "quem joga não é human, easy, normal nem hard";
constexpr const char* kBadMode = "regra não é free nem match";
constexpr const char* kBadBool = "valor não é true/false, yes/no, on/off nem 1/0";
constexpr const char* kBadVolume = "volume não é um número de 0 a 100";
constexpr const char* kBadWidth = "largura não é um número de 320 a 16384";
constexpr const char* kBadHeight = "altura não é um número de 240 a 16384";
constexpr const char* kBadWins = "vitórias não são 1, 2, 3 nem 5";
constexpr const char* kBadTurnTime = "tempo de vez não é 0, 20, 30 nem 60";
constexpr const char* kBadWeapons = "armas não são classic, arsenal nem custom";
constexpr const char* kBadCount = "quantidade de arma não é de 0 a 99 nem unlimited";
constexpr const char* kBadNetwork = "rede não é off, host nem join";
constexpr const char* kBadOpponent = "adversário não é beginner, easy, normal, hard nem expert";
constexpr const char* kBadFrameRate =
    "quadros por segundo não são display, 30, 60, 120 nem unlimited";
constexpr const char* kBadAddress = "endereço com letra que não cabe num endereço, ou longo demais";
constexpr const char* kBadPort = "porta não é um número de 1 a 65535";
constexpr const char* kBadRoom = "código de sala ilegível";

// One of the values `choices` allows, written as a whole number.
template <size_t N>
const char* ReadChoice(const char* text, const int32_t (&choices)[N], const char* bad, int* value) {
    // from_chars accepts neither a leading blank nor a plus sign and stops at the first character
    // that is no digit. For "3x" it reads 3 but stops short of the end, and the whole value is
    // refused. The target is written on success alone.
    const char* end = text + std::strlen(text);
    int read = 0;
    const auto [stop, error] = std::from_chars(text, end, read);
    if (error != std::errc{} || stop != end || text == end ||
        std::find(std::begin(choices), std::end(choices), read) == std::end(choices)) {
        return bad;
    }
    *value = read;
    return nullptr;
}

// Decodes UTF-8 into the Latin-1 of the settings. A character the game has no letter for refuses
// the whole name and leaves the old one, while a name that is too long is still stored, cut, along
// with a reason.
const char* ReadName(const char* text, std::string* name) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + std::strlen(text);
    std::string latin1;
    while (p != end) {
        const int32_t code = NextCodePoint(p, end);
        if (code < 0 || !NameCharacter(static_cast<uint32_t>(code)))
            return kBadName;
        // Holds one character in one byte, which relies on NameCharacter refusing whatever lies
        // past 0xFF.
        latin1 += static_cast<char>(code);
    }
    *name = TidyName(latin1);
    // Giving a reason after storing the name has two outcomes: Parse keeps the cut name and
    // reports the line, whereas SetSetting drops its copy on any reason and so refuses the name
    // altogether.
    return latin1.size() > kNameLength ? kNameCut : nullptr;
}

// An empty text passes and clears the address. A byte past ASCII becomes a number outside
// AddressCharacter's ranges and is refused, so the length in bytes is also the length in
// characters.
const char* ReadAddress(const char* text, std::string* address) {
    const size_t length = std::strlen(text);
    if (length > kAddressLength ||
        !std::all_of(text, text + length, [](char c) { return AddressCharacter(c); })) {
        return kBadAddress;
    }
    address->assign(text, length);
    return nullptr;
}

// A room's code as a player may type it, kept as it is shown; empty: none.
const char* ReadRoom(const char* text, std::string* room) {
    lobbywire::Code code;
    // ReadCode serves here as the test alone; RoomText decodes the text again to get the form that
    // is stored.
    if (text[0] != '\0' && !lobbywire::ReadCode(text, &code))
        return kBadRoom;
    *room = RoomText(text);
    return nullptr;
}

// The field picks both the range and the message. A number too large for an int makes from_chars
// report an error rather than wrap, so it is refused like one out of range, and the value keeps
// what it had.
const char* ReadInt(const char* text, Field field, int* value) {
    const Range range = RangeOf(field);
    const char* end = text + std::strlen(text);
    int read = 0;
    const auto [stop, error] = std::from_chars(text, end, read);
    if (error != std::errc{} || stop != end || text == end || read < range.min ||
        read > range.max) {
        switch (field) {
            case Field::Volume:
                return kBadVolume;
            case Field::Width:
                return kBadWidth;
            case Field::Port:
            case Field::ServerPort:
                return kBadPort;
            default:
                return kBadHeight;
        }
    }
    *value = read;
    return nullptr;
}

// One of `words` (any case), from the `first` on, as the enum value of its
// place.
template <typename E, size_t N>
const char* ReadWord(const char* const (&words)[N], const char* text, const char* bad, E* value,
                     int first = 0) {
    const int index = WordIndex(words, text);
    // Covers two refusals at once: -1 for an unknown word, and a known word that stands before
    // `first`. For the opponent `first` is 1, so "human" at index 0 is refused.
    if (index < first)
        return bad;
    *value = static_cast<E>(index);
    return nullptr;
}

// What is wrong with the value, or null; the value is set when it can be read
// (a name too long is cut, and both happen).
const char* ReadValue(const Key& key, const char* text, Settings& settings) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a new Field that was forgotten here.
    switch (key.field) {
        case Field::Name:
            return ReadName(text, &settings.players[key.player].name);
        case Field::Control:
            return ReadWord(kControlWords, text, kBadControl,
                            &settings.players[key.player].control);
        case Field::Mode:
            return ReadWord(kModeWords, text, kBadMode, &settings.rules);
        case Field::Wins:
            return ReadChoice(text, matchrules::kWinsChoices, kBadWins, &settings.wins);
        case Field::TurnTime:
            return ReadChoice(text, matchrules::kTurnSecondsChoices, kBadTurnTime,
                              &settings.turnSeconds);
        case Field::Network:
            return ReadWord(kNetworkWords, text, kBadNetwork, &settings.network);
        case Field::Opponent:
            // Any computer, but no person.
            return ReadWord(kControlWords, text, kBadOpponent, &settings.opponent,
                            static_cast<int>(PlayerControl::Human) + 1);
        case Field::FrameRate:
            return ReadWord(kFrameRateWords, text, kBadFrameRate, &settings.frameRate);
        case Field::Address:
            return ReadAddress(text, &settings.address);
        case Field::Weapons: {
            const int index = WordIndex(kWeaponsWords, text);
            if (index < 0)
                return kBadWeapons;
            settings.weapons = static_cast<RuleSet>(index);
            return nullptr;
        }
        case Field::Count: {
            // The word has to be tried first, since it would fail as a number. After it, 0 to
            // kMostOfAWeapon is accepted and a negative number is not, so the word is the one way
            // to ask for no limit.
            if (SameWord(kUnlimitedWord, text)) {
                settings.counts[key.player] = kUnlimited;
                return nullptr;
            }
            const char* end = text + std::strlen(text);
            int read = 0;
            const auto [stop, error] = std::from_chars(text, end, read);
            if (error != std::errc{} || stop != end || text == end || read < 0 ||
                read > kMostOfAWeapon) {
                return kBadCount;
            }
            settings.counts[key.player] = read;
            return nullptr;
        }
        case Field::Server:
            return ReadAddress(text, &settings.server);
        case Field::Room:
            return ReadRoom(text, &settings.room);
        case Field::Volume:
        case Field::Width:
        case Field::Height:
        case Field::Port:
        case Field::ServerPort:
            // Passing the field's own address is fine even for bad text, because ReadInt writes
            // through it after the checks have passed.
            return ReadInt(text, key.field, &IntField(settings, key.field));
        case Field::Mute:
        case Field::FullScreen:
        case Field::Stats:
        case Field::AimAids:
        case Field::WebSocket:
            for (const BoolWord& word : kBoolWords) {
                if (SameWord(word.word, text)) {
                    BoolField(settings, key.field) = word.value;
                    return nullptr;
                }
            }
            return kBadBool;
    }
    // Each case above returns, so this is reached only by a value outside the enum.
    return nullptr;
}

// Enum values index the word arrays unchecked, so the settings must have gone through Normalised
// first, as Text sees to. What is written here must also be something ReadValue accepts for the
// same key, or a saved setting would be lost at the next start.
void AppendValue(std::string& out, const Key& key, const Settings& settings) {
    switch (key.field) {
        case Field::Name:
            AppendUtf8(out, settings.players[key.player].name);
            break;
        case Field::Control:
            out += kControlWords[static_cast<int>(settings.players[key.player].control)];
            break;
        case Field::Mode:
            out += kModeWords[static_cast<int>(settings.rules)];
            break;
        case Field::Wins:
            out += std::to_string(settings.wins);
            break;
        case Field::TurnTime:
            out += std::to_string(settings.turnSeconds);
            break;
        case Field::Network:
            out += kNetworkWords[static_cast<int>(settings.network)];
            break;
        case Field::Opponent:
            out += kControlWords[static_cast<int>(settings.opponent)];
            break;
        case Field::FrameRate:
            out += kFrameRateWords[static_cast<int>(settings.frameRate)];
            break;
        case Field::Address:
            out += settings.address;
            break;
        case Field::Weapons:
            out += kWeaponsWords[static_cast<int>(settings.weapons)];
            break;
        case Field::Count: {
            const int32_t count = settings.counts[key.player];
            // The word has to replace the number here, as ReadValue would refuse a negative count.
            out += count == kUnlimited ? kUnlimitedWord : std::to_string(count);
            break;
        }
        case Field::Server:
            out += settings.server;
            break;
        case Field::Room:
            out += settings.room;
            break;
        case Field::Volume:
        case Field::Width:
        case Field::Height:
        case Field::Port:
        case Field::ServerPort:
            out += std::to_string(IntField(settings, key.field));
            break;
        case Field::Mute:
        case Field::FullScreen:
        case Field::Stats:
        case Field::AimAids:
        case Field::WebSocket:
            out += BoolField(settings, key.field) ? "true" : "false";
            break;
    }
}

// --- Reading ---

constexpr const char* kZeroByte = "linha com um byte zero";
constexpr const char* kLongLine = "linha longa demais";
constexpr const char* kTooBig = "o arquivo passa de 4 MiB e o resto não foi lido";
static_assert(kMaxFileBytes == 4u << 20, "the message names the size");
constexpr const char* kSyntax = "a linha não é [seção], chave=valor nem comentário";
constexpr const char* kRepeatedSection = "seção repetida";
constexpr const char* kRepeatedKey = "chave repetida";
constexpr const char* kNotText = "texto que não é UTF-8 legível";
constexpr const char* kEmptyKey = "chave sem nome";
constexpr const char* kLongKey = "chave longa demais";
// Only a continuation line gives a value with " ;", which after "name=" would
// start a comment.
constexpr const char* kContinuedComment = "continuação com \" ;\", que seria lida como comentário";
constexpr const char* kTooManyEntries = "entradas desconhecidas demais";

// The first bad line and what is wrong with it.
struct FirstProblem {
    int line = 0;
    const char* reason = nullptr;

    void Add(int at, const char* why) {
        // Problems do not arrive in line order: a repeated section is noticed at its first entry
        // but belongs to its header, which may stand above a problem already held. On the same
        // line the reason that came first stays.
        if (reason == nullptr || at < line)
            line = at, reason = why;
    }
    // A line inih could not make sense of: the better account of it, even when
    // it was already taken for a header that repeats a section.
    void AddSyntax(int at) {
        if (reason == nullptr || at <= line)
            line = at, reason = kSyntax;
    }
};

// One reading of the file's bytes through inih: a line source that hands out
// each line whole or, when it cannot be read (too long for inih's buffer, a
// zero byte), as a blank line, so line numbers stay those of the file; and the
// handler of the entries inih finds.
class IniParse {
  public:
    // Keeps a pointer to the bytes without copying them, so they must outlive the parse. Whether
    // the file was too long is judged from the full size, before the cut to kMaxFileBytes.
    IniParse(const char* data, size_t size)
        : data_(data), size_(std::min(size, kMaxFileBytes)), truncated_(size > kMaxFileBytes) {}

    // inih takes plain functions and an untyped pointer, so the object travels through that
    // pointer; the same object is passed for the reader and for the handler.
    static char* NextLine(char* out, int capacity, void* self) {
        return static_cast<IniParse*>(self)->Line(out, capacity);
    }
    static int OnEntry(void* self, const char* section, const char* name, const char* value) {
        static_cast<IniParse*>(self)->Entry(section, name, value);
        return 1;  // the reason is kept here; inih's own count is of bad syntax
    }

    // Begins with the defaults, which is what a key that is absent or refused ends up with.
    Settings settings;
    std::vector<SettingsFile::Entry> kept;
    FirstProblem problem;

  private:
    char* Line(char* out, int capacity) {
        const char* start = data_ + pos_;
        const size_t left = size_ - pos_;
        const auto* newline =
            left > 0 ? static_cast<const char*>(std::memchr(start, '\n', left)) : nullptr;
        // Ends the reading. In a file that was cut at the limit, a last line without its newline
        // is dropped rather than handed on, since the cut may fall inside a value: "volume=50"
        // could arrive as "volume=5" and look valid.
        if (left == 0 || (newline == nullptr && truncated_) || capacity < 2) {
            if (truncated_)
                problem.Add(line_ + 1, kTooBig);
            // Leaves nothing to read and no truncation to report, so another call after the end
            // simply gives null again.
            pos_ = size_, truncated_ = false;
            return nullptr;
        }
        const size_t length = newline != nullptr ? static_cast<size_t>(newline - start) : left;
        pos_ += newline != nullptr ? length + 1 : length;
        ++line_;
        capacity_ = static_cast<size_t>(capacity);

        // A zero byte would end the string early and hide the rest of the line. The 2 leaves room
        // for a line end and the terminator: with a buffer of 200, a line of 198 characters passes
        // and one of 199 is replaced by a blank.
        const char* why = std::memchr(start, '\0', length) != nullptr ? kZeroByte
                          : length + 2 > capacity_                    ? kLongLine
                                                                      : nullptr;
        if (why != nullptr) {
            problem.Add(line_, why);
            // A blank line rather than an end of input: inih goes on to the next line and its
            // count stays in step with line_.
            out[0] = '\0';
            return out;
        }
        std::memcpy(out, start, length);
        out[length] = '\0';
        if (StartsSection(std::string_view(start, length)))
            headerLine_ = line_;
        return out;
    }

    // Whether inih may take the line for a section header: its first character
    // past blanks (and past the byte-order mark on the first line) is '['.
    bool StartsSection(std::string_view line) const {
        if (line_ == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        const size_t first = line.find_first_not_of(" \t\r\v\f");
        return first != std::string_view::npos && line[first] == '[';
    }

    void Entry(const char* section, const char* name, const char* value) {
        const int line = line_;
        // A section's entries begin anew when the section changes or a header
        // came between this entry and the last one.
        if (!inSection_ || currentSection_ != section || headerLine_ > lastEntryLine_) {
            // Headers are noticed through their entries, as inih calls the handler for those
            // alone; a header that repeats a section but has no entries under it raises nothing.
            const bool known = IsKnownSection(section);
            if (sections_.contains(section)) {
                problem.Add(headerLine_ > lastEntryLine_ ? headerLine_ : line, kRepeatedSection);
            } else if (known || kept.size() < kMaxKeptEntries) {
                // Past the limit nothing of an unknown section is kept, so its
                // repetition no longer matters.
                sections_.insert(section);
            }
            currentSection_ = section;
            inSection_ = true;
        }
        lastEntryLine_ = line;

        for (size_t i = 0; i < kKeyCount; ++i) {
            const Key& key = kKeys[i];
            if (std::strcmp(key.section, section) != 0 || std::strcmp(key.name, name) != 0)
                continue;
            if (assigned_[i]) {
                problem.Add(line, kRepeatedKey);
            } else {
                // Marked before the value is read, so the first line for a key decides even when
                // it is refused: "volume=abc" followed by "volume=50" leaves the default volume
                // and reports the first line.
                assigned_[i] = true;
                if (const char* why = ReadValue(key, value, settings))
                    problem.Add(line, why);
            }
            // A known key ends here even with a bad value. It is not kept as an unknown entry, so
            // the next save replaces the bad text with the value in use.
            return;
        }

        // From here on the entry is unknown to the table and is kept for Text to write back. The
        // tests turn away what would not read back as the same entry, then what passes the limit
        // or repeats a name. The empty name must be tested before the last character is looked at,
        // or the index would wrap below zero.
        const char* why = nullptr;
        if (!PrintableUtf8(section) || !PrintableUtf8(name) || !PrintableUtf8(value))
            why = kNotText;
        else if (name[0] == '\0')
            why = kEmptyKey;
        else if (name[std::strlen(name) - 1] == ' ')
            // inih cuts a name it carries to a continuation line, and a space
            // left at the end of the cut would not be read back.
            why = kLongKey;
        else if (std::strstr(value, " ;") != nullptr)
            why = kContinuedComment;
        else if (std::strlen(name) + 1 + std::strlen(value) + 2 > capacity_)
            // A name from one line and a value from its continuation may not
            // fit one line together.
            why = kLongLine;
        else if (kept.size() >= kMaxKeptEntries)
            why = kTooManyEntries;
        else if (std::any_of(kept.begin(), kept.end(), [&](const SettingsFile::Entry& entry) {
                     return entry.section == section && entry.name == name;
                 }))
            why = kRepeatedKey;
        if (why != nullptr)
            problem.Add(line, why);
        else
            kept.push_back({section, name, value});
    }

    const char* data_;
    size_t size_;
    bool truncated_;
    size_t pos_ = 0;
    int line_ = 0;         // the line last handed to inih, the one its handler calls are about
    size_t capacity_ = 0;  // inih's line buffer, its end of line and terminator included
    // The newest line that looks like a header; being greater than lastEntryLine_ means that a
    // header came after the last entry.
    int headerLine_ = 0;
    int lastEntryLine_ = 0;
    // Tells "no entry yet" from the nameless section above the first header, whose name equals the
    // empty currentSection_.
    bool inSection_ = false;
    std::string currentSection_;
    // std::less<> lets the set be searched with inih's char pointer without building a string for
    // the lookup.
    std::set<std::string, std::less<>> sections_;
    bool assigned_[kKeyCount] = {};
};

// Reads up to one byte more than the reader takes, so that a longer file shows.
bool ReadFileBytes(const char* path, std::string* bytes, int* error) {
    const int fd = os::OpenForReading(path);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    char chunk[1 << 16];
    // Goes on while the size is at the limit or below, so a file of exactly kMaxFileBytes gets one
    // more read, which returns 0. A longer one stops with up to a chunk too much, and IniParse
    // cuts it.
    while (bytes->size() <= kMaxFileBytes) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before it gave anything; it is tried again rather than
        // taken for a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = errno;
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        bytes->append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// --- Writing ---

bool WriteText(const char* path, const std::string& text) {
    const int fd = os::CreateForWriting(path);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than it is given, so the rest is offered again from where it
    // stopped. An empty text skips the loop and leaves an empty file.
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // The error is put aside because close may overwrite errno, which ReplaceFile reads
            // afterwards. A write that takes nothing without an error counts as EIO; going on
            // would loop for ever.
            const int error = wrote < 0 ? errno : EIO;
            close(fd);
            errno = error;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    // Some write errors show up at close, so its result decides too; ignoring it could let a
    // damaged file replace the good one.
    return close(fd) == 0;
}

// Has `write` make the file under a temporary name in the same directory,
// syncs it to the disk and renames it over `path`: any reader, and the disk
// after a crash, sees either the old file or the whole new one. 0, or the
// error of the step that failed, the temporary file then removed.
int ReplaceFile(const std::string& path, const std::function<bool(const char*)>& write) {
    // The process number keeps two running games from writing to the same temporary file: process
    // 1234 saving "a.ini" writes "a.ini.1234.tmp".
    const std::string temporary = path + "." + std::to_string(os::ProcessId()) + ".tmp";
    // Cleared so that a step which fails without setting errno is reported as EIO rather than with
    // some older error.
    errno = 0;
    int error = 0;
    // The order is the guarantee: the contents must be on the disk before the new name points at
    // them, or a crash could leave the name on an incomplete file. The first failure skips the
    // later steps, so the old file stays.
    if (!write(temporary.c_str()) || !os::SyncFile(temporary.c_str()) ||
        !os::RenameOver(temporary.c_str(), path.c_str())) {
        // Read before unlink, which may change errno.
        error = errno != 0 ? errno : EIO;
        unlink(temporary.c_str());
        return error;
    }
    // The rename itself lasts once the directory is synced; the file is
    // complete either way, so a failure here changes nothing.
    const size_t slash = os::LastPathSeparator(path);
    // "a.ini" gives ".", "/a.ini" gives "/" and "x/a.ini" gives "x"; without the middle case a
    // file in the root would give an empty directory name.
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    os::SyncDirectory(directory.c_str());
    return 0;
}

// Built from the word arrays and limits the reader uses, so the help in the file follows them. It
// is written afresh at each save, and comments that someone added to the file are not carried
// over.
std::string HeaderComment() {
    std::string text = "; ZOR Brakka 3D settings, rewritten by the game when an option changes.\n";
    text += "; control:";
    for (const char* word : kControlWords) text += std::string(" ") + word;
    text += "  mode:";
    for (const char* word : kModeWords) text += std::string(" ") + word;
    text += "  wins:";
    for (const int32_t wins : matchrules::kWinsChoices) {
        text += ' ';
        text += std::to_string(wins);
    }
    text += "  turntime:";
    for (const int32_t seconds : matchrules::kTurnSecondsChoices) {
        text += ' ';
        text += std::to_string(seconds);
    }
    text += "  weapons:";
    for (const char* word : kWeaponsWords) text += std::string(" ") + word;
    text += "\n; arsenal (the custom weapons' counts): 0-" + std::to_string(kMostOfAWeapon) +
            " or " + kUnlimitedWord;
    text += "\n; volume: " + std::to_string(kMinVolume) + "-" + std::to_string(kMaxVolume) +
            "  width: " + std::to_string(kMinWidth) + "-" + std::to_string(kMaxWidth) +
            "  height: " + std::to_string(kMinHeight) + "-" + std::to_string(kMaxHeight) +
            "  the rest: true or false\n";
    text += "; network mode:";
    for (const char* word : kNetworkWords) text += std::string(" ") + word;
    text += "  address: a name or numbers  port: " + std::to_string(kMinPort) + "-" +
            std::to_string(kMaxPort) + "\n";
    return text;
}

}  // namespace

// Brings a code to the one form that is stored and shown; text that ReadCode cannot make out
// becomes the empty string, which stands for no room.
std::string RoomText(const std::string& typed) {
    lobbywire::Code code;
    if (!lobbywire::ReadCode(typed, &code))
        return {};
    char shown[lobbywire::kCodeLength + 2];
    lobbywire::ShowCode(code, shown);
    return shown;
}

// Works on a copy, so a refusal leaves the settings exactly as they were, even where ReadValue has
// already written part of its result. `why` may be null and is left alone on success.
bool SetSetting(Settings& settings, const char* section, const char* name, const char* value,
                std::string* why) {
    for (const Key& key : kKeys) {
        if (std::strcmp(key.section, section) != 0 || std::strcmp(key.name, name) != 0)
            continue;
        Settings changed = settings;
        if (const char* problem = ReadValue(key, value, changed)) {
            if (why != nullptr)
                *why = problem;
            return false;
        }
        settings = changed;
        return true;
    }
    if (why != nullptr)
        *why = "chave desconhecida";
    return false;
}

// No colon is allowed, so a port cannot be typed into the address and an IPv6 address in numbers
// is refused.
bool AddressCharacter(uint32_t code) {
    return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
           (code >= '0' && code <= '9') || code == '.' || code == '-';
}

// Makes settings from whatever source fit to be written and read back. Unlike ReadValue, which
// refuses, it repairs: a volume of 500 in the file gives the default, while 500 set by the program
// is saved as kMaxVolume.
Settings Normalised(const Settings& settings) {
    Settings out = settings;
    // The file holds the players of every game so far, the first two; any
    // others it does not write, and a reading leaves them as a new game has them.
    out.playerCount = Throwers::kDefaultCount;
    for (size_t i = kFilePlayers; i < std::size(out.players); ++i) out.players[i] = PlayerSetup{};
    for (PlayerSetup& player : out.players) {
        std::string allowed;
        for (const char c : player.name) {
            // The cast keeps a Latin-1 letter in 0 to 255; a signed char holding é would otherwise
            // widen to a huge code and be dropped.
            if (NameCharacter(static_cast<unsigned char>(c)))
                allowed += c;
        }
        // Tidied after the filter, because dropping characters can leave a space at either end and
        // changes what fits in the length.
        player.name = TidyName(allowed);
        if (static_cast<int>(player.control) >= kPlayerControlCount)
            player.control = PlayerControl::Human;
    }
    if (static_cast<int>(out.rules) >= kRulesModeCount)
        out.rules = RulesMode::FreePlay;
    if (static_cast<int>(out.weapons) >= kRuleSetCount)
        out.weapons = RuleSet::classic;
    // Any negative count means no limit and becomes the one value AppendValue recognises; a count
    // above the most allowed is lowered to it.
    for (int32_t& count : out.counts)
        count = count < 0 ? kUnlimited : std::min(count, kMostOfAWeapon);
    if (std::find(std::begin(matchrules::kWinsChoices), std::end(matchrules::kWinsChoices),
                  out.wins) == std::end(matchrules::kWinsChoices)) {
        out.wins = matchrules::kDefaultWins;
    }
    if (std::find(std::begin(matchrules::kTurnSecondsChoices),
                  std::end(matchrules::kTurnSecondsChoices),
                  out.turnSeconds) == std::end(matchrules::kTurnSecondsChoices)) {
        out.turnSeconds = 0;
    }
    out.volume = std::clamp(out.volume, kMinVolume, kMaxVolume);
    out.width = std::clamp(out.width, kMinWidth, kMaxWidth);
    out.height = std::clamp(out.height, kMinHeight, kMaxHeight);
    if (static_cast<int>(out.network) >= kNetworkModeCount)
        out.network = NetworkMode::Off;
    if (out.opponent == PlayerControl::Human ||
        static_cast<int>(out.opponent) >= kPlayerControlCount) {
        // Taken from a fresh Settings so that the default is stated in one place.
        out.opponent = Settings{}.opponent;
    }
    if (static_cast<int>(out.frameRate) >= kFrameRateCount)
        out.frameRate = FrameRate::Display;
    // Filtered before the cut, so characters that are dropped anyway do not push good ones past
    // the length.
    std::erase_if(out.address,
                  [](char c) { return !AddressCharacter(static_cast<unsigned char>(c)); });
    if (out.address.size() > kAddressLength)
        out.address.resize(kAddressLength);
    out.port = std::clamp(out.port, kMinPort, kMaxPort);
    std::erase_if(out.server,
                  [](char c) { return !AddressCharacter(static_cast<unsigned char>(c)); });
    if (out.server.size() > kAddressLength)
        out.server.resize(kAddressLength);
    out.serverPort = std::clamp(out.serverPort, kMinPort, kMaxPort);
    out.room = RoomText(out.room);
    return out;
}

SettingsRead SettingsFile::Load(const char* path) {
    std::string bytes;
    int error = 0;
    if (!ReadFileBytes(path, &bytes, &error)) {
        // A failed read must not leave the values or the unknown entries of an earlier file, or a
        // later save would write them into this one.
        settings = Settings{};
        kept_.clear();
        // No file yet is normal at a first start, so it gets its own answer and no warning.
        if (error == ENOENT)
            return SettingsRead::NoFile;
        debugLog.Warning("%s não pôde ser lido (%s); valem os valores padrão.", path,
                         std::strerror(error));
        return SettingsRead::Unreadable;
    }
    return Parse(bytes.data(), bytes.size(), path);
}

SettingsRead SettingsFile::Parse(const char* data, size_t size, const char* source) {
    IniParse parse(data, size);
    const int result = ini_parse_stream(&IniParse::NextLine, &parse, &IniParse::OnEntry, &parse);
    // inih counts the lines it could not make sense of and names the first; a
    // negative answer means it had no memory for its line buffer.
    if (result != 0)
        parse.problem.AddSyntax(result > 0 ? result : 1);
    // Taken over even when something was wrong, so one bad line costs its own value and not the
    // rest of the file.
    settings = parse.settings;
    kept_ = std::move(parse.kept);
    if (parse.problem.reason == nullptr)
        return SettingsRead::Read;
    debugLog.Warning("%s, linha %d: %s; o que não pôde ser lido fica com o valor padrão.", source,
                     parse.problem.line, parse.problem.reason);
    return SettingsRead::Partial;
}

std::string SettingsFile::Text() const {
    // A copy, so writing the file does not alter the settings in use; it also makes the enum
    // values fit to index the word arrays in AppendValue.
    const Settings values = Normalised(settings);
    std::string text = HeaderComment();
    const auto appendKept = [&](std::string_view section) {
        for (const Entry& entry : kept_) {
            if (entry.section == section)
                text += entry.name + "=" + entry.value + "\n";
        }
    };
    // Entries that stood above the first header have to come before any header here too, or they
    // would be read back as part of that section.
    appendKept("");
    const char* section = nullptr;
    for (const Key& key : kKeys) {
        if (section == nullptr || std::strcmp(section, key.section) != 0) {
            // The section that has just ended still takes its kept entries, before the next header
            // is written and closes it.
            if (section != nullptr)
                appendKept(section);
            section = key.section;
            text += std::string("\n[") + section + "]\n";
        }
        text += std::string(key.name) + "=";
        AppendValue(text, key, values);
        text += "\n";
    }
    // The last section of the table has no successor to trigger this in the loop.
    appendKept(section);
    // The unknown sections, in the order they first appeared.
    for (auto entry = kept_.begin(); entry != kept_.end(); ++entry) {
        // Passes over what has been written above and sections already met, since appendKept
        // writes a section's entries together. Kept entries of [a], [b] and [a] again come out as
        // one [a] with both, then [b].
        if (entry->section.empty() || IsKnownSection(entry->section) ||
            std::any_of(kept_.begin(), entry,
                        [&](const Entry& earlier) { return earlier.section == entry->section; })) {
            continue;
        }
        text += "\n[" + entry->section + "]\n";
        appendKept(entry->section);
    }
    return text;
}

bool SettingsFile::Save(const char* path) {
    // The text is finished before a file is touched, so the callback has nothing left to do but
    // write.
    const std::string text = Text();
    return Saved(
        path, ReplaceFile(path, [&](const char* temporary) { return WriteText(temporary, text); }));
}

bool SettingsFile::SaveWindowConfig(const char* path) {
    const Settings values = Normalised(settings);
    ConfigRecord record;
    // The old record is read first so that its other fields survive; just the width, the height
    // and the full screen flag are replaced.
    ReadConfigFile(path, &record);  // the defaults when there is no usable record
    record.width = values.width;
    record.height = values.height;
    record.fullScreen = values.fullScreen ? 1 : 0;
    return Saved(path, ReplaceFile(path, [&](const char* temporary) {
                     return WriteConfigFile(temporary, record);
                 }));
}

// Turns ReplaceFile's error into the answer of both save methods. They share one flag, so a disk
// that refuses each save is logged once and not at every changed option, while the caller still
// gets false each time.
bool SettingsFile::Saved(const char* path, int error) {
    if (error == 0)
        return true;
    if (!saveFailureLogged_) {
        debugLog.Warning("Configurações não salvas em %s (%s); o jogo segue com elas.", path,
                         std::strerror(error));
        saveFailureLogged_ = true;
    }
    return false;
}
