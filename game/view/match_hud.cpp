/*
 * Draws a match's texts over the finished picture and keeps the age of the "New wind" notice.
 * AdvanceMatchShown updates that age once a frame, and DrawMatchHud reads it along with the match
 * state and the damage ages. Drawing happens between BeginScreen2D and EndScreen2D: first the
 * lines at the top, then the damage numbers, and last the banner when no turn is being played. The
 * helpers share one font, so a change to its size has to be undone before the next normal-sized
 * line.
 */
#include "game/view/match_hud.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "engine/core/camera.h"
#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/sprite_list.h"
#include "game/sim/game_state.h"
#include "game/view/game_view.h"
#include "game/view/hud.h"
#include "game/view/view_state.h"

namespace {

// Every text a player reads here, in the font's code page (Latin-1).
namespace text {
constexpr const char* kRound = "Round %d";
constexpr const char* kScore = "%.10s  %d : %d  %.10s";
// More than two players: each name with its score, one after the other.
constexpr const char* kScoreOfOne = "%s%.10s %d";
constexpr const char* kScoreGap = "   ";
constexpr const char* kTurnTime = "%d s";
constexpr const char* kDamage = "-%d";
constexpr const char* kRoundWon = "Round %d goes to %.10s";
constexpr const char* kRoundDrawn = "Round %d is a draw";
constexpr const char* kMatchWon = "%.10s wins the match!";
constexpr const char* kNextRound = "Enter or click: next round";
constexpr const char* kPlayAgain = "Enter or click: play again";
// The turn lines take a plain %s because NameOf has already cut the name to 10 characters and may
// have added a suffix that must not be cut.
constexpr const char* kStarts = "%s starts";
constexpr const char* kTurn = "%s to throw";
constexpr const char* kStartsNext = "%s starts the next round";
constexpr const char* kComputer = "%.10s (computer)";
constexpr const char* kNewWind = "New wind";
}  // namespace text

// Colours hold alpha in the top byte, then red, green and blue. kBand's alpha of 0xB0 (176 of 255)
// lets the scene show through the banner.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kHurry = 0xFFFF5040u;
constexpr uint32_t kHint = 0xFFB0C0D0u;
constexpr uint32_t kGreen = 0xFF60FF60u;
constexpr uint32_t kBand = 0xB0101822u;
constexpr uint32_t kDamageRed = 0x00FF4028u;  // alpha from the number's age
constexpr float kHurryBelow = 5.5f;           // seconds left when the time turns red
constexpr float kDamageRise = 28.0f;          // pixels over the number's life
constexpr float kHeadAbove = 5.0f;            // the number starts over the head

// Prints at twice the font's size: twice and half again are exact in floating
// point, so the font's widths come back unchanged however often it is done.
class DoubleSize {
  public:
    explicit DoubleSize(BitmapFont& font) : font_(font) {
        font_.SetSize(font_.ReferenceWidth() * 2, font_.ReferenceHeight() * 2, 0);
    }
    ~DoubleSize() { font_.SetSize(font_.ReferenceWidth(), font_.ReferenceHeight(), 2); }
    // Not copyable: a copy's destructor would put the font back to normal while the original is
    // still printing large.
    DoubleSize(const DoubleSize&) = delete;
    DoubleSize& operator=(const DoubleSize&) = delete;

  private:
    BitmapFont& font_;
};

// A thrower as the match's lines name it: "(computer)" after a computer's name.
struct Named {
    // The 16 extra characters hold " (computer)", which is 11 long, and the closing zero.
    char text[ThrowerRecord::kNameLength + 16];
};
// Returns the text by value, so a caller may pass .text straight to Print: the temporary lives
// until that call's full expression ends.
Named NameOf(const GameState& game, const MatchShown& shown, int thrower) {
    Named named{};
    const char* name = game.throwers.records[thrower].name;
    std::snprintf(named.text, sizeof named.text,
                  shown.computer[thrower] ? text::kComputer : "%.10s", name);
    return named;
}

// The score line: two players face each other across it, more are listed.
void PrintScore(const GameState& game, BitmapFont& font, int32_t y, uint32_t colour) {
    const MatchState& match = game.match;
    const Throwers& throwers = game.throwers;
    const ThrowerRecord* r = throwers.records;
    if (throwers.count == Throwers::kDefaultCount) {
        font.Print(320, y, colour, 0, text::kScore, r[0].name, match.score[0], match.score[1],
                   r[1].name);
        return;
    }
    // An entry needs at most 25 characters: a gap of 3, a name of 10, a space and a number of up
    // to 11. 32 for each player is therefore enough.
    char line[kMaxPlayers * 32] = {};
    size_t length = 0;
    for (int i = 0; i < throwers.count; ++i) {
        const int written = std::snprintf(line + length, sizeof line - length, text::kScoreOfOne,
                                          i > 0 ? text::kScoreGap : "", r[i].name, match.score[i]);
        // snprintf returns the length it wanted, not what it wrote. Adding a cut entry's length
        // would push the next write past the buffer, so the loop stops there.
        if (written < 0 || static_cast<size_t>(written) >= sizeof line - length)
            break;
        length += static_cast<size_t>(written);
    }
    // Passed as an argument, not as the format, so a percent sign in a name is printed as it is.
    font.Print(320, y, colour, 0, "%s", line);
}

void DrawTop(const GameState& game, const MatchShown& shown, BitmapFont& font) {
    const MatchState& match = game.match;
    font.Print(320, 6, kWhite, 0, text::kRound, match.round);
    PrintScore(game, font, 22, kYellow);
    const int32_t current = game.throwers.current;
    // The next free line, moved down 16 pixels by each line shown. With no turn limit, "New wind"
    // takes the timer's place at 54 instead of 70.
    int32_t below = 38;
    if (match.phase == MatchPhase::Playing && current >= 0 && current < game.throwers.count) {
        font.Print(320, below, kWhite, 0, match.turnsPlayed == 0 ? text::kStarts : text::kTurn,
                   NameOf(game, shown, current).text);
        below += 16;
    }
    if (match.phase == MatchPhase::Playing && match.turnSeconds > 0) {
        // Rounds up, so 0.3 seconds left still reads 1 and 0 appears only when the time is gone.
        // The colour tests the unrounded time, so the 6 turns red halfway through its second.
        const int32_t left = static_cast<int32_t>(std::max(0.0f, match.turnLeft) + 0.999f);
        font.Print(320, below, match.turnLeft < kHurryBelow ? kHurry : kWhite, 0, text::kTurnTime,
                   left);
        below += 16;
    }
    if (match.phase == MatchPhase::Playing && shown.windAge < MatchShown::kWindSeconds)
        font.Print(320, below, kGreen, 0, "%s", text::kNewWind);
}

void DrawDamage(const GameState& game, const DamageShown& shown, const gfx::Matrix& sceneView,
                BitmapFont& font) {
    const int32_t count = game.throwers.count;
    // Leaves before the font is resized when no number is still showing.
    if (*std::min_element(shown.age, shown.age + count) >= DamageShown::kSeconds)
        return;
    const DoubleSize large(font);
    for (int i = 0; i < count; ++i) {
        if (shown.age[i] >= DamageShown::kSeconds || shown.amount[i] <= 0)
            continue;
        const ThrowerRecord& t = game.throwers.records[i];
        float x = 0, y = 0;
        if (!ProjectToScreen(sceneView, {t.x, t.y + kHeadAbove, t.z}, &x, &y))
            continue;
        const float life = shown.age[i] / DamageShown::kSeconds;
        // Opaque for the first half of its life, then fading evenly. At age 1.2 of 1.6 seconds
        // life is 0.75, which gives alpha 127 and a rise of 21 pixels.
        const auto alpha = static_cast<uint32_t>(255.0f * std::min(1.0f, 2.0f * (1.0f - life)));
        font.Print(static_cast<int32_t>(x), static_cast<int32_t>(y - kDamageRise * life),
                   alpha << 24 | kDamageRed, 0, text::kDamage, shown.amount[i]);
    }
}

void DrawBanner(const GameState& game, const MatchShown& shown, const GameView& view,
                bool spritesReady, BitmapFont& font) {
    const MatchState& match = game.match;
    const ThrowerRecord* r = game.throwers.records;
    if (spritesReady) {
        // Borrows the untextured health bar slot for a band across the full width, from 176 down
        // to 272. Without sprites the texts are still printed, just without the band.
        view.hudSprites->SetFrameSize(hudslots::kHealthBar, 640, 96);
        view.hudSprites->Draw(hudslots::kHealthBar, 0, 176, 0, 0, kBand, 0, 255, 0, 0);
    }
    {
        // The inner block ends the double size before the score below is printed.
        const DoubleSize large(font);
        // The match's end is tested first, so the winner's line replaces the last round's result.
        // Past the draw test, roundResult is used as an index and must be a thrower's.
        if (match.phase == MatchPhase::MatchOver) {
            font.Print(320, 184, kYellow, 0, text::kMatchWon, r[match.winner].name);
        } else if (match.roundResult == MatchState::kDraw) {
            font.Print(320, 184, kYellow, 0, text::kRoundDrawn, match.round);
        } else {
            font.Print(320, 184, kYellow, 0, text::kRoundWon, match.round,
                       r[match.roundResult].name);
        }
    }
    PrintScore(game, font, 218, kWhite);
    const int32_t next = NextStarter(game);
    if (match.phase == MatchPhase::RoundOver && next != MatchState::kNobody)
        font.Print(320, 234, kWhite, 0, text::kStartsNext, NameOf(game, shown, next).text);
    font.Print(320, 252, kHint, 0, "%s",
               match.phase == MatchPhase::MatchOver ? text::kPlayAgain : text::kNextRound);
}

}  // namespace

void DrawMatchHud(const GameState& game, const ViewState& state, const GameView& view,
                  const gfx::Matrix& sceneView) {
    if (!game.match.Active() || view.font == nullptr)
        return;
    bool spritesReady = false;
    // On false nothing was changed, so returning without EndScreen2D is right. Any return added
    // after this point must call it.
    if (!BeginScreen2D(view, &spritesReady))
        return;
    BitmapFont& font = *view.font;
    DrawTop(game, state.match, font);
    DrawDamage(game, state.hud.damage, sceneView, font);
    if (game.match.phase != MatchPhase::Playing)
        DrawBanner(game, state.match, view, spritesReady, font);
    EndScreen2D(view);
}

void AdvanceMatchShown(MatchShown& shown, const GameState& game) {
    // The frame that brings the wind starts at age 0. After that the age stops at kWindSeconds,
    // where DrawTop's "less than" test hides the notice until the next change.
    if (game.events.windChanged)
        shown.windAge = 0;
    else
        shown.windAge = std::min(shown.windAge + game.clock.frameSeconds, MatchShown::kWindSeconds);
}
