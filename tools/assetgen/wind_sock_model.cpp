#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "tools/assetgen/models.h"
#include "tools/assetgen/rotations.h"
#include "tools/assetgen/x_writer.h"

namespace assetgen {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Model units; the game scales the whole model to a bounding radius of 2.
constexpr float kPoleHeight = 3.0f;  // height of the sock's mouth
constexpr float kPoleTop = kPoleHeight + 0.12f;
constexpr float kPoleRadius = 0.07f;
constexpr int kPoleSides = 8;

constexpr float kMouthGap = 0.15f;  // from the pole's axis to the mouth
constexpr float kSockLength = 3.2f;
constexpr float kMouthRadius = 0.45f;
constexpr float kTailRadius = 0.2f;
// The inner wall sits just inside the outer one, so the open mouth shows a
// lining instead of the far side's back faces being culled into a hole.
constexpr float kLiningScale = 0.97f;
constexpr int kSockSides = 16;
constexpr int kStripes = 5;
constexpr int kSegmentsPerStripe = 4;
constexpr int kSegments = kStripes * kSegmentsPerStripe;
constexpr float kBoneLength = kSockLength / kWindSockBones;

// Flaps per loop of the animation: at the strongest wind (about 21 time units
// a second) four flaps in 48 units make a lively 1.75 a second, a light wind
// a lazy swing.
constexpr int kFlapsPerLoop = 4;

const XVec3 kRed = {0.86f, 0.12f, 0.08f};
const XVec3 kWhite = {0.95f, 0.95f, 0.92f};
const XVec3 kPoleGrey = {0.72f, 0.72f, 0.75f};

std::string BoneName(int i) {
    return "Osso" + std::to_string(i + 1);
}

XVec3 Normalised(XVec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// Local turn of bone `bone` at animation time `t`: a side-to-side flap whose
// wave runs down the sock (each bone later than the one before it, the tail
// swinging widest), a quicker flutter up and down, and a droop that grows
// towards the light tail. The flap's strength swells and eases over the loop;
// at time 0 it is at its weakest, so the calm sock stands almost straight.
Mat3 BoneTurn(int bone, float t) {
    static constexpr float kSwing[kWindSockBones] = {4, 7, 9, 11};
    static constexpr float kFlutter[kWindSockBones] = {1.0f, 1.5f, 2.0f, 2.5f};
    static constexpr float kDroop[kWindSockBones] = {5, 3, 3, 4};
    constexpr float kLag = 0.9f;  // radians of the flap's phase per bone

    const float loop = 2.0f * kPi * t / kWindSockPeriod;
    const float strength = 0.35f + 0.65f * (0.5f - 0.5f * std::cos(loop));
    const float phase = kFlapsPerLoop * loop - bone * kLag;
    const float yaw = Degrees(kSwing[bone]) * strength * std::sin(phase);
    const float pitch = Degrees(-kDroop[bone] + kFlutter[bone] * strength * std::sin(2 * phase));
    // Pitch first, about the bone's own x, then the swing about the parent's up.
    return Multiply(RotationX(pitch), RotationY(yaw));
}

// Weight of bone `bone` at a fraction `along` (0 mouth, 1 tail) of the sock:
// each bone owns the middle of its stretch and hands over linearly to its
// neighbour across the joint, so at most two bones move a vertex.
float BoneWeight(int bone, float along) {
    const float b = std::clamp(along * kWindSockBones, 0.5f, kWindSockBones - 0.5f);
    return std::max(0.0f, 1.0f - std::fabs(b - (bone + 0.5f)));
}

void WritePole(XWriter& x) {
    std::vector<std::string> positions, normals, faces, normalFaces;
    // Side: a bottom and a top ring sharing smooth normals; then the cap.
    for (int ring = 0; ring < 2; ++ring) {
        const float y = ring == 0 ? 0.0f : kPoleTop;
        for (int k = 0; k < kPoleSides; ++k) {
            const float a = 2.0f * kPi * k / kPoleSides;
            positions.push_back(
                XWriter::Vector({kPoleRadius * std::cos(a), y, kPoleRadius * std::sin(a)}));
        }
    }
    for (int k = 0; k < kPoleSides; ++k) {
        const float a = 2.0f * kPi * k / kPoleSides;
        normals.push_back(XWriter::Vector({std::cos(a), 0, std::sin(a)}));
    }
    const auto bottom = [](int k) { return static_cast<uint32_t>(k % kPoleSides); };
    const auto top = [](int k) { return static_cast<uint32_t>(kPoleSides + k % kPoleSides); };
    for (int k = 0; k < kPoleSides; ++k) {
        // Clockwise as seen from outside: top k, top k+1, bottom k+1, bottom k.
        faces.push_back(XWriter::Face(top(k), top(k + 1), bottom(k + 1)));
        faces.push_back(XWriter::Face(top(k), bottom(k + 1), bottom(k)));
        normalFaces.push_back(XWriter::Face(bottom(k), bottom(k + 1), bottom(k + 1)));
        normalFaces.push_back(XWriter::Face(bottom(k), bottom(k + 1), bottom(k)));
    }
    const auto centre = static_cast<uint32_t>(positions.size());
    positions.push_back(XWriter::Vector({0, kPoleTop, 0}));
    const auto up = static_cast<uint32_t>(normals.size());
    normals.push_back(XWriter::Vector({0, 1, 0}));
    for (int k = 0; k < kPoleSides; ++k) {
        faces.push_back(XWriter::Face(centre, top(k + 1), top(k)));
        normalFaces.push_back(XWriter::Face(up, up, up));
    }

    x.MeshGeometry("Mastro", positions, faces, normals, normalFaces);
    x.Open("MeshMaterialList");
    x.Count(1);
    x.Count(1);
    x.Array({"0"});
    x.Material(kPoleGrey, {0, 0, 0});
    x.Close();
    x.Close();
}

void WriteSock(XWriter& x) {
    const int ringSize = kSockSides;
    const int rings = kSegments + 1;
    const int wallSize = rings * ringSize;
    // Slope of the cone: how the radius changes per unit of length, which
    // tilts the outer normals back towards the mouth.
    const float slope = (kTailRadius - kMouthRadius) / kSockLength;

    std::vector<std::string> positions, normals, faces, materials;
    std::vector<float> along;  // per vertex, for the skin weights
    for (int wall = 0; wall < 2; ++wall) {
        const float scale = wall == 0 ? 1.0f : kLiningScale;
        const float facing = wall == 0 ? 1.0f : -1.0f;
        for (int j = 0; j < rings; ++j) {
            const float u = static_cast<float>(j) / kSegments;
            const float radius = scale * (kMouthRadius + (kTailRadius - kMouthRadius) * u);
            const float z = -kMouthGap - u * kSockLength;
            for (int k = 0; k < ringSize; ++k) {
                const float a = 2.0f * kPi * k / ringSize;
                positions.push_back(
                    XWriter::Vector({radius * std::cos(a), kPoleHeight + radius * std::sin(a), z}));
                const XVec3 n = Normalised({std::cos(a), std::sin(a), slope});
                normals.push_back(XWriter::Vector({facing * n.x, facing * n.y, facing * n.z}));
                along.push_back(u);
            }
        }
    }
    const auto at = [&](int wall, int j, int k) {
        return static_cast<uint32_t>(wall * wallSize + j * ringSize + k % ringSize);
    };
    for (int wall = 0; wall < 2; ++wall) {
        for (int j = 0; j < kSegments; ++j) {
            const std::string stripe = std::to_string((j / kSegmentsPerStripe) % 2);
            for (int k = 0; k < ringSize; ++k) {
                const uint32_t a = at(wall, j, k), b = at(wall, j, k + 1);
                const uint32_t c = at(wall, j + 1, k + 1), d = at(wall, j + 1, k);
                // Clockwise seen from outside the tube for the outer wall,
                // from inside it for the lining.
                if (wall == 0) {
                    faces.push_back(XWriter::Face(b, a, d));
                    faces.push_back(XWriter::Face(b, d, c));
                } else {
                    faces.push_back(XWriter::Face(a, b, d));
                    faces.push_back(XWriter::Face(d, b, c));
                }
                materials.push_back(stripe);
                materials.push_back(stripe);
            }
        }
    }

    // One normal per vertex, indexed as the faces are.
    x.MeshGeometry("Manga", positions, faces, normals, faces);
    x.Open("MeshMaterialList");
    x.Count(2);
    x.Count(materials.size());
    x.Array(materials);
    x.Material(kRed, {0, 0, 0});
    x.Material(kWhite, {0, 0, 0});
    x.Close();

    // Influences: per vertex from the weights; per face the union over its
    // corners, which is three where a face spans a joint's hand-over.
    std::vector<std::set<int>> vertexBones(along.size());
    for (size_t v = 0; v < along.size(); ++v) {
        for (int bone = 0; bone < kWindSockBones; ++bone) {
            if (BoneWeight(bone, along[v]) > 0.0f) {
                vertexBones[v].insert(bone);
            }
        }
    }
    size_t perVertex = 0, perFace = 0;
    for (const auto& bones : vertexBones) {
        perVertex = std::max(perVertex, bones.size());
    }
    for (int wall = 0; wall < 2; ++wall) {
        for (int j = 0; j < kSegments; ++j) {
            for (int k = 0; k < ringSize; ++k) {
                std::set<int> bones;
                for (uint32_t v : {at(wall, j, k), at(wall, j, k + 1), at(wall, j + 1, k)}) {
                    bones.insert(vertexBones[v].begin(), vertexBones[v].end());
                }
                perFace = std::max(perFace, bones.size());
            }
        }
    }
    x.Open("XSkinMeshHeader");
    x.Count(perVertex);
    x.Count(perFace);
    x.Count(kWindSockBones);
    x.Close();

    for (int bone = 0; bone < kWindSockBones; ++bone) {
        std::vector<std::string> indices, weights;
        for (size_t v = 0; v < along.size(); ++v) {
            const float w = BoneWeight(bone, along[v]);
            if (w > 0.0f) {
                indices.push_back(std::to_string(v));
                weights.push_back(XWriter::Float(w));
            }
        }
        x.Open("SkinWeights");
        x.Line("\"" + BoneName(bone) + "\";");
        x.Count(indices.size());
        x.Array(indices);
        x.Array(weights);
        // Mesh space to the bone's space at rest: the inverse of the bone's
        // rest placement, which is a pure translation.
        x.Matrix(XTranslation(0, -kPoleHeight, kMouthGap + bone * kBoneLength));
        x.Close();
    }
    x.Close();
}

void WriteBones(XWriter& x, int bone) {
    x.Open("Frame", BoneName(bone));
    x.FrameTransform(bone == 0 ? XTranslation(0, kPoleHeight, -kMouthGap)
                               : XTranslation(0, 0, -kBoneLength));
    if (bone + 1 < kWindSockBones) {
        WriteBones(x, bone + 1);
    }
    x.Close();
}

void WriteAnimation(XWriter& x) {
    x.Open("AnimationSet", "Tremular");
    for (int bone = 0; bone < kWindSockBones; ++bone) {
        x.Open("Animation", "Anim" + BoneName(bone));
        x.Reference(BoneName(bone));
        x.Open("AnimationKey");
        x.Count(0);  // rotation keys
        x.Count(kWindSockPeriod + 1);
        std::vector<std::string> keys;
        for (int t = 0; t <= kWindSockPeriod; ++t) {
            // The last key repeats the first exactly, so the loop has no jump.
            const auto q = KeyQuaternion(BoneTurn(bone, t == kWindSockPeriod ? 0.0f : t));
            keys.push_back(std::to_string(t) + ";4;" + XWriter::Float(q[0]) + "," +
                           XWriter::Float(q[1]) + "," + XWriter::Float(q[2]) + "," +
                           XWriter::Float(q[3]) + ";;");
        }
        x.Array(keys);
        x.Close();
        x.Close();
    }
    x.Close();
}

}  // namespace

std::string MakeWindSockModel() {
    XWriter x;
    x.Open("Frame", "Biruta");
    x.FrameTransform(XIdentity());
    x.Open("Frame", "Mastro");
    x.FrameTransform(XIdentity());
    WritePole(x);
    x.Close();
    // The skinned sock lives in model space; its bones place it.
    x.Open("Frame", "Manga");
    x.FrameTransform(XIdentity());
    WriteSock(x);
    x.Close();
    WriteBones(x, 0);
    x.Close();
    WriteAnimation(x);
    return x.Take();
}

}  // namespace assetgen
