/*
 * Turns a whole game into bytes and back: a header, a payload of fields in a fixed order, and a
 * checksum over both. EncodeGame picks one of two forms, the longer one when weapons, fires or
 * special projectiles need it. DecodeGame checks the header, length and checksum, reads the
 * payload into a DecodedGame while testing its values, and copies that into the game once the
 * payload has been accepted. Writing and reading functions come in pairs that must keep the same
 * fields, order and widths.
 */
#include "game/sim/game_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "game/sim/byte_reader.h"
#include "game/sim/byte_writer.h"
#include "game/sim/game_log.h"
#include "game/sim/game_state.h"
#include "game/sim/match_rules.h"

namespace {

GameLog gameLog;

constexpr const char* kEndsEarly = "os dados terminam antes do fim";

// Everything read, checked, before any of it goes into the game.
struct DecodedGame {
    float gravity = 0, windMax = 0, windStrength = 0, windAngle = 0, windX = 0, windZ = 0;
    uint32_t randomState = 0;
    int32_t mode = 0;
    // Set from the header before Read starts, because the loops over players and several range
    // checks depend on it.
    int32_t players = Throwers::kDefaultCount;
    int32_t current = -1;
    uint8_t ready = 0;
    ThrowerRecord records[kMaxPlayers] = {};
    int32_t charging = 0;
    float throwForce = 0, turnTimer = -1;
    float aimYaw = 0, aimPitch = 0;
    std::vector<ProjectileRecord> projectiles;
    float trailClock = 0;
    gfx::Vector3 lastEnd;
    uint32_t layers = 0, columns = 0, levels = 0;
    gfx::Vector3 origin;
    // Borrowed from the bytes being decoded, not owned: they must stay in place until Apply has
    // run. It stays null when the city's size is refused.
    const uint8_t* cellBits = nullptr;
    MatchState match;
    ArsenalState arsenal;
    std::vector<FireCell> fires;
};

// The extra of a projectile's record that only the arsenal's weapons use.
bool PlainRecord(const ProjectileRecord& p) {
    // The owner is left out of this test, and the shorter form does not write it, so an owner
    // alone neither selects the longer form nor changes the bytes.
    return p.weapon == WeaponId::projectile && p.rolling == 0 && p.bored == 0 && p.fuse == 0;
}

// Whether the game needs the form that holds the arsenal: anything of it away
// from the Classic rule set's resting state. The Classic game keeps the form
// it always had, byte for byte, and so its checksums.
bool HoldsArsenal(const ArsenalState& arsenal, const std::vector<FireCell>& fires,
                  const std::vector<ProjectileRecord>& projectiles) {
    if (!(arsenal == ArsenalState{}) || !fires.empty())
        return true;
    for (const ProjectileRecord& p : projectiles) {
        if (!PlainRecord(p))
            return true;
    }
    return false;
}

void WriteArsenal(ByteWriter& out, const ArsenalState& a, const std::vector<FireCell>& fires,
                  int32_t players) {
    // The casts to a byte turn kUnlimited into 0xFF, which ReadCount turns back. Only the rows of
    // the game's own players are written; ReadArsenal rebuilds the others from the stock.
    out.U8(static_cast<uint8_t>(a.rules));
    for (const int32_t count : a.stock) out.U8(static_cast<uint8_t>(count));
    for (int32_t t = 0; t < players; ++t) {
        for (const int32_t count : a.left[t]) out.U8(static_cast<uint8_t>(count));
    }
    for (int32_t t = 0; t < players; ++t) out.U8(static_cast<uint8_t>(a.chosen[t]));
    out.U8(static_cast<uint8_t>(a.fuse));
    out.F32(a.markX);
    out.F32(a.markZ);
    // One byte is enough, as Settle stops adding at FireList::kMaxCells, which is 64. Five bytes
    // follow for each fire, the size ReadArsenal multiplies the count by.
    out.U8(static_cast<uint8_t>(fires.size()));
    for (const FireCell& fire : fires) {
        for (const int32_t v : {fire.column, fire.level, fire.layer, fire.turnsLeft, fire.charred})
            out.U8(static_cast<uint8_t>(v));
    }
}

// A count as written: kUnlimited as 0xFF.
int32_t ReadCount(ByteReader& in, const char* fault) {
    const uint8_t v = in.U8();
    // Tested before the limit, so that the mark for unlimited is not judged as a count.
    if (v == 0xFF)
        return kUnlimited;
    if (v > kMostOfAWeapon)
        in.Fail(fault);
    return v;
}

void ReadArsenal(ByteReader& in, DecodedGame& g) {
    const char* fault = "armas com valor inválido";
    ArsenalState& a = g.arsenal;
    const uint8_t rules = in.U8();
    if (rules >= kRuleSetCount)
        in.Fail(fault);
    a.rules = static_cast<RuleSet>(rules);
    for (int32_t& count : a.stock) count = ReadCount(in, fault);
    // The first weapon must be unlimited. As each player's remaining count has to agree with the
    // stock on being unlimited, this leaves every player one weapon that cannot run out.
    if (a.stock[0] != kUnlimited)
        in.Fail(fault);
    // The rows of players the game does not have hold the stock, as a new
    // match leaves every row.
    for (int32_t t = g.players; t < kMaxPlayers; ++t)
        std::copy(std::begin(a.stock), std::end(a.stock), a.left[t]);
    for (int32_t t = 0; t < g.players; ++t) {
        int32_t* left = a.left[t];
        for (uint8_t w = 0; w < kChoosableWeapons; ++w) {
            left[w] = ReadCount(in, fault);
            // What is left is the stock or less of it, and unlimited only
            // where the stock is.
            if ((left[w] == kUnlimited) != (a.stock[w] == kUnlimited) || left[w] > a.stock[w])
                in.Fail(fault);
        }
    }
    // Read after the counts because Available judges the choice against the arsenal filled in so
    // far. The range test comes first, so Available is not asked about a weapon that cannot be
    // chosen.
    for (int32_t t = 0; t < g.players; ++t) {
        const uint8_t chosen = in.U8();
        a.chosen[t] = static_cast<WeaponId>(chosen);
        if (chosen >= kChoosableWeapons || !Available(a, t, a.chosen[t]))
            in.Fail(fault);
    }
    a.fuse = in.U8();
    if (a.fuse < kShortestFuse || a.fuse > kLongestFuse)
        in.Fail(fault);
    a.markX = in.F32(fault);
    a.markZ = in.F32(fault);
    const uint8_t count = in.U8();
    if (count > FireList::kMaxCells) {
        in.Fail("fogos demais");
        return;
    }
    // The list grows only when five bytes for each fire are really there; otherwise it stays empty
    // and the loop below does nothing.
    g.fires.resize(in.Have(size_t{count} * 5) ? count : 0);
    for (FireCell& fire : g.fires) {
        for (int32_t* v :
             {&fire.column, &fire.level, &fire.layer, &fire.turnsLeft, &fire.charred}) {
            *v = in.U8();
        }
        // A fire burns on a block of the city, for the turns a fire pot gives.
        const uint64_t index = (uint64_t{static_cast<uint32_t>(fire.layer)} * g.levels +
                                static_cast<uint32_t>(fire.level)) *
                                   g.columns +
                               static_cast<uint32_t>(fire.column);
        // The index follows WriteCity's order. With 10 columns and 4 levels, cell (3, 2, 1) gives
        // (1 * 4 + 2) * 10 + 3 = 63, which is bit 7 of byte 7. The null and range tests must stay
        // ahead of the lookup, since the index means nothing for a cell outside the city.
        const bool onBlock = g.cellBits != nullptr &&
                             static_cast<uint32_t>(fire.column) < g.columns &&
                             static_cast<uint32_t>(fire.level) < g.levels &&
                             static_cast<uint32_t>(fire.layer) < g.layers &&
                             (g.cellBits[index / 8] >> (index % 8) & 1) != 0;
        // Burn sets charred back to 0 on reaching kCharTurns, so a fire between turns holds less
        // than that.
        if (!onBlock || fire.turnsLeft < 1 || fire.turnsLeft > Weapon(WeaponId::fire).pieces ||
            fire.charred >= FireList::kCharTurns) {
            in.Fail("fogo com valor inválido");
        }
    }
}

void WriteMatch(ByteWriter& out, const MatchState& m, int32_t players) {
    out.U8(static_cast<uint8_t>(m.phase));
    out.U8(static_cast<uint8_t>(m.winsNeeded));
    out.U8(static_cast<uint8_t>(m.turnSeconds));
    out.I32(m.round);
    for (int i = 0; i < players; ++i) out.I32(m.score[i]);
    // A draw is written as the player count, one past the last thrower's index: with 2 players, 0
    // and 1 name throwers and 2 means a draw.
    out.I32(m.roundResult == MatchState::kDraw ? players : m.roundResult);
    out.I32(m.winner);
    out.F32(m.turnLeft);
    out.I32(m.turnOf);
    out.U32(m.citySeed);
    for (int i = 0; i < players; ++i) {
        out.U8(m.out[i]);
        out.U8(m.falling[i]);
        out.F32(m.fallTop[i]);
        out.F32(m.lastY[i]);
    }
    out.U8(m.hurtThisTurn);
    out.I32(m.calmTurns);
    out.I32(m.seaRisen);
    // A match's own, after what free play holds at rest, so that free play is
    // written as it always was.
    if (m.Active()) {
        out.I32(m.starter);
        out.I32(m.turnsPlayed);
    }
}

template <size_t N>
bool Among(const int32_t (&choices)[N], int32_t value) {
    for (const int32_t choice : choices) {
        if (choice == value)
            return true;
    }
    return false;
}

void ReadMatch(ByteReader& in, MatchState& m, int32_t players) {
    const char* fault = "partida com valor inválido";
    const uint8_t phase = in.U8();
    m.phase = static_cast<MatchPhase>(phase);
    m.winsNeeded = in.U8();
    m.turnSeconds = in.U8();
    m.round = in.I32();
    // Gathered here but judged at the end: the limit on scores applies to a match, while free play
    // has a stricter rule of its own, that every score is 0.
    bool scores = true;
    for (int i = 0; i < players; ++i) {
        m.score[i] = in.I32();
        scores = scores && m.score[i] >= 0 && m.score[i] <= m.winsNeeded;
    }
    m.roundResult = in.I32();
    // This has to look at the value as written, before the player count is turned into kDraw.
    const bool results = m.roundResult >= MatchState::kNobody && m.roundResult <= players;
    if (m.roundResult == players)
        m.roundResult = MatchState::kDraw;
    m.winner = in.I32();
    m.turnLeft = in.F32(fault);
    m.turnOf = in.I32();
    m.citySeed = in.U32();
    // Despite its name it covers every value kept per player, scores and fall heights included.
    // Free play is refused when one of them is not zero.
    bool anyOut = false;
    for (int i = 0; i < players; ++i) {
        m.out[i] = in.U8();
        m.falling[i] = in.U8();
        m.fallTop[i] = in.F32(fault);
        m.lastY[i] = in.F32(fault);
        if (m.out[i] > 1 || m.falling[i] > 1)
            in.Fail(fault);
        anyOut = anyOut || m.out[i] != 0 || m.falling[i] != 0 || m.fallTop[i] != 0 ||
                 m.lastY[i] != 0 || m.score[i] != 0;
    }
    m.hurtThisTurn = in.U8();
    m.calmTurns = in.I32();
    m.seaRisen = in.I32();
    // The phase decides how many bytes follow, so it has to be stored in `m` before this point,
    // and the condition must match the one in WriteMatch.
    if (m.Active()) {
        m.starter = in.I32();
        m.turnsPlayed = in.I32();
    }
    // These limits hold in free play and in a match alike. The ones that depend on the phase come
    // after it.
    if (m.hurtThisTurn > 1 || m.calmTurns < 0 || m.calmTurns > matchrules::kCalmTurns ||
        m.seaRisen < 0 || m.seaRisen > matchrules::kHighestSea || m.turnsPlayed < 0 ||
        m.turnsPlayed > MatchState::kMaxTurns) {
        in.Fail(fault);
    }
    if (!in.Ok())
        return;
    // Free play has the match's resting values only, so each game has one form.
    if (m.phase == MatchPhase::Off) {
        // A default MatchState supplies the resting values, so a changed default moves this test
        // with it, and free play saved under the old default would then be refused.
        const MatchState off;
        if (anyOut || m.round != 0 || m.winsNeeded != off.winsNeeded || m.turnSeconds != 0 ||
            m.roundResult != off.roundResult || m.winner != off.winner || m.turnLeft != 0 ||
            m.turnOf != off.turnOf || m.citySeed != 0 || m.hurtThisTurn != 0 || m.calmTurns != 0 ||
            m.seaRisen != 0) {
            in.Fail(fault);
        }
        return;
    }
    // Being nobody is a valid winner while the match runs, but a match that is over has to name a
    // thrower.
    const bool winner = m.winner >= MatchState::kNobody && m.winner < players;
    const bool overWon = m.phase != MatchPhase::MatchOver || m.winner >= 0;
    // An unknown phase byte is caught here: not being Off, it has passed the free play branch. The
    // raw byte is compared, not the enum made from it.
    if (phase >= kMatchPhaseCount || !Among(matchrules::kWinsChoices, m.winsNeeded) ||
        !Among(matchrules::kTurnSecondsChoices, m.turnSeconds) || m.round < 1 ||
        m.round > MatchState::kMaxRounds || !scores || !results || !winner || !overWon ||
        m.turnLeft < 0 || m.turnLeft > static_cast<float>(m.turnSeconds) || m.turnOf < -1 ||
        m.turnOf >= players || m.starter < 0 || m.starter >= players) {
        in.Fail(fault);
    }
}

// Rounds up to whole bytes: 8 cells take 1 byte, 9 cells take (9 + 7) / 8 = 2.
size_t CellBytes(uint64_t cells) {
    return static_cast<size_t>((cells + 7) / 8);
}

// The name goes out as its whole fixed array, so a thrower's record has the same length whatever
// the name, and bytes after the terminator count towards the checksum.
void WriteThrower(ByteWriter& out, const ThrowerRecord& r) {
    out.Bytes(r.name, sizeof r.name);
    out.U8(r.kind);
    for (float v : {r.x, r.y, r.z, r.groundY, r.fallSpeed, r.yaw, r.pitch}) out.F32(v);
    out.I32(r.health);
    out.F32(r.lastForce);
}

void ReadThrower(ByteReader& in, ThrowerRecord& r) {
    // Bytes gives null when the name is not all there, so the copy is skipped. The search for a
    // zero then makes sure the array can be used as a C string.
    if (const uint8_t* name = in.Bytes(sizeof r.name)) {
        std::memcpy(r.name, name, sizeof r.name);
        if (std::memchr(r.name, 0, sizeof r.name) == nullptr)
            in.Fail("nome de jogador sem fim");
    }
    r.kind = in.U8();
    for (float* v : {&r.x, &r.y, &r.z, &r.groundY, &r.fallSpeed, &r.yaw, &r.pitch})
        *v = in.F32("jogador com valor inválido");
    r.health = in.I32();
    r.lastForce = in.F32("jogador com valor inválido");
}

// Only the shape, the origin and one solid bit for each cell are kept. Face codes and the cell
// size are not written; a game read back keeps the cell size its grid already had.
void WriteCity(ByteWriter& out, const CityGrid& city) {
    const uint32_t layers = city.Layers(), columns = city.Columns(), levels = city.Levels();
    out.U32(layers);
    out.U32(columns);
    out.U32(levels);
    const gfx::Vector3 origin = city.Origin();
    out.F32(origin.x);
    out.F32(origin.y);
    out.F32(origin.z);
    std::vector<uint8_t> bits(CellBytes(uint64_t{layers} * columns * levels), 0);
    // Cells are numbered with columns fastest, then levels, then layers, and bits fill each byte
    // from the lowest up. Apply and the fire check in ReadArsenal count the same way, so all three
    // must change together.
    size_t index = 0;
    for (uint32_t k = 0; k < layers; ++k) {
        for (uint32_t j = 0; j < levels; ++j) {
            for (uint32_t i = 0; i < columns; ++i, ++index) {
                if (city.IsSolid(static_cast<int32_t>(i), static_cast<int32_t>(j),
                                 static_cast<int32_t>(k))) {
                    bits[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
                }
            }
        }
    }
    out.Bytes(bits.data(), bits.size());
}

void ReadCity(ByteReader& in, DecodedGame& g) {
    g.layers = in.U32();
    g.columns = in.U32();
    g.levels = in.U32();
    g.origin.x = in.F32("origem da cidade inválida");
    g.origin.y = in.F32("origem da cidade inválida");
    g.origin.z = in.F32("origem da cidade inválida");
    // The sizes are used for arithmetic next, so a failed read stops here.
    if (!in.Ok())
        return;
    const uint64_t cells = uint64_t{g.layers} * g.columns * g.levels;
    if (cells == 0 || cells > gamebytes::kMaxCityCells) {
        in.Fail("tamanho de cidade inválido");
        return;
    }
    // With 10 cells this is 2 bytes, and the last holds cells 8 and 9 in its two low bits; shifted
    // right by 10 % 8 = 2, it must be 0.
    const size_t size = CellBytes(cells);
    g.cellBits = in.Bytes(size);
    // The bits past the last cell are zero, so each city has one form.
    if (g.cellBits != nullptr && cells % 8 != 0 && (g.cellBits[size - 1] >> (cells % 8)) != 0)
        in.Fail("bits além da última célula");
}

bool Read(ByteReader& in, DecodedGame& g, uint16_t version) {
    // The version alone decides whether the longer projectile records and the arsenal block are
    // expected.
    const bool arsenal = version == gamebytes::kVersion;
    const char* fault = "valor inválido";
    g.gravity = in.F32(fault);
    g.windMax = in.F32(fault);
    g.windStrength = in.F32(fault);
    g.windAngle = in.F32(fault);
    g.windX = in.F32(fault);
    g.windZ = in.F32(fault);
    g.randomState = in.U32();

    // Most faults below are noted in the reader without stopping, and in.Ok() gives the verdict at
    // the end. A fault that would size an allocation returns at once.
    g.mode = in.I32();
    if (g.mode < 0 || g.mode > kModeFlight)
        in.Fail("modo inválido");
    g.current = in.I32();
    if (g.current < -1 || g.current >= g.players)
        in.Fail("jogador atual inválido");
    g.ready = in.U8();
    if (g.ready > 1)
        in.Fail("valor inválido");
    for (int i = 0; i < g.players; ++i) ReadThrower(in, g.records[i]);

    g.charging = in.I32();
    if (g.charging != 0 && g.charging != 1)
        in.Fail("valor inválido");
    g.throwForce = in.F32(fault);
    g.turnTimer = in.F32(fault);
    g.aimYaw = in.F32(fault);
    g.aimPitch = in.F32(fault);

    const uint32_t count = in.U32();
    if (count > gamebytes::kMaxProjectiles) {
        in.Fail("projéteis demais");
        return false;
    }
    // Each record takes 26 bytes, 33 with the arsenal's: no count can ask for
    // more than is there.
    if (!in.Have(size_t{count} * (arsenal ? 33 : 26)))
        return false;
    g.projectiles.resize(count);
    for (ProjectileRecord& p : g.projectiles) {
        for (float* v : {&p.position.x, &p.position.y, &p.position.z, &p.reverseVelocity.x,
                         &p.reverseVelocity.y, &p.reverseVelocity.z}) {
            *v = in.F32("projétil com valor inválido");
        }
        p.splashed = in.U8();
        if (p.splashed > 1)
            in.Fail("projétil com valor inválido");
        const uint8_t weapon = in.U8();
        // The form before the arsenal knew the projectile alone.
        if (weapon >= (arsenal ? kWeaponCount : 1))
            in.Fail("projétil de arma desconhecida");
        p.weapon = static_cast<WeaponId>(weapon);
        // A record of the shorter form ends here; owner, rolling, bored and fuse keep their
        // defaults.
        if (!arsenal)
            continue;
        p.owner = in.U8();
        p.rolling = in.U8();
        p.bored = in.U8();
        p.fuse = in.F32("projétil com valor inválido");
        // What a record may hold depends on its weapon. Rolling may be 1 only for a roller. Bored
        // must be 0 unless the weapon drills, and then stays below its pieces: a drill with 3
        // pieces allows 0 to 2. The fuse may lie below zero by up to one longest frame.
        const WeaponRules& rules = Weapon(p.weapon);
        if ((p.owner >= g.players && p.owner != ProjectileRecord::kNoOwner) ||
            p.rolling > (rules.action == WeaponAction::roll ? 1 : 0) ||
            p.bored >= std::max(rules.action == WeaponAction::drill ? rules.pieces : 0, 1) ||
            p.fuse < -GameClock::kLongestFrame || p.fuse > static_cast<float>(kLongestFuse) ||
            p.fuse > std::max(rules.seconds, static_cast<float>(kLongestFuse))) {
            in.Fail("projétil com valor inválido");
        }
    }
    g.trailClock = in.F32(fault);
    g.lastEnd.x = in.F32(fault);
    g.lastEnd.y = in.F32(fault);
    g.lastEnd.z = in.F32(fault);

    // The city comes before the arsenal because each fire is checked against the city's solid
    // bits.
    ReadCity(in, g);
    ReadMatch(in, g.match, g.players);
    if (arsenal) {
        ReadArsenal(in, g);
        // A game that fits the shorter form is refused in the longer one. Encoding it again would
        // pick the shorter form, and its bytes and checksum would differ from those read.
        if (in.Ok() && !HoldsArsenal(g.arsenal, g.fires, g.projectiles))
            in.Fail("armas do jogo clássico na forma das armas");
    }
    if (in.Ok() && in.Left() != 0)
        in.Fail("dados além do fim");
    return in.Ok();
}

bool Apply(const DecodedGame& g, GameState& game) {
    CityGrid& city = game.city;
    // Create goes first because it is the step here that reports failure. When it fails, the grid
    // is left empty and the rest of the game is unchanged.
    if (!city.Create(g.layers, g.columns, g.levels, g.origin.x, g.origin.y, g.origin.z))
        return false;
    size_t index = 0;
    for (uint32_t k = 0; k < g.layers; ++k) {
        for (uint32_t j = 0; j < g.levels; ++j) {
            for (uint32_t i = 0; i < g.columns; ++i, ++index) {
                // The new grid starts empty, so only solid cells need a call. AddBlock raises the
                // grid's revision for each, and what draws the city follows that.
                if ((g.cellBits[index / 8] >> (index % 8) & 1) != 0) {
                    city.AddBlock(static_cast<int32_t>(i), static_cast<int32_t>(j),
                                  static_cast<int32_t>(k));
                }
            }
        }
    }

    GameClock& clock = game.clock;
    clock.gravity = g.gravity;
    clock.windMax = g.windMax;
    clock.windStrength = g.windStrength;
    clock.windAngle = g.windAngle;
    clock.windX = g.windX;
    clock.windZ = g.windZ;
    clock.randomState = g.randomState;
    game.mode = g.mode;
    Throwers& throwers = game.throwers;
    // The values read go in after Reset and SetCount, so that neither can overwrite them.
    throwers.Reset();
    throwers.SetCount(g.players);
    throwers.current = g.current;
    throwers.ready = g.ready;
    for (int i = 0; i < g.players; ++i) throwers.records[i] = g.records[i];
    game.flow.charging = g.charging;
    game.flow.throwForce = g.throwForce;
    game.flow.turnTimer = g.turnTimer;
    // The aim the next throw leaves along. A game read back has had its first
    // frame: its aim is not taken from the thrower again, and what shows it
    // heads for the current thrower.
    game.flow.aimYaw = g.aimYaw;
    game.flow.aimPitch = g.aimPitch;
    game.flow.firstFrame = 0;
    ++game.restores;
    game.projectiles.Restore(g.projectiles, g.trailClock, g.lastEnd);
    game.match = g.match;
    game.arsenal = g.arsenal;
    game.fires.Restore(g.fires);
    return true;
}

}  // namespace

std::vector<uint8_t> EncodeGame(const GameState& game) {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    const std::vector<ProjectileRecord>& projectiles = game.projectiles.Records();
    // Decided once and used for the version, the projectile records and the closing block; the
    // three have to agree, since the reader goes by the version alone.
    const bool arsenal = HoldsArsenal(game.arsenal, game.fires.Cells(), projectiles);
    const int32_t players = game.throwers.count;
    out.Bytes(gamebytes::kMagic, sizeof gamebytes::kMagic);
    out.U16(arsenal ? gamebytes::kVersion : gamebytes::kClassicVersion);
    // Stored as the number of players beyond the default, so a game with the default count has 0
    // here.
    out.U16(static_cast<uint16_t>(players - Throwers::kDefaultCount));
    out.U32(0);  // the payload's length, filled in below

    const GameClock& clock = game.clock;
    for (float v : {clock.gravity, clock.windMax, clock.windStrength, clock.windAngle, clock.windX,
                    clock.windZ}) {
        out.F32(v);
    }
    out.U32(clock.randomState);
    out.I32(game.mode);
    out.I32(game.throwers.current);
    out.U8(game.throwers.ready);
    for (int i = 0; i < players; ++i) WriteThrower(out, game.throwers.records[i]);
    out.I32(game.flow.charging);
    out.F32(game.flow.throwForce);
    out.F32(game.flow.turnTimer);
    out.F32(game.flow.aimYaw);
    out.F32(game.flow.aimPitch);

    out.U32(static_cast<uint32_t>(projectiles.size()));
    for (const ProjectileRecord& p : projectiles) {
        for (float v : {p.position.x, p.position.y, p.position.z, p.reverseVelocity.x,
                        p.reverseVelocity.y, p.reverseVelocity.z}) {
            out.F32(v);
        }
        out.U8(p.splashed);
        out.U8(static_cast<uint8_t>(p.weapon));
        if (arsenal) {
            out.U8(p.owner);
            out.U8(p.rolling);
            out.U8(p.bored);
            out.F32(p.fuse);
        }
    }
    out.F32(game.projectiles.TrailClock());
    const gfx::Vector3 end = game.projectiles.LastEnd();
    out.F32(end.x);
    out.F32(end.y);
    out.F32(end.z);
    WriteCity(out, game.city);
    WriteMatch(out, game.match, players);
    if (arsenal)
        WriteArsenal(out, game.arsenal, game.fires.Cells(), players);

    // The length leaves out the header, and the checksum is not yet appended, so it counts the
    // payload alone. It must be filled in before the next line, because the checksum covers the
    // header too.
    out.U32At(8, static_cast<uint32_t>(bytes.size() - gamebytes::kHeaderSize));
    out.U64(Checksum64(bytes.data(), bytes.size()));
    return bytes;
}

bool DecodeGame(const uint8_t* data, size_t size, GameState& game) {
    // No data is treated as zero bytes, so the header read fails and the call is refused in the
    // ordinary way.
    if (data == nullptr)
        size = 0;
    ByteReader in(data, size, kEndsEarly);
    const uint8_t* magic = in.Bytes(sizeof gamebytes::kMagic);
    const uint16_t version = in.U16();
    const uint16_t morePlayers = in.U16();
    const uint32_t payload = in.U32();
    // in.Ok() is tested first because `magic` may be null when the data is too short.
    if (!in.Ok() || std::memcmp(magic, gamebytes::kMagic, sizeof gamebytes::kMagic) != 0) {
        gameLog.Warning("Estado de jogo recusado: não é um estado de jogo.");
        return false;
    }
    if (version != gamebytes::kVersion && version != gamebytes::kClassicVersion) {
        gameLog.Warning("Estado de jogo recusado: versão %u não suportada.", version);
        return false;
    }
    // Checked before the count is used: the records array in DecodedGame has room for kMaxPlayers.
    if (morePlayers > kMaxPlayers - Throwers::kDefaultCount) {
        gameLog.Warning("Estado de jogo recusado: jogadores demais (%u).",
                        static_cast<unsigned>(morePlayers + Throwers::kDefaultCount));
        return false;
    }
    // A header read in full makes the first subtraction sound, and the first comparison does the
    // same for the second line, where unsigned sizes would otherwise wrap. The length must match
    // exactly, so extra bytes at the end are refused as well as missing ones.
    if (size - gamebytes::kHeaderSize < gamebytes::kChecksumSize ||
        payload != size - gamebytes::kHeaderSize - gamebytes::kChecksumSize) {
        gameLog.Warning("Estado de jogo recusado: tamanho errado.");
        return false;
    }
    const size_t body = size - gamebytes::kChecksumSize;
    uint64_t stored = 0;
    // Puts the checksum together lowest byte first, whatever the byte order of the machine.
    for (size_t i = 0; i < gamebytes::kChecksumSize; ++i)
        stored |= uint64_t{data[body + i]} << (8 * i);
    if (stored != Checksum64(data, body)) {
        gameLog.Warning("Estado de jogo recusado: soma de verificação errada.");
        return false;
    }

    // Reading goes into this local, so a payload that is refused leaves `game` as it was.
    DecodedGame decoded;
    decoded.players = Throwers::kDefaultCount + morePlayers;
    // This reader sees the payload without the checksum, which is what lets Read demand that
    // nothing is left over.
    ByteReader fields(data + gamebytes::kHeaderSize, payload, kEndsEarly);
    if (!Read(fields, decoded, version)) {
        gameLog.Warning("Estado de jogo recusado: %s.", fields.Why());
        return false;
    }
    if (!Apply(decoded, game)) {
        gameLog.Warning("Estado de jogo recusado: a cidade não pôde ser criada.");
        return false;
    }
    return true;
}

// The 64-bit FNV-1a hash: each byte is mixed in by xor before the multiplication, which wraps
// modulo 2^64. Empty input returns the starting value. DecodeGame compares stored checksums with
// this, so a change here makes games encoded earlier unreadable.
uint64_t Checksum64(const uint8_t* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Hashes the complete encoding, its own trailing checksum included, so the result is not the
// number stored in those bytes. State that EncodeGame does not write, such as the grid's revision
// or cell size, has no influence on it.
uint64_t GameChecksum(const GameState& game) {
    const std::vector<uint8_t> bytes = EncodeGame(game);
    return Checksum64(bytes.data(), bytes.size());
}
