// Textures and buffers of the recording device: plain memory with the lock rules
// of a real driver (one lock at a time, ranges inside the resource).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/record/record.h"

namespace gfx::record {

// Shared by Device and Direct3D so the live counts stay in one place.
void CountLive(int LiveObjects::*field, int delta);

// LastDevice() / LastDirect3D() must never hand out a destroyed object.
void NoteDevice(Device* device);
void ForgetDevice(Device* device);

// Null when the parameters describe a back buffer this device can make, else why not.
const char* CheckPresentParameters(const PresentParameters& params, const Options& options);

class RecTexture final : public gfx::Texture {
  public:
    struct Level {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> bytes;
        bool locked = false;
    };

    // Fails (false) when the storage cannot be had; the caller reports it.
    static RecTexture* Create(std::shared_ptr<FailureTable> failures, uint32_t width,
                              uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                              uint32_t pool);

    uint32_t GetLevelCount() override { return static_cast<uint32_t>(levels_.size()); }
    HResult GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
    HResult LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
    HResult UnlockRect(uint32_t level) override;

    const Level& GetLevel(uint32_t level) const { return levels_[level]; }
    bool AnyLevelLocked() const;

  private:
    RecTexture(std::shared_ptr<FailureTable> failures, uint32_t usage, uint32_t format,
               uint32_t pool);
    ~RecTexture() override;

    std::shared_ptr<FailureTable> failures_;
    uint32_t usage_;
    uint32_t format_;
    uint32_t pool_;
    std::vector<Level> levels_;
};

// Storage and lock rules shared by vertex and index buffers.
class BufferStore {
  public:
    BufferStore(uint32_t length, const BufferDesc& desc) : bytes_(length), desc_(desc) {
        desc_.size = length;
    }
    HResult Lock(uint32_t offset, uint32_t size, uint8_t** data);
    HResult Unlock();
    const BufferDesc& Desc() const { return desc_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    bool Locked() const { return locked_; }

  private:
    std::vector<uint8_t> bytes_;
    BufferDesc desc_;
    bool locked_ = false;
};

class RecVertexBuffer final : public gfx::VertexBuffer {
  public:
    RecVertexBuffer(std::shared_ptr<FailureTable> failures, uint32_t length,
                    const BufferDesc& desc);

    HResult GetDesc(BufferDesc* desc) override;
    HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override;
    HResult Unlock() override;
    const BufferStore& Store() const { return store_; }

  private:
    ~RecVertexBuffer() override;

    std::shared_ptr<FailureTable> failures_;
    BufferStore store_;
};

class RecIndexBuffer final : public gfx::IndexBuffer {
  public:
    RecIndexBuffer(std::shared_ptr<FailureTable> failures, uint32_t length, const BufferDesc& desc);

    HResult GetDesc(BufferDesc* desc) override;
    HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override;
    HResult Unlock() override;
    const BufferStore& Store() const { return store_; }

  private:
    ~RecIndexBuffer() override;

    std::shared_ptr<FailureTable> failures_;
    BufferStore store_;
};

}  // namespace gfx::record
