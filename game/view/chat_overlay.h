// The room's chat over the game: every line said stays a few seconds, then
// fades out, the newest at the bottom; while the entry is open a longer
// scroll-back stands above the line being typed. The app hands the lines in
// (already with who said them); the overlay keeps only what it shows.
// Positions are pixels of the 640 x 480 screen, from the top-left corner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct GameView;

// A line as shown: its text in the font's code page and its age in seconds.
struct ChatShown {
    std::string text;
    float age = 0;
};

// Where one line goes: its top edge, its opacity (0 .. 255) and its index in
// ChatOverlay::Lines().
struct ChatRow {
    int32_t y = 0;
    uint32_t alpha = 0;
    size_t line = 0;
};

class ChatOverlay {
  public:
    // A line stays this long at full strength, then fades over kFadingSeconds.
    static constexpr float kShownSeconds = 8.0f;
    static constexpr float kFadingSeconds = 2.0f;
    // Lines over the game at most; lines of the scroll-back with the entry open.
    static constexpr size_t kLinesOverGame = 5;
    static constexpr size_t kScrollBack = 14;
    static constexpr int32_t kLeft = 12;
    static constexpr int32_t kLineHeight = 16;
    // The newest line's top with the entry closed (above the weapons and the
    // panels), and the entry's.
    static constexpr int32_t kNewestY = 330;
    static constexpr int32_t kEntryY = 456;

    // `utf8`: a clean line of the room (lobbywire::CleanChat), shown as the
    // font's letters allow, after `who` said it (in the font's code page;
    // empty: a line of the game's own).
    void Add(std::string_view who, std::string_view utf8);
    void Advance(float seconds);
    // Whether a line still shows over the game.
    bool Showing() const;
    const std::vector<ChatShown>& Lines() const { return lines_; }

  private:
    std::vector<ChatShown> lines_;
};

// The rows to draw, oldest first: with the entry closed the newest lines still
// shown, fading; with it open the scroll-back, at full strength, above the entry.
std::vector<ChatRow> LayOutChat(const ChatOverlay& chat, bool entryOpen);

// UTF-8 in the font's code page (Latin-1): every other letter, and any byte
// that is no letter of UTF-8, becomes '?'.
std::string ChatCodePage(std::string_view utf8);

// The lines and, when `entry` is not null, the entry with the UTF-8 text typed
// so far on a dark band (with `spritesReady`, as BeginScreen2D said); the
// caller has the 2D mode on.
void DrawChat(const GameView& view, const ChatOverlay& chat, const char* entry, bool spritesReady);
