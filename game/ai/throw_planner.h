// How a computer player chooses its throw. It flies candidate throws with the
// game's own flight step against the city as it stands, under the wind as the
// wind sock shows it, and keeps the one its rules value most. It sees what a
// player at the screen sees -- the city, the throwers, the wind, the frame's
// pace -- and nothing of the random generator.
//
// The search is spread over frames: ThrowPlanner::Advance flies throws until a
// given number of flight steps is spent, so no frame pays for more than that.
#pragma once

#include <cstdint>
#include <vector>

#include "game/sim/game_flow.h"
#include "game/sim/game_setup.h"
#include "game/sim/projectiles.h"
#include "game/sim/throwers.h"
#include "platform/d3dx/math.h"

class CityGrid;
struct GameState;

// A throw as the flow launches it: the aim and the force at release.
struct Throw {
    float yaw = 0, pitch = 0, force = 0;
};

struct BlockCell {
    int32_t column = -1, level = -1, layer = -1;
    bool operator==(const BlockCell&) const = default;
};

// What a player sees of one thrower.
struct ThrowerView {
    gfx::Vector3 feet;
    float groundY = Throwers::kNoGround;  // the top of what it stands on
    int32_t health = 0;
    bool in = true;  // not out of a match's round
};

// The game as the thrower whose turn it is sees it.
struct Situation {
    const CityGrid* city = nullptr;
    FlightBounds bounds = {};
    FlightForces forces;
    float step = 0;  // seconds of frame time per flight step
    // The water's surface: a match's sea may have risen over the lower blocks.
    float sea = ProjectileList::kWaterLevel;
    int32_t me = 0;  // the thrower about to throw
    // The opponent it aims at: of those still in, the one with the least
    // health left in a match (nearest first among equals), the nearest in
    // free play.
    int32_t target = 1;
    int32_t count = Throwers::kDefaultCount;
    ThrowerView throwers[kMaxPlayers];
    // A charge already under way: a throw needs at least this force. Above
    // charge::kLeast it cannot be let go without throwing (a new wind came
    // while it was held), so it grows on while the aim turns.
    float charged = 0;
    float aimYaw = 0, aimPitch = 0;  // the aim as it stands
};

// The steepest aim a plan takes, up or down: a little inside the flow's
// limits (aimlimits), which only an aiming error comes near.
constexpr float kSteepestPlanned = 1.5f;

// The frame's pace is the step the planner flies with: a fast frame rate is
// flown at kFinestStep at most, so a throw costs a bounded number of steps.
constexpr float kFinestStep = 1.0f / 250.0f;
constexpr float kUsualStep = 1.0f / 60.0f;  // before any frame has been timed
// Longer flights are cut off: at kFinestStep it is 8 seconds of frame time,
// more than the highest throw stays in the air.
constexpr int32_t kLongestFlight = 2000;

Situation SituationOf(const GameState& game);

// In (-pi, pi]: the short way round from one yaw to another.
float YawTurn(float from, float to);

// How a flown throw ended.
struct ThrowOutcome {
    // hit (a block, also one under a risen sea), water (into the sea, hitting
    // nothing), outOfBounds, or flying when it was still in the air after
    // kLongestFlight steps.
    FlightEvent end = FlightEvent::flying;
    gfx::Vector3 at;  // where it ended: for water, where it went in
    BlockCell cell;   // the block entered, for a hit
    int32_t steps = 0;
};

// Flies `shot` from the thrower whose turn it is, as the flow would launch it.
ThrowOutcome FlyThrow(const Situation& situation, const Throw& shot);

// The block a thrower stands on; false when there is none under it.
bool SupportCell(const Situation& situation, int thrower, BlockCell* cell);
// The centre of a cell in world units.
gfx::Vector3 CellCentre(const CityGrid& city, const BlockCell& cell);
// Where a throw at `thrower` is aimed first: the centre of the block it stands
// on, or the sea's surface under it when it stands on nothing.
gfx::Vector3 AimPoint(const Situation& situation, int thrower);

// What a thrower would suffer from a throw's blast under the match's numbers:
// the blast by its distance, the fall when its footing goes, and whether it
// goes into the sea (nothing left under it, or only what the sea covers).
struct Hurt {
    int32_t damage = 0;
    bool intoTheSea = false;
};
Hurt HurtOf(const Situation& situation, int thrower, const ThrowOutcome& outcome);
// Whether the blast of `outcome` takes away the block `cell`.
bool Blasts(const ThrowOutcome& outcome, const BlockCell& cell);

// What a throw is worth to the thrower whose turn it is; higher is better. Each
// also grows as the throw ends nearer its mark, so a search is led towards it
// by throws that achieve nothing yet.
using Objective = float (*)(const Situation& situation, const ThrowOutcome& outcome);
// Free play: blow the roof from under the target (and any other opponent),
// never one's own.
float FreePlayValue(const Situation& situation, const ThrowOutcome& outcome);
// A match: the most damage to the opponents (the sea ends their round), the
// target first, less what the thrower does to itself, which weighs more.
float MatchValue(const Situation& situation, const ThrowOutcome& outcome);
Objective ObjectiveFor(RulesMode rules);
// Whether `thrower` suffers from the throw under the rules: in free play its
// roof goes, in a match it is hurt or goes into the sea.
bool Suffers(const Situation& situation, RulesMode rules, int thrower, const ThrowOutcome& outcome);

// Throws that reach `target` from the thrower whose turn it is in exactly so
// many flight steps, as the game integrates a flight, with a force a charge can
// give (a little above the weakest throw, below the strongest): up to `arcs` of
// them, spread from the flattest to the highest arc. They ignore the city; the
// flight decides what they really hit.
std::vector<Throw> ArcsTo(const Situation& situation, gfx::Vector3 target, int32_t arcs);

// How hard a planner looks.
struct SearchEffort {
    int32_t targets = 1;      // aim points about the other thrower's footing
    int32_t arcs = 8;         // throws tried per aim point
    int32_t refinements = 0;  // steps of the local search about the best throw
};

// Where else to throw when nothing aimed at the other thrower's footing hurts
// it: the blocks within a blast's reach of its middle, nearest first (the
// storeys under it, those beside it), twice effort.targets of them, each with
// effort.arcs arcs from the flattest to the highest lob.
std::vector<Throw> WideThrows(const Situation& situation, const SearchEffort& effort);

// One throw a search flew, and what came of it.
struct FlownThrow {
    Throw shot;
    ThrowOutcome outcome;
    float value = 0;
};

class ThrowPlanner {
  public:
    // Begins a search of `situation` (copied; its city must outlive the search).
    void Start(const Situation& situation, Objective objective, const SearchEffort& effort);
    // Begins a search of these throws alone.
    void StartWith(const Situation& situation, Objective objective, std::vector<Throw> throws);
    // Goes on with WideThrows of the same situation after the search is over,
    // refining about the best of both; Best() is then the best of everything.
    void Widen(const SearchEffort& effort);
    // Flies throws until at least `flightSteps` steps are spent or the search
    // is over; a throw begun is flown to its end, so a call spends less than
    // flightSteps + kLongestFlight. True when the search is over.
    bool Advance(int64_t flightSteps);

    bool Done() const { return done_; }
    // Whether any throw was flown; Best() is meaningless without one.
    bool Found() const { return found_; }
    const Throw& Best() const { return best_; }
    float BestValue() const { return bestValue_; }
    const ThrowOutcome& BestOutcome() const { return bestOutcome_; }
    // Flight steps flown since Start, and throws flown.
    int64_t StepsSpent() const { return steps_; }
    int32_t ThrowsFlown() const { return static_cast<int32_t>(flown_.size()); }
    // Every throw flown since Start, in the order flown.
    const std::vector<FlownThrow>& Flown() const { return flown_; }
    const Situation& Searched() const { return situation_; }

  private:
    // The next batch of the local search; false when it is over.
    bool NextBatch();
    // Whether a charge under way can still end at this throw's force.
    bool Reachable(const Throw& shot) const;
    void Try(const Throw& shot);

    Situation situation_;
    Objective objective_ = nullptr;
    std::vector<Throw> batch_;
    size_t next_ = 0;
    int32_t refinementsLeft_ = 0;
    Throw centre_;
    float centreValue_ = 0;
    Throw stride_;
    bool done_ = true;
    bool found_ = false;
    Throw best_;
    float bestValue_ = 0;
    ThrowOutcome bestOutcome_;
    int64_t steps_ = 0;
    std::vector<FlownThrow> flown_;
};
