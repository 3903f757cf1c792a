/*
 * Keeps a short list of chat lines with their ages and draws them as fading text, or as a
 * scroll-back above the line being typed. Add converts what was said to the font's one-byte
 * letters once, on arrival, and Advance then ages the stored lines together. DrawChat asks
 * LayOutChat for positions and opacities, and each row refers to its line by index, so rows hold
 * only until the next Add. Strength alone decides when a line has gone, for Showing and the layout
 * alike.
 */
#include "game/view/chat_overlay.h"

#include <algorithm>
#include <cstdio>

#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/sprite_list.h"
#include "game/view/game_view.h"
#include "game/view/hud.h"

namespace {

constexpr const char* kEntryPrompt = "Say: %s_";
constexpr const char* kEntryHint = "Enter sends, Escape cancels";
constexpr uint32_t kLineColour = 0xFFFFFFFFu;
constexpr uint32_t kEntryColour = 0xFFFFFF80u;
constexpr uint32_t kHintColour = 0xFFB0C0D0u;
constexpr uint32_t kBandColour = 0xE0101820u;
// Lines the overlay keeps: the scroll-back's, older ones are dropped.
constexpr size_t kKept = ChatOverlay::kScrollBack;

// The code point at `at` and its length in bytes; 0 bytes for a byte that
// starts no well-formed sequence.
uint32_t Decode(std::string_view s, size_t at, size_t* length) {
    const auto lead = static_cast<unsigned char>(s[at]);
    *length = 1;
    if (lead < 0x80)
        return lead;
    size_t n = 0;
    uint32_t point = 0, least = 0;
    // The lead byte's high bits give the sequence's length; `least` is the smallest code point
    // that needs that length.
    if ((lead & 0xE0) == 0xC0) {
        n = 2, point = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, point = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, point = lead & 0x07u, least = 0x10000;
    } else {
        *length = 0;
        return 0;
    }
    if (at + n > s.size()) {
        *length = 0;
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(s[at + k]);
        if ((next & 0xC0) != 0x80) {
            *length = 0;
            return 0;
        }
        point = point << 6 | (next & 0x3Fu);
    }
    // Refuses overlong forms, surrogates and points past Unicode's end: C1 81 would decode to
    // 0x41, below the 0x80 a two-byte form must reach.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        *length = 0;
        return 0;
    }
    *length = n;
    return point;
}

// Opacity of a line `age` seconds old over the game.
uint32_t Strength(float age) {
    // With 8 seconds shown and 2 fading, age 9 leaves 1 second, so 0.5 * 255 gives 127; up to age
    // 8 the min holds it at 255.
    const float left = ChatOverlay::kShownSeconds + ChatOverlay::kFadingSeconds - age;
    if (!(left > 0))
        return 0;
    return static_cast<uint32_t>(std::min(1.0f, left / ChatOverlay::kFadingSeconds) * 255.0f);
}

// Left-aligned with the font, which centres what it prints.
void PrintFromLeft(BitmapFont& font, int32_t y, uint32_t colour, const char* text) {
    // The text goes through "%s" so that a percent sign typed in the chat isn't read as a format.
    font.Print(ChatOverlay::kLeft + font.TextWidth("%s", text) / 2, y, colour, 0, "%s", text);
}

}  // namespace

void ChatOverlay::Add(std::string_view who, std::string_view utf8) {
    // Dropping the oldest first keeps the list at 14 lines or fewer, in order of arrival.
    if (lines_.size() == kKept)
        lines_.erase(lines_.begin());
    std::string text(who);
    if (!text.empty())
        text += ": ";
    lines_.push_back({text + ChatCodePage(utf8), 0.0f});
}

bool ChatOverlay::Showing() const {
    // The newest line is also the youngest, so once it has faded no older one can still show.
    return !lines_.empty() && Strength(lines_.back().age) > 0;
}

// A zero, negative or NaN step changes nothing, and ages stop at 10 seconds, where Strength is
// already 0.
void ChatOverlay::Advance(float seconds) {
    if (!(seconds > 0))
        return;
    for (ChatShown& line : lines_)
        line.age = std::min(line.age + seconds, kShownSeconds + kFadingSeconds);
}

std::vector<ChatRow> LayOutChat(const ChatOverlay& chat, bool entryOpen) {
    const std::vector<ChatShown>& lines = chat.Lines();
    std::vector<ChatRow> rows;
    const size_t most = entryOpen ? ChatOverlay::kScrollBack : ChatOverlay::kLinesOverGame;
    // Taking the smaller count first keeps the unsigned subtraction from wrapping when there are
    // few lines.
    size_t first = lines.size() - std::min(lines.size(), most);
    if (!entryOpen) {
        // Lines fade in the order they came: the oldest still shown begins the block.
        while (first < lines.size() && Strength(lines[first].age) == 0) ++first;
    }
    // With the entry open the newest line sits at 456 - 32 = 424, leaving 440 for the hint; 14
    // lines then reach up to 216.
    const int32_t newestY =
        entryOpen ? ChatOverlay::kEntryY - 2 * ChatOverlay::kLineHeight : ChatOverlay::kNewestY;
    for (size_t i = first; i < lines.size(); ++i) {
        const auto above = static_cast<int32_t>(lines.size() - 1 - i);
        rows.push_back({newestY - above * ChatOverlay::kLineHeight,
                        entryOpen ? 255u : Strength(lines[i].age), i});
    }
    return rows;
}

std::string ChatCodePage(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        size_t length = 0;
        const uint32_t point = Decode(utf8, at, &length);
        // Control codes, 0x7F to 0x9F included, become '?' too, so the result holds no zero byte
        // to cut it short as a C string.
        out += length != 0 && point >= 0x20 && point <= 0xFF && (point < 0x7F || point >= 0xA0)
                   ? static_cast<char>(point)
                   : '?';
        // A malformed byte advances by one, so decoding always moves on and can pick up again at
        // the next byte.
        at += std::max<size_t>(length, 1);
    }
    return out;
}

void DrawChat(const GameView& view, const ChatOverlay& chat, const char* entry, bool spritesReady) {
    if (view.font == nullptr)
        return;
    BitmapFont& font = *view.font;
    const std::vector<ChatShown>& lines = chat.Lines();
    const std::vector<ChatRow> rows = LayOutChat(chat, entry != nullptr);
    if (entry != nullptr && spritesReady && view.hudSprites != nullptr) {
        // Behind the scroll-back and the entry, so that they read over the game.
        const int32_t top =
            (rows.empty() ? ChatOverlay::kEntryY - ChatOverlay::kLineHeight : rows.front().y) - 4;
        const int32_t bottom = ChatOverlay::kEntryY + ChatOverlay::kLineHeight + 4;
        view.hudSprites->SetFrameSize(hudslots::kHealthBar, 640 - ChatOverlay::kLeft, bottom - top);
        view.hudSprites->Draw(hudslots::kHealthBar, ChatOverlay::kLeft / 2, top, 0, 0, kBandColour,
                              0, 255, 0, 0);
    }
    for (const ChatRow& row : rows) {
        PrintFromLeft(font, row.y, row.alpha << 24 | (kLineColour & 0xFFFFFFu),
                      lines[row.line].text.c_str());
    }
    if (entry == nullptr)
        return;
    // The entry's tail, when the whole of it is wider than the screen.
    std::string typed = ChatCodePage(entry);
    char shown[BitmapFont::kTextCapacity];
    for (;;) {
        std::snprintf(shown, sizeof shown, kEntryPrompt, typed.c_str());
        if (typed.empty() || font.TextWidth("%s", shown) <= 640 - 2 * ChatOverlay::kLeft)
            break;
        // After ChatCodePage each letter is one byte, so cutting from the front never splits one.
        typed.erase(0, 1);
    }
    PrintFromLeft(font, ChatOverlay::kEntryY - ChatOverlay::kLineHeight, kHintColour, kEntryHint);
    PrintFromLeft(font, ChatOverlay::kEntryY, kEntryColour, shown);
}
