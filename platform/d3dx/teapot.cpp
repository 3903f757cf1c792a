// The classic teapot, tessellated from the 32 bicubic Bezier patches it was
// digitised as. Patches meeting along a seam share control points, so their grids
// meet exactly there (up to rounding); the grids are welded into one vertex set so
// the shading runs smoothly across the seams.
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>

#include "platform/d3dx/shapes.h"

namespace d3dx {

namespace {

// Control-point indices of the 32 bicubic patches, four rows of four: rim (4),
// upper body (4), lower body (4), handle (4), spout (4), lid knob (4), lid (4),
// bottom (4).
constexpr uint16_t kPatches[32][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {3, 16, 17, 18, 7, 19, 20, 21, 11, 22, 23, 24, 15, 25, 26, 27},
    {18, 28, 29, 30, 21, 31, 32, 33, 24, 34, 35, 36, 27, 37, 38, 39},
    {30, 40, 41, 0, 33, 42, 43, 4, 36, 44, 45, 8, 39, 46, 47, 12},
    {12, 13, 14, 15, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59},
    {15, 25, 26, 27, 51, 60, 61, 62, 55, 63, 64, 65, 59, 66, 67, 68},
    {27, 37, 38, 39, 62, 69, 70, 71, 65, 72, 73, 74, 68, 75, 76, 77},
    {39, 46, 47, 12, 71, 78, 79, 48, 74, 80, 81, 52, 77, 82, 83, 56},
    {56, 57, 58, 59, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95},
    {59, 66, 67, 68, 87, 96, 97, 98, 91, 99, 100, 101, 95, 102, 103, 104},
    {68, 75, 76, 77, 98, 105, 106, 107, 101, 108, 109, 110, 104, 111, 112, 113},
    {77, 82, 83, 56, 107, 114, 115, 84, 110, 116, 117, 88, 113, 118, 119, 92},
    {120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135},
    {123, 136, 137, 120, 127, 138, 139, 124, 131, 140, 141, 128, 135, 142, 143, 132},
    {132, 133, 134, 135, 144, 145, 146, 147, 148, 149, 150, 151, 68, 152, 153, 154},
    {135, 142, 143, 132, 147, 155, 156, 144, 151, 157, 158, 148, 154, 159, 160, 68},
    {161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176},
    {164, 177, 178, 161, 168, 179, 180, 165, 172, 181, 182, 169, 176, 183, 184, 173},
    {173, 174, 175, 176, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196},
    {176, 183, 184, 173, 188, 197, 198, 185, 192, 199, 200, 189, 196, 201, 202, 193},
    {203, 203, 203, 203, 206, 207, 208, 209, 210, 210, 210, 210, 211, 212, 213, 214},
    {203, 203, 203, 203, 209, 216, 217, 218, 210, 210, 210, 210, 214, 219, 220, 221},
    {203, 203, 203, 203, 218, 223, 224, 225, 210, 210, 210, 210, 221, 226, 227, 228},
    {203, 203, 203, 203, 225, 229, 230, 206, 210, 210, 210, 210, 228, 231, 232, 211},
    {211, 212, 213, 214, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244},
    {214, 219, 220, 221, 236, 245, 246, 247, 240, 248, 249, 250, 244, 251, 252, 253},
    {221, 226, 227, 228, 247, 254, 255, 256, 250, 257, 258, 259, 253, 260, 261, 262},
    {228, 231, 232, 211, 256, 263, 264, 233, 259, 265, 266, 237, 262, 267, 268, 241},
    {269, 269, 269, 269, 278, 279, 280, 281, 274, 275, 276, 277, 270, 271, 272, 273},
    {269, 269, 269, 269, 281, 288, 289, 290, 277, 285, 286, 287, 273, 282, 283, 284},
    {269, 269, 269, 269, 290, 297, 298, 299, 287, 294, 295, 296, 284, 291, 292, 293},
    {269, 269, 269, 269, 299, 304, 305, 278, 296, 302, 303, 274, 293, 300, 301, 270},
};

// The control points, x towards the spout, z up, as the teapot was digitised.
constexpr float kPoints[306][3] = {
    {1.4f, 0.0f, 2.4f},
    {1.4f, -0.784f, 2.4f},
    {0.784f, -1.4f, 2.4f},
    {0.0f, -1.4f, 2.4f},
    {1.3375f, 0.0f, 2.53125f},
    {1.3375f, -0.749f, 2.53125f},
    {0.749f, -1.3375f, 2.53125f},
    {0.0f, -1.3375f, 2.53125f},
    {1.4375f, 0.0f, 2.53125f},
    {1.4375f, -0.805f, 2.53125f},
    {0.805f, -1.4375f, 2.53125f},
    {0.0f, -1.4375f, 2.53125f},
    {1.5f, 0.0f, 2.4f},
    {1.5f, -0.84f, 2.4f},
    {0.84f, -1.5f, 2.4f},
    {0.0f, -1.5f, 2.4f},
    {-0.784f, -1.4f, 2.4f},
    {-1.4f, -0.784f, 2.4f},
    {-1.4f, 0.0f, 2.4f},
    {-0.749f, -1.3375f, 2.53125f},
    {-1.3375f, -0.749f, 2.53125f},
    {-1.3375f, 0.0f, 2.53125f},
    {-0.805f, -1.4375f, 2.53125f},
    {-1.4375f, -0.805f, 2.53125f},
    {-1.4375f, 0.0f, 2.53125f},
    {-0.84f, -1.5f, 2.4f},
    {-1.5f, -0.84f, 2.4f},
    {-1.5f, 0.0f, 2.4f},
    {-1.4f, 0.784f, 2.4f},
    {-0.784f, 1.4f, 2.4f},
    {0.0f, 1.4f, 2.4f},
    {-1.3375f, 0.749f, 2.53125f},
    {-0.749f, 1.3375f, 2.53125f},
    {0.0f, 1.3375f, 2.53125f},
    {-1.4375f, 0.805f, 2.53125f},
    {-0.805f, 1.4375f, 2.53125f},
    {0.0f, 1.4375f, 2.53125f},
    {-1.5f, 0.84f, 2.4f},
    {-0.84f, 1.5f, 2.4f},
    {0.0f, 1.5f, 2.4f},
    {0.784f, 1.4f, 2.4f},
    {1.4f, 0.784f, 2.4f},
    {0.749f, 1.3375f, 2.53125f},
    {1.3375f, 0.749f, 2.53125f},
    {0.805f, 1.4375f, 2.53125f},
    {1.4375f, 0.805f, 2.53125f},
    {0.84f, 1.5f, 2.4f},
    {1.5f, 0.84f, 2.4f},
    {1.75f, 0.0f, 1.875f},
    {1.75f, -0.98f, 1.875f},
    {0.98f, -1.75f, 1.875f},
    {0.0f, -1.75f, 1.875f},
    {2.0f, 0.0f, 1.35f},
    {2.0f, -1.12f, 1.35f},
    {1.12f, -2.0f, 1.35f},
    {0.0f, -2.0f, 1.35f},
    {2.0f, 0.0f, 0.9f},
    {2.0f, -1.12f, 0.9f},
    {1.12f, -2.0f, 0.9f},
    {0.0f, -2.0f, 0.9f},
    {-0.98f, -1.75f, 1.875f},
    {-1.75f, -0.98f, 1.875f},
    {-1.75f, 0.0f, 1.875f},
    {-1.12f, -2.0f, 1.35f},
    {-2.0f, -1.12f, 1.35f},
    {-2.0f, 0.0f, 1.35f},
    {-1.12f, -2.0f, 0.9f},
    {-2.0f, -1.12f, 0.9f},
    {-2.0f, 0.0f, 0.9f},
    {-1.75f, 0.98f, 1.875f},
    {-0.98f, 1.75f, 1.875f},
    {0.0f, 1.75f, 1.875f},
    {-2.0f, 1.12f, 1.35f},
    {-1.12f, 2.0f, 1.35f},
    {0.0f, 2.0f, 1.35f},
    {-2.0f, 1.12f, 0.9f},
    {-1.12f, 2.0f, 0.9f},
    {0.0f, 2.0f, 0.9f},
    {0.98f, 1.75f, 1.875f},
    {1.75f, 0.98f, 1.875f},
    {1.12f, 2.0f, 1.35f},
    {2.0f, 1.12f, 1.35f},
    {1.12f, 2.0f, 0.9f},
    {2.0f, 1.12f, 0.9f},
    {2.0f, 0.0f, 0.45f},
    {2.0f, -1.12f, 0.45f},
    {1.12f, -2.0f, 0.45f},
    {0.0f, -2.0f, 0.45f},
    {1.5f, 0.0f, 0.225f},
    {1.5f, -0.84f, 0.225f},
    {0.84f, -1.5f, 0.225f},
    {0.0f, -1.5f, 0.225f},
    {1.5f, 0.0f, 0.15f},
    {1.5f, -0.84f, 0.15f},
    {0.84f, -1.5f, 0.15f},
    {0.0f, -1.5f, 0.15f},
    {-1.12f, -2.0f, 0.45f},
    {-2.0f, -1.12f, 0.45f},
    {-2.0f, 0.0f, 0.45f},
    {-0.84f, -1.5f, 0.225f},
    {-1.5f, -0.84f, 0.225f},
    {-1.5f, 0.0f, 0.225f},
    {-0.84f, -1.5f, 0.15f},
    {-1.5f, -0.84f, 0.15f},
    {-1.5f, 0.0f, 0.15f},
    {-2.0f, 1.12f, 0.45f},
    {-1.12f, 2.0f, 0.45f},
    {0.0f, 2.0f, 0.45f},
    {-1.5f, 0.84f, 0.225f},
    {-0.84f, 1.5f, 0.225f},
    {0.0f, 1.5f, 0.225f},
    {-1.5f, 0.84f, 0.15f},
    {-0.84f, 1.5f, 0.15f},
    {0.0f, 1.5f, 0.15f},
    {1.12f, 2.0f, 0.45f},
    {2.0f, 1.12f, 0.45f},
    {0.84f, 1.5f, 0.225f},
    {1.5f, 0.84f, 0.225f},
    {0.84f, 1.5f, 0.15f},
    {1.5f, 0.84f, 0.15f},
    {-1.6f, 0.0f, 2.025f},
    {-1.6f, -0.3f, 2.025f},
    {-1.5f, -0.3f, 2.25f},
    {-1.5f, 0.0f, 2.25f},
    {-2.3f, 0.0f, 2.025f},
    {-2.3f, -0.3f, 2.025f},
    {-2.5f, -0.3f, 2.25f},
    {-2.5f, 0.0f, 2.25f},
    {-2.7f, 0.0f, 2.025f},
    {-2.7f, -0.3f, 2.025f},
    {-3.0f, -0.3f, 2.25f},
    {-3.0f, 0.0f, 2.25f},
    {-2.7f, 0.0f, 1.8f},
    {-2.7f, -0.3f, 1.8f},
    {-3.0f, -0.3f, 1.8f},
    {-3.0f, 0.0f, 1.8f},
    {-1.5f, 0.3f, 2.25f},
    {-1.6f, 0.3f, 2.025f},
    {-2.5f, 0.3f, 2.25f},
    {-2.3f, 0.3f, 2.025f},
    {-3.0f, 0.3f, 2.25f},
    {-2.7f, 0.3f, 2.025f},
    {-3.0f, 0.3f, 1.8f},
    {-2.7f, 0.3f, 1.8f},
    {-2.7f, 0.0f, 1.575f},
    {-2.7f, -0.3f, 1.575f},
    {-3.0f, -0.3f, 1.35f},
    {-3.0f, 0.0f, 1.35f},
    {-2.5f, 0.0f, 1.125f},
    {-2.5f, -0.3f, 1.125f},
    {-2.65f, -0.3f, 0.9375f},
    {-2.65f, 0.0f, 0.9375f},
    {-2.0f, -0.3f, 0.9f},
    {-1.9f, -0.3f, 0.6f},
    {-1.9f, 0.0f, 0.6f},
    {-3.0f, 0.3f, 1.35f},
    {-2.7f, 0.3f, 1.575f},
    {-2.65f, 0.3f, 0.9375f},
    {-2.5f, 0.3f, 1.125f},
    {-1.9f, 0.3f, 0.6f},
    {-2.0f, 0.3f, 0.9f},
    {1.7f, 0.0f, 1.425f},
    {1.7f, -0.66f, 1.425f},
    {1.7f, -0.66f, 0.6f},
    {1.7f, 0.0f, 0.6f},
    {2.6f, 0.0f, 1.425f},
    {2.6f, -0.66f, 1.425f},
    {3.1f, -0.66f, 0.825f},
    {3.1f, 0.0f, 0.825f},
    {2.3f, 0.0f, 2.1f},
    {2.3f, -0.25f, 2.1f},
    {2.4f, -0.25f, 2.025f},
    {2.4f, 0.0f, 2.025f},
    {2.7f, 0.0f, 2.4f},
    {2.7f, -0.25f, 2.4f},
    {3.3f, -0.25f, 2.4f},
    {3.3f, 0.0f, 2.4f},
    {1.7f, 0.66f, 0.6f},
    {1.7f, 0.66f, 1.425f},
    {3.1f, 0.66f, 0.825f},
    {2.6f, 0.66f, 1.425f},
    {2.4f, 0.25f, 2.025f},
    {2.3f, 0.25f, 2.1f},
    {3.3f, 0.25f, 2.4f},
    {2.7f, 0.25f, 2.4f},
    {2.8f, 0.0f, 2.475f},
    {2.8f, -0.25f, 2.475f},
    {3.525f, -0.25f, 2.49375f},
    {3.525f, 0.0f, 2.49375f},
    {2.9f, 0.0f, 2.475f},
    {2.9f, -0.15f, 2.475f},
    {3.45f, -0.15f, 2.5125f},
    {3.45f, 0.0f, 2.5125f},
    {2.8f, 0.0f, 2.4f},
    {2.8f, -0.15f, 2.4f},
    {3.2f, -0.15f, 2.4f},
    {3.2f, 0.0f, 2.4f},
    {3.525f, 0.25f, 2.49375f},
    {2.8f, 0.25f, 2.475f},
    {3.45f, 0.15f, 2.5125f},
    {2.9f, 0.15f, 2.475f},
    {3.2f, 0.15f, 2.4f},
    {2.8f, 0.15f, 2.4f},
    {0.0f, 0.0f, 3.15f},
    {0.0f, -0.002f, 3.15f},
    {0.002f, 0.0f, 3.15f},
    {0.8f, 0.0f, 3.15f},
    {0.8f, -0.45f, 3.15f},
    {0.45f, -0.8f, 3.15f},
    {0.0f, -0.8f, 3.15f},
    {0.0f, 0.0f, 2.85f},
    {0.2f, 0.0f, 2.7f},
    {0.2f, -0.112f, 2.7f},
    {0.112f, -0.2f, 2.7f},
    {0.0f, -0.2f, 2.7f},
    {-0.002f, 0.0f, 3.15f},
    {-0.45f, -0.8f, 3.15f},
    {-0.8f, -0.45f, 3.15f},
    {-0.8f, 0.0f, 3.15f},
    {-0.112f, -0.2f, 2.7f},
    {-0.2f, -0.112f, 2.7f},
    {-0.2f, 0.0f, 2.7f},
    {0.0f, 0.002f, 3.15f},
    {-0.8f, 0.45f, 3.15f},
    {-0.45f, 0.8f, 3.15f},
    {0.0f, 0.8f, 3.15f},
    {-0.2f, 0.112f, 2.7f},
    {-0.112f, 0.2f, 2.7f},
    {0.0f, 0.2f, 2.7f},
    {0.45f, 0.8f, 3.15f},
    {0.8f, 0.45f, 3.15f},
    {0.112f, 0.2f, 2.7f},
    {0.2f, 0.112f, 2.7f},
    {0.4f, 0.0f, 2.55f},
    {0.4f, -0.224f, 2.55f},
    {0.224f, -0.4f, 2.55f},
    {0.0f, -0.4f, 2.55f},
    {1.3f, 0.0f, 2.55f},
    {1.3f, -0.728f, 2.55f},
    {0.728f, -1.3f, 2.55f},
    {0.0f, -1.3f, 2.55f},
    {1.3f, 0.0f, 2.4f},
    {1.3f, -0.728f, 2.4f},
    {0.728f, -1.3f, 2.4f},
    {0.0f, -1.3f, 2.4f},
    {-0.224f, -0.4f, 2.55f},
    {-0.4f, -0.224f, 2.55f},
    {-0.4f, 0.0f, 2.55f},
    {-0.728f, -1.3f, 2.55f},
    {-1.3f, -0.728f, 2.55f},
    {-1.3f, 0.0f, 2.55f},
    {-0.728f, -1.3f, 2.4f},
    {-1.3f, -0.728f, 2.4f},
    {-1.3f, 0.0f, 2.4f},
    {-0.4f, 0.224f, 2.55f},
    {-0.224f, 0.4f, 2.55f},
    {0.0f, 0.4f, 2.55f},
    {-1.3f, 0.728f, 2.55f},
    {-0.728f, 1.3f, 2.55f},
    {0.0f, 1.3f, 2.55f},
    {-1.3f, 0.728f, 2.4f},
    {-0.728f, 1.3f, 2.4f},
    {0.0f, 1.3f, 2.4f},
    {0.224f, 0.4f, 2.55f},
    {0.4f, 0.224f, 2.55f},
    {0.728f, 1.3f, 2.55f},
    {1.3f, 0.728f, 2.55f},
    {0.728f, 1.3f, 2.4f},
    {1.3f, 0.728f, 2.4f},
    {0.0f, 0.0f, 0.0f},
    {1.5f, 0.0f, 0.15f},
    {1.5f, 0.84f, 0.15f},
    {0.84f, 1.5f, 0.15f},
    {0.0f, 1.5f, 0.15f},
    {1.5f, 0.0f, 0.075f},
    {1.5f, 0.84f, 0.075f},
    {0.84f, 1.5f, 0.075f},
    {0.0f, 1.5f, 0.075f},
    {1.425f, 0.0f, 0.0f},
    {1.425f, 0.798f, 0.0f},
    {0.798f, 1.425f, 0.0f},
    {0.0f, 1.425f, 0.0f},
    {-0.84f, 1.5f, 0.15f},
    {-1.5f, 0.84f, 0.15f},
    {-1.5f, 0.0f, 0.15f},
    {-0.84f, 1.5f, 0.075f},
    {-1.5f, 0.84f, 0.075f},
    {-1.5f, 0.0f, 0.075f},
    {-0.798f, 1.425f, 0.0f},
    {-1.425f, 0.798f, 0.0f},
    {-1.425f, 0.0f, 0.0f},
    {-1.5f, -0.84f, 0.15f},
    {-0.84f, -1.5f, 0.15f},
    {0.0f, -1.5f, 0.15f},
    {-1.5f, -0.84f, 0.075f},
    {-0.84f, -1.5f, 0.075f},
    {0.0f, -1.5f, 0.075f},
    {-1.425f, -0.798f, 0.0f},
    {-0.798f, -1.425f, 0.0f},
    {0.0f, -1.425f, 0.0f},
    {0.84f, -1.5f, 0.15f},
    {1.5f, -0.84f, 0.15f},
    {0.84f, -1.5f, 0.075f},
    {1.5f, -0.84f, 0.075f},
    {0.798f, -1.425f, 0.0f},
    {1.425f, -0.798f, 0.0f},
};

// Six steps along each side of a patch: smooth enough at the size the teapot is
// shown at, and no more vertices than the shape needs.
constexpr int kSteps = 6;
// The data's units put the teapot about six units across; half that is the size
// the shape is known by.
constexpr double kScale = 0.5;
constexpr double kHeight = 3.15;  // top of the knob in the data's units
constexpr double kWeldDistance = 1e-5;

struct Point {
    double x = 0, y = 0, z = 0;
};

Point Evaluate(const float (*control)[3], const uint16_t* patch, double u, double v) {
    const double bu[4] = {(1 - u) * (1 - u) * (1 - u), 3 * u * (1 - u) * (1 - u),
                          3 * u * u * (1 - u), u * u * u};
    const double bv[4] = {(1 - v) * (1 - v) * (1 - v), 3 * v * (1 - v) * (1 - v),
                          3 * v * v * (1 - v), v * v * v};
    Point p;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float* c = control[patch[i * 4 + j]];
            const double w = bu[i] * bv[j];
            p.x += w * c[0];
            p.y += w * c[1];
            p.z += w * c[2];
        }
    return p;
}

// Merges points closer than kWeldDistance by hashing them into cells of that
// size and looking through the neighbouring cells.
class Welder {
  public:
    explicit Welder(ShapeGeometry* out) : out_(out) {}

    uint32_t Add(const Point& p) {
        const int64_t cx = Cell(p.x), cy = Cell(p.y), cz = Cell(p.z);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    auto range = cells_.equal_range(Key(cx + dx, cy + dy, cz + dz));
                    for (auto it = range.first; it != range.second; ++it) {
                        const gfx::Vector3& q = out_->positions[it->second];
                        const double ex = q.x - p.x, ey = q.y - p.y, ez = q.z - p.z;
                        if (ex * ex + ey * ey + ez * ez <= kWeldDistance * kWeldDistance)
                            return it->second;
                    }
                }
        const uint32_t index = uint32_t(out_->positions.size());
        out_->positions.push_back({float(p.x), float(p.y), float(p.z)});
        cells_.emplace(Key(cx, cy, cz), index);
        return index;
    }

  private:
    static int64_t Cell(double value) { return int64_t(std::floor(value / kWeldDistance)); }
    static uint64_t Key(int64_t x, int64_t y, int64_t z) {
        return (uint64_t(x) * 73856093u) ^ (uint64_t(y) * 19349663u) ^ (uint64_t(z) * 83492791u);
    }

    ShapeGeometry* out_;
    std::unordered_multimap<uint64_t, uint32_t> cells_;
};

}  // namespace

gfx::HResult TeapotGeometry(ShapeGeometry* out) {
    if (out == nullptr)
        return gfx::D3DERR_INVALIDCALL;
    try {
        out->positions.clear();
        out->normals.clear();
        out->indices.clear();
        Welder welder(out);
        uint32_t grid[kSteps + 1][kSteps + 1];
        for (const auto& patch : kPatches) {
            for (int i = 0; i <= kSteps; ++i)
                for (int j = 0; j <= kSteps; ++j) {
                    const Point p =
                        Evaluate(kPoints, patch, double(i) / kSteps, double(j) / kSteps);
                    // The data stands on z; ours stands on y, centred on the origin.
                    // Swapping the two axes mirrors the teapot across its own plane
                    // of symmetry and turns the patches' inward-facing orientation
                    // into the outward one our faces want.
                    grid[i][j] =
                        welder.Add({p.x * kScale, (p.z - kHeight / 2) * kScale, p.y * kScale});
                }
            for (int i = 0; i < kSteps; ++i)
                for (int j = 0; j < kSteps; ++j) {
                    const uint32_t a = grid[i][j], b = grid[i + 1][j];
                    const uint32_t c = grid[i][j + 1], d = grid[i + 1][j + 1];
                    // Where a patch closes to a point (knob top, bottom centre) one
                    // triangle of the quad has collapsed; it is left out.
                    if (a != b && b != c && a != c) {
                        out->indices.insert(out->indices.end(), {a, b, c});
                    }
                    if (b != d && d != c && b != c) {
                        out->indices.insert(out->indices.end(), {b, d, c});
                    }
                }
        }

        // Smooth normals: every face adds its area-weighted normal to its corners.
        std::vector<Point> sums(out->positions.size());
        for (size_t f = 0; f + 2 < out->indices.size(); f += 3) {
            const gfx::Vector3& p0 = out->positions[out->indices[f]];
            const gfx::Vector3& p1 = out->positions[out->indices[f + 1]];
            const gfx::Vector3& p2 = out->positions[out->indices[f + 2]];
            const double ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
            const double bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
            const Point n{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
            for (int k = 0; k < 3; ++k) {
                Point& s = sums[out->indices[f + k]];
                s.x += n.x;
                s.y += n.y;
                s.z += n.z;
            }
        }
        out->normals.reserve(sums.size());
        for (const Point& s : sums) {
            const double length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
            if (length > 0)
                out->normals.push_back(
                    {float(s.x / length), float(s.y / length), float(s.z / length)});
            else
                out->normals.push_back({0, 1, 0});
        }
        return gfx::D3D_OK;
    } catch (const std::bad_alloc&) {
        return gfx::E_OUTOFMEMORY;
    } catch (...) {
        return gfx::E_FAIL;
    }
}

}  // namespace d3dx
