#include "engine/resources/vertex_cache.h"

#include <cstring>

#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;

}  // namespace

void SetVertexCacheDevice(gfx::Device* newDevice) {
    device = newDevice;
}

VertexCache::~VertexCache() {
    ReleaseBuffers();
}

void VertexCache::Unlock() {
    if (lockedIndices_ != nullptr) {
        indexBuffer_->Unlock();
        lockedIndices_ = nullptr;
    }
    if (lockedVertices_ != nullptr) {
        vertexBuffer_->Unlock();
        lockedVertices_ = nullptr;
    }
}

void VertexCache::ReleaseBuffers() {
    Unlock();
    if (vertexBuffer_ != nullptr) {
        vertexBuffer_->Release();
        vertexBuffer_ = nullptr;
    }
    if (indexBuffer_ != nullptr) {
        indexBuffer_->Release();
        indexBuffer_ = nullptr;
    }
}

bool VertexCache::Create(uint32_t vertexCapacity, uint32_t indexCapacity, uint32_t stride,
                         uint32_t fvf) {
    ReleaseBuffers();
    vertexCount_ = indexCount_ = 0;
    vertexCapacity_ = indexCapacity_ = 0;
    empty_ = 1;
    const uint64_t vertexBytes = uint64_t{vertexCapacity} * stride;
    const uint64_t indexBytes = uint64_t{indexCapacity} * 2;
    if (device == nullptr || vertexCapacity > kMaxVertices || vertexBytes > UINT32_MAX ||
        gfx::Failed(device->CreateVertexBuffer(static_cast<uint32_t>(vertexBytes), 0, fvf,
                                               gfx::D3DPOOL_DEFAULT, &vertexBuffer_))) {
        vertexBuffer_ = nullptr;
        debugLog.Warning("Erro ao criar vertex buffer cache.");
        return false;
    }
    if (indexBytes > UINT32_MAX || gfx::Failed(device->CreateIndexBuffer(
                                       static_cast<uint32_t>(indexBytes), 0, gfx::D3DFMT_INDEX16,
                                       gfx::D3DPOOL_DEFAULT, &indexBuffer_))) {
        indexBuffer_ = nullptr;
        debugLog.Warning("Erro ao criar index buffer cache.");
        return false;
    }
    vertexCapacity_ = vertexCapacity;
    indexCapacity_ = indexCapacity;
    stride_ = stride;
    fvf_ = fvf;
    return Lock();
}

bool VertexCache::Lock() {
    if (vertexBuffer_ == nullptr || indexBuffer_ == nullptr)
        return false;
    Unlock();
    vertexCount_ = 0;
    indexCount_ = 0;
    uint8_t* indices = nullptr;
    if (gfx::Failed(indexBuffer_->Lock(0, 0, &indices, 0)) || indices == nullptr) {
        debugLog.Warning("Erro ao manipular index buffer cache.");
        return false;
    }
    lockedIndices_ = reinterpret_cast<uint16_t*>(indices);
    uint8_t* vertices = nullptr;
    if (gfx::Failed(vertexBuffer_->Lock(0, 0, &vertices, 0)) || vertices == nullptr) {
        indexBuffer_->Unlock();
        lockedIndices_ = nullptr;
        debugLog.Warning("Erro ao manipular vertex buffer cache.");
        return false;
    }
    lockedVertices_ = vertices;
    return true;
}

bool VertexCache::Add(uint32_t vertices, uint32_t indices, const uint16_t* indexList,
                      const void* vertexData, gfx::Texture* texture) {
    if (!Locked() || vertices > vertexCapacity_ || indices > indexCapacity_ ||
        (vertices > 0 && vertexData == nullptr))
        return false;
    // Without a list the piece's indices run 0 .. indices - 1, so both ways an
    // index must stay below the piece's own vertex count.
    if (indexList != nullptr) {
        for (uint32_t i = 0; i < indices; ++i) {
            if (indexList[i] >= vertices)
                return false;
        }
    } else if (indices > vertices) {
        return false;
    }
    if (vertexCount_ + vertices > vertexCapacity_ || indexCount_ + indices > indexCapacity_) {
        if (!Flush(texture))
            return false;
    }
    std::memcpy(lockedVertices_ + size_t{vertexCount_} * stride_, vertexData,
                size_t{vertices} * stride_);
    for (uint32_t i = 0; i < indices; ++i) {
        const uint32_t local = indexList != nullptr ? indexList[i] : i;
        lockedIndices_[indexCount_++] = static_cast<uint16_t>(vertexCount_ + local);
    }
    vertexCount_ += vertices;
    empty_ = 0;
    return true;
}

bool VertexCache::Flush(gfx::Texture* texture) {
    if (vertexBuffer_ == nullptr || indexBuffer_ == nullptr || device == nullptr)
        return false;
    Unlock();
    // A strip of n primitives reads n + 2 indices; it must not run past the
    // ones the batch wrote.
    uint32_t primitives = vertexCount_ / 4;
    const uint32_t readable = indexCount_ >= 3 ? indexCount_ - 2 : 0;
    if (primitives > readable)
        primitives = readable;
    if (primitives > 0) {
        if (texture != nullptr)
            device->SetTexture(0, texture);
        device->SetIndices(indexBuffer_, 0);
        device->SetStreamSource(0, vertexBuffer_, stride_);
        device->SetVertexShader(fvf_);
        if (gfx::Failed(device->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLESTRIP, 0, vertexCount_, 0,
                                                     primitives))) {
            debugLog.Warning("Erro ao renderizar vertex cache.");
            return false;
        }
        AddTriangleCount(static_cast<int>(primitives));
    }
    vertexCount_ = 0;
    indexCount_ = 0;
    empty_ = 1;
    return Lock();
}
