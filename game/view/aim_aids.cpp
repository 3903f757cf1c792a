/*
 * Turns a thrower's aim into whole figures and keeps the path of each thrower's last flight as a
 * list of points. BeginFlightTrail clears the current thrower's trail and notes its index in
 * state.trailOf; KeepFlightTrail then adds to that trail frame by frame until a blast, a splash or
 * an empty sky ends it and puts trailOf back to -1. DrawFlightTrail only reads, and takes the
 * trail of whoever is current, so a player who comes to aim again sees their own previous flight.
 */
#include "game/view/aim_aids.h"

#include <algorithm>
#include <cmath>

#include "engine/core/graphics.h"
#include "engine/draw2d/line_list.h"
#include "game/sim/game_flow.h"
#include "game/sim/game_state.h"
#include "game/view/game_view.h"
#include "game/view/view_state.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 180 / kPi;

// A pale trail that the scene shows through, and a bright mark.
constexpr uint32_t kTrailColour = 0x90F0E8C0u;
constexpr uint32_t kMarkColour = 0xFFFF6020u;
constexpr float kMarkRadius = 2.5f;
constexpr int kMarkSegments = 12;

// Also the gate for "nobody": both throwers.current before Start and trailOf after a flight are
// -1, and neither may index an array.
bool ValidThrower(const GameState& game, int32_t index) {
    return index >= 0 && index < game.throwers.count;
}

// The finite check has to come first, since clamp lets a NaN through and lround has no defined
// result for one. The clamp then keeps the value well inside int32_t.
int32_t Rounded(float value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<int32_t>(std::lround(std::clamp(value, -1e6f, 1e6f)));
}

// Spacing is measured from the last point kept, not from the last frame, so a slow projectile
// still gets its next point once it has gone far enough. A full trail drops further points.
void AddPoint(FlightTrail& trail, const gfx::Vector3& at) {
    if (trail.points.size() >= FlightTrail::kMostPoints)
        return;
    if (!trail.points.empty()) {
        const gfx::Vector3& last = trail.points.back();
        const float dx = at.x - last.x, dy = at.y - last.y, dz = at.z - last.z;
        if (dx * dx + dy * dy + dz * dz < FlightTrail::kSpacing * FlightTrail::kSpacing)
            return;
    }
    trail.points.push_back(at);
}

// A full trail gets no last point, but its mark is still set. Clearing trailOf makes
// KeepFlightTrail idle until the next throw.
void End(ViewState& state, FlightTrail& trail, const gfx::Vector3& at) {
    // The end joins the line whatever the spacing.
    if (trail.points.size() < FlightTrail::kMostPoints)
        trail.points.push_back(at);
    trail.end = at;
    trail.ended = true;
    state.trailOf = -1;
}

}  // namespace

bool AimingAidsShown(const GameState& game, const ViewState& state) {
    return state.aimingAids && !ClassicGame(game);
}

AimFigures AimFiguresOf(const GameState& game, int32_t thrower) {
    AimFigures figures;
    if (!ValidThrower(game, thrower))
        return figures;
    const ThrowerRecord& record = game.throwers.records[thrower];
    // Turning right raises the yaw of either thrower.
    const int32_t bearing =
        Rounded((record.yaw - Throwers::StartYaw(thrower, game.throwers.count)) * kDegrees) % 360;
    // The remainder keeps the sign of the difference: a yaw 10 degrees below the starting one
    // gives -10, shown as 350.
    figures.bearing = bearing < 0 ? bearing + 360 : bearing;
    figures.elevation = std::clamp(Rounded(record.pitch * kDegrees), -90, 90);
    figures.charging = game.throwers.current == thrower && game.flow.charging != 0;
    const float force = figures.charging ? game.flow.throwForce : record.lastForce;
    figures.forcePercent = std::clamp(Rounded(force / charge::kStrongest * 100), 0, 100);
    return figures;
}

// Needs the projectile to be in the list already and the thrower still to be current; the newest
// record gives the trail its first point.
void BeginFlightTrail(ViewState& state, const GameState& game) {
    const int32_t current = game.throwers.current;
    if (game.events.throws == 0 || !ValidThrower(game, current) ||
        game.projectiles.Records().empty())
        return;
    FlightTrail& trail = state.trails[current];
    trail.points.clear();
    trail.ended = false;
    trail.points.push_back(game.projectiles.Records().back().position);
    state.trailOf = current;
}

// Does nothing unless a trail is open. A blast is looked at before a splash, and only the first of
// either in the frame sets the end.
void KeepFlightTrail(ViewState& state, const GameState& game) {
    const FrameEvents& events = game.events;
    if (!ValidThrower(game, state.trailOf))
        return;
    FlightTrail& trail = state.trails[state.trailOf];
    // Where it came down: the blast, the splash (what sinks is out of sight), or
    // the place it left the city's bounds.
    if (events.blastCount > 0)
        End(state, trail, events.blasts[0].at);
    else if (events.splashCount > 0)
        End(state, trail, events.splashes[0]);
    else if (!game.projectiles.InFlight())
        End(state, trail, game.projectiles.FirstPosition());
    else
        AddPoint(trail, game.projectiles.FirstPosition());
}

void DrawFlightTrail(const GameState& game, const ViewState& state, const GameView& view) {
    const int32_t current = game.throwers.current;
    if (!AimingAidsShown(game, state) || !ValidThrower(game, current) ||
        view.trailLines == nullptr || view.graphics == nullptr) {
        return;
    }
    const FlightTrail& trail = state.trails[current];
    if (trail.points.size() < 2)
        return;
    LineList& lines = *view.trailLines;
    // The points are already world coordinates, so the world transform must add nothing to them.
    view.graphics->SetWorldTranslation(0, 0, 0);
    view.graphics->SetLighting(false);
    lines.Begin(1);
    for (size_t i = 1; i < trail.points.size(); ++i) {
        const gfx::Vector3& a = trail.points[i - 1];
        const gfx::Vector3& b = trail.points[i];
        lines.AddLine(a.x, a.y, a.z, b.x, b.y, b.z, kTrailColour);
    }
    if (trail.ended) {
        // A ring lying where it came down, crossed by an upright line.
        const gfx::Vector3& at = trail.end;
        // Twelve chords of 30 degrees each; the last one ends at the full turn and closes the
        // ring.
        for (int s = 0; s < kMarkSegments; ++s) {
            const float a0 = 2 * kPi * static_cast<float>(s) / kMarkSegments;
            const float a1 = 2 * kPi * static_cast<float>(s + 1) / kMarkSegments;
            lines.AddLine(at.x + kMarkRadius * std::cos(a0), at.y,
                          at.z + kMarkRadius * std::sin(a0), at.x + kMarkRadius * std::cos(a1),
                          at.y, at.z + kMarkRadius * std::sin(a1), kMarkColour);
        }
        lines.AddLine(at.x, at.y, at.z, at.x, at.y + 2 * kMarkRadius, at.z, kMarkColour);
    }
    lines.End();
    // Lighting was turned off for the lines' plain colours; what is drawn next expects it on.
    view.graphics->SetLighting(true);
}
