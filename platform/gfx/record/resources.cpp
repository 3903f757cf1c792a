#include "platform/gfx/record/resources.h"

#include <new>
#include <utility>

namespace gfx::record {
namespace {

LiveObjects live;

}  // namespace

void CountLive(int LiveObjects::*field, int delta) {
    live.*field += delta;
}

LiveObjects Live() {
    return live;
}

// ---- Textures ----------------------------------------------------------------------

RecTexture::RecTexture(std::shared_ptr<FailureTable> failures, uint32_t usage, uint32_t format,
                       uint32_t pool)
    : failures_(std::move(failures)), usage_(usage), format_(format), pool_(pool) {
    CountLive(&LiveObjects::textures, 1);
}

RecTexture::~RecTexture() {
    CountLive(&LiveObjects::textures, -1);
}

RecTexture* RecTexture::Create(std::shared_ptr<FailureTable> failures, uint32_t width,
                               uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t pool) {
    const uint32_t bpp = BytesPerPixel(format);
    // Allocation failure must come back as a result code, never as an exception
    // leaving the device.
    try {
        auto* texture = new RecTexture(std::move(failures), usage, format, pool);
        texture->levels_.reserve(levels);
        uint32_t w = width;
        uint32_t h = height;
        for (uint32_t i = 0; i < levels; ++i) {
            Level level;
            level.width = w;
            level.height = h;
            level.bytes.assign(size_t{w} * h * bpp, 0);
            texture->levels_.push_back(std::move(level));
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        return texture;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool RecTexture::AnyLevelLocked() const {
    for (const Level& level : levels_) {
        if (level.locked)
            return true;
    }
    return false;
}

HResult RecTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
    HResult injected;
    if (failures_->Check(Call::TextureGetLevelDesc, &injected))
        return injected;
    if (desc == nullptr || level >= levels_.size())
        return D3DERR_INVALIDCALL;
    const Level& l = levels_[level];
    desc->format = format_;
    desc->type = D3DRTYPE_SURFACE;
    desc->usage = usage_;
    desc->pool = pool_;
    desc->size = static_cast<uint32_t>(l.bytes.size());
    desc->width = l.width;
    desc->height = l.height;
    return D3D_OK;
}

HResult RecTexture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t) {
    HResult injected;
    if (failures_->Check(Call::TextureLockRect, &injected))
        return injected;
    if (locked == nullptr || level >= levels_.size())
        return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    if (l.locked)
        return D3DERR_INVALIDCALL;
    const uint32_t bpp = BytesPerPixel(format_);
    size_t offset = 0;
    if (rect != nullptr) {
        // Compare in 64 bits so a hostile rectangle cannot wrap into range.
        const int64_t left = rect->left, top = rect->top;
        const int64_t right = rect->right, bottom = rect->bottom;
        if (left < 0 || top < 0 || left >= right || top >= bottom || right > int64_t{l.width} ||
            bottom > int64_t{l.height}) {
            return D3DERR_INVALIDCALL;
        }
        offset = (static_cast<size_t>(top) * l.width + static_cast<size_t>(left)) * bpp;
    }
    l.locked = true;
    locked->pitch = static_cast<int32_t>(l.width * bpp);
    locked->bits = l.bytes.data() + offset;
    return D3D_OK;
}

HResult RecTexture::UnlockRect(uint32_t level) {
    HResult injected;
    if (failures_->Check(Call::TextureUnlockRect, &injected))
        return injected;
    if (level >= levels_.size() || !levels_[level].locked)
        return D3DERR_INVALIDCALL;
    levels_[level].locked = false;
    return D3D_OK;
}

// ---- Buffers -----------------------------------------------------------------------

HResult BufferStore::Lock(uint32_t offset, uint32_t size, uint8_t** data) {
    if (data == nullptr || locked_)
        return D3DERR_INVALIDCALL;
    const uint64_t length = bytes_.size();
    if (offset >= length)
        return D3DERR_INVALIDCALL;
    if (size != 0 && uint64_t{offset} + size > length)
        return D3DERR_INVALIDCALL;
    locked_ = true;
    *data = bytes_.data() + offset;
    return D3D_OK;
}

HResult BufferStore::Unlock() {
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

RecVertexBuffer::RecVertexBuffer(std::shared_ptr<FailureTable> failures, uint32_t length,
                                 const BufferDesc& desc)
    : failures_(std::move(failures)), store_(length, desc) {
    CountLive(&LiveObjects::vertexBuffers, 1);
}

RecVertexBuffer::~RecVertexBuffer() {
    CountLive(&LiveObjects::vertexBuffers, -1);
}

HResult RecVertexBuffer::GetDesc(BufferDesc* desc) {
    HResult injected;
    if (failures_->Check(Call::VertexBufferGetDesc, &injected))
        return injected;
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = store_.Desc();
    return D3D_OK;
}

HResult RecVertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t) {
    HResult injected;
    if (failures_->Check(Call::VertexBufferLock, &injected))
        return injected;
    return store_.Lock(offset, size, data);
}

HResult RecVertexBuffer::Unlock() {
    HResult injected;
    if (failures_->Check(Call::VertexBufferUnlock, &injected))
        return injected;
    return store_.Unlock();
}

RecIndexBuffer::RecIndexBuffer(std::shared_ptr<FailureTable> failures, uint32_t length,
                               const BufferDesc& desc)
    : failures_(std::move(failures)), store_(length, desc) {
    CountLive(&LiveObjects::indexBuffers, 1);
}

RecIndexBuffer::~RecIndexBuffer() {
    CountLive(&LiveObjects::indexBuffers, -1);
}

HResult RecIndexBuffer::GetDesc(BufferDesc* desc) {
    HResult injected;
    if (failures_->Check(Call::IndexBufferGetDesc, &injected))
        return injected;
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = store_.Desc();
    return D3D_OK;
}

HResult RecIndexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t) {
    HResult injected;
    if (failures_->Check(Call::IndexBufferLock, &injected))
        return injected;
    return store_.Lock(offset, size, data);
}

HResult RecIndexBuffer::Unlock() {
    HResult injected;
    if (failures_->Check(Call::IndexBufferUnlock, &injected))
        return injected;
    return store_.Unlock();
}

}  // namespace gfx::record
