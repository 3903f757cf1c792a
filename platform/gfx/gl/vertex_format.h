// Where each element of a flexible vertex format sits in a vertex, decoded once
// per format code so the draw path only points attributes at offsets.
#pragma once

#include <cstdint>

namespace gfx::gl {

// Attribute slots of the fixed-function program; the vertex arrays and the
// shader agree on these numbers instead of looking names up.
enum AttributeSlot : uint32_t {
    kSlotPosition = 0,
    kSlotWeights = 1,
    kSlotIndices = 2,
    kSlotNormal = 3,
    kSlotPointSize = 4,
    kSlotDiffuse = 5,
    kSlotSpecular = 6,
    kSlotTexCoord = 7,
};

struct VertexLayout {
    static constexpr uint32_t kAbsent = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxTexSets = 8;

    bool valid = false;
    bool pretransformed = false;  // XYZRHW: screen pixels and 1/w, no transform or lighting
    uint32_t positionSize = 3;    // floats: 3, or 4 when pretransformed
    uint32_t weightCount = 0;     // blend weights stored as floats
    bool indices = false;         // the last beta holds four byte palette indices
    uint32_t weights = kAbsent;   // offsets in bytes from the vertex start
    uint32_t indexOffset = kAbsent;
    uint32_t normal = kAbsent;
    uint32_t pointSize = kAbsent;
    uint32_t diffuse = kAbsent;
    uint32_t specular = kAbsent;
    uint32_t texSets = 0;
    uint32_t texOffset[kMaxTexSets] = {};
    uint32_t texSize[kMaxTexSets] = {};  // floats per set: 1..4
    uint32_t size = 0;                   // bytes of one vertex
};

// Decodes a format code. A code without a position (or with an unknown position
// kind) gives a layout with valid false.
VertexLayout DecodeVertexFormat(uint32_t fvf);

}  // namespace gfx::gl
