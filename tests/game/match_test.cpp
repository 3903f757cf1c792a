// A match on the game state: what blasts, falls and the sea do to the throwers,
// the sea rising through a calm, how a round ends and the next begins (its
// first mover facing the other), the end of a match and a new one, the turn
// time, and free play left alone by all of it.
#include "game/sim/match.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "game/ai/computer_duel.h"
#include "game/sim/game_bytes.h"
#include "game/sim/game_state.h"
#include "game/sim/match_rules.h"
#include "game/view/game_frame.h"
#include "game/view/game_view.h"
#include "game/view/view_state.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;

constexpr float kFrame = 1.0f / 60;
constexpr float kPi = 3.14159265f;

// Input with a single key both held and newly pressed. Keys are bits in 64-bit words: code 70
// falls in word 70 >> 6 = 1, at bit 70 & 63 = 6. The shifted 1 must be 64 bits wide, or codes with
// a bit above 31 would overflow it.
FrameInput Pressing(int code) {
    FrameInput input;
    input.held.words[code >> 6] |= uint64_t{1} << (code & 63);
    input.pressed.words[code >> 6] |= uint64_t{1} << (code & 63);
    return input;
}

class MatchTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        if (HasFatalFailure())
            return;
        Start(RulesMode::Match);
    }
    void TearDown() override {
        game_.reset();
        CityTest::TearDown();
    }

    void Start(RulesMode rules, int wins = 2, int turnSeconds = 0, int32_t players = 2) {
        GameSetup settings;
        settings.rules = rules;
        settings.wins = wins;
        settings.turnSeconds = turnSeconds;
        settings.playerCount = players;
        game_ = std::make_unique<GameState>();
        ASSERT_TRUE(StartHeadlessGame(*game_, 5, settings));
    }
    void Frame(const FrameInput& input = {}) {
        game_->clock.SetFrameTime(kFrame);
        AdvanceGame(*game_, input);
    }
    // A frame whose events hold one blast at `at`.
    void Blast(gfx::Vector3 at) {
        game_->events.Clear();
        game_->events.AddBlast(at, 40);
        game_->clock.SetFrameTime(kFrame);
        AdvanceMatch(*game_, FrameInput{});
    }
    // The end of a turn, as the flow passes it after a throw or at the turn time.
    void EndTurn() {
        game_->events.Clear();
        PassTurn(*game_);
        game_->clock.SetFrameTime(kFrame);
        AdvanceMatch(*game_, FrameInput{});
    }
    ThrowerRecord& Thrower(int i) { return game_->throwers.records[i]; }
    // Drops a thrower into the sea and lets the round settle.
    void Drown(int i) {
        Thrower(i).y = matchrules::kWaterLevel - 1;
        Thrower(i).groundY = Throwers::kNoGround;
    }

    std::unique_ptr<GameState> game_;
};

TEST_F(MatchTest, BlastsHurtByDistanceAndFallsByHeight) {
    struct Case {
        float distance;
        int32_t blast;
    };
    const Case blasts[] = {{0, 55}, {2, 47}, {7, 28}, {13.9f, 0}, {14, 0}, {100, 0}, {NAN, 0}};
    for (const Case& c : blasts)
        EXPECT_EQ(matchrules::BlastDamage(c.distance), c.blast) << c.distance;
    const Case falls[] = {{0, 0}, {4, 0}, {8, 16}, {12, 32}, {40, 100}, {1e9f, 100}, {NAN, 0}};
    for (const Case& c : falls)
        EXPECT_EQ(matchrules::FallDamage(c.distance), c.blast) << c.distance;

    // Past the round's opening turn, whose hurts count at a share (below), a
    // blast 7 units from the first thrower's middle, and beyond the second's reach.
    game_->match.turnsPlayed = 1;
    const ThrowerRecord& t = Thrower(0);
    Blast({t.x + 7, t.y + matchrules::kBodyMiddle, t.z});
    EXPECT_EQ(Thrower(0).health, 100 - 28);
    EXPECT_EQ(Thrower(1).health, 100);
    ASSERT_EQ(game_->events.hurtCount, 1) << "the hurt is the frame's, for the number shown";
    EXPECT_EQ(game_->events.hurts[0].thrower, 0);
    EXPECT_EQ(game_->events.hurts[0].amount, 28);

    // The roof blown from under it: it falls to the next block and pays for the
    // drop beyond a storey.
    const float before = Thrower(0).y;
    const int health = Thrower(0).health;
    const gfx::Vector3 size = game_->city.CellSize();
    const gfx::Vector3 origin = game_->city.Origin();
    const int column = static_cast<int>((Thrower(0).x - origin.x) / size.x);
    const int layer = static_cast<int>((Thrower(0).z - origin.z) / size.z);
    const int top = static_cast<int>((before - origin.y) / size.y) - 1;
    ASSERT_GE(top, 3);
    ASSERT_TRUE(game_->city.RemoveBlocks(column, top - 1, layer, 0));
    ASSERT_TRUE(game_->city.RemoveBlocks(column, top, layer, 0));
    game_->throwers.UpdateGround();
    for (int frame = 0; frame < 240; ++frame) Frame();
    const float drop = before - Thrower(0).y;
    EXPECT_GT(drop, 2 * size.y);
    EXPECT_EQ(Thrower(0).health, health - matchrules::FallDamage(drop));
    EXPECT_EQ(game_->match.phase, MatchPhase::Playing);
}

TEST_F(MatchTest, TheSeaEndsTheRoundAndTheNextIsOnANewCity) {
    const uint32_t firstCity = game_->match.citySeed;
    const std::vector<uint8_t> firstBytes = EncodeGame(*game_);
    Drown(1);
    Frame();
    // Stays valid into the next round, which is set up in the same GameState.
    MatchState& match = game_->match;
    EXPECT_EQ(match.out[1], 1);
    EXPECT_EQ(Thrower(1).health, 0);
    EXPECT_EQ(match.phase, MatchPhase::RoundOver);
    EXPECT_TRUE(game_->events.roundEnded);
    EXPECT_FALSE(game_->events.matchEnded);
    // The index of the thrower who won the round.
    EXPECT_EQ(match.roundResult, 0);
    EXPECT_EQ(match.score[0], 1);
    EXPECT_EQ(match.score[1], 0);
    // Nobody throws over the banner; the button let go goes on, as Enter does.
    for (int frame = 0; frame < 30; ++frame) Frame();
    EXPECT_EQ(game_->throwers.ready, 0);
    // It takes two frames: holding the button leaves the banner up, and the release in the next
    // frame moves on.
    FrameInput held;
    held.buttons = 1;
    Frame(held);
    EXPECT_EQ(match.phase, MatchPhase::RoundOver);
    Frame();
    EXPECT_EQ(match.phase, MatchPhase::Playing);
    EXPECT_EQ(match.round, 2);
    EXPECT_EQ(match.score[0], 1);
    EXPECT_NE(match.citySeed, firstCity);
    EXPECT_EQ(Thrower(0).health, 100);
    EXPECT_EQ(Thrower(1).health, 100);
    EXPECT_EQ(game_->throwers.ready, 1);
    EXPECT_NE(EncodeGame(*game_), firstBytes);
}

// Whoever throws first could win a round before the other has thrown: the
// opening turn's hurts count at a share, those of every turn after it in full.
TEST_F(MatchTest, TheRoundsOpeningTurnHurtsAtAShare) {
    const int32_t full = matchrules::BlastDamage(7);
    const int32_t opening =
        static_cast<int32_t>(std::lround(static_cast<float>(full) * matchrules::kOpeningShare));
    ASSERT_LT(opening, full);
    const int32_t starter = game_->throwers.current;
    EXPECT_EQ(game_->match.starter, starter);
    EXPECT_EQ(game_->match.turnsPlayed, 0);
    const int32_t expected[] = {opening, full, full};
    for (int32_t damage : expected) {
        SCOPED_TRACE(game_->match.turnsPlayed);
        const ThrowerRecord& t = Thrower(1);
        const int32_t before = t.health;
        Blast({t.x + 7, t.y + matchrules::kBodyMiddle, t.z});
        EXPECT_EQ(Thrower(1).health, before - damage);
        EndTurn();
    }
    EXPECT_EQ(game_->match.turnsPlayed, 3);
    EXPECT_EQ(game_->match.starter, starter) << "the starter is the round's";
}

// After round 1 the loser of the last round throws first; after a draw,
// whoever did not start it; and a new round's opening turn hurts at the share
// again.
TEST_F(MatchTest, TheLoserOfARoundStartsTheNext) {
    const struct {
        const char* what;
        std::vector<int> drowned;  // in a round begun by thrower 0
        int32_t next;
    } cases[] = {
        {"thrower 0 lost", {0}, 0},
        {"thrower 1 lost", {1}, 1},
        {"a draw", {0, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(RulesMode::Match, 3);
        for (int starter = 0; starter < 2; ++starter) {
            // Whoever the seed made the first mover, the round is begun by `starter`.
            if (game_->throwers.current != starter)
                NextPlayer(*game_);
            game_->match.starter = starter;
            EndTurn();
            for (int i : c.drowned) Drown(i);
            Frame();
            ASSERT_EQ(game_->match.phase, MatchPhase::RoundOver);
            Frame(Pressing(flowkeys::kReturn));
            ASSERT_EQ(game_->match.phase, MatchPhase::Playing);
            const int32_t next = starter == 0 || c.drowned.size() == 1 ? c.next : 1 - c.next;
            EXPECT_EQ(game_->throwers.current, next) << "round begun by " << starter;
            EXPECT_EQ(game_->match.starter, next);
            EXPECT_EQ(game_->match.turnsPlayed, 0);
        }
    }
}

// In a match each turn brings a new wind and says so; Space, which draws one
// in free play, does nothing there.
TEST_F(MatchTest, AMatchsWindChangesByTurnAndSpaceLeavesIt) {
    const struct {
        const char* what;
        RulesMode rules;
        bool space;  // Space pressed, or the turn passed
        bool changes;
    } cases[] = {
        {"a match's turn passes", RulesMode::Match, false, true},
        {"Space in a match", RulesMode::Match, true, false},
        {"free play's turn passes", RulesMode::FreePlay, false, false},
        {"Space in free play", RulesMode::FreePlay, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.rules);
        Frame();
        const float windX = game_->clock.windX, windZ = game_->clock.windZ;
        const uint32_t series = game_->clock.randomState;
        if (c.space) {
            Frame(Pressing(flowkeys::kSpace));
            EXPECT_FALSE(game_->events.windChanged);
        } else {
            game_->events.Clear();
            PassTurn(*game_);
            AdvanceMatch(*game_, FrameInput{});
            EXPECT_EQ(game_->events.windChanged, c.changes);
        }
        EXPECT_EQ(game_->clock.windX != windX || game_->clock.windZ != windZ, c.changes);
        EXPECT_EQ(game_->clock.randomState != series, c.changes);
    }
}

// People on both sides, as in a hot-seat match of seed 7: whoever moves first
// in a round, and in the match played again, starts facing the other thrower,
// as the throwers were placed, and the frame that began the round leaves the
// aim that way.
TEST_F(MatchTest, TheFirstMoverOfEveryRoundAimsAtTheOther) {
    GameSetup settings;
    settings.rules = RulesMode::Match;
    game_ = std::make_unique<GameState>();
    ASSERT_TRUE(StartHeadlessGame(*game_, 7, settings));
    MatchState& match = game_->match;
    auto expectFacing = [&](const char* when) {
        SCOPED_TRACE(when);
        const int32_t first = game_->throwers.current;
        ASSERT_TRUE(first == 0 || first == 1);
        const float placed = first == 0 ? 3 * kPi / 2 : kPi / 2;
        EXPECT_FLOAT_EQ(Thrower(first).yaw, placed);
        EXPECT_FLOAT_EQ(game_->flow.aimYaw, placed);
        EXPECT_FLOAT_EQ(Thrower(first).pitch, 0);
        // Its throw would fly along (-sin yaw, -cos yaw): towards the other.
        const ThrowerRecord& other = Thrower(1 - first);
        EXPECT_GT(-std::sin(placed) * (other.x - Thrower(first).x), 0);
    };
    Frame();
    expectFacing("round 1");
    for (int round = 2; match.phase != MatchPhase::MatchOver; ++round) {
        ASSERT_LE(round, 4);
        Drown(round % 2);
        Frame();
        ASSERT_NE(match.phase, MatchPhase::Playing);
        if (match.phase == MatchPhase::MatchOver)
            break;
        Frame(Pressing(flowkeys::kReturn));
        ASSERT_EQ(match.round, round);
        expectFacing("the frame that began the round");
        Frame();
        expectFacing("the frame after");
    }
    Frame(Pressing(flowkeys::kReturn));
    ASSERT_EQ(match.round, 1);
    expectFacing("played again");
    Frame();
    expectFacing("played again, the frame after");
}

// A round in which nobody is hurt is ended by the sea: once kCalmTurns turns
// have passed without a hurt it climbs a storey at the end of every further
// one, a hurt starts the count again and leaves the sea where it came to, the
// water is drawn and splashed into there, and the lower thrower is out first.
// The next round begins with the sea down again.
TEST_F(MatchTest, ACalmRaisesTheSeaUntilItTakesTheLowerThrower) {
    MatchState& match = game_->match;
    for (int turn = 1; turn < matchrules::kCalmTurns; ++turn) {
        EndTurn();
        ASSERT_EQ(match.seaRisen, 0) << turn;
    }
    EndTurn();
    EXPECT_EQ(match.seaRisen, 1);
    EndTurn();
    EXPECT_EQ(match.seaRisen, 2);
    EXPECT_FLOAT_EQ(SeaLevel(match), matchrules::kWaterLevel + 2 * matchrules::kSeaRise);

    // A hurt in the turn: the count starts again, the sea stays.
    const ThrowerRecord& t = Thrower(0);
    Blast({t.x + 7, t.y + matchrules::kBodyMiddle, t.z});
    EndTurn();
    EXPECT_EQ(match.seaRisen, 2);
    for (int turn = 1; turn < matchrules::kCalmTurns; ++turn) EndTurn();
    EXPECT_EQ(match.seaRisen, 2);
    EndTurn();
    EXPECT_EQ(match.seaRisen, 3);

    // The water's sixteen strips are drawn at the sea, and a throw splashes there.
    Frame();
    const float sea = SeaLevel(match);
    EXPECT_EQ(game_->projectiles.WaterLevel(), sea);
    Camera camera;
    GameView view;
    view.graphics = &graphics_;
    view.camera = &camera;
    view.city = mesh_.get();
    const ViewState state;
    device_->ClearLogs();
    ASSERT_TRUE(graphics_.BeginScene());
    DrawGame(*game_, state, view);
    ASSERT_TRUE(graphics_.EndScene());
    int strips = 0;
    for (const gfx::record::DrawRecord& draw : device_->Draws())
        strips += draw.fvf == 0x152u && draw.primitiveCount == 2 && draw.world(3, 1) == sea;
    EXPECT_EQ(strips, 16);

    // On until it reaches a thrower: the lower one is out, the other wins.
    const int lower = Thrower(0).y < Thrower(1).y ? 0 : 1;
    ASSERT_NE(Thrower(0).y, Thrower(1).y);
    for (int turn = 0; turn <= matchrules::kHighestSea && match.phase == MatchPhase::Playing;
         ++turn) {
        EndTurn();
        Frame();
    }
    ASSERT_EQ(match.phase, MatchPhase::RoundOver);
    EXPECT_EQ(match.out[lower], 1);
    EXPECT_EQ(match.out[1 - lower], 0);
    EXPECT_EQ(match.roundResult, 1 - lower);
    EXPECT_LT(Thrower(lower).y, SeaLevel(match));
    EXPECT_GE(Thrower(1 - lower).y, SeaLevel(match));

    Frame(Pressing(flowkeys::kReturn));
    EXPECT_EQ(match.round, 2);
    EXPECT_EQ(match.seaRisen, 0);
    EXPECT_EQ(match.calmTurns, 0);
    EXPECT_EQ(SeaLevel(match), matchrules::kWaterLevel);
}

TEST_F(MatchTest, BothOutAtOnceIsADrawAndTheLastWinEndsTheMatch) {
    MatchState& match = game_->match;
    Drown(0);
    Drown(1);
    Frame();
    EXPECT_EQ(match.phase, MatchPhase::RoundOver);
    EXPECT_EQ(match.roundResult, MatchState::kDraw);
    EXPECT_EQ(match.score[0] + match.score[1], 0);
    Frame(Pressing(flowkeys::kReturn));

    // A thrower still falling holds the round open until it lands.
    match.score[1] = 1;
    Drown(0);
    // A fall of 4 units does no damage, so thrower 1 lands unhurt and wins, but it is still in the
    // air when thrower 0 goes out.
    Thrower(1).groundY = Thrower(1).y - 4;
    Frame();
    EXPECT_EQ(match.phase, MatchPhase::Playing);
    // Stops at the very frame that ends the match, so that the events checked next are that
    // frame's own.
    for (int frame = 0; frame < 120 && match.phase == MatchPhase::Playing; ++frame) Frame();
    EXPECT_EQ(match.phase, MatchPhase::MatchOver);
    EXPECT_TRUE(game_->events.matchEnded);
    EXPECT_EQ(match.winner, 1);
    EXPECT_EQ(match.score[1], 2);
    EXPECT_EQ(MatchWinner(*game_), 1);
    // Enter plays again: round 1, no score.
    Frame(Pressing(flowkeys::kReturn));
    EXPECT_EQ(match.phase, MatchPhase::Playing);
    EXPECT_EQ(match.round, 1);
    EXPECT_EQ(match.score[0] + match.score[1], 0);
    EXPECT_EQ(match.winner, MatchState::kNobody);
}

// The turn goes to the next thrower in order still in the round; when nobody
// else is, the round is over and the turn goes on in order as it waits.
TEST_F(MatchTest, TheTurnPassesToTheNextThrowerStillIn) {
    const struct {
        int32_t players;
        int32_t current;
        std::vector<int> out;
        int32_t next;
    } cases[] = {
        {2, 0, {}, 1},        {2, 1, {}, 0},     {2, -1, {}, 0},       {2, 0, {1}, 1},
        {3, 0, {}, 1},        {3, 2, {}, 0},     {3, 0, {1}, 2},       {3, 2, {0}, 1},
        {3, 0, {1, 2}, 1},    {5, 3, {4, 0}, 1}, {8, 6, {7, 0, 1}, 2}, {8, 7, {}, 0},
        {4, 1, {0, 2, 3}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players, from " << c.current);
        Start(RulesMode::Match, 2, 0, c.players);
        ASSERT_EQ(game_->throwers.count, c.players);
        game_->throwers.current = c.current;
        for (const int i : c.out) game_->match.out[i] = 1;
        EXPECT_EQ(NextInTurn(*game_), c.next);
        PassTurn(*game_);
        EXPECT_EQ(game_->throwers.current, c.next);
        EXPECT_EQ(game_->flow.aimYaw, Thrower(c.next).yaw) << "the aim is the next one's";
    }
}

// With three, one out leaves the round going on between the other two, and
// the last one standing wins it; everybody out at once is a draw, told apart
// from every thrower's index.
TEST_F(MatchTest, AThirdPlayerPlaysTheRoundUntilOneIsLeftStanding) {
    Start(RulesMode::Match, 2, 0, 3);
    MatchState& match = game_->match;
    Drown(1);
    Frame();
    EXPECT_EQ(match.out[1], 1);
    EXPECT_EQ(PlayersIn(*game_), 2);
    EXPECT_EQ(match.phase, MatchPhase::Playing) << "two are still in";
    Drown(0);
    Frame();
    EXPECT_EQ(match.phase, MatchPhase::RoundOver);
    EXPECT_EQ(match.roundResult, 2);
    EXPECT_EQ(match.score[2], 1);
    EXPECT_EQ(match.score[0] + match.score[1], 0);

    const std::string names[] = {Thrower(0).name, Thrower(1).name, Thrower(2).name};
    Frame(Pressing(flowkeys::kReturn));
    EXPECT_EQ(match.phase, MatchPhase::Playing);
    EXPECT_EQ(match.round, 2);
    EXPECT_EQ(game_->throwers.count, 3);
    EXPECT_EQ(PlayersIn(*game_), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Thrower(i).name, names[i]) << "the next round keeps every name";
        EXPECT_EQ(Thrower(i).health, matchrules::kFullHealth);
    }
    EXPECT_EQ(match.score[2], 1) << "and the score";

    for (int i = 0; i < 3; ++i) Drown(i);
    Frame();
    EXPECT_EQ(match.phase, MatchPhase::RoundOver);
    EXPECT_EQ(match.roundResult, MatchState::kDraw);
    EXPECT_EQ(match.score[0] + match.score[1] + match.score[2], 1);
    const std::vector<uint8_t> bytes = EncodeGame(*game_);
    auto copy = std::make_unique<GameState>();
    ASSERT_TRUE(StartHeadlessGame(*copy, 1));
    ASSERT_TRUE(DecodeGame(bytes.data(), bytes.size(), *copy));
    EXPECT_EQ(copy->match.roundResult, MatchState::kDraw) << "a draw reads back as one";
}

TEST_F(MatchTest, TheTurnTimePassesTheTurnOfAPlayerWhoDoesNotThrow) {
    Start(RulesMode::Match, 2, 20);
    const int32_t first = game_->throwers.current;
    // Nineteen of the twenty seconds. The tolerance below allows for rounding in over a thousand
    // small subtractions.
    for (int frame = 0; frame < 19 * 60; ++frame) Frame();
    EXPECT_EQ(game_->throwers.current, first);
    EXPECT_NEAR(game_->match.turnLeft, 1.0f, 0.05f);
    // Two frames more than the last second, enough to run out whatever the rounding; the new turn
    // has then barely begun and still has over 19 seconds.
    for (int frame = 0; frame < 62; ++frame) Frame();
    EXPECT_NE(game_->throwers.current, first);
    EXPECT_GT(game_->match.turnLeft, 19.0f);
    EXPECT_EQ(game_->throwers.ready, 1);
    EXPECT_EQ(game_->mode, kModeOrbit);
}

TEST_F(MatchTest, FreePlayKnowsNothingOfIt) {
    Start(RulesMode::FreePlay);
    const ThrowerRecord& t = Thrower(0);
    Blast({t.x, t.y + 1, t.z});
    for (int turn = 0; turn < 3 * matchrules::kCalmTurns; ++turn) EndTurn();
    EXPECT_EQ(SeaLevel(game_->match), matchrules::kWaterLevel);
    Drown(1);
    for (int frame = 0; frame < 60; ++frame) Frame();
    EXPECT_EQ(Thrower(0).health, 100);
    EXPECT_EQ(Thrower(1).health, 100);
    EXPECT_EQ(game_->match.phase, MatchPhase::Off);
    EXPECT_EQ(game_->match.round, 0);
}

TEST_F(MatchTest, AMatchReadBackPlaysOnTheSame) {
    for (int turn = 0; turn < matchrules::kCalmTurns; ++turn) EndTurn();
    const ThrowerRecord& t = Thrower(1);
    Blast({t.x + 3, t.y, t.z});
    for (int frame = 0; frame < 30; ++frame) Frame();
    const std::vector<uint8_t> bytes = EncodeGame(*game_);
    auto copy = std::make_unique<GameState>();
    copy->Connect();
    copy->city.SetCellSize(4.0f, 4.0f, 4.0f);
    copy->projectiles.SetBounds(-800, 800, -105, 800, -800, 800);
    ASSERT_TRUE(DecodeGame(bytes.data(), bytes.size(), *copy));
    EXPECT_EQ(EncodeGame(*copy), bytes);
    EXPECT_EQ(copy->match.phase, MatchPhase::Playing);
    EXPECT_EQ(copy->throwers.records[1].health, t.health);
    EXPECT_EQ(copy->match.seaRisen, 1);
    EXPECT_EQ(copy->match.hurtThisTurn, 1);
    Drown(0);
    copy->throwers.records[0].y = game_->throwers.records[0].y;
    copy->throwers.records[0].groundY = Throwers::kNoGround;
    for (int frame = 0; frame < 120; ++frame) {
        Frame();
        copy->clock.SetFrameTime(kFrame);
        AdvanceGame(*copy, FrameInput{});
        ASSERT_EQ(GameChecksum(*copy), GameChecksum(*game_)) << frame;
    }
    EXPECT_EQ(copy->match.phase, MatchPhase::RoundOver);
}

}  // namespace
