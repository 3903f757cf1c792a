// The throwers as characters and the projectile as a bomb, in every game but
// the classic one (which keeps its boxes): one skinned model posed and drawn
// once per thrower in the player's colour, the animation set chosen from the
// game's state (aiming, charging, the throw, hurt, falling, the winner
// cheering), the bomb in the thrower's hand while it aims and in flight, and a
// portrait per player for the HUD.
//
// The models are read from the game's package the first time a game that
// shows them is drawn, so a classic game never loads them.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "engine/resources/animated_x_mesh.h"
#include "engine/resources/x_mesh.h"
#include "game/sim/throwers.h"
#include "game/view/character_looks.h"

struct GameState;
struct GameView;
class SpriteList;
class TextureList;

// What the view keeps of each character between frames.
struct CharacterPose {
    CharacterSet set = CharacterSet::idle;
    float seconds = 0;      // into the set
    float hurtLeft = 0;     // seconds of the hurt still to play
    float releaseLeft = 0;  // seconds of the throw still to play
    // The set it left and where it was in it, and how far the new one has
    // blended in over it (1: wholly).
    CharacterSet from = CharacterSet::idle;
    float fromSeconds = 0;
    float blend = 1;
};

// What the characters are drawn with.
class CharacterModels {
  public:
    // Where Prepare reads from and puts the portraits: the texture list (its
    // format, filter), and the HUD's sprites.
    void SetSources(TextureList* textures, SpriteList* hudSprites, uint32_t textureFormat,
                    uint32_t textureFilter);
    // Reads the character, the bomb and the portraits from dados.zpf the first
    // time; later calls say what the first one did. A missing or broken model
    // is logged once and leaves the boxes in its place.
    bool Prepare();
    bool Ready() const { return ready_; }
    bool PortraitsReady() const { return portraits_; }

    // Poses the character as `pose` says; aiming and charging, its chest
    // leans with the aim's `pitch` (radians, upwards positive).
    void Pose(const CharacterPose& pose, float pitch);
    // Draws the posed character under `world` in `colour`; false on a device error.
    bool DrawCharacter(const gfx::Matrix& world, const PlayerColour& colour);
    // Projectile model `model` (kProjectileModelEntries; the bomb for any
    // other number) under the graphics' world transform.
    bool DrawProjectile(int32_t model);
    // After DrawCharacter: where the throwing hand is.
    const gfx::Matrix* Grip() const { return grip_ != nullptr ? &grip_->combined : nullptr; }
    // The length of a set in seconds, 0 when it is not loaded.
    float SetSeconds(CharacterSet set) const;

  private:
    // The character in `set` at `seconds`, wrapped for a set that loops and
    // held at the end for one that does not.
    void Sample(CharacterSet set, float seconds);
    void Release();

    // The bones' turns of the pose being left, while the next one blends in.
    static constexpr size_t kMostBones = 32;
    std::array<std::pair<MeshFrame*, gfx::Matrix>, kMostBones> leaving_{};

    AnimatedXMesh character_;
    XMesh projectiles_[kProjectileModelCount];
    MeshFrame* sets_[kCharacterSetCount] = {};
    float setTicks_[kCharacterSetCount] = {};
    MeshFrame* grip_ = nullptr;
    MeshFrame* chest_ = nullptr;
    MeshContainer* body_ = nullptr;
    TextureList* textures_ = nullptr;
    SpriteList* hudSprites_ = nullptr;
    uint32_t textureFormat_ = 0;
    uint32_t textureFilter_ = 0;
    bool tried_ = false;
    bool ready_ = false;
    bool portraits_ = false;
};

struct CharacterPoses {
    CharacterPose poses[kMaxPlayers];
    int32_t lastMode = 0;
};

// How long a throw and a hurt hold the character, in seconds.
constexpr float kReleaseSeconds = 20 / kCharacterTicksPerSecond;
constexpr float kHurtSeconds = 24 / kCharacterTicksPerSecond;
// How long one set takes to blend into the next.
constexpr float kBlendSeconds = 0.15f;

// The set thrower `index` shows: falling over everything, then a hurt being
// played, the round's or the match's winner cheering, a throw being played,
// and for the thrower whose turn it is, charging or aiming; idle otherwise.
CharacterSet ChooseCharacterSet(const GameState& game, int32_t index, const CharacterPose& pose);

// One frame of every character: the hurts and the launch of the frame start
// their sets, and the time runs on in each (a new set starts at its beginning
// and blends in over the one it follows).
void AdvanceCharacters(CharacterPoses& poses, const GameState& game);

// False when the throwers are not drawn as characters (the classic game, or
// no model): the boxes are drawn instead.
bool DrawCharacters(const GameState& game, const CharacterPoses& poses, const GameView& view);
// Each projectile in flight as its model, the bomb's fuse trailing; false as
// above.
bool DrawProjectileModel(const GameState& game, const GameView& view);
// The HUD's portrait of thrower `index`: true with its sprite frame when the
// game shows characters and their portraits are loaded.
bool CharacterPortrait(const GameState& game, const GameView& view, int32_t index, int32_t* frame);
