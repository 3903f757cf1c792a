// What the characters are made of, shared by the generator that makes them
// (tools/assetgen) and the view that draws them: the package entries, the
// animation sets by name, the time base of their keys, the material that takes
// each player's colour, and the colours themselves.
#pragma once

#include <cstdint>
#include <iterator>

// The entries of dados.zpf.
constexpr const char* kCharacterModelEntry = "boneco.x";
constexpr const char* kProjectileModelEntry = "bomba.x";
// The models projectiles fly as, by WeaponLook::model (game/view/weapon_looks.h).
constexpr const char* kProjectileModelEntries[] = {kProjectileModelEntry};
constexpr int32_t kProjectileModelCount = static_cast<int32_t>(std::size(kProjectileModelEntries));
// One portrait per player colour, in a sheet of kPortraitColumns x kPortraitRows
// frames of 64 x 64, in the order of kPlayerColours.
constexpr const char* kPortraitSheetEntry = "retratos.tga";
constexpr int32_t kPortraitColumns = 4;
constexpr int32_t kPortraitRows = 2;
constexpr int32_t kPortraitSize = 64;

// The animation sets of the character model, by index.
enum class CharacterSet : uint8_t { idle, aim, charge, release, hurt, fall, cheer };
constexpr const char* kCharacterSetNames[] = {"idle", "aim",  "charge", "throw",
                                              "hurt", "fall", "cheer"};
constexpr int kCharacterSetCount = static_cast<int>(std::size(kCharacterSetNames));
static_assert(static_cast<int>(CharacterSet::cheer) + 1 == kCharacterSetCount);

// A throw and a hurt play once and hold their last key; the others loop.
constexpr bool CharacterSetLoops(CharacterSet set) {
    return set != CharacterSet::release && set != CharacterSet::hurt;
}

// Key times of the animation sets count ticks of this many a second.
constexpr float kCharacterTicksPerSecond = 30.0f;

// The frame of the model the held projectile is drawn at (the throwing hand).
constexpr const char* kCharacterGripFrame = "Grip";
// The frame that leans with the aim's pitch.
constexpr const char* kCharacterChestFrame = "Chest";

// The model's material 0 (shirt, sleeves and helmet) is drawn in the player's
// colour; the others keep the model's own.
constexpr uint32_t kCharacterTeamMaterial = 0;

struct PlayerColour {
    float r, g, b;
};
// Red and green for the first two players, as their boxes always were; then
// colours that stay apart from those and from each other on the city's greys
// and the sea's blue.
constexpr PlayerColour kPlayerColours[] = {
    {0.86f, 0.16f, 0.12f}, {0.20f, 0.72f, 0.22f}, {0.20f, 0.42f, 0.92f}, {0.96f, 0.78f, 0.16f},
    {0.62f, 0.28f, 0.80f}, {0.96f, 0.52f, 0.14f}, {0.16f, 0.78f, 0.80f}, {0.94f, 0.44f, 0.66f},
};
constexpr int kPlayerColourCount = static_cast<int>(std::size(kPlayerColours));
static_assert(kPlayerColourCount == kPortraitColumns * kPortraitRows, "a portrait per colour");

constexpr const PlayerColour& PlayerColourOf(int32_t player) {
    return kPlayerColours[player >= 0 ? player % kPlayerColourCount : 0];
}
