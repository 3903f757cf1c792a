/*
 * Draws the throwers and the flying projectiles as models in every game but the classic one.
 * AdvanceCharacters turns the game's state and events into one pose per thrower, which must happen
 * before DrawCharacters shows the frame. All throwers share a single loaded model, so its bones
 * and its team material are set anew for each: Pose, then DrawCharacter, then the held bomb from
 * the grip, before the next thrower's turn. The models are loaded by the first call that needs
 * them, through Prepare, and the drawing functions return false when that did not work.
 */
#include "game/view/characters.h"

#include <algorithm>
#include <cmath>

#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"
#include "engine/draw2d/sprite_list.h"
#include "engine/resources/package_file.h"
#include "engine/resources/texture_list.h"
#include "game/sim/game_state.h"
#include "game/view/game_view.h"
#include "game/view/hud.h"
#include "game/view/weapon_looks.h"
#include "platform/d3dx/math.h"

namespace {

DebugLog debugLog;

// The bomb in the hand is smaller than the one in flight, which is drawn
// large enough to follow across the city.
constexpr float kHeldScale = 0.32f;
// What the aiming hand holds: the bomb.
constexpr int32_t kHeldModel = 0;
// Idle characters breathe out of step with each other.
constexpr float kIdleStagger = 0.7f;
// Aiming, the chest leans back with half the aim's pitch, at most 35 degrees,
// so the arms point the throw up or down.
constexpr float kPitchLean = 0.5f;
constexpr float kMostLean = 0.61f;
// SetWorldTransform's order: turned, then moved.
constexpr int kOrderRST = 5;

// A bone's turn and place `t` of the way from `a` to `b`.
gfx::Matrix Blend(const gfx::Matrix& a, const gfx::Matrix& b, float t) {
    // Turns are blended as quaternions so that a bone swings along an arc and keeps its length,
    // which a plain mix of two matrices would not. The result is rebuilt from the turn alone, so a
    // scale in either matrix is not carried over.
    const d3dx::Quaternion turn = d3dx::QuaternionSlerp(d3dx::QuaternionRotationMatrix(a),
                                                        d3dx::QuaternionRotationMatrix(b), t);
    gfx::Matrix m = d3dx::MatrixRotationQuaternion(turn);
    for (int c = 0; c < 3; ++c) m.m[3][c] = a.m[3][c] + (b.m[3][c] - a.m[3][c]) * t;
    return m;
}

// Relies on each key list being in time order, as only its last key is read. An animation without
// keys gives 0.
uint32_t LastKeyTime(const MeshFrame* animation) {
    uint32_t last = 0;
    if (!animation->rotationKeys.empty())
        last = std::max(last, animation->rotationKeys.back().time);
    if (!animation->positionKeys.empty())
        last = std::max(last, animation->positionKeys.back().time);
    if (!animation->scaleKeys.empty())
        last = std::max(last, animation->scaleKeys.back().time);
    if (!animation->matrixKeys.empty())
        last = std::max(last, animation->matrixKeys.back().time);
    return last;
}

// The skinned mesh of the model: the first container that has a skin.
MeshContainer* FindSkinned(MeshFrame* frame) {
    // Depth first: a frame's own containers, then everything below it, then its next sibling. A
    // null frame ends the recursion.
    for (MeshFrame* each = frame; each != nullptr; each = each->sibling.get()) {
        for (MeshContainer* c = each->containers.get(); c != nullptr; c = c->next.get())
            if (c->skinMesh != nullptr)
                return c;
        if (MeshContainer* found = FindSkinned(each->firstChild.get()))
            return found;
    }
    return nullptr;
}

bool Falling(const ThrowerRecord& thrower) {
    return thrower.fallSpeed > 0;
}

bool Winning(const GameState& game, int32_t index) {
    const MatchState& match = game.match;
    // Once the match is over only its winner cheers; whoever took the last round no longer counts.
    if (match.phase == MatchPhase::MatchOver)
        return match.winner == index;
    return match.phase == MatchPhase::RoundOver && match.roundResult == index;
}

bool Playing(const GameState& game) {
    return game.match.phase != MatchPhase::RoundOver && game.match.phase != MatchPhase::MatchOver;
}

// The row-vector matrix that turns +y onto `direction` (a unit vector) and
// puts the origin at `at`, `scale` times the model's size.
gfx::Matrix AlongDirection(const gfx::Vector3& direction, const gfx::Vector3& at, float scale) {
    const gfx::Vector3 y = direction;
    // Any side that is not along the direction will do for the bomb.
    const gfx::Vector3 side = std::fabs(y.x) < 0.9f ? gfx::Vector3{1, 0, 0} : gfx::Vector3{0, 0, 1};
    const gfx::Vector3 x = d3dx::Vec3Normalize(d3dx::Vec3Cross(side, y));
    const gfx::Vector3 z = d3dx::Vec3Cross(x, y);
    gfx::Matrix m = d3dx::MatrixIdentity();
    const gfx::Vector3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r].x * scale;
        m.m[r][1] = rows[r].y * scale;
        m.m[r][2] = rows[r].z * scale;
    }
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    return m;
}

}  // namespace

// Call this before the first Prepare: loading is tried once, with the sources held at that moment.
// The portraits need both lists.
void CharacterModels::SetSources(TextureList* textures, SpriteList* hudSprites,
                                 uint32_t textureFormat, uint32_t textureFilter) {
    textures_ = textures;
    hudSprites_ = hudSprites;
    textureFormat_ = textureFormat;
    textureFilter_ = textureFilter;
}

void CharacterModels::Release() {
    character_.Release();
    for (XMesh& projectile : projectiles_) projectile.Release();
    // These pointers lead into the character's frame tree, which has just been released, so none
    // may outlive it.
    std::fill(std::begin(sets_), std::end(sets_), nullptr);
    grip_ = nullptr;
    chest_ = nullptr;
    body_ = nullptr;
}

bool CharacterModels::Prepare() {
    if (tried_)
        return ready_;
    // Set before any work, so a missing package or a bad model costs one attempt and not one in
    // every frame.
    tried_ = true;
    PackageFile package;
    if (!package.OpenGamePackage("dados.zpf"))
        return false;
    character_.SetSkinningMethod(true, false);
    bool loaded =
        character_.Load(kCharacterModelEntry, "", textures_, 2, &package, 0, nullptr, 0, 2, 0);
    for (int32_t i = 0; i < kProjectileModelCount && loaded; ++i)
        loaded = projectiles_[i].Load(kProjectileModelEntries[i], "", textures_, 2, &package, 0,
                                      nullptr, 0, 2, 0);
    // From here `loaded` says that the files were read, and `complete` that the character also has
    // every set and a body to colour.
    bool complete = loaded;
    if (loaded) {
        for (int i = 0; i < kCharacterSetCount; ++i) {
            // A set is looked up as a named frame of the model, and its children are the
            // animations, one for each bone it moves. The names follow the order of CharacterSet,
            // so the index serves both.
            sets_[i] = AnimatedXMesh::FindFrame(character_.Root(), kCharacterSetNames[i]);
            if (sets_[i] == nullptr || sets_[i]->animation == 0) {
                debugLog.Warning("O boneco %s não tem a animação %s.", kCharacterModelEntry,
                                 kCharacterSetNames[i]);
                complete = false;
                break;
            }
            // The set lasts as long as its longest animation; a bone whose keys end sooner does
            // not shorten it.
            uint32_t last = 0;
            for (MeshFrame* a = sets_[i]->firstChild.get(); a != nullptr; a = a->sibling.get())
                last = std::max(last, LastKeyTime(a));
            setTicks_[i] = static_cast<float>(last);
        }
        grip_ = AnimatedXMesh::FindFrame(character_.Root(), kCharacterGripFrame);
        chest_ = AnimatedXMesh::FindFrame(character_.Root(), kCharacterChestFrame);
        body_ = FindSkinned(character_.Root());
        // DrawCharacter writes to the team material without checking, so the body and that
        // material must be known to exist here. Testing `complete` first avoids a second warning
        // after a missing set.
        if (complete && (body_ == nullptr || body_->materials.size() <= kCharacterTeamMaterial)) {
            debugLog.Warning("O boneco %s não tem a malha do corpo.", kCharacterModelEntry);
            complete = false;
        }
    }
    if (!complete) {
        Release();
        return false;
    }
    // Portraits are optional: if the sheet does not load, the models are still ready and only
    // CharacterPortrait returns false.
    if (textures_ != nullptr && hudSprites_ != nullptr &&
        textures_->Load(kPortraitSheetEntry, "", 0, textureFormat_, textureFilter_, 1, 2,
                        &package)) {
        portraits_ = hudSprites_->SetTexture(hudslots::kPortraits,
                                             textures_->Find(kPortraitSheetEntry, true),
                                             kPortraitColumns, kPortraitRows, 0, 0);
    }
    ready_ = true;
    return true;
}

// A set whose last key is at tick 45 lasts 45 / 30 = 1.5 seconds.
float CharacterModels::SetSeconds(CharacterSet set) const {
    return setTicks_[static_cast<int>(set)] / kCharacterTicksPerSecond;
}

void CharacterModels::Sample(CharacterSet set, float seconds) {
    const int index = static_cast<int>(set);
    MeshFrame* animations = sets_[index];
    if (animations == nullptr)
        return;
    const float length = setTicks_[index];
    float ticks = std::max(0.0f, seconds) * kCharacterTicksPerSecond;
    // With a length of 30 ticks, 2.5 seconds are 75 ticks: a looping set wraps to 15, one that
    // plays once stays at 30. The test for a length above zero keeps fmod from dividing by zero.
    ticks =
        CharacterSetLoops(set) && length > 0 ? std::fmod(ticks, length) : std::min(ticks, length);
    for (MeshFrame* a = animations->firstChild.get(); a != nullptr; a = a->sibling.get())
        AnimatedXMesh::SampleAnimation(a, ticks, 0);
}

// Sampling writes straight into the model's bones, so the set being left is sampled first and its
// result copied aside, then the new set is sampled over it and the two are mixed. The other order
// would leave the old pose on the model.
void CharacterModels::Pose(const CharacterPose& pose, float pitch) {
    size_t left = 0;
    MeshFrame* from = sets_[static_cast<int>(pose.from)];
    if (pose.blend < 1 && from != nullptr) {
        Sample(pose.from, pose.fromSeconds);
        // Bones past kMostBones are not copied and simply take the new set's pose without a blend.
        for (MeshFrame* a = from->firstChild.get(); a != nullptr && left < kMostBones;
             a = a->sibling.get())
            leaving_[left++] = {a->target, a->target->local};
    }
    Sample(pose.set, pose.seconds);
    for (size_t i = 0; i < left; ++i) {
        MeshFrame* bone = leaving_[i].first;
        if (bone != nullptr)
            bone->local = Blend(leaving_[i].second, bone->local, pose.blend);
    }
    if (chest_ != nullptr && (pose.set == CharacterSet::aim || pose.set == CharacterSet::charge)) {
        // A pitch of 0.8 leans the chest by 0.4; a pitch of 1.5 would give 0.75 and is held at
        // 0.61. The lean comes after the blend, which would otherwise weaken it, and is multiplied
        // on the left so that it turns the chest about its own origin.
        const float lean = std::clamp(kPitchLean * pitch, -kMostLean, kMostLean);
        chest_->local = d3dx::MatrixMultiply(d3dx::MatrixRotationX(lean), chest_->local);
    }
}

// Needs a Prepare that returned true, for body_ is used unchecked. The material belongs to the
// shared model, so the colour is written before each draw.
bool CharacterModels::DrawCharacter(const gfx::Matrix& world, const PlayerColour& colour) {
    gfx::Material& team = body_->materials[kCharacterTeamMaterial];
    team.diffuse = {colour.r, colour.g, colour.b, 1};
    team.ambient = team.diffuse;
    return character_.Draw(world, 1.0f);
}

bool CharacterModels::DrawProjectile(int32_t model) {
    // A model number out of range draws the first model.
    return projectiles_[model >= 0 && model < kProjectileModelCount ? model : 0].Draw(1.0f);
}

// The order of the tests is the priority: a fall hides a hurt, a hurt hides a cheer, and so on
// down to idle. Only the current thrower aims or charges, and not while a projectile flies or
// after a round or the match has ended.
CharacterSet ChooseCharacterSet(const GameState& game, int32_t index, const CharacterPose& pose) {
    const ThrowerRecord& thrower = game.throwers.records[index];
    if (Falling(thrower))
        return CharacterSet::fall;
    if (pose.hurtLeft > 0)
        return CharacterSet::hurt;
    if (Winning(game, index))
        return CharacterSet::cheer;
    if (pose.releaseLeft > 0)
        return CharacterSet::release;
    if (game.throwers.current == index && game.mode != kModeFlight && Playing(game))
        return game.flow.charging != 0 ? CharacterSet::charge : CharacterSet::aim;
    return CharacterSet::idle;
}

void AdvanceCharacters(CharacterPoses& poses, const GameState& game) {
    const float seconds = game.clock.frameSeconds;
    for (CharacterPose& pose : poses.poses) {
        // The timers run down before this frame's events refill them, so a new hurt or throw
        // starts with its full time.
        pose.hurtLeft = std::max(0.0f, pose.hurtLeft - seconds);
        pose.releaseLeft = std::max(0.0f, pose.releaseLeft - seconds);
    }
    for (int32_t h = 0; h < game.events.hurtCount; ++h) {
        const int32_t who = game.events.hurts[h].thrower;
        if (who >= 0 && who < game.throwers.count)
            poses.poses[who].hurtLeft = kHurtSeconds;
    }
    const int32_t current = game.throwers.current;
    // Only the frame that enters flight starts the release. Without lastMode the timer would be
    // refilled for as long as the flight lasts.
    if (game.mode == kModeFlight && poses.lastMode != kModeFlight && current >= 0 &&
        current < game.throwers.count)
        poses.poses[current].releaseLeft = kReleaseSeconds;
    poses.lastMode = game.mode;

    for (int32_t i = 0; i < game.throwers.count; ++i) {
        CharacterPose& pose = poses.poses[i];
        const CharacterSet set = ChooseCharacterSet(game, i, pose);
        if (set != pose.set) {
            // The old set is kept at the moment it was left and does not play on while the blend
            // runs.
            pose.from = pose.set;
            pose.fromSeconds = pose.seconds;
            pose.blend = 0;
            pose.set = set;
            // Thrower 2 begins its idle at 1.4 seconds. The other sets start at 0, so that a throw
            // or a hurt is seen from its first key.
            pose.seconds = set == CharacterSet::idle ? kIdleStagger * static_cast<float>(i) : 0;
        } else {
            pose.seconds += seconds;
            pose.blend = std::min(1.0f, pose.blend + seconds / kBlendSeconds);
        }
    }
}

bool DrawCharacters(const GameState& game, const CharacterPoses& poses, const GameView& view) {
    Graphics* g = view.graphics;
    CharacterModels* models = view.characters;
    if (ClassicGame(game) || g == nullptr || models == nullptr || !models->Prepare())
        return false;
    for (int32_t i = 0; i < game.throwers.count; ++i) {
        const ThrowerRecord& thrower = game.throwers.records[i];
        const CharacterPose& pose = poses.poses[i];
        // Only the yaw turns the whole figure; the pitch goes to Pose, which bends the chest and
        // leaves the feet on the roof.
        g->SetWorldTransform(thrower.x, thrower.y, thrower.z, 0, thrower.yaw, 0, 1, 1, 1,
                             kOrderRST);
        models->Pose(pose, thrower.pitch);
        // A failed draw ends the loop, but the world transform is still put back below.
        if (!models->DrawCharacter(g->WorldMatrix(), PlayerColourOf(i)))
            break;
        const bool holding = pose.set == CharacterSet::aim || pose.set == CharacterSet::charge;
        if (holding && models->Grip() != nullptr) {
            // The grip is used as a place in the world, so it must be read after DrawCharacter has
            // drawn this thrower and before the next one is posed. Its second row is the hand's up
            // axis, normalised so that only kHeldScale sizes the bomb, and its fourth row is the
            // position.
            const gfx::Matrix& grip = *models->Grip();
            const gfx::Vector3 up = d3dx::Vec3Normalize({grip.m[1][0], grip.m[1][1], grip.m[1][2]});
            g->WorldMatrix() =
                AlongDirection(up, {grip.m[3][0], grip.m[3][1], grip.m[3][2]}, kHeldScale);
            g->ApplyWorld();
            models->DrawProjectile(kHeldModel);
        }
    }
    // Leaves no thrower's or bomb's transform behind for what is drawn next.
    g->SetWorldTranslation(0, 0, 0);
    return true;
}

bool DrawProjectileModel(const GameState& game, const GameView& view) {
    Graphics* g = view.graphics;
    CharacterModels* models = view.characters;
    if (ClassicGame(game) || g == nullptr || models == nullptr || !models->Prepare())
        return false;
    // Every projectile in the air (a cluster's bomblets, a strike's bombs). The
    // game keeps each velocity reversed: along it is where the projectile came
    // from, the way its fuse trails.
    for (const ProjectileRecord& flying : game.projectiles.Records()) {
        const gfx::Vector3 back = flying.reverseVelocity;
        const float speed = d3dx::Vec3Length(back);
        // A reversed velocity of (0, -3, 4) has speed 5 and gives (0, -0.6, 0.8): the projectile
        // is rising and its fuse trails below and behind. At no speed there is no direction to
        // divide out, so the fuse points up.
        const gfx::Vector3 trail =
            speed > 0 ? d3dx::Vec3Scale(back, 1 / speed) : gfx::Vector3{0, 1, 0};
        g->WorldMatrix() = AlongDirection(trail, flying.position, 1);
        g->ApplyWorld();
        models->DrawProjectile(LookOf(flying.weapon).model);
    }
    return true;
}

// The frame is written only when the result is true. The index must not be negative; it wraps as
// PlayerColourOf does, so a portrait and its model share a colour.
bool CharacterPortrait(const GameState& game, const GameView& view, int32_t index, int32_t* frame) {
    if (ClassicGame(game) || view.characters == nullptr || !view.characters->Prepare() ||
        !view.characters->PortraitsReady())
        return false;
    *frame = index % kPlayerColourCount;
    return true;
}
