// Value types shared by the device, the math library and every drawing module.
// Layouts follow the Direct3D 8 conventions the engine was written against:
// row vectors, left-handed space, matrices stored row by row.
#pragma once

#include <cstdint>

namespace gfx {

using HResult = int32_t;
using Color = uint32_t;  // 0xAARRGGBB

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// Row-major 4x4 matrix; m[row][col]. A point p transforms as p * M, so the
// translation lives in row 3.
struct Matrix {
    float m[4][4] = {};

    float& operator()(int row, int col) { return m[row][col]; }
    float operator()(int row, int col) const { return m[row][col]; }
};

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Material {
    ColorValue diffuse;
    ColorValue ambient;
    ColorValue specular;
    ColorValue emissive;
    float power = 0;
};

enum LightType : uint32_t {
    D3DLIGHT_POINT = 1,
    D3DLIGHT_SPOT = 2,
    D3DLIGHT_DIRECTIONAL = 3,
};

struct Light {
    uint32_t type = D3DLIGHT_DIRECTIONAL;
    ColorValue diffuse;
    ColorValue specular;
    ColorValue ambient;
    Vector3 position;
    Vector3 direction;
    float range = 0;
    float falloff = 0;
    float attenuation0 = 0;
    float attenuation1 = 0;
    float attenuation2 = 0;
    float theta = 0;
    float phi = 0;
};

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace gfx
