/*
 * Runs the rules of a match once a frame on top of the simulation. AdvanceMatch takes the blasts
 * from the frame's events and the throwers' heights, lowers health, puts throwers out and then
 * sees whether the round is settled; a turn that has passed brings fire, the calm count and a new
 * wind. Outside the Playing phase it holds the throw back until Enter or a click, then goes
 * through NextRound, which rebuilds the play and carries the score across the reset of MatchState.
 */
#include "game/sim/match.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "game/sim/game_clock.h"
#include "game/sim/game_flow.h"
#include "game/sim/game_state.h"
#include "game/sim/match_rules.h"
#include "game/sim/new_game.h"

namespace {

constexpr int kLeftButton = 0;

// The bounds are pairs of least and greatest x, y and z. The greatest y, bounds[3], is left out,
// so height alone puts nobody out.
bool Beyond(const ThrowerRecord& t, const FlightBounds& bounds) {
    return t.x < bounds[0] || t.x > bounds[1] || t.y < bounds[2] || t.z < bounds[4] ||
           t.z > bounds[5];
}

// A blast's or a fall's damage as the turn being played counts it.
int32_t Shared(const MatchState& match, int32_t damage) {
    // Rounds to the nearest whole point: 50 in the opening turn is 50 * 0.595 = 29.75, so 30
    // counts.
    return static_cast<int32_t>(std::lround(static_cast<float>(damage) * HurtShare(match)));
}

void Hurt(GameState& game, int index, int32_t damage) {
    if (damage <= 0)
        return;
    ThrowerRecord& thrower = game.throwers.records[index];
    // Health stops at 0 but the thrower stays in here; FollowFalls puts it out when it next runs.
    thrower.health = std::max(0, thrower.health - damage);
    game.match.hurtThisTurn = 1;
    game.events.AddHurt(index, damage);
}

void PutOut(GameState& game, int index) {
    MatchState& match = game.match;
    // hurtThisTurn is left alone, so going out in the sea does not by itself break a calm.
    match.out[index] = 1;
    game.throwers.records[index].health = 0;
}

// The frame's blasts, each hurting by its distance to the thrower's middle.
void HurtByBlasts(GameState& game) {
    const FrameEvents& events = game.events;
    for (int b = 0; b < events.blastCount; ++b) {
        const gfx::Vector3 at = events.blasts[b].at;
        const WeaponId weapon = events.blasts[b].weapon;
        for (int i = 0; i < game.throwers.count; ++i) {
            if (game.match.out[i] != 0)
                continue;
            const ThrowerRecord& t = game.throwers.records[i];
            const float dx = t.x - at.x, dy = t.y + matchrules::kBodyMiddle - at.y, dz = t.z - at.z;
            // Blasts of one frame are rounded singly and add up. A thrower already at 0 health is
            // not out yet, so later blasts still report a hurt on it.
            Hurt(game, i,
                 Shared(game.match,
                        matchrules::BlastDamage(std::sqrt(dx * dx + dy * dy + dz * dz), weapon)));
        }
    }
}

// At the end of a turn, whoever stands in a fire is burnt.
void HurtByFire(GameState& game) {
    const CityGrid& city = game.city;
    for (int i = 0; i < game.throwers.count; ++i) {
        const ThrowerRecord& t = game.throwers.records[i];
        int32_t column = 0, level = 0, layer = 0;
        // Half a cell below the feet is the middle of the roof cell stood on; the feet themselves
        // lie on the border between two cells.
        if (game.match.out[i] == 0 && t.groundY == t.y &&
            city.CellAt(t.x, t.y - city.CellSize().y / 2, t.z, &column, &level, &layer) &&
            game.fires.BurningOn(column, level, layer)) {
            Hurt(game, i, FireList::kHurt);
        }
    }
}

// A fall is measured from where the thrower stood before it to where it lands;
// a teleport is no fall.
void FollowFalls(GameState& game) {
    MatchState& match = game.match;
    const int32_t moved = game.events.teleported;
    // With lastY moved to the new height, the test below sees no drop.
    if (moved >= 0 && moved < game.throwers.count)
        match.lastY[moved] = game.throwers.records[moved].y;
    for (int i = 0; i < game.throwers.count; ++i) {
        const ThrowerRecord& t = game.throwers.records[i];
        if (match.out[i] == 0) {
            const bool airborne = t.y > t.groundY;
            // Only the first frame of a drop sets fallTop, so the whole height counts. From 20
            // down to 8 is 12 units: (12 - 4) * 4 = 32 damage, or 19 in the opening turn. A drop
            // that lands within the same frame is counted too.
            if (t.y < match.lastY[i] && match.falling[i] == 0) {
                match.falling[i] = 1;
                match.fallTop[i] = match.lastY[i];
            }
            if (match.falling[i] != 0 && !airborne) {
                match.falling[i] = 0;
                Hurt(game, i, Shared(match, matchrules::FallDamage(match.fallTop[i] - t.y)));
            }
            if (t.y < SeaLevel(match) || Beyond(t, game.projectiles.Bounds()))
                PutOut(game, i);
            else if (t.health <= 0)
                PutOut(game, i);
        }
        match.lastY[i] = t.y;
    }
}

// A round ends once at most one thrower is left in and nothing moves any more:
// no projectile in the air and nobody still standing falling.
void SettleRound(GameState& game) {
    MatchState& match = game.match;
    const int32_t left = PlayersIn(game);
    if (left > 1)
        return;
    if (game.projectiles.InFlight())
        return;
    for (int i = 0; i < game.throwers.count; ++i) {
        // Someone still falling may yet go out, which would turn a win into a draw.
        if (match.out[i] == 0 && match.falling[i] != 0)
            return;
    }
    game.events.roundEnded = true;
    if (left == 0) {
        match.roundResult = MatchState::kDraw;
    } else {
        // One thrower is known to be in, so the search ends inside the array; nobody left was
        // handled above.
        int winner = 0;
        while (match.out[winner] != 0) ++winner;
        match.roundResult = winner;
        ++match.score[winner];
        if (match.score[winner] >= match.winsNeeded) {
            match.winner = winner;
            match.phase = MatchPhase::MatchOver;
            game.events.matchEnded = true;
            return;
        }
    }
    match.phase = MatchPhase::RoundOver;
}

// The turn time runs while the player whose turn it is may throw.
void RunTurnTime(GameState& game) {
    MatchState& match = game.match;
    if (match.turnSeconds <= 0)
        return;
    const int32_t current = game.throwers.current;
    // turnOf is -1 after a reset, so a round's first mover also gets the full time.
    if (current != match.turnOf) {
        match.turnOf = current;
        match.turnLeft = static_cast<float>(match.turnSeconds);
    }
    // The time stands still, without being refilled, while no throw is possible or one is in the
    // air.
    if (game.throwers.ready == 0 || game.mode == kModeFlight)
        return;
    match.turnLeft -= game.clock.frameSeconds;
    if (match.turnLeft <= 0)
        PassTurn(game);
}

// At the end of each turn: a calm long enough raises the sea a storey.
void CountCalm(GameState& game) {
    MatchState& match = game.match;
    if (match.hurtThisTurn != 0) {
        match.calmTurns = 0;
    } else {
        // Holding the count at kCalmTurns keeps the next test true on further calm turns: the
        // sixth, seventh and eighth in a row bring the sea to 1, 2 and 3 storeys.
        match.calmTurns = std::min(match.calmTurns + 1, matchrules::kCalmTurns);
        if (match.calmTurns == matchrules::kCalmTurns)
            match.seaRisen = std::min(match.seaRisen + 1, matchrules::kHighestSea);
    }
    match.hurtThisTurn = 0;
    match.turnsPlayed = std::min(match.turnsPlayed + 1, MatchState::kMaxTurns);
}

void NewMatch(GameState& game) {
    MatchState& match = game.match;
    Restock(game.arsenal);
    // Cleared before NextRound, which copies the score over and adds 1 to the round. roundResult
    // stays, so the one after the last winner starts the new match.
    std::fill(std::begin(match.score), std::end(match.score), 0);
    match.round = 0;
    match.winner = MatchState::kNobody;
    NextRound(game);
}

}  // namespace

void ResetMatch(GameState& game, bool rounds, int32_t winsNeeded, int32_t turnSeconds,
                uint32_t citySeed) {
    MatchState& match = game.match;
    // Wipes everything, score included; a caller that wants to keep a value must save it first.
    match = MatchState{};
    if (!rounds)
        return;
    match.phase = MatchPhase::Playing;
    match.winsNeeded = winsNeeded;
    match.turnSeconds = turnSeconds;
    match.round = 1;
    match.citySeed = citySeed;
    match.starter = game.throwers.current;
    // Left at 0, a thrower placed below that height would count as falling in the first frame.
    for (int i = 0; i < game.throwers.count; ++i) match.lastY[i] = game.throwers.records[i].y;
}

void NextRound(GameState& game) {
    MatchState& match = game.match;
    const char* names[kMaxPlayers];
    ThrowerRecord records[kMaxPlayers];
    for (int i = 0; i < game.throwers.count; ++i) {
        records[i] = game.throwers.records[i];
        // The names are taken from local copies because StartPlay sets up the throwers' own
        // records again while it reads them.
        names[i] = records[i].name;
    }
    const MatchState before = match;
    // Must come before ResetMatch, which clears the roundResult and starter it reads.
    const int32_t starter = NextStarter(game);
    const uint32_t seed = DrawCitySeed(game);
    StartPlay(game, seed, names);
    ResetMatch(game, true, before.winsNeeded, before.turnSeconds, seed);
    match.round = before.round + 1;
    std::copy(std::begin(before.score), std::end(before.score), std::begin(match.score));
    // The step limit ends the loop when starter is kNobody, which no thrower's index matches.
    for (int32_t step = 0; step < game.throwers.count && game.throwers.current != starter; ++step)
        NextPlayer(game);
    match.starter = game.throwers.current;
}

float HurtShare(const MatchState& match) {
    // CountCalm raises turnsPlayed after the frame's blasts and landings are counted, so those in
    // the frame that ends the opening turn still get the smaller share.
    return match.turnsPlayed == 0 ? matchrules::kOpeningShare : 1.0f;
}

int32_t NextStarter(const GameState& game) {
    const MatchState& match = game.match;
    const int32_t count = game.throwers.count;
    // kNobody and kDraw are negative and fall through to the starter. With three throwers, winner
    // 2 gives 0; a draw started by 1 gives 2.
    if (match.roundResult >= 0 && match.roundResult < count)
        return (match.roundResult + 1) % count;
    if (match.starter >= 0 && match.starter < count)
        return (match.starter + 1) % count;
    return MatchState::kNobody;
}

int32_t PlayersIn(const GameState& game) {
    int32_t in = 0;
    for (int i = 0; i < game.throwers.count; ++i) in += game.match.out[i] == 0 ? 1 : 0;
    return in;
}

float SeaLevel(const MatchState& match) {
    return matchrules::SeaLevel(match.seaRisen);
}

void AdvanceMatch(GameState& game, const FrameInput& input) {
    MatchState& match = game.match;
    if (!match.Active())
        return;

    if (match.phase == MatchPhase::Playing) {
        HurtByBlasts(game);
        FollowFalls(game);
        SettleRound(game);
        // SettleRound may just have ended the round, and then neither the turn time nor the end of
        // a turn may run.
        if (match.phase == MatchPhase::Playing)
            RunTurnTime(game);
        if (match.phase == MatchPhase::Playing && game.events.turnPassed) {
            // Before CountCalm, so that a burn counts as a hurt of the turn just ended. A thrower
            // burnt to 0 goes out in the next frame's FollowFalls.
            HurtByFire(game);
            CountCalm(game);
            game.clock.NewWind();
            game.events.windChanged = true;
        }
    }
    if (match.phase == MatchPhase::Playing)
        return;
    // Between rounds nobody throws; Enter, or a click once the button is let
    // go (so that it does not also start a charge), goes on.
    game.throwers.ready = 0;
    game.flow.charging = 0;
    game.flow.throwForce = 0;
    const bool click = game.flow.input.ButtonDown(kLeftButton) && !input.ButtonDown(kLeftButton);
    if (!input.KeyPressed(flowkeys::kReturn) && !click)
        return;
    if (match.phase == MatchPhase::MatchOver)
        NewMatch(game);
    else
        NextRound(game);
}
