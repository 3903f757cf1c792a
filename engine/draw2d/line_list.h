// LineList: coloured 3D line segments for debugging aids and overlays. Between
// Begin and End the segments go straight into a vertex buffer; End draws them
// with one line-list call, untextured, and puts the depth test back.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"

void SetLineListDevice(gfx::Device* device);

struct LineVertex {
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(LineVertex) == 16);

constexpr uint32_t kLineVertexFormat = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE;

class LineList {
  public:
    LineList() = default;
    ~LineList();

    LineList(const LineList&) = delete;
    LineList& operator=(const LineList&) = delete;

    // Room for `lines` segments. A buffer made earlier is released first; a
    // size whose bytes do not fit 32 bits is refused like a failed creation.
    void Create(uint32_t lines);
    void Release();
    // keepDepthTest 0 draws the segments over everything until End.
    void Begin(uint8_t keepDepthTest);
    // Segments beyond the capacity, or outside Begin/End, are dropped.
    void AddLine(float x1, float y1, float z1, float x2, float y2, float z2, gfx::Color color);
    void End();

    uint32_t VertexCount() const { return vertexCount_; }
    uint32_t LineCapacity() const { return lineCapacity_; }
    uint32_t SavedZEnable() const { return savedZEnable_; }
    bool HasBuffer() const { return vertexBuffer_ != nullptr; }

  private:
    gfx::VertexBuffer* vertexBuffer_ = nullptr;
    LineVertex* lockedVertices_ = nullptr;
    uint32_t savedZEnable_ = 1;
    uint32_t vertexCount_ = 0;
    uint32_t lineCapacity_ = 0;
};
