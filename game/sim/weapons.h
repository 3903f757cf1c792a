// The weapons table: what each weapon is to the game. A projectile carries its
// weapon's row, and the flight, the blast and the effects read their numbers
// from it; what a weapon looks and sounds like is the view's row of the same id.
// The first row is the game's own projectile, the only one of the Classic rule
// set; the rows after it are the arsenal, each a way of its own to act on the
// city and the throwers (WeaponAction), and last the pieces some of them break
// into, which nobody throws.
#pragma once

#include <cstdint>
#include <iterator>

enum class WeaponId : uint8_t {
    projectile,
    heavy,
    cluster,
    grenade,
    drill,
    roller,
    strike,
    lance,
    fire,
    builder,
    teleport,
    // Pieces: what a cluster splits into and what an air strike drops.
    bomblet,
    strikeBomb,
};

// What a weapon does once it is in the air.
enum class WeaponAction : uint8_t {
    burst,     // bursts in the first block it enters
    split,     // at the top of its arc becomes `pieces` of `piece`
    bounce,    // comes off block faces and bursts when its fuse runs out
    drill,     // bores through `pieces` blocks, one by one, then bursts
    roll,      // lands on a roof, runs along it and over its edges, bursts at a wall
    strike,    // is not thrown: `pieces` of `piece` fall on the marked point along the wind
    straight,  // flies straight, hurts the first thrower it meets or breaks one block
    fire,      // settles on the roof it lands on and burns there for `pieces` turns
    build,     // raises a wall of blocks where it lands
    teleport,  // puts its thrower where it lands
};

struct WeaponRules {
    // Its name wherever a weapon is named outside the game (settings, replays,
    // the runner), and the one a player reads.
    const char* name;
    const char* title;
    WeaponAction action;
    // Projectile time against the frame clock, and how much of gravity and of
    // the wind act on it in that time.
    float timeScale;
    float gravityShare;
    float windShare;
    // The charged force is scaled by this as it leaves: a heavy weapon goes less
    // far for the same charge.
    float forceShare;
    // Where it leaves the thrower: above the feet and ahead along the throw.
    float launchHeight;
    float launchReach;
    // A smoke puff dropped every this much frame time while it flies.
    float smokeInterval;
    // The cube of cells around the hit one that a blast empties, in cells (-1:
    // none), and the size the blast and a splash are shown at.
    int32_t blastRadius;
    float explosionSize;
    float splashSize;
    // How a blast of it hurts in a match: most at its centre, less with the
    // distance to the thrower's middle, nothing from `reach` on.
    float damage;
    float reach;
    // The action's numbers: how many pieces (bomblets, bombs), blocks bored,
    // turns of fire or storeys of wall; and seconds of fuse or of rolling.
    int32_t pieces;
    float seconds;
    WeaponId piece;
    // How many a player has of it in a match of the Arsenal rule set: -1 as
    // many as they like, 0 none (the pieces).
    int32_t arsenalCount;
};

constexpr WeaponRules kWeapons[] = {
    // The game's projectile: three times the frame clock, half the gravity, the
    // whole wind; a 3 x 3 x 3 blast.
    {"projectile", "Projectile", WeaponAction::burst, 3.0f, 0.5f, 1.0f, 1.0f, 2.0f, 2.0f, 0.02f, 1,
     40.0f, 6.0f, 55.0f, 14.0f, 0, 0.0f, WeaponId::projectile, -1},
    // Slow and short: more gravity, a lighter hand on the charge; 5 x 5 x 5.
    {"heavy", "Heavy bomb", WeaponAction::burst, 2.4f, 0.7f, 0.5f, 0.75f, 2.0f, 2.0f, 0.03f, 2,
     70.0f, 10.0f, 75.0f, 20.0f, 0, 0.0f, WeaponId::heavy, 2},
    // Flies as the projectile; six bomblets at the top of its arc.
    {"cluster", "Cluster", WeaponAction::split, 3.0f, 0.5f, 1.0f, 1.0f, 2.0f, 2.0f, 0.02f, 1, 30.0f,
     6.0f, 30.0f, 10.0f, 6, 0.0f, WeaponId::bomblet, 2},
    // Bounces off every face it meets, at half its speed; 3 s of fuse unless
    // the player sets another (1 to 5).
    {"grenade", "Grenade", WeaponAction::bounce, 3.0f, 0.5f, 0.5f, 1.0f, 2.0f, 2.0f, 0.04f, 1,
     40.0f, 6.0f, 55.0f, 14.0f, 0, 3.0f, WeaponId::grenade, 3},
    // Bores five blocks, losing speed in each, and bursts in the fifth.
    {"drill", "Drill", WeaponAction::drill, 3.0f, 0.5f, 0.3f, 1.0f, 2.0f, 2.0f, 0.02f, 1, 40.0f,
     6.0f, 50.0f, 12.0f, 5, 0.0f, WeaponId::drill, 2},
    // Rolls at most 8 s on the roofs.
    {"roller", "Roller", WeaponAction::roll, 3.0f, 0.5f, 0.5f, 1.0f, 2.0f, 2.0f, 0.05f, 1, 40.0f,
     6.0f, 55.0f, 14.0f, 0, 8.0f, WeaponId::roller, 2},
    // Five bombs in a row along the wind, 6 units apart.
    {"strike", "Air strike", WeaponAction::strike, 3.0f, 0.5f, 0.3f, 1.0f, 0.0f, 0.0f, 0.02f, 1,
     40.0f, 6.0f, 40.0f, 12.0f, 5, 0.0f, WeaponId::strikeBomb, 1},
    // No gravity, no wind, always at full speed: 40 points to the thrower it
    // meets, or one block broken.
    {"lance", "Lance", WeaponAction::straight, 3.0f, 0.0f, 0.0f, 1.0f, 2.0f, 2.0f, 0.01f, 0, 12.0f,
     3.0f, 40.0f, 2.0f, 0, 0.0f, WeaponId::lance, 3},
    // Burns three turns on up to a 3 x 3 roof; its landing only singes.
    {"fire", "Fire pot", WeaponAction::fire, 3.0f, 0.5f, 1.0f, 1.0f, 2.0f, 2.0f, 0.03f, -1, 12.0f,
     4.0f, 10.0f, 6.0f, 3, 0.0f, WeaponId::fire, 2},
    // A wall three blocks high and three wide across the city.
    {"builder", "Builder", WeaponAction::build, 3.0f, 0.5f, 1.0f, 1.0f, 2.0f, 2.0f, 0.04f, -1, 0.0f,
     4.0f, 0.0f, 0.0f, 3, 0.0f, WeaponId::builder, 2},
    {"teleport", "Teleport", WeaponAction::teleport, 3.0f, 0.5f, 1.0f, 1.0f, 2.0f, 2.0f, 0.02f, -1,
     0.0f, 4.0f, 0.0f, 0.0f, 0, 0.0f, WeaponId::teleport, 1},
    {"bomblet", "Bomblet", WeaponAction::burst, 3.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.05f, 0, 18.0f,
     3.0f, 25.0f, 9.0f, 0, 0.0f, WeaponId::bomblet, 0},
    {"strikebomb", "Strike bomb", WeaponAction::burst, 3.0f, 0.5f, 0.3f, 1.0f, 0.0f, 0.0f, 0.03f, 1,
     30.0f, 6.0f, 35.0f, 11.0f, 0, 0.0f, WeaponId::strikeBomb, 0},
};
constexpr uint8_t kWeaponCount = static_cast<uint8_t>(std::size(kWeapons));
// The weapons a player may choose: every row before the pieces.
constexpr uint8_t kChoosableWeapons = static_cast<uint8_t>(WeaponId::bomblet);

// The row of a weapon; an id past the table (outside bytes are checked before
// they get here) gives the first row.
constexpr const WeaponRules& Weapon(WeaponId id) {
    const auto index = static_cast<uint8_t>(id);
    return kWeapons[index < kWeaponCount ? index : 0];
}

// The grenade's fuse as a player may set it, in whole seconds.
constexpr int32_t kShortestFuse = 1;
constexpr int32_t kLongestFuse = 5;
