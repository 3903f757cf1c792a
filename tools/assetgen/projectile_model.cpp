// The projectile: a round iron bomb with a brass band, a fuse cap and a
// burning fuse. Its fuse points along +y; the game turns that axis against
// the way the bomb flies, so the spark trails behind it. It is about as wide
// as a thrower's shoulders, so it reads from across the city.
#include <vector>

#include "tools/assetgen/lathe_mesh.h"
#include "tools/assetgen/models.h"
#include "tools/assetgen/x_writer.h"

namespace assetgen {

namespace {

enum Material : uint32_t { kIron, kBrass, kFuse, kSpark };
const std::vector<std::array<XVec3, 2>> kMaterials = {
    {XVec3{0.2f, 0.21f, 0.25f}, XVec3{0.02f, 0.02f, 0.03f}},
    {XVec3{0.85f, 0.66f, 0.26f}, XVec3{0.08f, 0.06f, 0.02f}},
    {XVec3{0.42f, 0.32f, 0.2f}, XVec3{}},
    {XVec3{1.0f, 0.85f, 0.3f}, XVec3{1.0f, 0.62f, 0.12f}},
};

constexpr float kRadius = 0.75f;

}  // namespace

std::string MakeProjectileModel() {
    LatheMesh mesh;
    mesh.Ellipsoid({0, 0, 0}, {kRadius, kRadius, kRadius}, kIron, -1, 20, 14);
    // A brass band round the middle, just proud of the iron.
    mesh.Turn({0, 0, 0}, {0, 1, 0}, {1, 0, 0},
              {{-0.1f, kRadius * 0.99f, kRadius * 0.99f, kBrass},
               {-0.07f, kRadius * 1.04f, kRadius * 1.04f, kBrass},
               {0.07f, kRadius * 1.04f, kRadius * 1.04f, kBrass},
               {0.1f, kRadius * 0.99f, kRadius * 0.99f, kBrass}},
              20);
    // The cap the fuse comes out of, and the fuse with its spark.
    mesh.Turn({0, kRadius * 0.85f, 0}, {0, 1, 0}, {1, 0, 0},
              {{0, 0.26f, 0.26f, kBrass},
               {0.22f, 0.24f, 0.24f, kBrass},
               {0.26f, 0.18f, 0.18f, kBrass},
               {0.27f, 0, 0, kBrass}},
              12);
    mesh.Turn({0, kRadius + 0.1f, 0}, {0.25f, 1, 0}, {1, 0, 0},
              {{0, 0.05f, 0.05f, kFuse}, {0.42f, 0.045f, 0.045f, kFuse}, {0.43f, 0, 0, kFuse}}, 6);
    mesh.Ellipsoid({0.11f, kRadius + 0.53f, 0}, {0.1f, 0.1f, 0.1f}, kSpark, -1, 8, 5);

    XWriter x;
    x.Open("Frame", "Bomba");
    x.FrameTransform(XIdentity());
    mesh.Write(x, "BombaMalha", kMaterials);
    x.Close();
    return x.Take();
}

}  // namespace assetgen
