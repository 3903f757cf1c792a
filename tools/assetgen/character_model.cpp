// The thrower: a stylised figure in a helmet, built from turned shapes and
// skinned to a skeleton of twelve bones, with the game's seven animation sets.
//
// Model units are the game's: the feet stand on y = 0, the helmet's top is
// 3.8 up (the old box was 4 high), the figure faces -z and its throwing arm is
// on +x. Every bone rests unturned at its joint, so a bone's offset matrix is
// the translation back from its joint, and a pose is a turn per joint.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/view/character_looks.h"
#include "tools/assetgen/lathe_mesh.h"
#include "tools/assetgen/models.h"
#include "tools/assetgen/rotations.h"
#include "tools/assetgen/x_writer.h"

namespace assetgen {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

enum Bone : int {
    kHips,
    kSpine,
    kChest,
    kHead,
    kArmR,
    kForearmR,
    kArmL,
    kForearmL,
    kThighR,
    kShinR,
    kThighL,
    kShinL,
    kBoneCount,
};
static_assert(kBoneCount == kCharacterBones);

struct BoneSpec {
    const char* name;
    int parent;   // -1: the model's root frame
    XVec3 joint;  // model space, at rest
};
constexpr float kShoulderX = 0.62f, kShoulderY = 2.6f, kElbowY = 1.98f, kWristY = 1.46f;
constexpr float kHipX = 0.25f, kHipY = 1.36f, kKneeY = 0.74f, kAnkleY = 0.16f;
const BoneSpec kBones[kBoneCount] = {
    {"Hips", -1, {0, 1.45f, 0}},
    {"Spine", kHips, {0, 1.75f, 0}},
    {kCharacterChestFrame, kSpine, {0, 2.25f, 0}},
    {"Head", kChest, {0, 2.8f, 0}},
    {"ArmR", kChest, {kShoulderX, kShoulderY, 0}},
    {"ForearmR", kArmR, {kShoulderX, kElbowY, 0}},
    {"ArmL", kChest, {-kShoulderX, kShoulderY, 0}},
    {"ForearmL", kArmL, {-kShoulderX, kElbowY, 0}},
    {"ThighR", kHips, {kHipX, kHipY, 0}},
    {"ShinR", kThighR, {kHipX, kKneeY, 0}},
    {"ThighL", kHips, {-kHipX, kHipY, 0}},
    {"ShinL", kThighL, {-kHipX, kKneeY, 0}},
};
// The hand's centre, where the held projectile sits: on the forearm's line,
// below the wrist.
constexpr float kHandY = kWristY - 0.1f;

enum Material : uint32_t {
    kTeam = kCharacterTeamMaterial,  // shirt, sleeves, helmet
    kSkin,
    kTrousers,
    kLeather,  // boots, gloves, belt
    kEyeWhite,
    kPupil,
    kBuckle,
    kMaterialCount,
};
// Diffuse and emissive per material. The team colour here is a neutral grey:
// the game puts the player's colour in its place.
const std::vector<std::array<XVec3, 2>> kMaterials = {
    {XVec3{0.7f, 0.7f, 0.7f}, XVec3{}},
    {XVec3{1.0f, 0.78f, 0.6f}, XVec3{0.16f, 0.1f, 0.06f}},
    {XVec3{0.24f, 0.27f, 0.34f}, XVec3{}},
    {XVec3{0.36f, 0.22f, 0.13f}, XVec3{}},
    {XVec3{0.97f, 0.97f, 0.95f}, XVec3{0.15f, 0.15f, 0.15f}},
    {XVec3{0.06f, 0.05f, 0.05f}, XVec3{}},
    {XVec3{0.92f, 0.76f, 0.30f}, XVec3{0.10f, 0.08f, 0.02f}},
};
static_assert(kMaterialCount == 7);

constexpr int kSides = 14;

// ---- The mesh -----------------------------------------------------------------------------

void BuildTorso(LatheMesh& mesh) {
    // Ring heights are model y; radii across (x) and through (z).
    const std::vector<LatheRing> rings = {
        {1.16f, 0, 0, kTrousers},       {1.2f, 0.28f, 0.2f, kTrousers},
        {1.3f, 0.42f, 0.3f, kTrousers}, {1.5f, 0.45f, 0.32f, kLeather},
        {1.6f, 0.45f, 0.32f, kTeam},    {1.85f, 0.44f, 0.31f, kTeam},
        {2.1f, 0.5f, 0.34f, kTeam},     {2.4f, 0.55f, 0.37f, kTeam},
        {2.6f, 0.52f, 0.35f, kTeam},    {2.72f, 0.38f, 0.27f, kTeam},
        {2.76f, 0.17f, 0.15f, kSkin},   {2.9f, 0.15f, 0.14f, kSkin},
        {2.96f, 0, 0, kSkin},
    };
    mesh.Turn({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, rings, kSides, [](float y) {
        if (y < 1.9f)
            return BoneWeights::Blend(kHips, kSpine, (y - 1.6f) / 0.3f);
        if (y < 2.78f)
            return BoneWeights::Blend(kSpine, kChest, (y - 2.15f) / 0.25f);
        return BoneWeights::Blend(kChest, kHead, (y - 2.78f) / 0.1f);
    });
    // The belt's buckle, at the front.
    mesh.Ellipsoid({0, 1.55f, -0.33f}, {0.1f, 0.07f, 0.04f}, kBuckle, kHips, 8, 4);
}

void BuildHead(LatheMesh& mesh) {
    mesh.Ellipsoid({0, 3.2f, -0.02f}, {0.44f, 0.47f, 0.44f}, kSkin, kHead);
    // Helmet: a dome over the top of the head with a brim.
    std::vector<LatheRing> helmet = {
        {-0.04f, 0.5f, 0.52f, kTeam}, {0.0f, 0.56f, 0.58f, kTeam}, {0.03f, 0.48f, 0.5f, kTeam}};
    constexpr int kDome = 6;
    for (int i = 1; i <= kDome; ++i) {
        const float theta = 0.5f * kPi * i / kDome;
        const float across = i == kDome ? 0.0f : std::cos(theta);
        helmet.push_back({0.03f + 0.47f * std::sin(theta), 0.48f * across, 0.5f * across, kTeam});
    }
    mesh.Turn({0, 3.28f, 0}, {0, 1, 0}, {1, 0, 0}, helmet, kSides,
              [](float) { return BoneWeights::One(kHead); });
    // Eyes, nose and a grin on the face (towards -z).
    for (float side : {-1.0f, 1.0f}) {
        mesh.Ellipsoid({side * 0.16f, 3.2f, -0.4f}, {0.1f, 0.12f, 0.07f}, kEyeWhite, kHead, 10, 6);
        mesh.Ellipsoid({side * 0.15f, 3.19f, -0.46f}, {0.05f, 0.065f, 0.03f}, kPupil, kHead, 8, 4);
    }
    mesh.Ellipsoid({0, 3.06f, -0.47f}, {0.08f, 0.07f, 0.08f}, kSkin, kHead, 8, 5);
    mesh.Ellipsoid({0.02f, 2.9f, -0.39f}, {0.13f, 0.03f, 0.04f}, kPupil, kHead, 8, 4);
}

// An arm from the shoulder's top to the wrist, one tube bending at the elbow,
// and a gloved hand.
void BuildArm(LatheMesh& mesh, float side, int arm, int forearm) {
    const XVec3 top = {side * kShoulderX, kShoulderY + 0.14f, 0};
    const float elbow = top.y - kElbowY;  // heights along the arm, downwards
    const float wrist = top.y - kWristY;
    const std::vector<LatheRing> rings = {
        {0, 0, 0, kTeam},
        {0.06f, 0.11f, 0.11f, kTeam},
        {0.16f, 0.17f, 0.17f, kTeam},
        {0.45f, 0.155f, 0.155f, kTeam},
        {0.5f, 0.15f, 0.15f, kSkin},
        {elbow, 0.13f, 0.13f, kSkin},
        {wrist - 0.05f, 0.1f, 0.1f, kSkin},
        {wrist + 0.02f, 0.08f, 0.08f, kSkin},
        {wrist + 0.05f, 0, 0, kSkin},
    };
    mesh.Turn(top, {0, -1, 0}, {1, 0, 0}, rings, kSides - 4, [=](float h) {
        return BoneWeights::Blend(arm, forearm, (h - (elbow - 0.1f)) / 0.2f);
    });
    mesh.Ellipsoid({side * kShoulderX, kHandY, 0}, {0.16f, 0.17f, 0.16f}, kLeather, forearm, 10, 6);
}

// A leg from the hip to the ankle, bending at the knee, and a boot.
void BuildLeg(LatheMesh& mesh, float side, int thigh, int shin) {
    const XVec3 top = {side * kHipX, kHipY + 0.1f, 0};
    const float knee = top.y - kKneeY;
    const float ankle = top.y - kAnkleY;
    const std::vector<LatheRing> rings = {
        {0, 0, 0, kTrousers},
        {0.08f, 0.17f, 0.17f, kTrousers},
        {0.3f, 0.2f, 0.2f, kTrousers},
        {knee, 0.16f, 0.16f, kTrousers},
        {ankle - 0.1f, 0.14f, 0.14f, kTrousers},
        {ankle, 0.13f, 0.13f, kLeather},
        {ankle + 0.06f, 0, 0, kLeather},
    };
    mesh.Turn(top, {0, -1, 0}, {1, 0, 0}, rings, kSides - 4,
              [=](float h) { return BoneWeights::Blend(thigh, shin, (h - (knee - 0.1f)) / 0.2f); });
    mesh.Ellipsoid({side * kHipX, 0.13f, -0.08f}, {0.17f, 0.13f, 0.28f}, kLeather, shin, 12, 6);
}

// ---- The poses ----------------------------------------------------------------------------

struct Vec {
    float x, y, z;
};

Vec Normal(Vec v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

Vec Lerp(Vec a, Vec b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// v * m, the engine's row-vector product.
Vec Apply(Vec v, const Mat3& m) {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

Mat3 Transposed(const Mat3& m) {
    Mat3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
    return t;
}

// The shortest turn that takes the unit vector `from` onto the unit vector
// `to`, as a row-vector matrix.
Mat3 TurnOnto(Vec from, Vec to) {
    Vec axis = {from.y * to.z - from.z * to.y, from.z * to.x - from.x * to.z,
                from.x * to.y - from.y * to.x};
    const float sine = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const float cosine = from.x * to.x + from.y * to.y + from.z * to.z;
    if (sine < 1e-6f) {
        if (cosine > 0)
            return RotationX(0);
        axis = {1, 0, 0};  // straight back: half a turn about x
    } else {
        axis = {axis.x / sine, axis.y / sine, axis.z / sine};
    }
    const float angle = std::atan2(sine, cosine);
    const float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    // Rodrigues' matrix for column vectors, transposed for rows.
    const Mat3 column = {{{c + axis.x * axis.x * k, axis.x * axis.y * k - axis.z * s,
                           axis.x * axis.z * k + axis.y * s},
                          {axis.y * axis.x * k + axis.z * s, c + axis.y * axis.y * k,
                           axis.y * axis.z * k - axis.x * s},
                          {axis.z * axis.x * k - axis.y * s, axis.z * axis.y * k + axis.x * s,
                           c + axis.z * axis.z * k}}};
    return Transposed(column);
}

Mat3 Euler(Vec degrees) {
    return Multiply(Multiply(RotationX(Degrees(degrees.x)), RotationY(Degrees(degrees.y))),
                    RotationZ(Degrees(degrees.z)));
}

// A pose as the animator thinks of it: turns of the body's middle in degrees
// (x tips forwards for negative values, y turns the right shoulder forwards
// for positive ones), and where each limb's two parts point, arms in the
// chest's frame and legs in the hips' (-y hangs down, -z is forwards, +x the
// throwing side).
struct Pose {
    Vec spine = {0, 0, 0};
    Vec chest = {0, 0, 0};
    Vec head = {0, 0, 0};
    Vec hips = {0, 0, 0};
    Vec upperR = {0.12f, -1, 0.02f}, lowerR = {0.08f, -1, -0.22f};
    Vec upperL = {-0.12f, -1, 0.02f}, lowerL = {-0.08f, -1, -0.22f};
    Vec thighR = {0.02f, -1, -0.04f}, shinR = {0.02f, -1, 0.04f};
    Vec thighL = {-0.02f, -1, -0.04f}, shinL = {-0.02f, -1, 0.04f};
    float lift = 0;     // the hips up from where they rest
    float forward = 0;  // the hips along -z
};

Pose Mix(const Pose& a, const Pose& b, float t) {
    Pose p;
    p.spine = Lerp(a.spine, b.spine, t);
    p.chest = Lerp(a.chest, b.chest, t);
    p.head = Lerp(a.head, b.head, t);
    p.hips = Lerp(a.hips, b.hips, t);
    p.upperR = Lerp(a.upperR, b.upperR, t);
    p.lowerR = Lerp(a.lowerR, b.lowerR, t);
    p.upperL = Lerp(a.upperL, b.upperL, t);
    p.lowerL = Lerp(a.lowerL, b.lowerL, t);
    p.thighR = Lerp(a.thighR, b.thighR, t);
    p.shinR = Lerp(a.shinR, b.shinR, t);
    p.thighL = Lerp(a.thighL, b.thighL, t);
    p.shinL = Lerp(a.shinL, b.shinL, t);
    p.lift = a.lift + (b.lift - a.lift) * t;
    p.forward = a.forward + (b.forward - a.forward) * t;
    return p;
}

// The joints' local turns of a pose, by bone.
std::array<Mat3, kBoneCount> JointTurns(const Pose& pose) {
    std::array<Mat3, kBoneCount> turns;
    turns[kHips] = Euler(pose.hips);
    turns[kSpine] = Euler(pose.spine);
    turns[kChest] = Euler(pose.chest);
    turns[kHead] = Euler(pose.head);
    const Vec down = {0, -1, 0};
    const auto limb = [&](int upper, int lower, Vec upperPoints, Vec lowerPoints) {
        turns[upper] = TurnOnto(down, Normal(upperPoints));
        // The lower part's direction as seen from the upper part.
        turns[lower] = TurnOnto(down, Apply(Normal(lowerPoints), Transposed(turns[upper])));
    };
    limb(kArmR, kForearmR, pose.upperR, pose.lowerR);
    limb(kArmL, kForearmL, pose.upperL, pose.lowerL);
    limb(kThighR, kShinR, pose.thighR, pose.shinR);
    limb(kThighL, kShinL, pose.thighL, pose.shinL);
    return turns;
}

float Wave(float t, float period, float phase = 0) {
    return std::sin(2 * kPi * t / period + phase);
}

// Standing at ease, breathing, looking about now and then.
constexpr int kIdleLength = 60;
Pose Idle(float t) {
    const float breath = Wave(t, kIdleLength);
    Pose p;
    p.spine = {1.5f * breath, 0, 0};
    p.chest = {1.2f * breath, 0, 0};
    p.head = {-2, 14 * Wave(t, kIdleLength, 1.0f), 0};
    p.upperR = {0.14f + 0.025f * breath, -1, 0.02f};
    p.upperL = {-0.14f - 0.025f * breath, -1, 0.02f};
    p.lift = 0.012f * breath;
    return p;
}

// Sideways to the target, the projectile up by the ear, the other hand
// pointing the way.
Pose AimStance(float sway) {
    Pose p;
    p.spine = {-3, -16, 0};
    p.chest = {0, -10 + 2 * sway, 0};
    p.head = {-4 + sway, 22, 0};
    p.upperR = {0.9f, 0.12f, 0.42f};
    p.lowerR = {0.08f, 1, -0.15f};
    p.upperL = {-0.22f, 0.08f, -1};
    p.lowerL = {-0.12f, 0.12f, -1};
    p.thighR = {0.2f, -1, 0.06f};
    p.shinR = {0.16f, -1, 0.1f};
    p.thighL = {-0.2f, -1, -0.14f};
    p.shinL = {-0.15f, -1, 0.04f};
    p.lift = -0.05f;
    return p;
}
constexpr int kAimLength = 40;
Pose Aim(float t) {
    return AimStance(Wave(t, kAimLength));
}

// Wound up: leaning back, the arm far back, knees bent, trembling with the
// effort.
Pose WoundUp(float tremble) {
    Pose p = AimStance(0);
    p.spine = {6, -30, 0};
    p.chest = {2, -16, 0};
    p.head = {-7, 36, 0};
    p.upperR = {0.62f + 0.03f * tremble, 0.5f, 0.78f};
    p.lowerR = {-0.14f, 0.7f, 0.72f + 0.04f * tremble};
    p.upperL = {-0.3f, 0.32f, -1};
    p.lowerL = {-0.2f, 0.42f, -1};
    p.thighR = {0.26f, -1, 0.32f};
    p.shinR = {0.2f, -1, 0.42f};
    p.thighL = {-0.26f, -1, -0.4f};
    p.shinL = {-0.2f, -1, 0.12f};
    p.lift = -0.17f;
    return p;
}
constexpr int kChargeLength = 12;
Pose Charge(float t) {
    return WoundUp(Wave(t, kChargeLength / 2.0f));
}

// The throw: the arm whips over the shoulder, the body steps into it and
// follows through, then straightens up.
Pose Release() {
    Pose p = WoundUp(0);
    p.spine = {-14, 24, 0};
    p.chest = {-4, 16, 0};
    p.head = {-6, -12, 0};
    p.upperR = {0.3f, 0.9f, -0.55f};
    p.lowerR = {0.08f, 0.65f, -0.85f};
    p.upperL = {-0.6f, -0.6f, 0.45f};
    p.lowerL = {-0.5f, -0.8f, 0.25f};
    p.thighR = {0.22f, -1, 0.3f};
    p.shinR = {0.16f, -1, 0.5f};
    p.thighL = {-0.22f, -1, -0.45f};
    p.shinL = {-0.16f, -1, 0.05f};
    p.lift = -0.12f;
    p.forward = 0.12f;
    return p;
}
Pose FollowThrough() {
    Pose p = Release();
    p.spine = {-24, 30, 0};
    p.head = {8, -18, 0};
    p.upperR = {-0.25f, -0.45f, -1};
    p.lowerR = {-0.45f, -0.8f, -0.6f};
    p.upperL = {-0.4f, -1, 0.35f};
    p.lowerL = {-0.3f, -1, 0.1f};
    p.forward = 0.2f;
    return p;
}

// Struck: thrown back, arms flung out, then doubled over, then upright.
Pose Recoil() {
    Pose p;
    p.spine = {18, 8, 0};
    p.chest = {10, 0, 0};
    p.head = {26, 10, 0};
    p.upperR = {0.9f, 0.3f, 0.2f};
    p.lowerR = {0.8f, 0.6f, 0.1f};
    p.upperL = {-0.9f, 0.25f, 0.25f};
    p.lowerL = {-0.8f, 0.55f, 0.15f};
    p.thighR = {0.1f, -1, -0.3f};
    p.shinR = {0.1f, -1, 0.3f};
    p.thighL = {-0.1f, -1, -0.25f};
    p.shinL = {-0.1f, -1, 0.3f};
    p.lift = -0.15f;
    p.forward = -0.12f;
    return p;
}
Pose Slump() {
    Pose p = Recoil();
    p.spine = {-20, -6, 0};
    p.chest = {-6, 0, 0};
    p.head = {-16, -8, 0};
    p.upperR = {0.22f, -1, -0.45f};
    p.lowerR = {0.1f, -1, -0.5f};
    p.upperL = {-0.22f, -1, -0.4f};
    p.lowerL = {-0.1f, -1, -0.5f};
    p.forward = -0.05f;
    return p;
}

// Falling: arms windmilling over the head, legs pedalling, looking up.
constexpr int kFallLength = 20;
Pose Fall(float t) {
    const float a = Wave(t, kFallLength), b = Wave(t, kFallLength, kPi / 2);
    Pose p;
    p.spine = {12, 0, 0};
    p.head = {18, 0, 0};
    p.upperR = {0.55f, 0.8f, 0.35f * a};
    p.lowerR = {0.4f + 0.2f * b, 1, -0.45f * a};
    p.upperL = {-0.55f, 0.8f, -0.35f * a};
    p.lowerL = {-0.4f - 0.2f * b, 1, 0.45f * a};
    p.thighR = {0.12f, -1, -0.55f * a};
    p.shinR = {0.1f, -1, 0.35f + 0.3f * b};
    p.thighL = {-0.12f, -1, 0.55f * a};
    p.shinL = {-0.1f, -1, 0.35f - 0.3f * b};
    p.lift = 0.08f;
    return p;
}

// The round's winner: jumping with both arms up, waving.
constexpr int kCheerLength = 24;
Pose Cheer(float t) {
    const float jump = std::max(0.0f, Wave(t, kCheerLength));
    const float wave = Wave(t, kCheerLength / 2.0f);
    Pose p;
    p.spine = {4, 0, 0};
    p.head = {12, 0, 0};
    p.upperR = {0.55f, 0.85f, -0.1f};
    p.lowerR = {0.25f + 0.3f * wave, 1, -0.05f};
    p.upperL = {-0.55f, 0.85f, -0.1f};
    p.lowerL = {-0.25f + 0.3f * wave, 1, -0.05f};
    p.thighR = {0.1f, -1, -0.5f * jump};
    p.shinR = {0.1f, -1, 0.6f * jump};
    p.thighL = {-0.1f, -1, -0.45f * jump};
    p.shinL = {-0.1f, -1, 0.65f * jump};
    p.lift = 0.45f * jump - 0.05f * (1 - jump);
    return p;
}

// One animation set: the poses at its key times.
struct KeyedPose {
    int time;
    Pose pose;
};

std::vector<KeyedPose> Looping(int length, Pose (*pose)(float), int step) {
    std::vector<KeyedPose> keys;
    // The last key is the first again, so the loop has no jump.
    for (int t = 0; t <= length; t += step) keys.push_back({t, pose(t == length ? 0.0f : t)});
    return keys;
}

std::vector<KeyedPose> SetKeys(CharacterSet set) {
    switch (set) {
        case CharacterSet::idle:
            return Looping(kIdleLength, Idle, 5);
        case CharacterSet::aim:
            return Looping(kAimLength, Aim, 5);
        case CharacterSet::charge:
            return Looping(kChargeLength, Charge, 1);
        case CharacterSet::release:
            return {{0, WoundUp(0)},
                    {3, Release()},
                    {7, FollowThrough()},
                    {12, Mix(FollowThrough(), Idle(0), 0.4f)},
                    {20, Idle(0)}};
        case CharacterSet::hurt:
            return {{0, Idle(0)},
                    {3, Recoil()},
                    {10, Slump()},
                    {16, Mix(Slump(), Idle(0), 0.5f)},
                    {24, Idle(0)}};
        case CharacterSet::fall:
            return Looping(kFallLength, Fall, 2);
        case CharacterSet::cheer:
            return Looping(kCheerLength, Cheer, 2);
    }
    return {};
}

std::string KeyText(int time, std::array<float, 4> q) {
    return std::to_string(time) + ";4;" + XWriter::Float(q[0]) + "," + XWriter::Float(q[1]) + "," +
           XWriter::Float(q[2]) + "," + XWriter::Float(q[3]) + ";;";
}

void WriteSet(XWriter& x, CharacterSet set) {
    const std::vector<KeyedPose> keys = SetKeys(set);
    std::vector<std::array<Mat3, kBoneCount>> turns;
    for (const KeyedPose& key : keys) turns.push_back(JointTurns(key.pose));

    x.Open("AnimationSet", kCharacterSetNames[static_cast<int>(set)]);
    for (int bone = 0; bone < kBoneCount; ++bone) {
        x.Open("Animation");
        x.Reference(kBones[bone].name);
        std::vector<std::string> rotations;
        std::array<float, 4> previous = {1, 0, 0, 0};
        for (size_t k = 0; k < keys.size(); ++k) {
            std::array<float, 4> q = KeyQuaternion(turns[k][bone]);
            // Each key on the same side as the one before, so no blend between
            // two keys goes the long way round.
            if (q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3] <
                0)
                for (float& c : q) c = -c;
            previous = q;
            rotations.push_back(KeyText(keys[k].time, q));
        }
        x.Open("AnimationKey");
        x.Count(0);  // rotation keys
        x.Count(rotations.size());
        x.Array(rotations);
        x.Close();
        if (bone == kHips) {
            // The hips carry the body's rise, crouch and step.
            std::vector<std::string> positions;
            const XVec3 rest = kBones[kHips].joint;
            for (const KeyedPose& key : keys)
                positions.push_back(
                    std::to_string(key.time) + ";3;" +
                    XWriter::Vector({rest.x, rest.y + key.pose.lift, rest.z - key.pose.forward}) +
                    ";");
            x.Open("AnimationKey");
            x.Count(2);  // position keys
            x.Count(positions.size());
            x.Array(positions);
            x.Close();
        }
        x.Close();
    }
    x.Close();
}

void WriteBone(XWriter& x, int bone) {
    const BoneSpec& spec = kBones[bone];
    const XVec3 parent = spec.parent >= 0 ? kBones[spec.parent].joint : XVec3{};
    x.Open("Frame", spec.name);
    x.FrameTransform(
        XTranslation(spec.joint.x - parent.x, spec.joint.y - parent.y, spec.joint.z - parent.z));
    if (bone == kForearmR) {
        x.Open("Frame", kCharacterGripFrame);
        x.FrameTransform(XTranslation(0, kHandY - kElbowY, 0));
        x.Close();
    }
    for (int child = 0; child < kBoneCount; ++child)
        if (kBones[child].parent == bone)
            WriteBone(x, child);
    x.Close();
}

}  // namespace

std::string MakeCharacterModel() {
    LatheMesh mesh;
    BuildTorso(mesh);
    BuildHead(mesh);
    BuildArm(mesh, 1, kArmR, kForearmR);
    BuildArm(mesh, -1, kArmL, kForearmL);
    BuildLeg(mesh, 1, kThighR, kShinR);
    BuildLeg(mesh, -1, kThighL, kShinL);

    std::vector<std::string> names;
    std::vector<XVec3> joints;
    for (const BoneSpec& bone : kBones) {
        names.emplace_back(bone.name);
        joints.push_back(bone.joint);
    }
    XWriter x;
    x.Open("Frame", "Boneco");
    x.FrameTransform(XIdentity());
    x.Open("Frame", "Corpo");
    x.FrameTransform(XIdentity());
    mesh.Write(x, "CorpoMalha", kMaterials, names, joints);
    x.Close();
    WriteBone(x, kHips);
    x.Close();
    for (int set = 0; set < kCharacterSetCount; ++set) WriteSet(x, static_cast<CharacterSet>(set));
    return x.Take();
}

}  // namespace assetgen
