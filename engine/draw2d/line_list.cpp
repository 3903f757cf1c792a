#include "engine/draw2d/line_list.h"

#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;

}  // namespace

void SetLineListDevice(gfx::Device* newDevice) {
    device = newDevice;
}

LineList::~LineList() {
    Release();
}

void LineList::Create(uint32_t lines) {
    if (device == nullptr) {
        debugLog.Warning(
            "Não foi possível criar vertexbuffer para linhas por que o Direct3D não foi "
            "iniciado.");
        return;
    }
    Release();
    const uint64_t bytes = uint64_t{lines} * 2 * sizeof(LineVertex);
    if (bytes > UINT32_MAX ||
        gfx::Failed(device->CreateVertexBuffer(static_cast<uint32_t>(bytes), 0, kLineVertexFormat,
                                               gfx::D3DPOOL_DEFAULT, &vertexBuffer_))) {
        vertexBuffer_ = nullptr;
        debugLog.Warning("Erro ao criar Vertex Buffer para linhas.");
    }
    lineCapacity_ = lines;
}

void LineList::Release() {
    if (vertexBuffer_ != nullptr) {
        if (lockedVertices_ != nullptr)
            vertexBuffer_->Unlock();
        vertexBuffer_->Release();
        vertexBuffer_ = nullptr;
    }
    lockedVertices_ = nullptr;
}

void LineList::Begin(uint8_t keepDepthTest) {
    if (vertexBuffer_ == nullptr || device == nullptr)
        return;
    device->SetStreamSource(0, vertexBuffer_, sizeof(LineVertex));
    device->SetVertexShader(kLineVertexFormat);
    device->SetTexture(0, nullptr);
    AddTextureChangeCount(1);
    device->GetRenderState(gfx::D3DRS_ZENABLE, &savedZEnable_);
    if (keepDepthTest == 0)
        device->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_FALSE);
    // A Begin without an End in between starts over rather than locking twice.
    if (lockedVertices_ != nullptr) {
        vertexBuffer_->Unlock();
        lockedVertices_ = nullptr;
    }
    uint8_t* data = nullptr;
    if (gfx::Succeeded(vertexBuffer_->Lock(0, 0, &data, 0)))
        lockedVertices_ = reinterpret_cast<LineVertex*>(data);
    vertexCount_ = 0;
}

void LineList::AddLine(float x1, float y1, float z1, float x2, float y2, float z2,
                       gfx::Color color) {
    if (vertexBuffer_ == nullptr || lockedVertices_ == nullptr || vertexCount_ / 2 >= lineCapacity_)
        return;
    lockedVertices_[vertexCount_] = {x1, y1, z1, color};
    lockedVertices_[vertexCount_ + 1] = {x2, y2, z2, color};
    vertexCount_ += 2;
}

void LineList::End() {
    if (vertexBuffer_ == nullptr || device == nullptr)
        return;
    if (lockedVertices_ != nullptr) {
        vertexBuffer_->Unlock();
        lockedVertices_ = nullptr;
    }
    device->DrawPrimitive(gfx::D3DPT_LINELIST, 0, vertexCount_ / 2);
    AddDrawCallCount(1);
    device->SetRenderState(gfx::D3DRS_ZENABLE, savedZEnable_);
}
