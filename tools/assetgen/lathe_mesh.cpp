/*
 * Builds triangle meshes from stacked elliptical rings and writes them out as one plain or skinned
 * .x mesh. Turn makes the geometry, while Ellipsoid only works out a ring profile and hands it to
 * Turn. Repeated calls append to the same arrays: positions_, normals_ and weights_ run in step by
 * vertex, faces_ and faceMaterials_ by face. Write reads them without changing them, so shapes are
 * added first, and the material and bone numbers stored with them must index the lists Write is
 * given.
 */
#include "tools/assetgen/lathe_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace assetgen {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

XVec3 Add(XVec3 a, XVec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
XVec3 Sub(XVec3 a, XVec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
XVec3 Times(XVec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(XVec3 a, XVec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
XVec3 Cross(XVec3 a, XVec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero-length vector gives +y rather than a division by zero, so a vertex that no face
// contributed to still gets a finite normal.
XVec3 Unit(XVec3 v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0 ? Times(v, 1 / length) : XVec3{0, 1, 0};
}

}  // namespace

BoneWeights BoneWeights::One(int bone) {
    BoneWeights w;
    w.bone = {bone, -1};
    w.weight = {1, 0};
    return w;
}

// The ends collapse to One so that a vertex wholly on one bone has no zero-weight second slot,
// which would raise the per-vertex count in Write. Blend(2, 3, 0.25) gives bones {2, 3} with
// weights {0.75, 0.25}; a toSecond of 1.4 gives bone 3 alone.
BoneWeights BoneWeights::Blend(int first, int second, float toSecond) {
    const float t = std::clamp(toSecond, 0.0f, 1.0f);
    if (t <= 0)
        return One(first);
    if (t >= 1)
        return One(second);
    BoneWeights w;
    w.bone = {first, second};
    w.weight = {1 - t, t};
    return w;
}

void LatheMesh::Turn(XVec3 origin, XVec3 axis, XVec3 u, const std::vector<LatheRing>& rings,
                     int sides, const std::function<BoneWeights(float height)>& weights) {
    const XVec3 a = Unit(axis);
    // Drops the part of u that lies along the axis, so u need not be exactly perpendicular, but it
    // must not be parallel to the axis.
    const XVec3 across = Unit(Sub(u, Times(a, Dot(u, a))));
    const XVec3 v = Cross(a, across);
    // Face indices count over the whole mesh, so this shape's start after the vertices already
    // stored.
    const auto first = static_cast<uint32_t>(positions_.size());
    for (const LatheRing& ring : rings) {
        const XVec3 centre = Add(origin, Times(a, ring.height));
        for (int k = 0; k < sides; ++k) {
            const float angle = 2 * kPi * k / sides;
            positions_.push_back(Add(centre, Add(Times(across, ring.radiusU * std::cos(angle)),
                                                 Times(v, ring.radiusV * std::sin(angle)))));
            // An entry is pushed even without bones, to keep weights_ in step with positions_; its
            // -1 slots match no bone in Write.
            weights_.push_back(weights ? weights(ring.height) : BoneWeights{});
        }
    }
    // k wraps round, so the last quad of a band shares the first column's vertices and no seam
    // shows in the normals: with 16 sides, at(2, 16) is first + 32, the same as at(2, 0).
    const auto at = [&](size_t ring, int k) {
        return first + static_cast<uint32_t>(ring * sides + (k % sides));
    };
    // Smooth normals: every face's (area-weighted) normal added to its corners.
    std::vector<XVec3> sums(rings.size() * sides, XVec3{});
    for (size_t j = 0; j + 1 < rings.size(); ++j) {
        const XVec3 middle = Add(origin, Times(a, 0.5f * (rings[j].height + rings[j + 1].height)));
        for (int k = 0; k < sides; ++k) {
            const std::array<uint32_t, 4> quad = {at(j, k), at(j, k + 1), at(j + 1, k + 1),
                                                  at(j + 1, k)};
            for (const std::array<uint32_t, 3>& corners :
                 {std::array<uint32_t, 3>{quad[0], quad[1], quad[2]},
                  std::array<uint32_t, 3>{quad[0], quad[2], quad[3]}}) {
                const XVec3 p0 = positions_[corners[0]], p1 = positions_[corners[1]],
                            p2 = positions_[corners[2]];
                XVec3 n = Cross(Sub(p1, p0), Sub(p2, p0));
                // The vertices of a zero-radius ring coincide, so one triangle of each quad there
                // has no area; the other still closes the surface.
                if (Dot(n, n) < 1e-12f)
                    continue;  // the fan's sliver at a closed end
                std::array<uint32_t, 3> face = corners;
                // The way out is from the axis at mid-band to the face's centre. Swapping two
                // corners reverses the winding, and n is negated with it so that the smoothed sums
                // agree with the faces.
                const XVec3 outward = Sub(Times(Add(Add(p0, p1), p2), 1.0f / 3), middle);
                if (Dot(n, outward) < 0) {
                    std::swap(face[1], face[2]);
                    n = Times(n, -1);
                }
                faces_.push_back(face);
                faceMaterials_.push_back(rings[j].material);
                for (uint32_t corner : face) {
                    XVec3& sum = sums[corner - first];
                    sum = Add(sum, n);
                }
            }
        }
    }
    for (size_t j = 0; j < rings.size(); ++j) {
        const bool closed = rings[j].radiusU == 0 && rings[j].radiusV == 0;
        for (int k = 0; k < sides; ++k) {
            // A closed end's normal is the axis itself, whichever way is out.
            const XVec3 pole = Times(a, j == 0 ? -1.0f : 1.0f);
            // Closed ends skip the sums because each coincident vertex there touches only its own
            // few faces, and their differing normals would shade the tip unevenly.
            normals_.push_back(closed ? pole : Unit(sums[j * sides + k]));
        }
    }
}

void LatheMesh::Ellipsoid(XVec3 centre, XVec3 radii, uint32_t material, int bone, int sides,
                          int stacks) {
    std::vector<LatheRing> rings;
    for (int i = 0; i <= stacks; ++i) {
        const float theta = kPi * i / stacks;
        // Exactly zero at the poles, since sin of a rounded pi is not, and Turn recognises a
        // closed ring by comparing its radii with 0.
        const float across = i == 0 || i == stacks ? 0.0f : std::sin(theta);
        rings.push_back({-radii.y * std::cos(theta), radii.x * across, radii.z * across, material});
    }
    // Turned about y with u along x, so v = y x x = -z: radiusV runs along z.
    Turn(centre, {0, 1, 0}, {1, 0, 0}, rings, sides,
         bone >= 0
             ? std::function<BoneWeights(float)>([bone](float) { return BoneWeights::One(bone); })
             : std::function<BoneWeights(float)>());
}

void LatheMesh::Write(XWriter& x, const std::string& name,
                      const std::vector<std::array<XVec3, 2>>& materials,
                      const std::vector<std::string>& bones,
                      const std::vector<XVec3>& bonePositions) const {
    std::vector<std::string> positions, normals, faces, faceMaterials;
    for (const XVec3& p : positions_) positions.push_back(XWriter::Vector(p));
    for (const XVec3& n : normals_) normals.push_back(XWriter::Vector(n));
    for (const auto& f : faces_) faces.push_back(XWriter::Face(f[0], f[1], f[2]));
    for (uint32_t m : faceMaterials_) faceMaterials.push_back(std::to_string(m));

    // One normal per vertex, indexed as the faces are.
    x.MeshGeometry(name, positions, faces, normals, faces);
    x.Open("MeshMaterialList");
    x.Count(materials.size());
    x.Count(faceMaterials.size());
    x.Array(faceMaterials);
    for (const auto& [diffuse, emissive] : materials) x.Material(diffuse, emissive);
    x.Close();

    if (!bones.empty()) {
        // Influences: per vertex from its weights, per face the union over its
        // corners.
        size_t perVertex = 0, perFace = 0;
        for (const BoneWeights& w : weights_)
            perVertex = std::max<size_t>(perVertex, w.bone[1] >= 0 ? 2 : 1);
        for (const auto& f : faces_) {
            std::set<int> used;
            for (uint32_t corner : f)
                for (int bone : weights_[corner].bone)
                    if (bone >= 0)
                        used.insert(bone);
            // Three corners with two bones each can name up to six; corners on {0, 1}, {1, 2} and
            // {1} give 3.
            perFace = std::max(perFace, used.size());
        }
        x.Open("XSkinMeshHeader");
        x.Count(perVertex);
        x.Count(perFace);
        x.Count(bones.size());
        x.Close();
        // A bone that moves no vertex still gets its block, with a count of 0, so the blocks match
        // the number in the header.
        for (size_t bone = 0; bone < bones.size(); ++bone) {
            std::vector<std::string> indices, weights;
            for (size_t v = 0; v < weights_.size(); ++v) {
                for (int slot = 0; slot < 2; ++slot) {
                    if (weights_[v].bone[slot] == static_cast<int>(bone)) {
                        indices.push_back(std::to_string(v));
                        weights.push_back(XWriter::Float(weights_[v].weight[slot]));
                    }
                }
            }
            x.Open("SkinWeights");
            x.Line("\"" + bones[bone] + "\";");
            x.Count(indices.size());
            x.Array(indices);
            x.Array(weights);
            const XVec3 at = bonePositions[bone];
            // Takes model space to the bone's own: a bone resting at (0, 1.5, 0) gets a
            // translation of (0, -1.5, 0).
            x.Matrix(XTranslation(-at.x, -at.y, -at.z));
            x.Close();
        }
    }
    x.Close();
}

}  // namespace assetgen
