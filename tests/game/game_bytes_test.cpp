// The game as bytes: a game in the middle of a throw written, read into another
// and played on frame for frame the same; the checksum following what decides the
// game; and bytes that are not a whole game refused with the game untouched.
#include "game/sim/game_bytes.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/app/settings.h"
#include "game/sim/game_flow.h"
#include "game/sim/game_state.h"
#include "game/sim/match_rules.h"
#include "game/sim/new_game.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;

constexpr float kPi = 3.14159265f;

class GameBytesTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        if (HasFatalFailure())
            return;
        written_ = NewGame();
        read_ = NewGame();
    }

    void TearDown() override {
        written_.reset();
        read_.reset();
        CityTest::TearDown();
    }

    // A game as the shell sets one up, before its city exists.
    static std::unique_ptr<GameState> NewGame() {
        auto game = std::make_unique<GameState>();
        game->Connect();
        game->city.SetCellSize(4.0f, 4.0f, 4.0f);
        game->projectiles.Init();
        game->projectiles.SetBounds(-800, 800, -105, 800, -800, 800);
        game->throwers.Init();
        return game;
    }

    // The game's city and throwers, a crater, and a throw in the air.
    void PlayUntilMidThrow(GameState& game) {
        MakeGameCity(game.city);
        game.clock.SetPhysics(9.8f, 640, 480);
        game.clock.SeedRandom(31);
        game.clock.NewWind();
        ASSERT_TRUE(game.throwers.Place(0, "Esquerda", 0));
        ASSERT_TRUE(game.throwers.Place(1, nullptr, 1));
        game.throwers.Start(0);
        game.mode = kModeOrbit;
        ASSERT_TRUE(game.city.RemoveBlocks(1, 2, 1, 1));
        game.throwers.UpdateGround();
        const ThrowerRecord& thrower = game.throwers.records[game.throwers.current];
        ASSERT_TRUE(
            game.projectiles.Launch(thrower.x, thrower.y, thrower.z, thrower.yaw, 0.5f, 22));
        game.mode = kModeFlight;
        game.flow.turnTimer = -1;
        game.clock.SetFrameTime(1.0f / 60);
        for (int frame = 0; frame < 6; ++frame) AdvanceGame(game, FrameInput{});
        ASSERT_TRUE(game.projectiles.InFlight());
        // A charge kept from before, as the byte form must carry it.
        game.flow.charging = 1;
        game.flow.throwForce = 7.5f;
    }

    // Writes `bytes` back with a correct length and checksum after an edit.
    static void Seal(std::vector<uint8_t>& bytes) {
        const uint32_t payload =
            static_cast<uint32_t>(bytes.size() - gamebytes::kHeaderSize - gamebytes::kChecksumSize);
        for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(payload >> (8 * i));
        const size_t body = bytes.size() - gamebytes::kChecksumSize;
        const uint64_t sum = Checksum64(bytes.data(), body);
        for (size_t i = 0; i < gamebytes::kChecksumSize; ++i)
            bytes[body + i] = static_cast<uint8_t>(sum >> (8 * i));
    }

    std::unique_ptr<GameState> written_, read_;
};

// Offsets in the payload of the version-1 form, counted from its start.
constexpr size_t kMode = 28;
constexpr size_t kCurrent = 32;
constexpr size_t kReady = 36;
constexpr size_t kFirstName = 37;
constexpr size_t kThrowerSize = 11 + 1 + 7 * 4 + 4 + 4;
constexpr size_t kCharging = kFirstName + 2 * kThrowerSize;
constexpr size_t kProjectileCount = kCharging + 20;
// The match closes the payload of free play: 3 bytes, 8 words, 10 bytes per
// thrower, and the calm: a byte and two words. A match goes on with two words
// of its own: the round's starter and its turns played.
constexpr size_t kMatchSize = 3 + 8 * 4 + 2 * 10 + 1 + 2 * 4;
constexpr size_t kMatchCalm = 3 + 8 * 4 + 2 * 10;
constexpr size_t kMatchStarter = kMatchSize;

TEST_F(GameBytesTest, AGameReadBackIsTheSameGameAndPlaysOnTheSame) {
    PlayUntilMidThrow(*written_);
    if (HasFatalFailure())
        return;
    const std::vector<uint8_t> bytes = EncodeGame(*written_);
    ASSERT_TRUE(DecodeGame(bytes.data(), bytes.size(), *read_));
    EXPECT_EQ(EncodeGame(*read_), bytes);
    EXPECT_EQ(GameChecksum(*read_), GameChecksum(*written_));

    // Field by field, as the game reads them.
    const GameState& a = *written_;
    const GameState& b = *read_;
    EXPECT_EQ(b.mode, kModeFlight);
    EXPECT_EQ(b.throwers.current, a.throwers.current);
    EXPECT_EQ(b.throwers.ready, a.throwers.ready);
    for (int i = 0; i < a.throwers.count; ++i) {
        EXPECT_STREQ(b.throwers.records[i].name, a.throwers.records[i].name);
        EXPECT_EQ(
            std::memcmp(&b.throwers.records[i], &a.throwers.records[i], sizeof(ThrowerRecord)), 0);
    }
    EXPECT_EQ(b.clock.randomState, a.clock.randomState);
    EXPECT_EQ(b.clock.windX, a.clock.windX);
    EXPECT_EQ(b.clock.gravity, 9.8f);
    EXPECT_EQ(b.flow.charging, 1);
    EXPECT_EQ(b.flow.throwForce, 7.5f);
    ASSERT_EQ(b.projectiles.Records().size(), 1u);
    EXPECT_EQ(b.projectiles.Records()[0].position.x, a.projectiles.Records()[0].position.x);
    EXPECT_EQ(b.projectiles.TrailClock(), a.projectiles.TrailClock());
    EXPECT_EQ(b.city.Columns(), 30u);
    int differences = 0;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 14; ++j)
            for (int i = 0; i < 30; ++i)
                differences += a.city.IsSolid(i, j, k) != b.city.IsSolid(i, j, k);
    EXPECT_EQ(differences, 0) << "the same blocks";

    // Both games go on alike: the throw lands in the same place, the turn passes
    // at the same frame and the random numbers after it are the same.
    for (int frame = 0; frame < 400; ++frame) {
        written_->clock.SetFrameTime(1.0f / 60);
        AdvanceGame(*written_, FrameInput{});
        read_->clock.SetFrameTime(1.0f / 60);
        AdvanceGame(*read_, FrameInput{});
        ASSERT_EQ(GameChecksum(*read_), GameChecksum(*written_)) << "frame " << frame;
    }
    EXPECT_FALSE(written_->projectiles.InFlight());
    EXPECT_EQ(written_->mode, kModeOrbit) << "the turn passed while they were compared";
}

TEST_F(GameBytesTest, TheChecksumFollowsWhatDecidesTheGame) {
    PlayUntilMidThrow(*written_);
    if (HasFatalFailure())
        return;
    const uint64_t before = GameChecksum(*written_);
    EXPECT_EQ(GameChecksum(*written_), before) << "the same game, the same sum";
    const std::vector<std::pair<const char*, std::function<void(GameState&)>>> changes = {
        {"one block less", [](GameState& g) { g.city.RemoveBlocks(0, 0, 0, 0); }},
        {"another random state", [](GameState& g) { ++g.clock.randomState; }},
        {"a stronger wind", [](GameState& g) { g.clock.windStrength += 0.001f; }},
        {"the other player", [](GameState& g) { g.throwers.current ^= 1; }},
        {"a health point", [](GameState& g) { --g.throwers.records[1].health; }},
        {"the charge", [](GameState& g) { g.flow.throwForce += 0.25f; }},
        {"the sea a storey up", [](GameState& g) { ++g.match.seaRisen; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.first);
        read_ = NewGame();
        PlayUntilMidThrow(*read_);
        change.second(*read_);
        EXPECT_NE(GameChecksum(*read_), before);
    }

    // The published FNV-1a 64 values.
    EXPECT_EQ(Checksum64(nullptr, 0), 0xcbf29ce484222325ull);
    const uint8_t a[] = {'a'};
    EXPECT_EQ(Checksum64(a, 1), 0xaf63dc4c8601ec8cull);
}

TEST_F(GameBytesTest, BytesThatAreNotAWholeGameAreRefusedAndChangeNothing) {
    PlayUntilMidThrow(*written_);
    if (HasFatalFailure())
        return;
    const std::vector<uint8_t> good = EncodeGame(*written_);
    PlayUntilMidThrow(*read_);
    read_->throwers.records[0].health = 55;  // so that a wrongly accepted read shows
    const std::vector<uint8_t> untouched = EncodeGame(*read_);
    const size_t payload = gamebytes::kHeaderSize;

    const auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const size_t matchStart = good.size() - gamebytes::kChecksumSize - kMatchSize;
    const size_t cityStart = matchStart - 24 - (1680 + 7) / 8;
    // A match in its first round, every other field at rest: what the edits
    // below turn into something no match can be.
    // Its own two words follow: thrower 0 started, no turn played yet.
    const auto match = [&](std::vector<uint8_t>& b) {
        b[matchStart] = static_cast<uint8_t>(MatchPhase::Playing);
        set32(b, matchStart + 3, 1);
        b.insert(b.end() - gamebytes::kChecksumSize, 8, 0);
    };
    const float nan = std::nanf("");
    uint32_t nanBits = 0;
    std::memcpy(&nanBits, &nan, sizeof nanBits);
    const struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        bool reseal;
    } cases[] = {
        {"nothing at all", [](auto& b) { b.clear(); }, false},
        {"half a header", [](auto& b) { b.resize(6); }, false},
        {"a header alone", [](auto& b) { b.resize(gamebytes::kHeaderSize); }, false},
        {"another magic", [](auto& b) { b[0] = 'X'; }, true},
        {"another version", [](auto& b) { b[4] = 1; }, true},
        {"a third player in the header, two in the payload", [](auto& b) { b[6] = 1; }, true},
        {"more players than a game holds", [](auto& b) { b[6] = kMaxPlayers - 1; }, true},
        {"a length that is not the payload's", [&](auto& b) { set32(b, 8, 3); }, false},
        {"a flipped bit", [](auto& b) { b[40] ^= 0x10; }, false},
        {"a wrong checksum", [](auto& b) { b.back() ^= 1; }, false},
        {"a NaN gravity", [&](auto& b) { set32(b, payload, nanBits); }, true},
        {"mode 4", [&](auto& b) { set32(b, payload + kMode, 4); }, true},
        {"a third player", [&](auto& b) { set32(b, payload + kCurrent, 2); }, true},
        {"ready 2", [&](auto& b) { b[payload + kReady] = 2; }, true},
        {"a name without its end", [&](auto& b) { std::memset(&b[payload + kFirstName], 'A', 11); },
         true},
        {"an infinite thrower position",
         [&](auto& b) { set32(b, payload + kFirstName + 12, 0x7F800000u); }, true},
        {"charging 2", [&](auto& b) { set32(b, payload + kCharging, 2); }, true},
        {"more projectiles than allowed",
         [&](auto& b) { set32(b, payload + kProjectileCount, gamebytes::kMaxProjectiles + 1); },
         true},
        {"more projectiles than bytes", [&](auto& b) { set32(b, payload + kProjectileCount, 200); },
         true},
        {"a projectile splashed twice",
         [&](auto& b) { b[payload + kProjectileCount + 4 + 24] = 2; }, true},
        {"a city of no cells", [&](auto& b) { set32(b, cityStart, 0); }, true},
        {"a city past the limit", [&](auto& b) { set32(b, cityStart, 0x10000); }, true},
        {"a city whose size overflows 32 bits",
         [&](auto& b) {
             set32(b, cityStart, 0x10000);
             set32(b, cityStart + 4, 0x10000);
         },
         true},
        {"a byte after the match", [](auto& b) { b.insert(b.end() - gamebytes::kChecksumSize, 0); },
         true},
        {"the match cut short", [](auto& b) { b.erase(b.end() - gamebytes::kChecksumSize - 1); },
         true},
        {"a match phase past the last", [&](auto& b) { b[matchStart] = 4; }, true},
        {"free play with a score", [&](auto& b) { set32(b, matchStart + 7, 1); }, true},
        {"a match to four wins",
         [&](auto& b) {
             match(b);
             b[matchStart + 1] = 4;
         },
         true},
        {"a match in round 0",
         [&](auto& b) {
             match(b);
             set32(b, matchStart + 3, 0);
         },
         true},
        {"a score past the wins",
         [&](auto& b) {
             match(b);
             set32(b, matchStart + 7, 3);
         },
         true},
        {"a match over without a winner",
         [&](auto& b) {
             match(b);
             b[matchStart] = static_cast<uint8_t>(MatchPhase::MatchOver);
         },
         true},
        {"a thrower out twice",
         [&](auto& b) {
             match(b);
             b[matchStart + 35] = 2;  // the first thrower's "out"
         },
         true},
        {"free play with a risen sea", [&](auto& b) { set32(b, matchStart + kMatchCalm + 5, 1); },
         true},
        {"a turn hurt twice",
         [&](auto& b) {
             match(b);
             b[matchStart + kMatchCalm] = 2;
         },
         true},
        {"a calm longer than the sea waits",
         [&](auto& b) {
             match(b);
             set32(b, matchStart + kMatchCalm + 1, matchrules::kCalmTurns + 1);
         },
         true},
        {"a sea over the highest",
         [&](auto& b) {
             match(b);
             set32(b, matchStart + kMatchCalm + 5, matchrules::kHighestSea + 1);
         },
         true},
        {"a round nobody started",
         [&](auto& b) {
             match(b);
             set32(b, matchStart + kMatchStarter, static_cast<uint32_t>(MatchState::kNobody));
         },
         true},
        {"a round started by a third player",
         [&](auto& b) {
             match(b);
             set32(b, matchStart + kMatchStarter, 2);
         },
         true},
        {"free play with a match's own words",
         [](auto& b) { b.insert(b.end() - gamebytes::kChecksumSize, 8, 0); }, true},
        {"a match without its own words",
         [&](auto& b) {
             match(b);
             b.erase(b.end() - gamebytes::kChecksumSize - 8, b.end() - gamebytes::kChecksumSize);
         },
         true},
        {"turns played below nought",
         [&](auto& b) {
             match(b);
             set32(b, matchStart + kMatchStarter + 4, 0xFFFFFFFFu);
         },
         true},
        {"turns played past the count",
         [&](auto& b) {
             match(b);
             set32(b, matchStart + kMatchStarter + 4, MatchState::kMaxTurns + 1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        if (c.reseal)
            Seal(bytes);
        EXPECT_FALSE(DecodeGame(bytes.data(), bytes.size(), *read_));
        EXPECT_EQ(EncodeGame(*read_), untouched);
    }
    EXPECT_FALSE(DecodeGame(nullptr, 100, *read_));

    // Every cut of a good form, sealed or not, is refused.
    for (size_t size = 0; size < good.size(); ++size) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
        EXPECT_FALSE(DecodeGame(cut.data(), cut.size(), *read_)) << size;
        if (size >= gamebytes::kHeaderSize + gamebytes::kChecksumSize) {
            Seal(cut);
            EXPECT_FALSE(DecodeGame(cut.data(), cut.size(), *read_)) << "sealed " << size;
        }
    }
    EXPECT_EQ(EncodeGame(*read_), untouched);

    // The form every case was cut from reads, and so does the match the edits
    // of the match start from.
    EXPECT_TRUE(DecodeGame(good.data(), good.size(), *read_));
    std::vector<uint8_t> playing = good;
    match(playing);
    Seal(playing);
    ASSERT_TRUE(DecodeGame(playing.data(), playing.size(), *read_));
    EXPECT_EQ(read_->match.phase, MatchPhase::Playing);
    EXPECT_EQ(EncodeGame(*read_), playing);

    // A city whose cells do not fill their last byte keeps the rest of it zero.
    auto small = NewGame();
    small->city.Create(3, 3, 3, 0, 0, 0);
    ASSERT_TRUE(small->city.AddBlock(1, 1, 1));
    std::vector<uint8_t> bytes = EncodeGame(*small);
    ASSERT_TRUE(DecodeGame(bytes.data(), bytes.size(), *read_));
    bytes[bytes.size() - gamebytes::kChecksumSize - kMatchSize - 1] |= 0x80;  // cell 31 of 27
    Seal(bytes);
    EXPECT_FALSE(DecodeGame(bytes.data(), bytes.size(), *read_));
}

// The count travels in the header, where a game of two has the 0 it always
// had; each further thrower adds its record, its score and its match state,
// and a draw is written as the player count (2 for two, as it always was).
TEST_F(GameBytesTest, TheThrowersCountTravelsAndAGameOfTwoKeepsItsForm) {
    PlayUntilMidThrow(*written_);
    if (HasFatalFailure())
        return;
    const auto drawnRound = [](GameState& game) {
        MatchState& m = game.match;
        m.phase = MatchPhase::RoundOver;
        m.round = 3;
        m.roundResult = MatchState::kDraw;
        m.starter = game.throwers.count - 1;
        for (int i = 0; i < game.throwers.count; ++i) {
            m.score[i] = i % 2;
            m.out[i] = 1;
            m.lastY[i] = static_cast<float>(i);
        }
    };
    drawnRound(*written_);
    const std::vector<uint8_t> two = EncodeGame(*written_);
    EXPECT_EQ(two[6] | two[7], 0);
    // A match's two words of its own follow what free play has.
    const size_t twoMatch = two.size() - gamebytes::kChecksumSize - kMatchSize - 8;
    EXPECT_EQ(two[twoMatch + 3 + 4 + 2 * 4], 2) << "the draw";

    for (const int32_t players : {3, 5, kMaxPlayers}) {
        SCOPED_TRACE(players);
        auto game = NewGame();
        PlayUntilMidThrow(*game);
        ASSERT_TRUE(game->throwers.SetCount(players));
        for (int i = 2; i < players; ++i)
            ASSERT_TRUE(game->throwers.Place(i, nullptr, static_cast<uint8_t>(i)));
        game->throwers.current = players - 1;
        drawnRound(*game);
        const std::vector<uint8_t> bytes = EncodeGame(*game);
        EXPECT_EQ(bytes[6], players - 2);
        EXPECT_EQ(bytes[7], 0);
        const size_t more = static_cast<size_t>(players - 2);
        EXPECT_EQ(bytes.size(), two.size() + more * (kThrowerSize + 4 + 10));
        const size_t matchStart =
            bytes.size() - gamebytes::kChecksumSize - kMatchSize - 8 - more * (4 + 10);
        EXPECT_EQ(bytes[matchStart + 3 + 4 + static_cast<size_t>(players) * 4], players)
            << "the draw";

        ASSERT_TRUE(DecodeGame(bytes.data(), bytes.size(), *read_));
        EXPECT_EQ(read_->throwers.count, players);
        EXPECT_EQ(read_->throwers.current, players - 1);
        EXPECT_EQ(read_->match.roundResult, MatchState::kDraw);
        for (int i = 0; i < players; ++i) {
            EXPECT_EQ(std::memcmp(&read_->throwers.records[i], &game->throwers.records[i],
                                  sizeof(ThrowerRecord)),
                      0)
                << "thrower " << i;
            EXPECT_EQ(read_->match.score[i], i % 2);
        }
        EXPECT_EQ(EncodeGame(*read_), bytes);

        // The bytes a game of this count must not hold.
        const auto edited = [&](size_t at, uint8_t value) {
            std::vector<uint8_t> b = bytes;
            b[at] = value;
            Seal(b);
            return b;
        };
        const struct {
            const char* what;
            std::vector<uint8_t> bytes;
        } refused[] = {
            {"the turn of one past the count",
             edited(gamebytes::kHeaderSize + kCurrent, static_cast<uint8_t>(players))},
            {"a round won by one past the count",
             edited(matchStart + 3 + 4 + static_cast<size_t>(players) * 4,
                    static_cast<uint8_t>(players + 1))},
            {"the last thrower's score past the wins",
             edited(matchStart + 3 + 4 + static_cast<size_t>(players - 1) * 4, 3)},
            {"a count one short of the payload", edited(6, static_cast<uint8_t>(players - 3))},
            {"a round begun by one past the count",
             edited(bytes.size() - gamebytes::kChecksumSize - 8, static_cast<uint8_t>(players))},
        };
        auto other = NewGame();
        for (const auto& r : refused) {
            SCOPED_TRACE(r.what);
            EXPECT_FALSE(DecodeGame(r.bytes.data(), r.bytes.size(), *other));
            EXPECT_EQ(other->throwers.count, 2) << "the game untouched";
        }
    }
    // A game of two read over a game of more is one of two again.
    ASSERT_TRUE(DecodeGame(two.data(), two.size(), *read_));
    EXPECT_EQ(read_->throwers.count, 2);
    EXPECT_EQ(EncodeGame(*read_), two);
}

TEST_F(GameBytesTest, ANewGameIsTheWholeCityNewPlacesAndANewWindTheSameFromTheSameGame) {
    PlayUntilMidThrow(*written_);
    if (HasFatalFailure())
        return;
    const std::vector<uint8_t> mid = EncodeGame(*written_);
    ASSERT_TRUE(DecodeGame(mid.data(), mid.size(), *read_));
    auto fresh = NewGame();
    MakeGameCity(fresh->city);

    Settings settings;
    settings.players[0].name = "Ana";
    GameState& game = *written_;
    const ThrowerRecord before[2] = {game.throwers.records[0], game.throwers.records[1]};
    const float windBefore = game.clock.windStrength;
    ::NewGame(game, settings);

    // The crater is gone: the city is the one every game starts on.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 14; ++j)
            for (int i = 0; i < 30; ++i)
                ASSERT_EQ(game.city.IsSolid(i, j, k), fresh->city.IsSolid(i, j, k));
    EXPECT_FALSE(game.projectiles.InFlight());
    EXPECT_EQ(game.mode, kModeOrbit);
    EXPECT_EQ(game.flow.charging, 0);
    EXPECT_EQ(game.flow.throwForce, 0);
    EXPECT_EQ(game.flow.firstFrame, 1);
    EXPECT_EQ(game.throwers.ready, 1);
    EXPECT_STREQ(game.throwers.records[0].name, "Ana");
    EXPECT_STRNE(game.throwers.records[1].name, "");
    // Each thrower stands on a roof, and something of the places or the wind is new.
    bool changed = game.clock.windStrength != windBefore;
    for (int i = 0; i < 2; ++i) {
        const ThrowerRecord& t = game.throwers.records[i];
        EXPECT_EQ(t.health, 100);
        EXPECT_EQ(t.groundY, t.y);
        changed = changed || t.x != before[i].x || t.z != before[i].z;
    }
    EXPECT_TRUE(changed);

    // The same game started anew the same way is the same new game.
    ::NewGame(*read_, settings);
    EXPECT_EQ(EncodeGame(*read_), EncodeGame(game));
}

}  // namespace
