// The computer opponent on the recording device, driven frame by frame through
// the game's own AdvanceGame at a fixed frame time: what its planner finds in
// cities where the right throw is known, what its objectives value, how it
// plays the throw through the flow's input, how its levels differ, that a new
// wind makes it plan again, that no frame pays for more than its share, and
// that every turn ends in a throw.
#include "game/ai/computer_player.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/ai/computer_duel.h"
#include "game/ai/throw_hands.h"
#include "game/ai/throw_planner.h"
#include "game/sim/game_state.h"
#include "game/sim/match_rules.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;
using Phase = ComputerPlayer::Phase;

constexpr float kFrame = 1.0f / 60;
constexpr float kPi = 3.14159265f;
constexpr int kTurnFrames = 1200;

constexpr ComputerLevel kLevels[] = {ComputerLevel::Beginner, ComputerLevel::Easy,
                                     ComputerLevel::Normal, ComputerLevel::Hard,
                                     ComputerLevel::Expert};

// A tower: columns [first, last] through every layer, `height` blocks high.
struct Tower {
    int first, last, height;
};

// What one turn of a computer did.
struct Turn {
    bool launched = false;
    int planningFrames = 0;  // frames from the turn's start until the plan was made
    int launchFrame = -1;
    int64_t dearestFrame = 0;  // the most flight steps one frame spent
    BlockCell hit;             // where the throw ended, when it hit
    bool hitSomething = false;
    std::vector<FrameInput> inputs;  // up to the launch
};

std::vector<std::string> ReadLog() {
    std::vector<std::string> lines;
    std::ifstream in("debug.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ComputerTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        if (HasFatalFailure())
            return;
        logStart_ = ReadLog().size();
        StartGame(1);
    }
    void TearDown() override {
        game_.reset();
        CityTest::TearDown();
    }

    // A seeded game: free play, the game as it always was, or a match, whose
    // rules the turns played then follow.
    void StartGame(uint32_t seed, RulesMode rules = RulesMode::FreePlay) {
        game_ = std::make_unique<GameState>();
        GameSetup setup;
        setup.rules = rules;
        rules_ = rules;
        ASSERT_TRUE(StartHeadlessGame(*game_, seed, setup));
    }

    // The game's grid with only these towers; thrower 0 on the top of column
    // `mine`, thrower 1 on `theirs`, both in layer 1; thrower 0 to throw.
    void MakeCity(const std::vector<Tower>& towers, int mine, int theirs) {
        CityGrid& city = game_->city;
        ASSERT_TRUE(city.Create(4, 30, 14, -60.0f, -28.0f, 0.0f));
        for (const Tower& t : towers)
            for (int column = t.first; column <= t.last; ++column)
                for (int level = 0; level < t.height; ++level)
                    for (int layer = 0; layer < 4; ++layer)
                        ASSERT_TRUE(city.AddBlock(column, level, layer));
        const int columns[2] = {mine, theirs};
        for (int i = 0; i < 2; ++i) {
            int height = 0;
            for (const Tower& t : towers)
                if (columns[i] >= t.first && columns[i] <= t.last)
                    height = t.height;
            ThrowerRecord& r = game_->throwers.records[i];
            r.x = -60.0f + (static_cast<float>(columns[i]) + 0.5f) * 4;
            r.y = -28.0f + static_cast<float>(height) * 4;
            r.z = 6;
            r.groundY = height > 0 ? r.y : Throwers::kNoGround;
            r.yaw = i == 0 ? 3 * kPi / 2 : kPi / 2;
            r.pitch = 0;
        }
        game_->throwers.current = 0;
        game_->flow.firstFrame = 1;
    }

    void SetWind(float windX, float windZ) {
        game_->clock.windX = windX;
        game_->clock.windZ = windZ;
    }

    // Plays frames at `seconds` until the throw has ended (or kTurnFrames).
    Turn PlayTurn(ComputerPlayer& computer, float seconds = kFrame, int spaceAt = -1) {
        Turn turn;
        bool planned = false;
        for (int frame = 0; frame < kTurnFrames; ++frame) {
            game_->clock.SetFrameTime(seconds);
            FrameInput input = computer.Play(*game_, rules_);
            turn.dearestFrame = std::max(turn.dearestFrame, computer.StepsThisFrame());
            if (!planned && computer.CurrentPhase() != Phase::planning) {
                planned = true;
                turn.planningFrames = frame + 1;
            }
            if (frame == spaceAt) {
                FrameInput person;
                person.held.words[flowkeys::kSpace >> 6] |= uint64_t{1} << (flowkeys::kSpace & 63);
                person.pressed = person.held;
                input = WithComputerPlay(person, input);
            }
            if (!turn.launched)
                turn.inputs.push_back(input);
            AdvanceGame(*game_, input);
            if (!turn.launched && game_->mode == kModeFlight) {
                turn.launched = true;
                turn.launchFrame = frame;
            }
            if (turn.launched && !game_->projectiles.InFlight())
                break;
        }
        const gfx::Vector3 end = game_->projectiles.LastEnd();
        turn.hitSomething = turn.launched && !game_->projectiles.InFlight() &&
                            game_->city.CellAt(end.x, end.y, end.z, &turn.hit.column,
                                               &turn.hit.level, &turn.hit.layer) &&
                            end.y > ProjectileList::kWaterLevel;
        return turn;
    }

    // Plays frames until the computer has made its plan.
    void PlanOnly(ComputerPlayer& computer) {
        for (int frame = 0; frame < kTurnFrames; ++frame) {
            game_->clock.SetFrameTime(kFrame);
            const FrameInput input = computer.Play(*game_, rules_);
            if (computer.CurrentPhase() == Phase::looking)
                return;
            AdvanceGame(*game_, input);
        }
        ADD_FAILURE() << "no plan";
    }

    BlockCell Roof(int thrower) const {
        BlockCell cell;
        EXPECT_TRUE(SupportCell(SituationOf(*game_), thrower, &cell));
        return cell;
    }

    static bool Near(const BlockCell& a, const BlockCell& b) {
        return std::abs(a.column - b.column) <= 1 && std::abs(a.level - b.level) <= 1 &&
               std::abs(a.layer - b.layer) <= 1;
    }

    // The log's lines that hold `part`, written since the test began.
    int LoggedLines(const std::string& part) const {
        const std::vector<std::string> lines = ReadLog();
        int count = 0;
        for (size_t i = logStart_; i < lines.size(); ++i)
            count += lines[i].find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    std::unique_ptr<GameState> game_;
    RulesMode rules_ = RulesMode::FreePlay;
    size_t logStart_ = 0;
};

constexpr const char* kOverdueLine = "Computador: ";

// Cities where the right throw is known: the other thrower's roof is the mark,
// in the open, behind a wall higher than both, and under winds across and
// against the throw. The plan blows that roof away, and so does the throw the
// computer then plays through the flow, to the cell.
TEST_F(ComputerTest, TheHardPlanAndItsThrowHitTheOtherRoof) {
    const struct {
        const char* what;
        std::vector<Tower> towers;
        float windX, windZ;
        float lowestPitch;  // radians: over the wall, the throw must climb
    } cases[] = {
        {"in the open", {{1, 3, 6}, {25, 27, 6}}, 0, 0, -1},
        {"over a wall", {{1, 3, 6}, {14, 15, 14}, {25, 27, 6}}, 0, 0, 0.7f},
        {"across the wind", {{1, 3, 6}, {25, 27, 6}}, 0, 2.5f, -1},
        {"against the wind", {{1, 3, 6}, {25, 27, 6}}, 2.0f, 0, -1},
        {"from low to high", {{1, 3, 2}, {25, 27, 12}}, 0.5f, -0.5f, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartGame(1);
        MakeCity(c.towers, 2, 26);
        SetWind(c.windX, c.windZ);
        const BlockCell roof = Roof(1);
        const float ground = game_->throwers.records[1].groundY;

        ThrowPlanner planner;
        planner.Start(SituationOf(*game_), &FreePlayValue, TraitsOf(ComputerLevel::Hard).effort);
        while (!planner.Advance(ComputerPlayer::kFlightStepsPerFrame)) {
        }
        ASSERT_TRUE(planner.Found());
        EXPECT_TRUE(Blasts(planner.BestOutcome(), roof));
        EXPECT_GE(planner.Best().pitch, c.lowestPitch);

        ComputerPlayer computer(ComputerLevel::Hard);
        const Turn turn = PlayTurn(computer);
        ASSERT_TRUE(turn.launched);
        ASSERT_TRUE(turn.hitSomething);
        EXPECT_TRUE(Near(turn.hit, roof))
            << turn.hit.column << "," << turn.hit.level << "," << turn.hit.layer;
        EXPECT_LT(game_->throwers.records[1].groundY, ground) << "its roof is gone";
    }
}

// The game integrates a flight step by step; the arcs are solved in the same
// steps, so each of them passes through its mark (nothing in the way).
TEST_F(ComputerTest, EveryArcPassesThroughItsMark) {
    MakeCity({{1, 3, 6}, {25, 27, 6}}, 2, 26);
    const struct {
        float windX, windZ, seconds;
    } cases[] = {{0, 0, kFrame}, {2.9f, -1.0f, kFrame}, {-1.5f, 2.0f, 1.0f / 25}, {0, 3, 0.01f}};
    for (const auto& c : cases) {
        SetWind(c.windX, c.windZ);
        game_->clock.SetFrameTime(c.seconds);
        Situation open = SituationOf(*game_);
        open.city = nullptr;
        const gfx::Vector3 mark{40, -10, 9};
        const std::vector<Throw> arcs = ArcsTo(open, mark, 12);
        ASSERT_EQ(arcs.size(), 12u);
        for (const Throw& arc : arcs) {
            const gfx::Vector3 feet = open.throwers[0].feet;
            ProjectileRecord p;
            ASSERT_TRUE(LaunchRecord(feet.x, feet.y, feet.z, arc.yaw, arc.pitch, arc.force, &p));
            float nearest = 1e9f;
            for (int step = 0; step < kLongestFlight && p.position.y > -105; ++step) {
                FlightStep(p, open.forces, open.step, nullptr, open.bounds,
                           ProjectileList::kWaterLevel);
                nearest = std::min(nearest, std::hypot(p.position.x - mark.x, p.position.y - mark.y,
                                                       p.position.z - mark.z));
            }
            EXPECT_LT(nearest, 0.05f) << "force " << arc.force << " pitch " << arc.pitch;
            EXPECT_GT(arc.force, charge::kLeast);
            EXPECT_LT(arc.force, charge::kStrongest);
        }
        EXPECT_LT(arcs.front().pitch, arcs.back().pitch) << "flattest first";
    }
}

// What each rule set makes of a few endings, on towers of known heights:
// thrower 0 on a 6-high tower, thrower 1 on an 8-high one; a 1-high step
// beside the second stands in the sea's way, until the sea has risen.
TEST_F(ComputerTest, TheObjectivesValueRoofsDamageAndTheSea) {
    MakeCity({{1, 3, 6}, {12, 12, 1}, {25, 27, 8}}, 2, 26);
    const Situation s = SituationOf(*game_);
    const CityGrid& city = game_->city;
    auto hitAt = [&](BlockCell cell) {
        ThrowOutcome o;
        o.end = FlightEvent::hit;
        o.cell = cell;
        o.at = CellCentre(city, cell);
        return o;
    };
    const ThrowOutcome theirRoof = hitAt({26, 7, 1});
    const ThrowOutcome besideTheirRoof = hitAt({24, 7, 1});  // two columns off: it stays
    const ThrowOutcome myRoof = hitAt({2, 5, 1});
    ThrowOutcome sea;
    sea.end = FlightEvent::water;
    sea.at = {44, -30, 6};

    // Free play: their roof far above anything else, one's own far below.
    EXPECT_GT(FreePlayValue(s, theirRoof), 900);
    EXPECT_LT(FreePlayValue(s, besideTheirRoof), 0);
    EXPECT_GT(FreePlayValue(s, besideTheirRoof), FreePlayValue(s, sea)) << "nearer is better";
    EXPECT_LT(FreePlayValue(s, myRoof), -1000);

    // The match's numbers: a blast 4 units from its middle and a fall of
    // 8 units (two storeys go under it, the next block stands).
    const Hurt hurt = HurtOf(s, 1, theirRoof);
    EXPECT_EQ(hurt.damage, matchrules::BlastDamage(4) + matchrules::FallDamage(8));
    EXPECT_FALSE(hurt.intoTheSea);
    // Risen over the storey it would land on, the sea takes it there.
    Situation risen = s;
    risen.sea = matchrules::SeaLevel(7);
    EXPECT_TRUE(HurtOf(risen, 1, theirRoof).intoTheSea);
    EXPECT_TRUE(Suffers(risen, RulesMode::Match, 1, theirRoof));
    EXPECT_FALSE(Suffers(s, RulesMode::Match, 0, theirRoof));
    EXPECT_TRUE(Suffers(s, RulesMode::FreePlay, 1, theirRoof));
    EXPECT_FALSE(Suffers(s, RulesMode::FreePlay, 1, besideTheirRoof));
    EXPECT_EQ(HurtOf(s, 0, theirRoof).damage, 0);
    EXPECT_EQ(HurtOf(s, 1, sea).damage, 0);
    EXPECT_GT(MatchValue(s, theirRoof), MatchValue(s, besideTheirRoof));
    EXPECT_GT(MatchValue(s, besideTheirRoof), MatchValue(s, sea));
    EXPECT_LT(MatchValue(s, myRoof), MatchValue(s, sea)) << "hurting itself is worse than missing";

    // On the 1-high step the blast leaves nothing under it: into the sea, which
    // is worth more than any damage.
    game_->throwers.records[1].x = -60 + 12.5f * 4;
    game_->throwers.records[1].y = game_->throwers.records[1].groundY = -24;
    const Situation low = SituationOf(*game_);
    const ThrowOutcome step = hitAt({12, 0, 1});
    EXPECT_TRUE(HurtOf(low, 1, step).intoTheSea);
    EXPECT_GT(MatchValue(low, step), matchrules::kFullHealth);

    EXPECT_EQ(ObjectiveFor(RulesMode::FreePlay), &FreePlayValue);
    EXPECT_EQ(ObjectiveFor(RulesMode::Match), &MatchValue);
}

// Among more opponents it aims at one: the nearest in free play; in a match
// the one with the least health left, the nearest of those alike, never one
// out of the round. A match's throw is worth what it does to any of them.
TEST_F(ComputerTest, AmongMoreOpponentsItAimsAtTheMostHurtOrTheNearest) {
    MakeCity({{0, 29, 3}}, 10, 2);
    ASSERT_TRUE(game_->throwers.SetCount(4));
    const int columns[4] = {2, 10, 14, 26};
    for (int i = 0; i < 4; ++i) {
        ThrowerRecord& r = game_->throwers.records[i];
        r = game_->throwers.records[1];
        r.x = -60.0f + (static_cast<float>(columns[i]) + 0.5f) * 4;
        r.health = matchrules::kFullHealth;
    }
    game_->throwers.current = 1;
    const struct {
        const char* what;
        bool match;
        std::vector<std::pair<int, int32_t>> health;
        std::vector<int> out;
        int32_t target;
    } cases[] = {
        {"free play: the nearest", false, {}, {}, 2},
        {"free play knows no health", false, {{3, 30}}, {}, 2},
        {"a match, all alike: the nearest", true, {}, {}, 2},
        {"a match: the most hurt", true, {{3, 30}}, {}, 3},
        {"of two as hurt, the nearer", true, {{0, 30}, {3, 30}}, {}, 0},
        {"never one out", true, {{3, 30}}, {3}, 2},
        {"nobody else in: the next in order", true, {}, {0, 2, 3}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MatchState& match = game_->match;
        match = MatchState{};
        if (c.match) {
            match.phase = MatchPhase::Playing;
            match.round = 1;
        }
        for (int i = 0; i < 4; ++i) game_->throwers.records[i].health = matchrules::kFullHealth;
        for (const auto& [i, health] : c.health) game_->throwers.records[i].health = health;
        for (const int i : c.out) match.out[i] = 1;
        const Situation s = SituationOf(*game_);
        EXPECT_EQ(s.me, 1);
        EXPECT_EQ(s.count, 4);
        EXPECT_EQ(s.target, c.target);
    }

    // A blast at an opponent that is not the target is worth more than one at
    // nobody, and one at a thrower out of the round is worth nothing more.
    game_->match = MatchState{};
    game_->match.phase = MatchPhase::Playing;
    game_->throwers.records[3].health = 30;
    Situation s = SituationOf(*game_);
    ASSERT_EQ(s.target, 3);
    ThrowOutcome atThrower0;
    atThrower0.end = FlightEvent::hit;
    atThrower0.cell = {2, 2, 1};
    atThrower0.at = CellCentre(game_->city, atThrower0.cell);
    ThrowOutcome nearNobody = atThrower0;
    nearNobody.cell = {6, 2, 1};
    nearNobody.at = CellCentre(game_->city, nearNobody.cell);
    EXPECT_GT(MatchValue(s, atThrower0), MatchValue(s, nearNobody) + 20);
    s.throwers[0].in = false;
    EXPECT_LT(MatchValue(s, atThrower0), MatchValue(s, nearNobody));
}

// Under a risen sea the city still stands: a throw gone into the water flies on
// to the block beneath, as the game's would, and one that meets nothing there
// ends where it went in.
TEST_F(ComputerTest, AThrowIntoARisenSeaStillHitsWhatTheSeaCovers) {
    // A tower one column wide, so that even the flattest arc clears it.
    MakeCity({{3, 3, 6}, {10, 12, 1}, {25, 27, 6}}, 3, 26);
    Situation s = SituationOf(*game_);
    s.sea = matchrules::SeaLevel(2);  // a storey above the 1-high strip
    const CityGrid& city = game_->city;
    const gfx::Vector3 sunken = CellCentre(city, {11, 0, 1});
    const std::vector<Throw> arcs = ArcsTo(s, sunken, 6);
    ASSERT_FALSE(arcs.empty());
    for (const Throw& arc : arcs) {
        const ThrowOutcome o = FlyThrow(s, arc);
        EXPECT_EQ(o.end, FlightEvent::hit) << "pitch " << arc.pitch;
        EXPECT_EQ(o.cell.level, 0);
        EXPECT_LE(std::abs(o.cell.column - 11), 1);
    }
    const gfx::Vector3 open{sunken.x + 20, sunken.y, sunken.z};
    for (const Throw& arc : ArcsTo(s, open, 3)) {
        const ThrowOutcome o = FlyThrow(s, arc);
        EXPECT_EQ(o.end, FlightEvent::water);
        EXPECT_NEAR(o.at.y, s.sea, 2.0f) << "where it went in";
    }
}

// It plays as a player does: it watches, turns the aim with the arrow keys,
// holds the left button once and lets go at the force it meant, within what one
// frame's charge can tell apart; Hard's throw is on the grid the keys and the
// charge reach, to the float.
TEST_F(ComputerTest, ItThrowsThroughTheFlowAsAPlayerWould) {
    for (ComputerLevel level : kLevels) {
        SCOPED_TRACE(static_cast<int>(level));
        StartGame(3);
        ComputerPlayer computer(level);
        const int32_t me = game_->throwers.current;
        const Turn turn = PlayTurn(computer);
        ASSERT_TRUE(turn.launched);
        EXPECT_GE(static_cast<float>(turn.launchFrame) * kFrame, ComputerPlayer::kLookSeconds);
        int presses = 0;
        bool held = false;
        for (const FrameInput& input : turn.inputs) {
            EXPECT_EQ(input.dx, 0);
            EXPECT_EQ(input.dy, 0);
            EXPECT_FALSE(input.KeyDown(flowkeys::kC) || input.KeyDown(flowkeys::kQ));
            presses += input.ButtonDown(0) && !held ? 1 : 0;
            held = input.ButtonDown(0);
        }
        EXPECT_EQ(presses, 1);
        const ThrowerRecord& thrower = game_->throwers.records[me];
        const Throw& meant = computer.Intended();
        const bool polished = TraitsOf(level, true).polish;
        const float tolerance = polished ? 1e-3f : kFrame / 2 + 1e-4f;
        EXPECT_NEAR(thrower.lastForce, meant.force,
                    polished ? 1e-3f : charge::kRate * kFrame / 2 + 1e-4f);
        EXPECT_NEAR(std::remainder(thrower.yaw - meant.yaw, 2 * kPi), 0, tolerance);
        EXPECT_NEAR(thrower.pitch, meant.pitch, tolerance);
    }
}

TEST_F(ComputerTest, LevelsDifferInEffortAndInTheirHands) {
    constexpr int kCount = static_cast<int>(std::size(kLevels));
    float spread[kCount] = {};
    int32_t flown[kCount] = {};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        for (int l = 0; l < kCount; ++l) {
            StartGame(seed, RulesMode::Match);
            ComputerPlayer computer(kLevels[l]);
            PlanOnly(computer);
            flown[l] += computer.Planner().ThrowsFlown();
            spread[l] += std::abs(computer.Intended().yaw - computer.Planner().Best().yaw) +
                         std::abs(computer.Intended().pitch - computer.Planner().Best().pitch);
        }
    }
    // Beginner and Easy miss by their lean and the wind they misread more
    // than by a shaking hand: from Normal up the hand steadies level by level.
    for (int l = 1; l < kCount; ++l) {
        SCOPED_TRACE(l);
        EXPECT_LT(flown[l - 1], flown[l]);
        if (kLevels[l - 1] >= ComputerLevel::Normal) {
            EXPECT_GT(spread[l - 1], spread[l]);
        }
    }
}

// The five levels over the same seeded games: each hits the other thrower's
// roof (within a cell) more often than the one below it.
TEST_F(ComputerTest, EachLevelHitsMoreOftenThanTheOneBelow) {
    constexpr uint32_t kGames = 40;
    int hits[std::size(kLevels)] = {};
    for (size_t l = 0; l < std::size(kLevels); ++l) {
        for (uint32_t seed = 1; seed <= kGames; ++seed) {
            StartGame(seed, RulesMode::Match);
            const BlockCell roof = Roof(1 - game_->throwers.current);
            ComputerPlayer computer(kLevels[l]);
            const Turn turn = PlayTurn(computer);
            hits[l] += turn.hitSomething && Near(turn.hit, roof) ? 1 : 0;
        }
    }
    for (size_t l = 1; l < std::size(kLevels); ++l)
        EXPECT_LT(hits[l - 1], hits[l]) << "level " << l;
}

// Beginner and Easy miss as a person does: throw after throw at the same roof
// from the same roof, their misses lean one way at first and shrink as each
// throw takes back part of the last one's miss, seen where it came down. A
// level above them has no lean to take back.
TEST_F(ComputerTest, TheLowLevelsCorrectFromWhereTheirLastThrowLanded) {
    constexpr int kThrows = 5;
    const struct {
        ComputerLevel level;
        bool learns;
    } cases[] = {{ComputerLevel::Beginner, true},
                 {ComputerLevel::Easy, true},
                 {ComputerLevel::Normal, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        float firstMiss = 0, lastMiss = 0, firstLean = 0, lastLean = 0;
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            StartGame(seed, RulesMode::Match);
            ComputerPlayer computer(c.level);
            for (int i = 0; i < kThrows; ++i) {
                // The same city and throwers each time, whole: the throw
                // before broke it and hurt them.
                MakeCity({{1, 3, 6}, {25, 27, 6}}, 2, 26);
                for (int t = 0; t < 2; ++t) {
                    game_->throwers.records[t].health = matchrules::kFullHealth;
                    game_->match.out[t] = game_->match.falling[t] = 0;
                    game_->match.lastY[t] = game_->throwers.records[t].y;
                }
                PassTurn(*game_);
                PassTurn(*game_);
                SetWind(0.3f * static_cast<float>(seed % 3), 0.2f);
                const gfx::Vector3 mark = AimPoint(SituationOf(*game_), 1);
                const Turn turn = PlayTurn(computer);
                ASSERT_TRUE(turn.launched);
                const gfx::Vector3 end = game_->projectiles.LastEnd();
                const float miss = std::hypot(end.x - mark.x, end.z - mark.z);
                const float lean =
                    std::abs(computer.HandLean().force) + std::abs(computer.HandLean().yaw) * 4;
                if (i == 0) {
                    firstMiss += miss;
                    firstLean += lean;
                }
                if (i == kThrows - 1) {
                    lastMiss += miss;
                    lastLean += lean;
                }
            }
        }
        if (c.learns) {
            EXPECT_GT(firstLean, 0);
            EXPECT_LT(lastMiss, firstMiss);
        } else {
            EXPECT_EQ(firstLean, 0);
            EXPECT_EQ(lastLean, 0);
        }
    }
}

// What a thrower at the origin makes of a throw meant for a spot 40 units
// off towards -z (where yaw 0 throws): how far long or short, and the yaw that
// would have turned it onto the spot; nothing for a throw on the spot, for a
// spot at its feet, or for an end that is no place.
TEST(ThrowHands, AMissIsReadAsTheThrowerSeesIt) {
    const gfx::Vector3 from{0, 0, 0}, spot{0, 0, -40};
    const struct {
        const char* what;
        gfx::Vector3 spot, landed;
        bool read;
        float along, wide;
    } cases[] = {
        {"long", spot, {0, 0, -50}, true, 0.25f, 0},
        {"short", spot, {0, 0, -30}, true, -0.25f, 0},
        {"wide towards +x", spot, {10, 0, -40}, true, 0, std::atan2(10.0f, 40.0f)},
        {"wide towards -x", spot, {-10, 0, -40}, true, 0, -std::atan2(10.0f, 40.0f)},
        {"on the spot", spot, {1, 3, -41}, false, 0, 0},
        {"a spot at its feet", {0.5f, 0, 0}, {0, 0, -30}, false, 0, 0},
        {"no place", spot, {NAN, 0, -40}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Miss miss;
        ASSERT_EQ(MissOf(from, c.spot, c.landed, &miss), c.read);
        EXPECT_NEAR(miss.along, c.along, 1e-5f);
        EXPECT_NEAR(miss.wide, c.wide, 1e-5f);
    }
}

// The aiming error comes from what the computer sees: the same game gives the
// same throw, whatever state the game's random generator is in, and the game's
// series is the computer's business in no way.
TEST_F(ComputerTest, ItsErrorIsItsOwnAndRepeats) {
    Throw first;
    for (uint32_t series : {1u, 77u}) {
        StartGame(4);
        game_->clock.randomState = series;
        ComputerPlayer computer(ComputerLevel::Easy);
        game_->clock.SetFrameTime(kFrame);
        for (int frame = 0; frame < 60 && computer.CurrentPhase() != Phase::looking; ++frame)
            computer.Play(*game_, RulesMode::FreePlay);
        ASSERT_EQ(computer.CurrentPhase(), Phase::looking);
        EXPECT_EQ(game_->clock.randomState, series);
        if (series == 1) {
            first = computer.Intended();
        } else {
            EXPECT_EQ(computer.Intended().yaw, first.yaw);
            EXPECT_EQ(computer.Intended().pitch, first.pitch);
            EXPECT_EQ(computer.Intended().force, first.force);
        }
    }
}

// Space from the keyboard during its turn: a new wind, and so a new plan, and
// the turn still ends in a throw.
TEST_F(ComputerTest, ANewWindMakesItPlanAgain) {
    const struct {
        const char* what;
        int spaceAt;  // frame of the turn
    } cases[] = {{"while it looks", 10}, {"while it aims", 40}, {"while it charges", 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartGame(5);
        ComputerPlayer computer(ComputerLevel::Normal);
        const float windBefore = game_->clock.windX;
        const Turn turn = PlayTurn(computer, kFrame, c.spaceAt);
        EXPECT_NE(game_->clock.windX, windBefore);
        EXPECT_EQ(computer.Plans(), 2);
        EXPECT_TRUE(turn.launched);
        EXPECT_GT(turn.launchFrame, c.spaceAt);
    }
}

// The search is spread over frames: no frame flies more than its share (and
// the one throw begun), and the plan is ready within a second of the turn,
// at a brisk frame rate and at a slow one.
TEST_F(ComputerTest, NoFramePaysForMoreThanItsShare) {
    for (float seconds : {1.0f / 144, kFrame, 1.0f / 20}) {
        for (ComputerLevel level : kLevels) {
            StartGame(6);
            ComputerPlayer computer(level);
            const Turn turn = PlayTurn(computer, seconds);
            EXPECT_TRUE(turn.launched);
            EXPECT_LE(turn.dearestFrame, ComputerPlayer::kFlightStepsPerFrame + kLongestFlight);
            EXPECT_LE(static_cast<float>(turn.planningFrames) * seconds, 1.0f);
        }
    }
}

TEST_F(ComputerTest, APersonKeepsEscapeWSpaceAndTheCameraWhileTheComputerPlays) {
    auto with = [](std::initializer_list<int> keys, uint8_t buttons, int dx) {
        FrameInput input;
        for (int code : keys) {
            input.held.words[code >> 6] |= uint64_t{1} << (code & 63);
            input.pressed.words[code >> 6] |= uint64_t{1} << (code & 63);
        }
        input.buttons = buttons;
        input.dx = dx;
        input.dy = dx;
        return input;
    };
    const FrameInput person = with({flowkeys::kEscape, flowkeys::kW, flowkeys::kSpace,
                                    flowkeys::kLeft, flowkeys::kQ, flowkeys::kC, flowkeys::kUp},
                                   0b11, 7);
    const FrameInput computer = with({flowkeys::kRight}, 0, 0);
    const FrameInput merged = WithComputerPlay(person, computer);
    for (int code : {flowkeys::kEscape, flowkeys::kW, flowkeys::kSpace, flowkeys::kRight}) {
        EXPECT_TRUE(merged.KeyDown(code)) << code;
        EXPECT_TRUE(merged.KeyPressed(code)) << code;
    }
    for (int code : {flowkeys::kLeft, flowkeys::kQ, flowkeys::kC, flowkeys::kUp})
        EXPECT_FALSE(merged.KeyDown(code)) << code;
    EXPECT_FALSE(merged.ButtonDown(0)) << "the charge is the computer's";
    EXPECT_TRUE(merged.ButtonDown(1)) << "the zoom is the person's";
    EXPECT_EQ(merged.dx, 7);
    EXPECT_TRUE(WithComputerPlay(FrameInput{}, with({}, 1, 0)).ButtonDown(0));

    const struct {
        PlayerControl control;
        bool computerPlays;
        ComputerLevel level;
    } controls[] = {{PlayerControl::Human, false, ComputerLevel::Normal},
                    {PlayerControl::ComputerBeginner, true, ComputerLevel::Beginner},
                    {PlayerControl::ComputerEasy, true, ComputerLevel::Easy},
                    {PlayerControl::ComputerNormal, true, ComputerLevel::Normal},
                    {PlayerControl::ComputerHard, true, ComputerLevel::Hard},
                    {PlayerControl::ComputerExpert, true, ComputerLevel::Expert}};
    for (const auto& c : controls) {
        ComputerLevel level = ComputerLevel::Normal;
        EXPECT_EQ(ComputerLevelOf(c.control, &level), c.computerPlays);
        EXPECT_EQ(level, c.level);
    }
}

// The harness of the level-against-level figures: two computers play a seeded
// match of two rounds headless to its winner, going on between the rounds by
// themselves, the same way every time.
TEST_F(ComputerTest, TwoComputersPlayAMatchToAWinnerAndRepeatIt) {
    GameSetup settings;
    settings.rules = RulesMode::Match;
    settings.wins = 2;
    DuelResult results[2];
    for (DuelResult& result : results) {
        game_ = std::make_unique<GameState>();
        ASSERT_TRUE(StartHeadlessGame(*game_, 8, settings));
        ComputerPlayer first(ComputerLevel::Hard), second(ComputerLevel::Normal);
        ComputerPlayer* const computers[2] = {&first, &second};
        result = PlayDuel(*game_, computers, MatchWinner, kFrame, 60 * 60 * 20);
    }
    EXPECT_GE(results[0].winner, 0);
    EXPECT_GE(game_->match.round, 2);
    EXPECT_EQ(game_->match.score[results[0].winner], 2);
    EXPECT_GE(results[0].throws, 2);
    EXPECT_EQ(results[1].winner, results[0].winner);
    EXPECT_EQ(results[1].frames, results[0].frames);
}

// Matches to two wins that once stalled, each played as `brakka3d-run --seed`
// plays it: the aiming error took a steep plan past the flow's pitch limit,
// the flow put the aim back every frame and the computer held the Up key for
// ever. Seed 106, Easy against Easy, is the one found first: its second
// round's first turn stopped at frame 6452. The aim now ends within the
// limit, each plays to its winner, and none needed the turn's deadline.
TEST_F(ComputerTest, SeededMatchesOnceStalledByASteepAimPlayToTheirWinner) {
    const struct {
        uint32_t seed;
        ComputerLevel first, second;
    } cases[] = {
        {106, ComputerLevel::Easy, ComputerLevel::Easy},
        {43, ComputerLevel::Easy, ComputerLevel::Easy},
        {264, ComputerLevel::Easy, ComputerLevel::Easy},
        {93, ComputerLevel::Normal, ComputerLevel::Easy},
        {46, ComputerLevel::Easy, ComputerLevel::Hard},
        // Since each turn of a match brings its own wind, these are the ones
        // whose aim comes to the limit.
        {19, ComputerLevel::Beginner, ComputerLevel::Beginner},
    };
    GameSetup settings;
    settings.rules = RulesMode::Match;
    bool clamped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        game_ = std::make_unique<GameState>();
        ASSERT_TRUE(StartHeadlessGame(*game_, c.seed, settings));
        ComputerPlayer first(c.first), second(c.second);
        ComputerPlayer* const computers[2] = {&first, &second};
        DuelResult result;
        float steepest = 0;
        while (result.winner < 0 && result.frames < 60 * 60 * 20) {
            result.winner = PlayDuel(*game_, computers, MatchWinner, kRunnerFrame, 1).winner;
            ++result.frames;
            for (const ComputerPlayer* computer : computers)
                steepest = std::max(steepest, std::abs(computer->Intended().pitch));
        }
        EXPECT_GE(result.winner, 0) << "no winner in " << result.frames << " frames";
        EXPECT_LE(steepest, aimlimits::kPitchClamp);
        clamped = clamped || steepest == aimlimits::kPitchClamp;
    }
    EXPECT_TRUE(clamped) << "no aim came to the limit: the cases no longer show the fault";
    EXPECT_EQ(LoggedLines(kOverdueLine), 0);
}

// Whatever keeps the aim from arriving -- here it is put back every frame, as
// the flow once put back a pitch past its limit -- the turn ends in a throw
// once kLongestTurnSeconds have gone by: with the aim as it stands, at a
// force the charge can give, and one line in the log.
TEST_F(ComputerTest, ATurnWhoseAimNeverArrivesIsThrownAsItStands) {
    for (ComputerLevel level : kLevels) {
        SCOPED_TRACE(static_cast<int>(level));
        StartGame(3);
        const int before = LoggedLines(kOverdueLine);
        const int32_t me = game_->throwers.current;
        // Away from the other thrower and down at the roof: no plan's aim.
        const float heldYaw = std::fmod(game_->throwers.records[me].yaw + kPi, 2 * kPi);
        const float heldPitch = -1.0f;
        ComputerPlayer computer(level);
        int launchFrame = -1;
        const int limit = static_cast<int>(ComputerPlayer::kLongestTurnSeconds / kFrame);
        for (int frame = 0; frame < limit + 600 && launchFrame < 0; ++frame) {
            game_->flow.aimYaw = heldYaw;
            game_->flow.aimPitch = heldPitch;
            game_->clock.SetFrameTime(kFrame);
            AdvanceGame(*game_, computer.Play(*game_, RulesMode::FreePlay));
            if (game_->mode == kModeFlight)
                launchFrame = frame;
        }
        ASSERT_GE(launchFrame, limit - 1);
        EXPECT_LT(launchFrame,
                  limit + static_cast<int>(charge::kStrongest / charge::kRate / kFrame));
        const ThrowerRecord& thrower = game_->throwers.records[me];
        EXPECT_FLOAT_EQ(thrower.yaw, heldYaw);
        EXPECT_FLOAT_EQ(thrower.pitch, heldPitch);
        EXPECT_GT(thrower.lastForce, charge::kLeast);
        EXPECT_LT(thrower.lastForce, charge::kStrongest);
        EXPECT_EQ(LoggedLines(kOverdueLine), before + 1);
        EXPECT_EQ(LoggedLines(std::string(kOverdueLine) + thrower.name +
                              " não arremessou em 20 s; arremessa com a mira como está."),
                  before + 1);
    }
}

// Seed 143, as brakka3d-run plays it, with a turn time of 20 s: Hard moves
// first under a wind of 2.64 and finds nothing that hurts, its best a splash
// about 21 units short of the other thrower. Against a person who never throws
// it once threw that throw turn after turn, and the round never ended. Now no
// computer throws again what would end where a harmless throw of its own
// ended, while that one would still end there, and the match plays to its
// winner, against that person and against every level.
TEST_F(ComputerTest, AComputerThatFindsNothingThatHurtsTriesSomethingElseAndTheMatchEnds) {
    constexpr float kCell = 4;
    const std::optional<ComputerLevel> idle;  // a person who never throws
    const std::optional<ComputerLevel> opponents[] = {idle, ComputerLevel::Easy,
                                                      ComputerLevel::Normal, ComputerLevel::Hard};
    GameSetup settings;
    settings.rules = RulesMode::Match;
    settings.turnSeconds = 20;
    for (const std::optional<ComputerLevel>& opponent : opponents) {
        SCOPED_TRACE(opponent ? static_cast<int>(*opponent) : -1);
        game_ = std::make_unique<GameState>();
        ASSERT_TRUE(StartHeadlessGame(*game_, 143, settings));
        ComputerPlayer hard(ComputerLevel::Hard), other(opponent.value_or(ComputerLevel::Easy));
        ComputerPlayer* const computers[2] = {&hard, opponent ? &other : nullptr};
        struct Harmless {
            int32_t round = 0;
            Throw shot;
            gfx::Vector3 end;
        } last[2];
        int harmless = 0, windyFirst = 0;
        int64_t frames = 0;
        // A match brings a new wind each turn; the fault needs turn after turn
        // under the one wind, as the same wind drawn again would bring it.
        const GameClock wind = game_->clock;
        for (; MatchWinner(*game_) < 0 && frames < 60 * 60 * 30; ++frames) {
            if (game_->match.round == 1) {
                game_->clock.windStrength = wind.windStrength;
                game_->clock.windAngle = wind.windAngle;
                game_->clock.windX = wind.windX;
                game_->clock.windZ = wind.windZ;
            }
            game_->clock.SetFrameTime(kRunnerFrame);
            const bool flying = game_->mode == kModeFlight;
            // Past a round's banner Hard goes on, whoever's turn it is.
            ComputerPlayer* computer = computers[game_->throwers.current];
            if (computer == nullptr && game_->match.phase != MatchPhase::Playing)
                computer = &hard;
            AdvanceGame(*game_, computer != nullptr ? computer->Play(*game_, RulesMode::Match)
                                                    : FrameInput{});
            if (flying || game_->mode != kModeFlight)
                continue;
            // A throw has just been let go: what it will do, flown from here.
            const Situation s = SituationOf(*game_);
            const ThrowerRecord& thrower = game_->throwers.records[s.me];
            const Throw shot{thrower.yaw, thrower.pitch, thrower.lastForce};
            const ThrowOutcome outcome = FlyThrow(s, shot);
            if (Suffers(s, RulesMode::Match, 1 - s.me, outcome))
                continue;
            ++harmless;
            const float wind = std::hypot(s.forces.windX, s.forces.windZ);
            windyFirst += game_->match.round == 1 && s.me == 0 && wind > 2.5f ? 1 : 0;
            Harmless& before = last[s.me];
            if (before.round == game_->match.round) {
                const ThrowOutcome again = FlyThrow(s, before.shot);
                const bool stillFutile =
                    !Suffers(s, RulesMode::Match, 1 - s.me, again) &&
                    std::hypot(again.at.x - before.end.x, again.at.z - before.end.z) < kCell;
                if (stillFutile) {
                    EXPECT_GE(std::hypot(outcome.at.x - before.end.x, outcome.at.z - before.end.z),
                              kCell - 1)
                        << "round " << game_->match.round << ": thrower " << s.me
                        << " threw again what ended at " << before.end.x << "," << before.end.z;
                }
            }
            before = {game_->match.round, shot, outcome.at};
        }
        EXPECT_GE(MatchWinner(*game_), 0) << "no winner in " << frames << " frames";
        EXPECT_GE(windyFirst, 2) << "the windy turn is not the first round's: the case is lost";
    }
}

}  // namespace
