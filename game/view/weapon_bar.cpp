#include "game/view/weapon_bar.h"

#include <cstdint>
#include <cstdio>

#include "engine/core/camera.h"
#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/sprite_list.h"
#include "game/sim/game_state.h"
#include "game/view/game_view.h"
#include "game/view/hud.h"

namespace {

// Every text a player reads here, in the font's code page (Latin-1).
namespace text {
constexpr const char* kKeys[kChoosableWeapons] = {"1", "2", "3", "4", "5", "6",
                                                  "7", "8", "9", "0", "-"};
constexpr const char* kChosen = "%s";
constexpr const char* kChosenCount = "%s  \xD7%d";
constexpr const char* kFuse = "Fuse %d s  ([ and ])";
constexpr const char* kMarkHint = "Arrows or C: mark the target";
constexpr const char* kCount = "%d";
constexpr const char* kUnlimited = "\xB7";
}  // namespace text

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kHint = 0xFFB0C0D0u;
constexpr uint32_t kSpentText = 0xFF606870u;
constexpr uint32_t kSlotColour = 0xA0304058u;
constexpr uint32_t kChosenColour = 0xE0E0B040u;
constexpr uint32_t kSpentColour = 0x60202830u;
constexpr uint32_t kMarkColour = 0xFFFF4028u;

// Layout, in pixels of the 640 x 480 screen: eleven slots centred between
// the panels, the chosen weapon's line above them, its fuse or hint above that.
constexpr int32_t kSlotWidth = 20, kSlotGap = 2, kSlotHeight = 30;
constexpr int32_t kSlotsLeft = 320 - (kChoosableWeapons * (kSlotWidth + kSlotGap) - kSlotGap) / 2;
constexpr int32_t kSlotsTop = 376;
constexpr int32_t kChosenY = 358;
constexpr int32_t kDetailY = 342;

void DrawSlots(const GameState& game, const GameView& view, bool spritesReady, int32_t thrower) {
    const ArsenalState& arsenal = game.arsenal;
    BitmapFont& font = *view.font;
    for (uint8_t w = 0; w < kChoosableWeapons; ++w) {
        const auto weapon = static_cast<WeaponId>(w);
        const bool chosen = arsenal.chosen[thrower] == weapon;
        const bool left = Available(arsenal, thrower, weapon);
        const int32_t x = kSlotsLeft + w * (kSlotWidth + kSlotGap);
        if (spritesReady) {
            view.hudSprites->SetFrameSize(hudslots::kHealthBar, kSlotWidth, kSlotHeight);
            view.hudSprites->Draw(hudslots::kHealthBar, x, kSlotsTop, 0, 0,
                                  chosen ? kChosenColour
                                  : left ? kSlotColour
                                         : kSpentColour,
                                  0, 255, 0, 0);
        }
        const int32_t middle = x + kSlotWidth / 2;
        const uint32_t colour = left ? kWhite : kSpentText;
        font.Print(middle, kSlotsTop + 1, colour, 0, "%s", text::kKeys[w]);
        const int32_t count = arsenal.left[thrower][w];
        if (count == kUnlimited)
            font.Print(middle, kSlotsTop + 15, colour, 0, "%s", text::kUnlimited);
        else
            font.Print(middle, kSlotsTop + 15, colour, 0, text::kCount, count);
    }
}

void DrawChosen(const GameState& game, BitmapFont& font, int32_t thrower) {
    const ArsenalState& arsenal = game.arsenal;
    const WeaponId weapon = arsenal.chosen[thrower];
    const WeaponRules& rules = Weapon(weapon);
    const int32_t count = arsenal.left[thrower][static_cast<uint8_t>(weapon)];
    if (count == kUnlimited)
        font.Print(320, kChosenY, kYellow, 0, text::kChosen, rules.title);
    else
        font.Print(320, kChosenY, kYellow, 0, text::kChosenCount, rules.title, count);
    if (rules.action == WeaponAction::bounce)
        font.Print(320, kDetailY, kHint, 0, text::kFuse, arsenal.fuse);
    else if (rules.action == WeaponAction::strike)
        font.Print(320, kDetailY, kHint, 0, "%s", text::kMarkHint);
}

// The strike's mark: a cross on the roof (or the ground) under it.
void DrawMark(const GameState& game, const GameView& view, bool spritesReady,
              const gfx::Matrix& sceneView) {
    if (!spritesReady)
        return;
    const CityGrid& city = game.city;
    const ArsenalState& arsenal = game.arsenal;
    float top = city.Origin().y;
    int32_t column = 0, level = 0, layer = 0;
    if (city.CellAt(arsenal.markX, city.Origin().y, arsenal.markZ, &column, &level, &layer)) {
        for (int32_t j = static_cast<int32_t>(city.Levels()) - 1; j >= 0; --j) {
            if (city.IsSolid(column, j, layer)) {
                top = city.Origin().y + static_cast<float>(j + 1) * city.CellSize().y;
                break;
            }
        }
    }
    float x = 0, y = 0;
    if (!ProjectToScreen(sceneView, {arsenal.markX, top, arsenal.markZ}, &x, &y))
        return;
    view.hudSprites->Draw(hudslots::kCrosshair, static_cast<int32_t>(x), static_cast<int32_t>(y), 0,
                          0, kMarkColour, 0, 255, 0.5f, 0.5f);
}

}  // namespace

void DrawWeaponBar(const GameState& game, const GameView& view, const gfx::Matrix& sceneView) {
    const int32_t thrower = game.throwers.current;
    if (game.arsenal.rules == RuleSet::classic || view.font == nullptr || thrower < 0 ||
        thrower >= game.throwers.count) {
        return;
    }
    bool spritesReady = false;
    if (!BeginScreen2D(view, &spritesReady))
        return;
    const bool marking = Weapon(game.arsenal.chosen[thrower]).action == WeaponAction::strike;
    if (marking && game.mode != kModeFlight)
        DrawMark(game, view, spritesReady, sceneView);
    DrawSlots(game, view, spritesReady, thrower);
    DrawChosen(game, *view.font, thrower);
    EndScreen2D(view);
}
