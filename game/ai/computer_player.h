// A computer at the controls of one thrower. On its turn it plans a throw
// (throw_planner.h), turns and tilts the aim to it with the arrow keys, charges
// with the left button and lets go at the planned force: one FrameInput a frame,
// the input a player's poll makes, so the flow, the aim arrow, the charge wedge
// and the camera treat it as they treat a player.
//
// The levels differ in how hard the planner looks and in an aiming error drawn
// from a generator of the computer's own, seeded from what it sees (where the
// throwers stand, the wind, the city) and its count of plans: the same game
// gives the same throws, and the game's own random series is never touched.
// The two lowest levels miss as a person does: they read the wind wrong, their
// hand leans one way (short, long, wide) from the round's first throw, and
// each throw takes back part of the last one's miss, seen where it landed.
//
// When nothing aimed at the other thrower's footing would hurt it, the search
// widens to the blocks about it; and a throw that hurt nobody is not made again
// while it would still end the same way: the next best that hurts nobody,
// itself included, is tried instead.
#pragma once

#include <cstdint>
#include <vector>

#include "game/ai/own_random.h"
#include "game/ai/throw_planner.h"
#include "game/sim/game_flow.h"
#include "game/sim/game_setup.h"

struct GameState;

enum class ComputerLevel : uint8_t { Beginner, Easy, Normal, Hard, Expert };
constexpr int kComputerLevelCount = 5;

// The level a player's control asks for; false for a human.
bool ComputerLevelOf(PlayerControl control, ComputerLevel* level);

struct LevelTraits {
    SearchEffort effort;
    // The throw chosen again before the aim moves, among those the arrow keys
    // and the charge can reach at the frame's pace about the plan's.
    bool polish = false;
    // The aiming error's spread (standard deviations): radians of yaw and of
    // pitch, and a share of the force.
    float yawError = 0, pitchError = 0, forceError = 0;
    // A person's misses. The wind as it is read: each component off by this
    // share of itself, drawn anew each plan. The lean of the hand a round
    // begins with (a share of the force, radians of yaw), and the share of the
    // last throw's miss, long or short and wide, it takes off the lean.
    float windMisread = 0;
    float forceLean = 0, yawLean = 0;
    float learning = 0;
};
// A level's traits in a match (and in every game but the one as it always
// was), or, with `classic`, in the game as it always was (ClassicGame).
const LevelTraits& TraitsOf(ComputerLevel level, bool classic = false);

// A frame's input while a computer plays: the throw and the aim from the
// computer; from the devices what the person at them still has -- Escape,
// Enter, W, Space, and the mouse's look about the orbit camera with its zoom.
FrameInput WithComputerPlay(const FrameInput& devices, const FrameInput& computer);

class ComputerPlayer {
  public:
    // The planning a frame may do, in flight steps (a throw begun is finished,
    // at most kLongestFlight more). bench/computer_bench.cpp measures what the
    // worst frame costs.
    static constexpr int64_t kFlightStepsPerFrame = 30000;
    // From the start of its turn it watches this long before the aim moves:
    // the camera glides over to it meanwhile.
    static constexpr float kLookSeconds = 0.5f;
    // After a round of a match it lets the banner show this long, then goes on
    // with Enter; the end of a match is a person's to go on from.
    static constexpr float kBannerSeconds = 3.0f;
    // A turn not thrown this long after it began is thrown with the aim as it
    // stands, whatever kept the aim from arriving: a turn of a few seconds is
    // usual, and without a turn time nothing else would ever end it.
    static constexpr float kLongestTurnSeconds = 20.0f;

    enum class Phase : uint8_t {
        waiting,    // not its turn to throw (or its thrower is still falling)
        planning,   // the search, a slice a frame
        looking,    // plan made, kLookSeconds not yet over
        polishing,  // the throw chosen again among those the keys can reach
        aiming,     // the arrow keys held until the aim is the plan's
        charging,   // the left button held until the force is the plan's
    };

    explicit ComputerPlayer(ComputerLevel level = ComputerLevel::Normal) : level_(level) {}

    // A new level plans the turn afresh.
    void SetLevel(ComputerLevel level);
    ComputerLevel Level() const { return level_; }

    // This frame's input for `game`, whose frame time is already set. Called
    // every frame of the turns of this computer's thrower, the flight
    // included; a new turn, a new wind or a changed city begins a new plan.
    FrameInput Play(const GameState& game, RulesMode rules);

    Phase CurrentPhase() const { return phase_; }
    // The throw it is carrying out: the plan with its aiming error, within what
    // the keys and the charge can reach (or the aim as it stood, overdue).
    const Throw& Intended() const { return intended_; }
    const ThrowPlanner& Planner() const { return planner_; }
    // Flight steps the planning spent in the last Play.
    int64_t StepsThisFrame() const { return stepsThisFrame_; }
    // Plans begun so far.
    int32_t Plans() const { return plans_; }

    // How its hand leans now: a share of the force and radians of yaw added to
    // every throw it plans, taken back a little after each throw it sees land.
    struct Lean {
        float force = 0, yaw = 0;
    };
    const Lean& HandLean() const { return lean_; }

  private:
    // What a plan was made for: when any of it changes, the plan is made again.
    struct PlanKey {
        float windX = 0, windZ = 0;
        int32_t current = -1;
        BlockCell supports[kMaxPlayers];
        uint32_t blocks = 0;
        RulesMode rules = RulesMode::FreePlay;
        bool operator==(const PlanKey&) const = default;
    };
    static PlanKey KeyOf(const GameState& game, RulesMode rules);

    void BeginPlan(const GameState& game, RulesMode rules, const PlanKey& key);
    // The plan made: the throw to carry out, with its aiming error.
    void Choose(const GameState& game);
    // The best throw flown that is not futile: one that hurts the other, or
    // else one that hurts nobody and ends away from every throw already made
    // to no effect from here; the best of all when there is none.
    const FlownThrow* Pick() const;
    // Whether a throw hurts nobody and ends where one made before did.
    bool Futile(const ThrowOutcome& outcome) const;
    // Flies the throws tried before again from where things now stand and
    // keeps those that still end alike and hurt nobody; the flight steps spent.
    int64_t RecallTried();
    // The throw chosen, remembered if it will hurt nobody, and the aim turned.
    void BeginAiming();
    void BeginPolish(const GameState& game);
    // Past kLongestTurnSeconds: the aim stays where it is and the charge goes
    // on to the planned force; one log line says so.
    void ThrowAsItStands(const GameState& game);
    // The traits of its level for the game it last planned in.
    const LevelTraits& Traits() const { return TraitsOf(level_, classic_); }
    // Its own throw in the air: once it has come down, the lean takes back
    // the traits' share of how far it went long or short and wide of the mark.
    void WatchLanding(const GameState& game);

    ComputerLevel level_;
    Phase phase_ = Phase::waiting;
    PlanKey key_;
    ThrowPlanner planner_;
    bool widened_ = false;  // the search has gone on to WideThrows
    Throw intended_;
    // The throw planned (before its aiming error) and what it is expected to
    // do, when there was a plan.
    bool planned_ = false;
    FlownThrow plan_;
    // The last throws planned that hurt nobody, and where each ended. Those
    // that would no longer end there are forgotten as each plan begins.
    struct Tried {
        Throw shot;
        gfx::Vector3 end;
    };
    static constexpr size_t kTriedKept = 6;
    std::vector<Tried> tried_;
    float turnSeconds_ = 0;
    bool overdue_ = false;  // this turn is being thrown as it stands
    float bannerSeconds_ = 0;
    int64_t stepsThisFrame_ = 0;
    int32_t plans_ = 0;
    OwnRandom random_;     // the aiming error's
    bool classic_ = true;  // the last plan was made in the game as it always was
    Lean lean_;
    // The game's plays (rounds) the lean was drawn for; a new one draws it anew.
    uint32_t leanPlays_ = 0;
    bool leanDrawn_ = false;
    // The throw it made, while in the air: where from and at what mark.
    bool watching_ = false;
    gfx::Vector3 thrownFrom_, thrownAt_;
};
