/*
 * Picks a computer player's throw by simulating candidates and scoring where each one ends.
 * SituationOf takes a snapshot of the game; ThrowPlanner::Start turns it into aim points, solves
 * arcs to them with ArcsTo, and queues the result as the first batch. Advance flies queued throws
 * through FlyThrow, scores them with the chosen objective and keeps the best, then lets NextBatch
 * queue neighbours of that best until the refinements run out. Start or StartWith must come before
 * Advance, and Widen builds on the situation and best throw that an earlier search left in the
 * planner.
 */
#include "game/ai/throw_planner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <utility>

#include "game/sim/city_grid.h"
#include "game/sim/game_state.h"
#include "game/sim/match_rules.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// A plan keeps a margin from both ends of the charge.
constexpr float kWeakestPlanned = charge::kLeast + 1;
constexpr float kStrongestPlanned = charge::kStrongest - 1;
// A new plan made while a charge is held: the time to make it before the aim
// can start turning.
constexpr float kReplanSeconds = 0.2f;

// The first strides of the local search, halved each time no neighbour is better.
constexpr Throw kFirstStride{0.02f, 0.02f, 0.5f};

// Free play: the other thrower's roof going is worth far more than ending near
// it; one's own going costs more still.
constexpr float kRoofValue = 1000.0f;
// Twice the prize, so trading roofs one for one loses: 1000 - 2000 = -1000, worse than a harmless
// miss that ends a few hundred units off.
constexpr float kOwnRoofCost = 2000.0f;
// A match: putting a thrower out counts on top of the damage; one's own damage
// weighs double; the distance from the mark only leads the search.
constexpr float kKnockoutValue = 200.0f;
// Trading equal damage with one opponent therefore scores below doing nothing: 30 - 2 * 30 = -30.
constexpr float kSelfWeight = 2.0f;
// Ten units of distance weigh as much as one point of damage, so closeness mostly decides between
// throws that hurt alike.
constexpr float kMissWeight = 0.1f;
// Between throws that do alike, the shorter flight wins: sooner over and less
// in the wind's hands.
constexpr float kStepCost = 0.01f;

float Distance(gfx::Vector3 a, gfx::Vector3 b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The top of the highest block under `support` left standing after the blast
// of `outcome`, or kNoGround.
float GroundAfter(const Situation& situation, const BlockCell& support,
                  const ThrowOutcome& outcome) {
    // The search starts one level below the support, so it answers for a footing that is already
    // taken as gone. Blocks inside the same blast are passed over, because they vanish with it.
    const CityGrid& city = *situation.city;
    for (int32_t level = support.level - 1; level >= 0; --level) {
        const BlockCell below{support.column, level, support.layer};
        if (city.IsSolid(below.column, below.level, below.layer) && !Blasts(outcome, below))
            return static_cast<float>(level + 1) * city.CellSize().y + city.Origin().y;
    }
    // The whole column is empty or blasted; HurtOf reads this as a fall into the sea.
    return Throwers::kNoGround;
}

// The target's aim points, best first: its footing's centre, the top of it,
// the block before it on the thrower's side, and the block beneath it.
std::vector<gfx::Vector3> AimPoints(const Situation& situation) {
    // Order matters: Start uses just the first effort.targets of these. Whether the later points
    // lie in solid blocks is not checked here; the flight finds out what is really hit.
    const int other = situation.target;
    std::vector<gfx::Vector3> points{AimPoint(situation, other)};
    BlockCell support;
    // With no footing there is no block to aim around, so the sea-level point from AimPoint stands
    // alone.
    if (!SupportCell(situation, other, &support))
        return points;
    const CityGrid& city = *situation.city;
    const gfx::Vector3 size = city.CellSize();
    const gfx::Vector3 centre = points.front();
    // The thrower's side is judged along x alone: a thrower at smaller x gets -1, which puts the
    // third point one column nearer to it.
    const float towardMe = situation.throwers[situation.me].feet.x < centre.x ? -1.0f : 1.0f;
    // The centre is half a block up, so 0.4 more is nine tenths of its height: close to the top
    // face, yet still inside the block.
    points.push_back({centre.x, centre.y + size.y * 0.4f, centre.z});
    points.push_back({centre.x + towardMe * size.x, centre.y, centre.z});
    points.push_back({centre.x, centre.y - size.y, centre.z});
    return points;
}

// Of the opponents still in, the most hurtable (a match) or the nearest; the
// next thrower in order when none is.
int32_t TargetOf(const Situation& situation, bool match) {
    const gfx::Vector3 me = situation.throwers[situation.me].feet;
    // The fallback wraps round, so with three throwers number 2 gets number 0. It also keeps
    // `best` a valid index while `found` is false; the count must not be zero.
    int32_t best = (situation.me + 1) % situation.count;
    bool found = false;
    float bestDistance = 0;
    for (int32_t i = 0; i < situation.count; ++i) {
        const ThrowerView& view = situation.throwers[i];
        if (i == situation.me || !view.in)
            continue;
        const float distance = std::hypot(view.feet.x - me.x, view.feet.z - me.z);
        const ThrowerView& kept = situation.throwers[best];
        // In a match lower health wins outright and distance settles equal health: 20 health far
        // away beats 50 close by. In free play health is ignored. The strict comparisons leave a
        // full tie with the lower index.
        const bool better = !found || (match && view.health < kept.health) ||
                            ((!match || view.health == kept.health) && distance < bestDistance);
        if (better) {
            best = i;
            bestDistance = distance;
            found = true;
        }
    }
    return best;
}

}  // namespace

// fmod keeps the sign of its dividend, so the remainder lies between minus and plus a full turn
// and one correction is enough. From 6.2 to 0.1 gives -6.1, which becomes about 0.18: a small turn
// across zero. Exactly -pi becomes +pi, which keeps the range half open.
float YawTurn(float from, float to) {
    float turn = std::fmod(to - from, kTwoPi);
    if (turn > kTwoPi / 2)
        turn -= kTwoPi;
    if (turn <= -kTwoPi / 2)
        turn += kTwoPi;
    return turn;
}

Situation SituationOf(const GameState& game) {
    Situation situation;
    // The city is referred to, not copied, so later changes to its blocks show through to a search
    // in progress.
    situation.city = &game.city;
    std::copy(std::begin(game.projectiles.Bounds()), std::end(game.projectiles.Bounds()),
              situation.bounds);
    const GameClock& clock = game.clock;
    situation.forces = {clock.gravity, clock.windX, clock.windZ};
    // A frame of 0.002 s is flown at 0.004 s, while one of 0.02 s is kept as it is. Zero, before
    // any frame is timed, takes the usual step, since ArcsTo finds nothing with a step of zero.
    situation.step =
        clock.frameSeconds > 0 ? std::max(clock.frameSeconds, kFinestStep) : kUsualStep;
    situation.sea = SeaLevel(game.match);
    const int32_t current = game.throwers.current;
    situation.count = game.throwers.count;
    // An index outside the throwers falls back to the first, because the other functions use `me`
    // to index the array unchecked.
    situation.me = current >= 0 && current < situation.count ? current : 0;
    for (int i = 0; i < situation.count; ++i) {
        const ThrowerRecord& record = game.throwers.records[i];
        situation.throwers[i] = {
            {record.x, record.y, record.z}, record.groundY, record.health, game.match.out[i] == 0};
    }
    // Must follow the loop: TargetOf reads the views, `me` and `count` filled in above.
    situation.target = TargetOf(situation, game.match.Active());
    const FlowState& flow = game.flow;
    situation.charged = flow.charging != 0 ? flow.throwForce : 0;
    situation.aimYaw = flow.aimYaw;
    situation.aimPitch = flow.aimPitch;
    return situation;
}

ThrowOutcome FlyThrow(const Situation& situation, const Throw& shot) {
    const gfx::Vector3 feet = situation.throwers[situation.me].feet;
    ThrowOutcome outcome;
    ProjectileRecord projectile;
    // A launch that is refused ends at the feet with zero steps, so it costs nothing from the
    // search's budget.
    if (!LaunchRecord(feet.x, feet.y, feet.z, shot.yaw, shot.pitch, shot.force, &projectile)) {
        outcome.end = FlightEvent::outOfBounds;
        outcome.at = feet;
        return outcome;
    }
    // Under the water's own level nothing stands; a risen sea covers blocks that
    // a throw gone in can still hit.
    const bool sunkenCity = situation.city != nullptr && situation.sea > situation.city->Origin().y;
    bool splashed = false;
    gfx::Vector3 splash;
    while (outcome.steps < kLongestFlight) {
        ++outcome.steps;
        // The step moves `projectile` itself, which is why its position is read after the call.
        const FlightStepResult step = FlightStep(projectile, situation.forces, situation.step,
                                                 situation.city, situation.bounds, situation.sea);
        // Tested before the splash, so a step reporting both counts as a hit.
        if (step.event == FlightEvent::hit) {
            outcome.end = FlightEvent::hit;
            outcome.cell = {step.column, step.level, step.layer};
            break;
        }
        if (step.splash) {
            splashed = true;
            // The entry point is kept because over a sunken city the flight goes on and the
            // projectile's position moves past it.
            splash = projectile.position;
            if (!sunkenCity)
                break;
        }
        if (step.event == FlightEvent::outOfBounds) {
            outcome.end = FlightEvent::outOfBounds;
            break;
        }
    }
    outcome.at = projectile.position;
    // A throw into the sea that hits nothing under it ends where it went in.
    if (splashed && outcome.end != FlightEvent::hit) {
        // This also replaces outOfBounds, or a flight cut off by the step limit, when the throw
        // had gone into the water earlier.
        outcome.end = FlightEvent::water;
        outcome.at = splash;
    }
    return outcome;
}

// `cell` is written only on success, so callers may read it only after true.
bool SupportCell(const Situation& situation, int thrower, BlockCell* cell) {
    const ThrowerView& view = situation.throwers[thrower];
    if (situation.city == nullptr || view.groundY == Throwers::kNoGround)
        return false;
    // groundY is the top face, on the border between two levels. Half a cell lower is the middle
    // of the block: with cells 10 high, an origin at 0 and ground at 30, the probe at 25 falls in
    // level 2.
    const float half = situation.city->CellSize().y / 2;
    BlockCell found;
    if (!situation.city->CellAt(view.feet.x, view.groundY - half, view.feet.z, &found.column,
                                &found.level, &found.layer) ||
        !situation.city->IsSolid(found.column, found.level, found.layer)) {
        return false;
    }
    *cell = found;
    return true;
}

gfx::Vector3 CellCentre(const CityGrid& city, const BlockCell& cell) {
    const gfx::Vector3 size = city.CellSize(), origin = city.Origin();
    // Indices count from a cell's lower corner, so the added half reaches its middle: column 3
    // with cells 10 wide lies 35 from the origin.
    return {origin.x + (static_cast<float>(cell.column) + 0.5f) * size.x,
            origin.y + (static_cast<float>(cell.level) + 0.5f) * size.y,
            origin.z + (static_cast<float>(cell.layer) + 0.5f) * size.z};
}

gfx::Vector3 AimPoint(const Situation& situation, int thrower) {
    BlockCell support;
    if (SupportCell(situation, thrower, &support))
        return CellCentre(*situation.city, support);
    const gfx::Vector3 feet = situation.throwers[thrower].feet;
    return {feet.x, situation.sea, feet.z};
}

// The blast is a cube of cells, not a ball: each axis is compared on its own, so a radius of 1
// would take 3 by 3 by 3 blocks, corners included. Throws that ended without a hit blast nothing.
bool Blasts(const ThrowOutcome& outcome, const BlockCell& cell) {
    constexpr int32_t r = Weapon(WeaponId::projectile).blastRadius;
    return outcome.end == FlightEvent::hit && std::abs(outcome.cell.column - cell.column) <= r &&
           std::abs(outcome.cell.level - cell.level) <= r &&
           std::abs(outcome.cell.layer - cell.layer) <= r;
}

Hurt HurtOf(const Situation& situation, int thrower, const ThrowOutcome& outcome) {
    Hurt hurt;
    // Water, leaving the bounds and an unfinished flight all return no damage.
    if (outcome.end != FlightEvent::hit)
        return hurt;
    const gfx::Vector3 feet = situation.throwers[thrower].feet;
    // Measured to the middle of the body, not the feet, so a blast below and one above are weighed
    // about the same point.
    hurt.damage = matchrules::BlastDamage(
        Distance(outcome.at, {feet.x, feet.y + matchrules::kBodyMiddle, feet.z}));
    BlockCell support;
    // The fall counts only when the footing itself goes, and adds to the blast: feet at 30 with
    // the next block's top at 10 is a fall of 20. Ground level with the sea still holds the
    // thrower; anything lower is the sea.
    if (SupportCell(situation, thrower, &support) && Blasts(outcome, support)) {
        const float ground = GroundAfter(situation, support, outcome);
        if (ground == Throwers::kNoGround || ground < situation.sea)
            hurt.intoTheSea = true;
        else
            hurt.damage += matchrules::FallDamage(feet.y - ground);
    }
    return hurt;
}

float FreePlayValue(const Situation& situation, const ThrowOutcome& outcome) {
    const int other = situation.target;
    // The distance is negated so that nearer is higher; a hundred flight steps cost as much as one
    // unit of distance.
    float value = -Distance(outcome.at, AimPoint(situation, other)) -
                  kStepCost * static_cast<float>(outcome.steps);
    BlockCell cell;
    if (SupportCell(situation, situation.me, &cell) && Blasts(outcome, cell))
        value -= kOwnRoofCost;
    // Roofs add up, so one blast under two opponents earns the value twice.
    for (int i = 0; i < situation.count; ++i) {
        if (i != situation.me && SupportCell(situation, i, &cell) && Blasts(outcome, cell))
            value += kRoofValue;
    }
    return value;
}

float MatchValue(const Situation& situation, const ThrowOutcome& outcome) {
    // What a hurt is worth: the health it takes, and the round when it takes all.
    auto worth = [&](int thrower) {
        const Hurt hurt = HurtOf(situation, thrower, outcome);
        // Health below zero is raised to zero, or the min below would turn it into a negative
        // worth.
        const int32_t health = std::max(situation.throwers[thrower].health, 0);
        const bool out = hurt.intoTheSea || hurt.damage >= health;
        // Damage beyond the health left earns nothing more: 50 damage to a thrower with 30 health
        // is worth 30 + 200 = 230, the same as exactly 30 damage.
        return static_cast<float>(std::min(hurt.damage, health)) + (out ? kKnockoutValue : 0.0f);
    };
    const int other = situation.target;
    float opponents = worth(other);
    for (int i = 0; i < situation.count; ++i) {
        // The target is already counted above and is skipped here, or it would weigh double.
        if (i != other && i != situation.me && situation.throwers[i].in)
            opponents += worth(i);
    }
    return opponents - kSelfWeight * worth(situation.me) -
           kMissWeight * Distance(outcome.at, AimPoint(situation, other)) -
           kStepCost * static_cast<float>(outcome.steps);
}

Objective ObjectiveFor(RulesMode rules) {
    return rules == RulesMode::Match ? &MatchValue : &FreePlayValue;
}

// The two rules differ on a near miss: in a match one point of blast damage is enough, while in
// free play the thrower's own supporting block has to go.
bool Suffers(const Situation& situation, RulesMode rules, int thrower,
             const ThrowOutcome& outcome) {
    if (rules == RulesMode::Match) {
        const Hurt hurt = HurtOf(situation, thrower, outcome);
        return hurt.damage > 0 || hurt.intoTheSea;
    }
    BlockCell roof;
    return SupportCell(situation, thrower, &roof) && Blasts(outcome, roof);
}

std::vector<Throw> WideThrows(const Situation& situation, const SearchEffort& effort) {
    std::vector<Throw> throws;
    const int other = situation.target;
    BlockCell support;
    // Without a footing there is no cell to search around; the empty list sends a widened search
    // straight to its refinements.
    if (!SupportCell(situation, other, &support))
        return throws;
    const CityGrid& city = *situation.city;
    const gfx::Vector3 feet = situation.throwers[other].feet;
    const gfx::Vector3 middle{feet.x, feet.y + matchrules::kBodyMiddle, feet.z};
    const gfx::Vector3 size = city.CellSize();
    // Dividing by the smallest side makes the box of cells wide enough on the tightest axis: a
    // reach of 25 with a side of 10 gives 3 cells each way. The distance test below trims the
    // corners.
    const auto reach = static_cast<int32_t>(
        std::ceil(matchrules::kBlastReach / std::min({size.x, size.y, size.z})));
    struct Near {
        float distance;
        gfx::Vector3 centre;
    };
    std::vector<Near> cells;
    for (int32_t k = support.layer - reach; k <= support.layer + reach; ++k) {
        for (int32_t j = support.level - reach; j <= support.level + reach; ++j) {
            for (int32_t i = support.column - reach; i <= support.column + reach; ++i) {
                const BlockCell cell{i, j, k};
                // The support itself is left out because Start already aims at it.
                if (cell == support || !city.IsSolid(i, j, k))
                    continue;
                const gfx::Vector3 centre = CellCentre(city, cell);
                const float distance = Distance(centre, middle);
                if (distance < matchrules::kBlastReach)
                    cells.push_back({distance, centre});
            }
        }
    }
    // Stable, so cells equally far away keep the scan order and the cut below picks the same ones
    // each time.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Near& a, const Near& b) { return a.distance < b.distance; });
    cells.resize(std::min(cells.size(), static_cast<size_t>(2 * std::max(effort.targets, 1))));
    for (const Near& near : cells) {
        const std::vector<Throw> arcs = ArcsTo(situation, near.centre, effort.arcs);
        throws.insert(throws.end(), arcs.begin(), arcs.end());
    }
    return throws;
}

// Solves the flight backwards: for each possible number of steps it finds the one launch velocity
// that arrives then, and keeps those whose speed a charge can give. Results are in order of flight
// time, which the thinning at the end relies on.
std::vector<Throw> ArcsTo(const Situation& situation, gfx::Vector3 target, int32_t arcs) {
    std::vector<Throw> reachable;
    // Written as a negation so that a NaN step is turned away along with zero and negative ones.
    if (arcs <= 0 || !(situation.step > 0))
        return reachable;
    const gfx::Vector3 feet = situation.throwers[situation.me].feet;
    // Projectile time per step, and the pull of gravity and wind in it.
    const WeaponRules& weapon = Weapon(WeaponId::projectile);
    const float h = situation.step * weapon.timeScale;
    const gfx::Vector3 pull{-situation.forces.windX * weapon.windShare,
                            -situation.forces.gravity * weapon.gravityShare,
                            -situation.forces.windZ * weapon.windShare};
    float towardX = target.x - feet.x, towardZ = target.z - feet.z;
    const float across = std::hypot(towardX, towardZ);
    // A target straight above or below has no horizontal direction; leaving the zeros avoids a
    // division by zero.
    if (across > 0) {
        towardX /= across;
        towardZ /= across;
    }
    // The game moves a projectile by its velocity, then changes the velocity:
    // after n steps it has come n h v0 + pull h^2 n (n - 1) / 2 from its start.
    // The start lies 2 units ahead along the throw, so it is found again from
    // each velocity.
    const auto longest = static_cast<int32_t>(std::min(
        static_cast<float>(kLongestFlight), kLongestFlight * kFinestStep / situation.step));
    // The limit is the same stretch of frame time at any pace: 2000 steps at 1/250 s are 8
    // seconds, which is 480 steps at 1/60 s.
    for (int32_t n = 1; n <= longest; ++n) {
        const float steps = static_cast<float>(n);
        // The pull acts after each move, so the first step feels none of it: over three steps it
        // adds 0 + 1 + 2 = 3 shares, and 3 * 2 / 2 = 3.
        const float fall = h * h * steps * (steps - 1) / 2;
        float startX = feet.x + 2 * towardX, startZ = feet.z + 2 * towardZ;
        const float startY = feet.y + 2;
        gfx::Vector3 v;
        float force = 0;
        // Start and velocity depend on each other, so they are settled by repetition: the first
        // pass guesses a start towards the target, and later ones use the direction just found.
        for (int pass = 0; pass < 3; ++pass) {
            v = {(target.x - startX - pull.x * fall) / (steps * h),
                 (target.y - startY - pull.y * fall) / (steps * h),
                 (target.z - startZ - pull.z * fall) / (steps * h)};
            force = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // No direction can be taken from a zero or NaN velocity; the force test after the loop
            // then drops this step count.
            if (!(force > 0))
                break;
            startX = feet.x + 2 * v.x / force;
            startZ = feet.z + 2 * v.z / force;
        }
        if (!(force >= kWeakestPlanned && force <= kStrongestPlanned))
            continue;
        // Both parts are negated because yaw 0 points towards -z. A velocity along +x gives -pi/2,
        // stored as 3 pi/2.
        float yaw = std::atan2(-v.x, -v.z);
        if (yaw < 0)
            yaw += kTwoPi;
        // Rounding can push the ratio just past 1, where asin would return NaN; the clamp prevents
        // it.
        reachable.push_back({yaw, std::asin(std::clamp(v.y / force, -1.0f, 1.0f)), force});
    }
    if (reachable.size() <= static_cast<size_t>(arcs))
        return reachable;
    std::vector<Throw> spread;
    for (int32_t i = 0; i < arcs; ++i) {
        // Evenly spaced picks that include both ends: 5 arcs out of 21 take 0, 5, 10, 15 and 20. A
        // single arc takes the middle one, which also avoids dividing by zero.
        const size_t at = arcs == 1 ? reachable.size() / 2
                                    : static_cast<size_t>(i) * (reachable.size() - 1) /
                                          static_cast<size_t>(arcs - 1);
        spread.push_back(reachable[at]);
    }
    return spread;
}

void ThrowPlanner::Start(const Situation& situation, Objective objective,
                         const SearchEffort& effort) {
    std::vector<Throw> throws;
    const std::vector<gfx::Vector3> points = AimPoints(situation);
    // At least one point is used even when the effort asks for zero, and no more than exist.
    const size_t targets =
        std::min(points.size(), static_cast<size_t>(std::max(effort.targets, 1)));
    for (size_t i = 0; i < targets; ++i) {
        const std::vector<Throw> arcs = ArcsTo(situation, points[i], effort.arcs);
        throws.insert(throws.end(), arcs.begin(), arcs.end());
    }
    if (throws.empty()) {
        // Nothing reaches the mark (the wind is too strong for it): a fan of
        // throws towards it, and the flight says which ends nearest.
        const gfx::Vector3 feet = situation.throwers[situation.me].feet;
        // Feet minus target, not the reverse, again because yaw 0 throws towards -z.
        float yaw = std::atan2(feet.x - points.front().x, feet.z - points.front().z);
        if (yaw < 0)
            yaw += kTwoPi;
        // All at 45 degrees, with forces 15, 25, 35 and so on while below the strongest planned.
        for (float force = 15; force < kStrongestPlanned; force += 10)
            throws.push_back({yaw, 0.7854f, force});
    }
    StartWith(situation, objective, std::move(throws));
    // Has to come after StartWith, which sets the refinements to zero.
    refinementsLeft_ = effort.refinements;
}

void ThrowPlanner::StartWith(const Situation& situation, Objective objective,
                             std::vector<Throw> throws) {
    situation_ = situation;
    objective_ = objective;
    batch_ = std::move(throws);
    next_ = 0;
    refinementsLeft_ = 0;
    stride_ = kFirstStride;
    // Minus infinity makes the first refinement centre on the best throw flown, instead of halving
    // the strides before anything was tried around it.
    centreValue_ = -std::numeric_limits<float>::infinity();
    done_ = false;
    // Clearing this is enough to retire the old best: Try then accepts its first throw whatever
    // bestValue_ still holds.
    found_ = false;
    steps_ = 0;
    flown_.clear();
}

// The best throw, the step count and the flown list are kept, so new throws have to beat the
// earlier best. The strides and centre value start afresh, so refinement begins at full stride
// around the winner of both searches.
void ThrowPlanner::Widen(const SearchEffort& effort) {
    batch_ = WideThrows(situation_, effort);
    next_ = 0;
    refinementsLeft_ = effort.refinements;
    stride_ = kFirstStride;
    centreValue_ = -std::numeric_limits<float>::infinity();
    done_ = false;
}

bool ThrowPlanner::Reachable(const Throw& shot) const {
    // Up to the least force the charge does not yet commit the player, so the aim can turn without
    // the force growing; the throw just needs no less than is already there.
    if (situation_.charged <= charge::kLeast)
        return shot.force >= situation_.charged;
    // The aim turns one radian a second and both axes turn together, so the larger angle is also
    // the time needed. With 0.5 to turn, the charge grows for 0.2 + 0.5 = 0.7 seconds, and weaker
    // throws are out of reach.
    const float turn = std::max(std::abs(YawTurn(situation_.aimYaw, shot.yaw)),
                                std::abs(shot.pitch - situation_.aimPitch));
    return shot.force >= situation_.charged + charge::kRate * (kReplanSeconds + turn);
}

void ThrowPlanner::Try(const Throw& shot) {
    const ThrowOutcome outcome = FlyThrow(situation_, shot);
    steps_ += outcome.steps;
    const float value = objective_(situation_, outcome);
    flown_.push_back({shot, outcome, value});
    // Strictly greater, so among equal values the throw flown first stays.
    if (!found_ || value > bestValue_) {
        found_ = true;
        best_ = shot;
        bestValue_ = value;
        bestOutcome_ = outcome;
    }
}

bool ThrowPlanner::NextBatch() {
    // With nothing flown there is no centre to search around, so the search ends even if
    // refinements are left.
    if (refinementsLeft_ <= 0 || !found_)
        return false;
    // A better throw moves the search there; none halves the strides.
    if (centreValue_ < bestValue_) {
        centre_ = best_;
        centreValue_ = bestValue_;
    } else {
        // Strides go 0.02, 0.01, 0.005 in the angles. A halving uses up a refinement just as a
        // move does, which bounds the search.
        stride_ = {stride_.yaw / 2, stride_.pitch / 2, stride_.force / 2};
    }
    --refinementsLeft_;
    batch_.clear();
    next_ = 0;
    // Six neighbours, one step down and up on each axis. Yaw is left unwrapped because angles a
    // full turn apart aim alike; pitch and force are clamped, so at a limit a neighbour may equal
    // the centre, which cannot beat it.
    const Throw c = centre_;
    for (const Throw& d :
         {Throw{stride_.yaw, 0, 0}, Throw{0, stride_.pitch, 0}, Throw{0, 0, stride_.force}}) {
        for (float sign : {-1.0f, 1.0f}) {
            batch_.push_back(
                {c.yaw + sign * d.yaw,
                 std::clamp(c.pitch + sign * d.pitch, -kSteepestPlanned, kSteepestPlanned),
                 std::clamp(c.force + sign * d.force, kWeakestPlanned, kStrongestPlanned)});
        }
    }
    return true;
}

bool ThrowPlanner::Advance(int64_t flightSteps) {
    // The budget is counted from this call, since steps_ runs on over the whole search.
    const int64_t before = steps_;
    // Checked between throws, so the last one may overrun: with 3000 allowed and 2990 spent, a
    // flight of 2000 ends at 4990.
    while (!done_ && steps_ - before < flightSteps) {
        if (next_ < batch_.size()) {
            const Throw shot = batch_[next_++];
            // A throw out of reach is dropped without costing steps or entering the flown list.
            if (Reachable(shot))
                Try(shot);
        } else if (!NextBatch()) {
            // Reached once the batch is used up and no further one can be made; later calls return
            // true at once until Start, StartWith or Widen clears it.
            done_ = true;
        }
    }
    return done_;
}
