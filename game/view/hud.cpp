#include "game/view/hud.h"

#include <algorithm>
#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/sprite_list.h"
#include "game/sim/game_clock.h"
#include "game/sim/game_state.h"
#include "game/view/aim_aids.h"
#include "game/view/characters.h"
#include "game/view/game_view.h"
#include "game/view/view_state.h"

namespace {

constexpr float kPi = 3.14159265f;

// The aiming aids' texts, in the font's code page (Latin-1: 0xB0 is the degree sign).
namespace text {
constexpr const char* kForce = "%d%%";
constexpr const char* kBearing = "Bearing %d\xB0";
constexpr const char* kElevation = "Elevation %d\xB0";
}  // namespace text

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kHealthColour = 0xC4FF0000u;
constexpr uint32_t kLastForceColour = 0x600000C8u;
constexpr uint32_t kChargeColour = 0x80FF0000u;
constexpr uint32_t kChargingFigure = 0xFFFF6040u;
constexpr int32_t kLowHealth = 25;

constexpr int32_t kFlipNone = 0;
constexpr int32_t kFlipPlain = 1;
constexpr int32_t kFlipMirrored = 2;

// Everything that differs between the left and the right panel.
struct PanelLayout {
    int32_t panelX, panelY, flip;
    int32_t yawX, pitchX, anglesY;
    int32_t healthX, healthY;
    float healthAnchorX;
    int32_t arrowX;
    int32_t portraitX, portraitY;
    int32_t nameX, nameY;
    int32_t wedgeX, wedgeY;
    float wedgeAnchorX;
    // The aiming aids: the force figure beside the wedge, and the bearing and
    // elevation over the panel, each centred on x.
    int32_t forceX, aimX;
};
// The two lines of the aim over the panels.
constexpr int32_t kAimLines[2] = {386, 402};
constexpr int kLeftPanel = 0;
constexpr int kRightPanel = 1;
constexpr PanelLayout kPanels[] = {
    {68, 420, kFlipPlain, 90, 122, 444, 74, 426, 0.0f, 42, 10, 410, 42, 460, 140, 459, 0.0f, 106,
     132},
    {444, 420, kFlipMirrored, 525, 557, 444, 566, 426, 1.0f, 598, 566, 410, 598, 460, 500, 459,
     1.0f, 541, 508},
};

int32_t Truncate(float value) {
    // Out-of-range values would make the conversion undefined; a sane record
    // never comes near these.
    if (!(value > -1e9f && value < 1e9f))
        return 0;
    return static_cast<int32_t>(value);
}

int32_t NotNegative(int32_t value) {
    return value < 0 ? 0 : value;
}

void Animate(HudState& state, float step) {
    if (state.blinkFalling == 0) {
        state.blinkLevel += 128 * step;
        if (state.blinkLevel >= 64) {
            state.blinkLevel = 64;
            state.blinkFalling = 1;
        }
    } else {
        state.blinkLevel -= 128 * step;
        if (state.blinkLevel <= 0) {
            state.blinkLevel = 0;
            state.blinkFalling = 0;
        }
    }
    state.pulsePhase += kPi * step;
    if (state.pulsePhase >= kPi)
        state.pulsePhase = 0;
    state.pulse = std::fabs(std::trunc(std::sin(state.pulsePhase) * 16));
}

int32_t PulseOffset(const HudState& state) {
    return Truncate(state.pulse);
}

// How far the HUD's pieces move from where a 640 x 480 screen has them, so that
// they sit at the edges of a window of any shape: what belongs to the right
// goes right, the middle stays in the middle, the bottom goes down.
struct Edges {
    int32_t right = 0, middle = 0, bottom = 0;

    int32_t PanelShift(int panel) const { return panel == kLeftPanel ? 0 : right; }
};

// The HUD is drawn over the whole back buffer; the sprites and the font flip
// their y by the height of the screen they are told of, so they are told of
// the whole one while it draws, and of the screen again after.
class WholeScreen {
  public:
    WholeScreen() : screen_(Camera2DScreen()), whole_(Camera2DWhole()) {
        edges_.right = whole_.width - screen_.width;
        edges_.middle = edges_.right / 2;
        edges_.bottom = whole_.height - screen_.height;
        Tell(whole_);
    }
    ~WholeScreen() { Tell(screen_); }
    WholeScreen(const WholeScreen&) = delete;
    WholeScreen& operator=(const WholeScreen&) = delete;

    const Edges& edges() const { return edges_; }

  private:
    void Tell(const ScreenExtent& extent) const {
        if (whole_.width == screen_.width && whole_.height == screen_.height)
            return;
        SetSpriteScreen(extent.width, extent.height);
        SetFontScreen(extent.width, extent.height);
    }

    ScreenExtent screen_;
    ScreenExtent whole_;
    Edges edges_;
};

int PanelOf(const Throwers& throwers, int32_t index) {
    return Throwers::LeftHalf(index, throwers.count) ? kLeftPanel : kRightPanel;
}

// The thrower a panel shows: of its half, the one whose turn comes first from
// the current thrower's on (the current one itself when it is of that half),
// passing over those out of the round while any of the half is in.
int32_t ShownOn(const GameState& game, int panel) {
    const Throwers& throwers = game.throwers;
    const int32_t from = std::max(throwers.current, 0);
    int32_t shown = -1;
    for (int32_t step = 0; step < throwers.count; ++step) {
        const int32_t i = (from + step) % throwers.count;
        if (PanelOf(throwers, i) != panel)
            continue;
        if (game.match.out[i] == 0)
            return i;
        if (shown < 0)
            shown = i;
    }
    return shown;
}

void DrawPanel(const GameState& game, const HudState& state, const GameView& view,
               const Edges& edges, int index, bool theirTurn, bool aids) {
    const ThrowerRecord& thrower = game.throwers.records[index];
    const int panel = PanelOf(game.throwers, index);
    const PanelLayout& at = kPanels[panel];
    SpriteList& sprites = *view.hudSprites;
    const int32_t dx = edges.PanelShift(panel);
    const int32_t dy = edges.bottom;

    uint32_t panelColour = kWhite;
    if (thrower.health < kLowHealth) {
        const uint32_t fade = 255u - static_cast<uint32_t>(NotNegative(Truncate(state.blinkLevel)));
        panelColour = 0xFFFF0000u | fade << 8 | fade;
    }
    sprites.Draw(hudslots::kPanel, at.panelX + dx, at.panelY + dy, 0, at.flip, panelColour, 0, 255,
                 0, 0);

    if (view.font != nullptr && aids) {
        const AimFigures figures = AimFiguresOf(game, index);
        view.font->Print(at.forceX + dx, at.anglesY + dy,
                         figures.charging ? kChargingFigure : kWhite, 0, text::kForce,
                         figures.forcePercent);
        view.font->Print(at.aimX + dx, kAimLines[0] + dy, kWhite, 0, text::kBearing,
                         figures.bearing);
        view.font->Print(at.aimX + dx, kAimLines[1] + dy, kWhite, 0, text::kElevation,
                         figures.elevation);
    } else if (view.font != nullptr) {
        // Yaw in degrees away from the thrower's starting direction, so both read
        // 0 at the start and grow as they turn towards the other side.
        const float yawFromStart = panel == kLeftPanel ? thrower.yaw - Throwers::kFacingPlusX
                                                       : Throwers::kFacingMinusX - thrower.yaw;
        view.font->Print(at.yawX + dx, at.anglesY + dy, kWhite, 0, "%d",
                         Truncate(yawFromStart / kPi * 180));
        view.font->Print(at.pitchX + dx, at.anglesY + dy, kWhite, 0, "%d",
                         Truncate(thrower.pitch / kPi * 180));
    }

    sprites.SetFrameSize(hudslots::kHealthBar,
                         NotNegative(Truncate(static_cast<float>(thrower.health) * 1.14f)), 11);
    sprites.Draw(hudslots::kHealthBar, at.healthX + dx, at.healthY + dy, 0, kFlipNone,
                 kHealthColour, 0, 255, at.healthAnchorX, 0);

    if (theirTurn) {
        sprites.Draw(hudslots::kTurnArrow, at.arrowX + dx,
                     Truncate(410.0f - PulseOffset(state) / 4) + dy, 0, kFlipPlain, kWhite, 0, 255,
                     0.5f, 1.0f);
    }
    int32_t portrait = 0;
    if (CharacterPortrait(game, view, index, &portrait))
        sprites.Draw(hudslots::kPortraits, at.portraitX + dx, at.portraitY + dy, portrait, at.flip,
                     panelColour, 0, 255, 0, 0);
    else
        sprites.Draw(hudslots::kPortrait, at.portraitX + dx, at.portraitY + dy, 0, at.flip,
                     panelColour, 0, 255, 0, 0);
    if (view.font != nullptr)
        view.font->Print(at.nameX + dx, at.nameY + dy, kYellow, 0, "%.10s", thrower.name);
}

void DrawWedge(SpriteList& sprites, const Edges& edges, int panel, float force, uint32_t colour,
               int32_t alpha) {
    const PanelLayout& at = kPanels[panel];
    const float strength = force > 0 ? force : 0;
    sprites.SetFrameSize(hudslots::kForceWedge, Truncate(0.96f * strength),
                         Truncate(0.28f * strength));
    sprites.Draw(hudslots::kForceWedge, at.wedgeX + edges.PanelShift(panel),
                 at.wedgeY + edges.bottom, 1, panel == kLeftPanel ? kFlipPlain : kFlipMirrored,
                 colour, 0, alpha, at.wedgeAnchorX, 1.0f);
}

void DrawCrosshair(const HudState& hud, const Edges& edges, SpriteList& sprites) {
    const int32_t size = NotNegative(Truncate(hud.crosshairSize));
    sprites.SetFrameSize(hudslots::kCrosshair, size, size);
    sprites.Draw(hudslots::kCrosshair, 320 + edges.middle, 240 + edges.bottom / 2, 0, kFlipNone,
                 kWhite, 0, 255, 0.5f, 0.5f);
}

void DrawOverlay(const GameState& game, const ViewState& state, const GameView& view,
                 const Edges& edges) {
    const Throwers& throwers = game.throwers;
    SpriteList& sprites = *view.hudSprites;
    const int32_t shown[] = {ShownOn(game, kLeftPanel), ShownOn(game, kRightPanel)};
    for (const int32_t i : shown) {
        if (i >= 0) {
            DrawPanel(game, state.hud, view, edges, i, throwers.current == i,
                      AimingAidsShown(game, state));
        }
    }

    view.graphics->SetPointFilter(0);
    for (int panel = kLeftPanel; panel <= kRightPanel; ++panel) {
        const int32_t i = shown[panel];
        if (i < 0)
            continue;
        DrawWedge(sprites, edges, panel, throwers.records[i].lastForce, kLastForceColour, 96);
        if (throwers.current == i)
            DrawWedge(sprites, edges, panel, game.flow.throwForce, kChargeColour, 128);
    }
    if (state.rig.pose.mode == kModeAim)
        DrawCrosshair(state.hud, edges, sprites);
    if (view.font != nullptr)
        view.font->Print(335 + edges.middle, 460 + edges.bottom, kGreen, 0, "%1.1f",
                         static_cast<double>(game.clock.windStrength));
}

}  // namespace

void AdvanceHud(HudState& hud, const GameState& game) {
    Animate(hud, game.clock.frameSeconds);
    // Between a match's rounds and after its end nobody may throw: the turn
    // arrow rests.
    if (game.match.Active() && game.match.phase != MatchPhase::Playing) {
        hud.pulsePhase = 0;
        hud.pulse = 0;
    }
    if (game.mode == kModeAim && hud.crosshairShrinking == 1.0f && hud.crosshairSize > 32) {
        hud.crosshairSize -= 1512 * game.clock.frameSeconds;
        if (hud.crosshairSize <= 32.1f)
            hud.crosshairSize = 32;
    }
}

void DrawHud(const GameState& game, const ViewState& state, const GameView& view) {
    if (view.graphics != nullptr && view.screenWidth == 640)
        view.graphics->SetPointFilter(0);
    if (view.graphics == nullptr || view.camera == nullptr)
        return;

    if (view.hudSprites != nullptr)
        view.hudSprites->SetFrameSize(hudslots::kTurnArrow, 32, PulseOffset(state.hud) + 16);
    const WholeScreen whole;
    bool spritesReady = false;
    BeginScreen2D(view, &spritesReady, true);
    if (spritesReady)
        DrawOverlay(game, state, view, whole.edges());
    EndScreen2D(view);
}

int32_t StatsTextHeight(int32_t backHeight) {
    constexpr int32_t kHeight = 14;
    constexpr int32_t kUpTo = 720;
    if (backHeight <= kUpTo)
        return kHeight;
    return static_cast<int32_t>(std::lround(static_cast<double>(backHeight) * kHeight / kUpTo));
}

int32_t StatsLineY(int32_t line, int32_t textHeight) {
    // A pixel below the top edge for the first line; the others a text height apart
    // from the top.
    return line == 0 ? 1 : line * textHeight;
}

bool BeginScreen2D(const GameView& view, bool* spritesReady, bool whole) {
    *spritesReady = false;
    if (view.graphics == nullptr || view.camera == nullptr)
        return false;
    view.camera->Set2D(1.0f, whole);
    view.graphics->SetLighting(false);
    *spritesReady = view.hudSprites != nullptr && view.hudSprites->Begin();
    return true;
}

void EndScreen2D(const GameView& view) {
    view.graphics->SetLighting(true);
    view.camera->Set3D();
    view.graphics->SetStageFilter(view.textureFilter, 0);
}
