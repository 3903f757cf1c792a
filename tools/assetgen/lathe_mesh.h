// Round shapes for the models made in code: surfaces turned about an axis
// (heads, limbs, torsos, bombs), gathered into one mesh with a material per
// face and, for a skinned mesh, up to two bones per vertex, then written as a
// .x Mesh with its normals, materials and skin weights.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/assetgen/x_writer.h"

namespace assetgen {

// One ring of a turned surface: its height along the axis and its radii along
// the two directions across it. A radius of zero closes the surface there.
struct LatheRing {
    float height;
    float radiusU, radiusV;
    uint32_t material;  // of the band from this ring to the next
};

// Up to two bones moving a vertex; the weights add up to one.
struct BoneWeights {
    std::array<int, 2> bone = {-1, -1};
    std::array<float, 2> weight = {0, 0};

    static BoneWeights One(int bone);
    // `toSecond` of the way from `first` to `second`, clamped to 0..1.
    static BoneWeights Blend(int first, int second, float toSecond);
};

class LatheMesh {
  public:
    // The surface through `rings` (bottom to top along `axis` from `origin`),
    // `sides` vertices round each ring. `u` is the direction of radiusU across
    // the axis. `weights` gives each vertex its bones from its height along
    // the axis; without bones it is not called. Faces are wound clockwise as
    // seen from outside, the engine's front faces.
    void Turn(XVec3 origin, XVec3 axis, XVec3 u, const std::vector<LatheRing>& rings, int sides,
              const std::function<BoneWeights(float height)>& weights = {});
    // An ellipsoid: rings from pole to pole in one material.
    void Ellipsoid(XVec3 centre, XVec3 radii, uint32_t material, int bone, int sides = 16,
                   int stacks = 10);

    size_t VertexCount() const { return positions_.size(); }
    size_t FaceCount() const { return faces_.size(); }

    // The Mesh data object named `name` with `materials` (diffuse, emissive),
    // normals smoothed over each shape, and, when `bones` is not empty, the
    // skin: the header and each bone's weights with the inverse of its rest
    // placement (`bonePositions`, model space; the rest pose turns nothing).
    void Write(XWriter& x, const std::string& name,
               const std::vector<std::array<XVec3, 2>>& materials,
               const std::vector<std::string>& bones = {},
               const std::vector<XVec3>& bonePositions = {}) const;

  private:
    std::vector<XVec3> positions_;
    std::vector<XVec3> normals_;
    std::vector<BoneWeights> weights_;
    std::vector<std::array<uint32_t, 3>> faces_;
    std::vector<uint32_t> faceMaterials_;
};

}  // namespace assetgen
