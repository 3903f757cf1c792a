// Textures and buffers of the GL device. Each keeps a CPU copy of its contents:
// a lock hands out that copy and the unlock uploads what the lock covered, so
// locks never stall on the GPU and read-back is free. A new texture's levels
// hold zeros; GL gets each level whole at its first unlock, or all it has not
// got yet when the texture is set on a stage, so zeros are sent only for levels
// drawn with before anything was written to them.
#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/context.h"

namespace gfx::gl {

// The texture unit uploads bind to. The draw path owns units 0..7 (one per
// stage), so uploading never disturbs what a stage samples; an upload makes
// unit 0 the active one again when it is done, which the draw path relies on.
constexpr GLenum kUploadTextureUnit = GL_TEXTURE0 + 15;

// A number no other GL buffer of the process had, for caches that must not
// mistake a new buffer for a deleted one that had the same GL name.
uint64_t NextBufferSerial();

class GlTexture final : public Texture, public Resource {
  public:
    // Checks the arguments and makes the texture; D3D_OK and *out set, or the
    // failure and nothing made.
    static HResult Create(std::shared_ptr<Context> context, const Limits& limits, uint32_t width,
                          uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                          uint32_t pool, GlTexture** out);

    uint32_t GetLevelCount() override { return static_cast<uint32_t>(levels_.size()); }
    HResult GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
    HResult LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
    HResult UnlockRect(uint32_t level) override;

    void DropGl(bool deleteNames) override;
    GLuint Name() const { return name_; }
    // Sends GL the levels it has not got yet; before the texture is drawn with.
    void SendUnsentLevels();
    bool AnyLevelLocked() const;
    // The first mip level sampled. The draw path sets it on the texture while the
    // texture is bound; this remembers what GL holds so it is set only on change.
    uint32_t BaseLevel() const { return baseLevel_; }
    void SetBaseLevel(uint32_t level) { baseLevel_ = level; }
    // Every texel of every level reads alpha 1: drawing it cannot let what is
    // behind show through.
    bool AlphaAllOne() const;

  private:
    struct Level {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> bits;
        bool locked = false;
        bool readOnly = false;
        bool alphaOne = false;  // every texel reads alpha 1
        bool sent = false;      // GL holds this level's copy
        Rect lockedRect;
    };

    GlTexture(std::shared_ptr<Context> context, uint32_t usage, uint32_t format, uint32_t pool);
    ~GlTexture() override;
    // Makes the GL texture: its storage, no texels yet.
    HResult Upload();
    // Sends GL `area` of level `index` from the copy; leaves unit 0 active.
    void Send(size_t index, const Rect& area);

    uint32_t usage_;
    uint32_t format_;
    uint32_t pool_;
    uint32_t bytesPerPixel_;
    GlFormat glFormat_;
    std::vector<Level> levels_;
    GLuint name_ = 0;
    uint32_t baseLevel_ = 0;
};

// The storage both buffer kinds share: a GL buffer object and its CPU copy.
class BufferStore {
  public:
    // indices: the buffer holds indices (ES must know it when writing).
    HResult Init(uint32_t length, uint32_t usage, bool indices);
    HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags);
    // Uploads the locked range; gl says whether GL may be called.
    HResult Unlock(bool gl);
    void DropGl(bool deleteNames);
    GLuint Name() const { return name_; }
    uint64_t Serial() const { return serial_; }
    bool Locked() const { return locked_; }
    uint32_t Length() const { return static_cast<uint32_t>(bytes_.size()); }
    const uint8_t* Bytes() const { return bytes_.data(); }
    // Whether the colour `offset` bytes into each of `count` vertices of
    // `stride` bytes from vertex `first` has alpha 255; the answer for the last
    // range asked about is kept until the contents change. The range must lie
    // inside the buffer.
    bool ColoursOpaque(uint32_t offset, uint32_t stride, uint32_t first, uint32_t count) const;

  private:
    GLenum GlUsage() const;
    struct OpaqueScan {
        uint32_t offset = 0;
        uint32_t stride = 0;
        uint32_t first = 0;
        uint32_t count = 0;
        bool opaque = false;
        bool valid = false;
    };

    std::vector<uint8_t> bytes_;
    uint32_t usage_ = 0;
    bool indices_ = false;
    GLuint name_ = 0;
    uint64_t serial_ = 0;
    bool locked_ = false;
    uint32_t lockOffset_ = 0;
    uint32_t lockSize_ = 0;
    uint32_t lockFlags_ = 0;
    mutable OpaqueScan opaqueScan_;
};

// Whether the colour `offset` bytes into each of `count` vertices of `stride`
// bytes has alpha 255 (Direct3D colours are little-endian ARGB words).
bool ColoursOpaque(const uint8_t* vertices, size_t count, uint32_t stride, uint32_t offset);

class GlVertexBuffer final : public VertexBuffer, public Resource {
  public:
    static HResult Create(std::shared_ptr<Context> context, uint32_t length, uint32_t usage,
                          uint32_t fvf, uint32_t pool, GlVertexBuffer** out);

    HResult GetDesc(BufferDesc* desc) override;
    HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override;
    HResult Unlock() override;
    void DropGl(bool deleteNames) override { store_.DropGl(deleteNames); }
    const BufferStore& Store() const { return store_; }

  private:
    GlVertexBuffer(std::shared_ptr<Context> context, uint32_t usage, uint32_t fvf, uint32_t pool);
    ~GlVertexBuffer() override;

    BufferStore store_;
    uint32_t usage_;
    uint32_t fvf_;
    uint32_t pool_;
};

class GlIndexBuffer final : public IndexBuffer, public Resource {
  public:
    static HResult Create(std::shared_ptr<Context> context, uint32_t length, uint32_t usage,
                          uint32_t format, uint32_t pool, GlIndexBuffer** out);

    HResult GetDesc(BufferDesc* desc) override;
    HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override;
    HResult Unlock() override;
    void DropGl(bool deleteNames) override { store_.DropGl(deleteNames); }
    const BufferStore& Store() const { return store_; }
    uint32_t Format() const { return format_; }

  private:
    GlIndexBuffer(std::shared_ptr<Context> context, uint32_t usage, uint32_t format, uint32_t pool);
    ~GlIndexBuffer() override;

    BufferStore store_;
    uint32_t usage_;
    uint32_t format_;
    uint32_t pool_;
};

}  // namespace gfx::gl
