// The vertex of the sprite list and the bitmap font: a position, a colour and
// one texture coordinate pair. Four of them, bottom-left, top-left,
// bottom-right, top-right, make a quad drawn as a strip of two triangles.
#pragma once

#include <cstdint>

#include "platform/gfx/constants.h"

struct ScreenVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 24);

constexpr uint32_t kScreenVertexFormat = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1;
