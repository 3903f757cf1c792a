// The sky: one colour for every direction, cut into the six faces of a cube.
//
// All six pictures are samples of the same function of the view direction, so
// wherever two faces meet they show the same colours and the box has no seams,
// provided the mesh puts each picture where this table says it looks.
//
// Face convention, in world axes (y up, x right, z forward; left-handed, as the
// engine's coordinates are). Each face is seen from the inside of the box, by a
// viewer at its centre. "right" is the direction of the picture's columns
// (left to right) and "up" the direction against its rows (bottom to top):
//
//   picture      looks at   right   up    edge that meets the top face
//   front.bmp    +z         +x      +y    top row
//   back.bmp     -z         -x      +y    top row
//   left.bmp     -x         +z      +y    top row
//   right.bmp    +x         -z      +y    top row
//   top.bmp      +y         +x      -z    its top row meets back's top row
//   bottom.bmp   -y         +x      +z    its top row meets front's bottom row
//
// This is the layout of Direct3D cube-map faces: the side faces stand upright,
// the top is seen by someone facing +z who tips the head back, the bottom by
// someone facing +z who looks down at the feet. Pixel (column c, row r) of a
// face of n pixels looks along forward + s * right + t * up with
// s = 2c / (n - 1) - 1 and t = 1 - 2r / (n - 1): the outermost pixels lie
// exactly on the cube's edges, so the two faces sharing an edge hold the very
// same colours along it (and the shared corner pixels of three faces agree).
//
// The sun stands where the scene's key light comes from (the light shines
// along (0.3, -0.45, -0.4)), so shading and sky agree.
#pragma once

#include <array>

#include "tools/assetgen/canvas.h"

namespace assetgen {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct SkyFace {
    const char* fileName;
    Vec3 forward;
    Vec3 right;
    Vec3 up;
};

// In the order the game loads them: back, front, left, right, top, bottom.
const std::array<SkyFace, 6>& SkyFaces();

// Unit view direction of a pixel of a face `size` pixels square.
Vec3 SkyDirection(const SkyFace& face, int column, int row, int size);

// Straight colour of the sky seen along a unit direction; alpha is 1.
Rgba SkyColour(const Vec3& direction);

Canvas RenderSkyFace(const SkyFace& face, int size);

}  // namespace assetgen
