// What each weapon does when its flight meets something (weapons.h's actions):
// the blasts, the cluster's split, the drill's tunnel, the lance's hit, the
// fire's settling, the builder's wall and the teleport.
#include <cmath>
#include <cstddef>

#include "game/sim/city_grid.h"
#include "game/sim/fires.h"
#include "game/sim/frame_events.h"
#include "game/sim/match_rules.h"
#include "game/sim/projectiles.h"
#include "game/sim/throwers.h"

namespace {

// A drill keeps this much of its speed through each block it bores.
constexpr float kDrillKeep = 0.8f;
// A cluster's bomblets leave it this fast apart, along the ground.
constexpr float kSplitSpread = 2.0f;
constexpr float kTwoPi = 6.2831855f;

// The cell at or after `before`, where a weapon that acts in front of the
// block it hit (a wall, a teleport) takes place: the empty cell it came from,
// or the one on top of the block when it came from outside the grid.
bool CellBefore(const CityGrid& city, gfx::Vector3 before, const FlightStepResult& hit,
                int32_t* column, int32_t* level, int32_t* layer) {
    if (city.CellAt(before.x, before.y, before.z, column, level, layer) &&
        !city.IsSolid(*column, *level, *layer)) {
        return true;
    }
    *column = hit.column;
    *level = hit.level + 1;
    *layer = hit.layer;
    return *level < static_cast<int32_t>(city.Levels()) && !city.IsSolid(*column, *level, *layer);
}

// Whether a thrower's body is in the cell: its feet's cell or the one above.
bool Occupied(const CityGrid& city, const Throwers* throwers, int32_t column, int32_t level,
              int32_t layer) {
    if (throwers == nullptr)
        return false;
    for (const ThrowerRecord& t : throwers->records) {
        int32_t i = 0, j = 0, k = 0;
        if (city.CellAt(t.x, t.y + city.CellSize().y / 2, t.z, &i, &j, &k) && i == column &&
            k == layer && (j == level || j + 1 == level)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool ProjectileList::Act(size_t index, const FlightStepResult& step, gfx::Vector3 before) {
    ProjectileRecord& p = projectiles[index];
    const WeaponRules& rules = Weapon(p.weapon);
    const float speed = std::sqrt(p.reverseVelocity.x * p.reverseVelocity.x +
                                  p.reverseVelocity.y * p.reverseVelocity.y +
                                  p.reverseVelocity.z * p.reverseVelocity.z);
    switch (step.event) {
        case FlightEvent::bounced:
            if (events != nullptr)
                events->AddTouch({FrameEvents::Touch::bounce, p.position, speed});
            return false;
        case FlightEvent::landed:
            if (events != nullptr)
                events->AddTouch({FrameEvents::Touch::roll, p.position, speed});
            return false;
        case FlightEvent::apex:
            return Split(index);
        case FlightEvent::fuseOut:
            Burst(index, step);
            return true;
        case FlightEvent::hit:
            break;
        default:
            return false;
    }

    switch (rules.action) {
        case WeaponAction::drill:
            if (p.bored + 1 < rules.pieces) {
                ++p.bored;
                city->RemoveBlocks(step.column, step.level, step.layer, 0);
                p.reverseVelocity.x *= kDrillKeep;
                p.reverseVelocity.y *= kDrillKeep;
                p.reverseVelocity.z *= kDrillKeep;
                if (events != nullptr)
                    events->AddTouch({FrameEvents::Touch::grind, p.position, speed});
                return true;
            }
            Burst(index, step);
            return true;
        case WeaponAction::straight:
            if (step.thrower >= 0 && throwers != nullptr) {
                // The lance bursts in the thrower's middle: its blast is the hurt.
                const ThrowerRecord& t = throwers->records[step.thrower];
                p.position = {t.x, t.y + matchrules::kBodyMiddle, t.z};
                Burst(index, {});
                return false;
            }
            Burst(index, step);
            return true;
        case WeaponAction::fire: {
            const int32_t turns = rules.pieces;
            if (fires != nullptr)
                fires->Settle(*city, step.column, step.level, step.layer, turns);
            Burst(index, step);
            return false;
        }
        case WeaponAction::build: {
            const bool built = Build(p, step, before);
            Burst(index, step);
            return built;
        }
        case WeaponAction::teleport: {
            const bool moved = Teleport(p, step, before);
            Burst(index, step);
            return moved;
        }
        default:
            Burst(index, step);
            return true;
    }
}

void ProjectileList::Burst(size_t index, const FlightStepResult& step) {
    const ProjectileRecord& p = projectiles[index];
    const WeaponRules& rules = Weapon(p.weapon);
    const gfx::Vector3 at = p.position;
    if (rules.blastRadius >= 0 && city != nullptr) {
        if (step.column >= 0) {
            city->RemoveBlocks(step.column, step.level, step.layer, rules.blastRadius);
        } else {
            int32_t column = 0, level = 0, layer = 0;
            if (city->CellAt(at.x, at.y, at.z, &column, &level, &layer))
                city->RemoveCube(column, level, layer, rules.blastRadius);
        }
    }
    Record({FrameEvents::Effect::explosion, at, rules.explosionSize});
    if (events != nullptr)
        events->AddBlast(at, rules.explosionSize, p.weapon);
    Remove(index);
}

bool ProjectileList::Split(size_t index) {
    const ProjectileRecord cluster = projectiles[index];
    const WeaponRules& rules = Weapon(cluster.weapon);
    Remove(index);
    Record({FrameEvents::Effect::explosion, cluster.position, rules.explosionSize / 2});
    for (int32_t n = 0; n < rules.pieces; ++n) {
        const float angle = kTwoPi * static_cast<float>(n) / static_cast<float>(rules.pieces);
        ProjectileRecord piece = cluster;
        piece.weapon = rules.piece;
        piece.reverseVelocity.x += kSplitSpread * std::cos(angle);
        piece.reverseVelocity.z += kSplitSpread * std::sin(angle);
        projectiles.push_back(piece);
    }
    return false;
}

bool ProjectileList::Build(const ProjectileRecord& p, const FlightStepResult& step,
                           gfx::Vector3 before) {
    const WeaponRules& rules = Weapon(p.weapon);
    int32_t column = 0, level = 0, layer = 0;
    if (!CellBefore(*city, before, step, &column, &level, &layer))
        return false;
    // A wall across the city's depth, so that it stands between the throwers;
    // nobody is walled in.
    bool built = false;
    for (int32_t dy = 0; dy < rules.pieces; ++dy) {
        for (int32_t dk = -1; dk <= 1; ++dk) {
            if (!Occupied(*city, throwers, column, level + dy, layer + dk))
                built = city->AddBlock(column, level + dy, layer + dk) || built;
        }
    }
    return built;
}

bool ProjectileList::Teleport(const ProjectileRecord& p, const FlightStepResult& step,
                              gfx::Vector3 before) {
    if (throwers == nullptr || p.owner >= throwers->count)
        return false;
    int32_t column = 0, level = 0, layer = 0;
    if (!CellBefore(*city, before, step, &column, &level, &layer))
        return false;
    const gfx::Vector3 size = city->CellSize();
    const gfx::Vector3 origin = city->Origin();
    ThrowerRecord& t = throwers->records[p.owner];
    t.x = origin.x + (static_cast<float>(column) + 0.5f) * size.x;
    t.y = origin.y + static_cast<float>(level) * size.y;
    t.z = origin.z + (static_cast<float>(layer) + 0.5f) * size.z;
    t.fallSpeed = 0;
    if (events != nullptr)
        events->teleported = p.owner;
    return true;
}
