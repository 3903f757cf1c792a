// VertexCache: gathers small pieces of indexed geometry into one vertex buffer
// and one 16-bit index buffer and draws them with a single indexed call when
// flushed or when the next piece does not fit. Pieces give their indices
// relative to their own vertices; the cache rebases them into the batch.
#pragma once

#include <cstdint>

#include "platform/gfx/device.h"

void SetVertexCacheDevice(gfx::Device* device);

class VertexCache {
  public:
    // Rebased indices are 16-bit, so a batch can name at most this many vertices.
    static constexpr uint32_t kMaxVertices = 65536;

    VertexCache() = default;
    virtual ~VertexCache();

    VertexCache(const VertexCache&) = delete;
    VertexCache& operator=(const VertexCache&) = delete;

    // Makes both buffers and locks them for the first batch. A vertex capacity
    // above kMaxVertices, or sizes whose bytes do not fit 32 bits, are refused
    // like a buffer the device would not make.
    bool Create(uint32_t vertexCapacity, uint32_t indexCapacity, uint32_t stride, uint32_t fvf);
    // Appends `vertices` vertices (stride bytes each) and `indices` indices
    // (`indexList[i]`, or i without a list). A piece that does not fit behind
    // the batch flushes the batch first, drawn with `texture`. Refused (false,
    // nothing changed): a piece larger than a capacity, a missing vertex
    // block, an index naming a vertex the piece does not have, or a cache that
    // is not locked (not created, or after a failed flush or lock).
    bool Add(uint32_t vertices, uint32_t indices, const uint16_t* indexList, const void* vertexData,
             gfx::Texture* texture);
    // Draws the batch (with `texture` on stage 0 when given) and locks the
    // buffers for the next one. An empty batch draws nothing.
    bool Flush(gfx::Texture* texture);
    // Drops the batch and locks the buffers for a new one.
    bool Lock();

    uint32_t VertexCount() const { return vertexCount_; }
    uint32_t IndexCount() const { return indexCount_; }
    uint32_t VertexCapacity() const { return vertexCapacity_; }
    uint32_t IndexCapacity() const { return indexCapacity_; }
    bool Empty() const { return empty_ != 0; }
    bool Locked() const { return lockedVertices_ != nullptr && lockedIndices_ != nullptr; }
    // The batch's rebased indices, readable while the buffers are locked.
    const uint16_t* BatchIndices() const { return lockedIndices_; }

  private:
    void Unlock();
    void ReleaseBuffers();

    uint32_t fvf_ = 0;
    uint32_t vertexCapacity_ = 0;
    uint32_t vertexCount_ = 0;
    uint32_t indexCapacity_ = 0;
    uint32_t indexCount_ = 0;
    gfx::VertexBuffer* vertexBuffer_ = nullptr;
    gfx::IndexBuffer* indexBuffer_ = nullptr;
    uint32_t stride_ = 0;
    uint8_t* lockedVertices_ = nullptr;
    uint16_t* lockedIndices_ = nullptr;
    uint8_t empty_ = 1;
};
