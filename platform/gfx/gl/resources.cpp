/*
 * Keeps textures, vertex buffers and index buffers as a full copy in memory beside their GL
 * storage, so a lock hands out a pointer into the copy and never reads back from GL. The unlock
 * ends the write: it sends the locked part, or the whole where GL's storage holds nothing usable,
 * provided a GL name and a ready context exist. Texture levels that no unlock has sent go up
 * through SendUnsentLevels. Both buffer classes leave this work to BufferStore, whose serials come
 * from one counter. On the way the code also tracks whether texels and vertex colours are fully
 * opaque, which lets a caller find out without going through the data each time.
 */
#include "platform/gfx/gl/resources.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/gfx/gl/buffer_write.h"

namespace gfx::gl {
namespace {

// Errors left by earlier calls must not be blamed on the allocation we check.
void DrainGlErrors() {
    // glGetError hands back one recorded error per call, hence the loop. The cap of 16 ends it
    // where errors keep coming, as they can without a working context.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Reports the first error since the last drain, then clears the rest. The answer is about the
// allocation only if DrainGlErrors ran just before it, as in GlTexture::Upload and
// BufferStore::Init.
HResult AllocationResult() {
    const GLenum error = glGetError();
    DrainGlErrors();
    if (error == GL_OUT_OF_MEMORY)
        return D3DERR_OUTOFVIDEOMEMORY;
    return error == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

// Counts the halvings of the longer side down to 1, plus the top level. 256x64 gives 9 levels; 5x3
// gives 3, since 5 halves to 2 and then 1. A 1x1 texture has one.
uint32_t FullChainLength(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1) ++levels;
    return levels;
}

// Whether every texel of `bits` in `format` reads alpha 1. Formats without an
// alpha channel always do; the 16-bit words are little-endian, their alpha in
// the high byte.
bool TexelsAlphaOne(uint32_t format, const uint8_t* bits, size_t bytes) {
    switch (format) {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_X4R4G4B4:
            return true;
        case D3DFMT_A8R8G8B8:
            // Little-endian A8R8G8B8 lies in memory as B, G, R, A, so alpha is every fourth byte
            // starting at 3.
            for (size_t i = 3; i < bytes; i += 4)
                if (bits[i] != 0xFF)
                    return false;
            return true;
        case D3DFMT_A1R5G5B5:
            // The single alpha bit is the top bit of the high byte: the word 0x7FFF is stored as
            // FF 7F and fails the test, 0x8000 passes.
            for (size_t i = 1; i < bytes; i += 2)
                if ((bits[i] & 0x80) == 0)
                    return false;
            return true;
        case D3DFMT_A4R4G4B4:
            for (size_t i = 1; i < bytes; i += 2)
                if ((bits[i] & 0xF0) != 0xF0)
                    return false;
            return true;
        default:
            // False is the cautious answer for a format not listed: it claims nothing about its
            // alpha.
            return false;
    }
}

constexpr uint32_t kUnsupportedTextureUsage = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL;

uint64_t lastBufferSerial = 0;

// The common end of making a vertex or an index buffer once its arguments are
// checked: the object, then its GL storage, and nothing handed out unless both
// exist. `store` names the buffer's private store, taken where it is visible.
template <typename Buffer, typename Make>
HResult MakeBuffer(Make make, BufferStore Buffer::*store, uint32_t length, uint32_t usage,
                   Buffer** out) {
    // `out` is written on success alone; the callers have already set it to null, so a failure
    // leaves null there.
    Buffer* buffer = nullptr;
    try {
        buffer = make();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The buffer's type decides whether Init sets the store up for indices, so the two cannot
    // disagree.
    const HResult result =
        (buffer->*store).Init(length, usage, std::is_same_v<Buffer, GlIndexBuffer>);
    if (Failed(result)) {
        // Init may fail after it has generated a GL name. The buffer's destructor deletes that
        // name if the context is ready, so giving up the reference is all the cleanup needed here.
        buffer->Release();
        return result;
    }
    *out = buffer;
    return D3D_OK;
}

}  // namespace

uint64_t NextBufferSerial() {
    // Counts up before returning, so the first serial is 1 and 0 stays free to mean no buffer, the
    // default in VertexSource.
    return ++lastBufferSerial;
}

// ---- Textures ---------------------------------------------------------------------

GlTexture::GlTexture(std::shared_ptr<Context> context, uint32_t usage, uint32_t format,
                     uint32_t pool)
    : Resource(std::move(context)),
      usage_(usage),
      format_(format),
      pool_(pool),
      bytesPerPixel_(BytesPerPixel(format)) {
    // The result can be ignored because Create has already refused formats that TextureGlFormat
    // does not know.
    TextureGlFormat(format, &glFormat_);
}

GlTexture::~GlTexture() {
    if (name_ != 0 && GlReady())
        glDeleteTextures(1, &name_);
}

// Forgets the GL texture but keeps the levels in memory, so locking goes on working. With the name
// at 0, UnlockRect and SendUnsentLevels skip the upload. Pass false when the name must not be
// deleted through GL.
void GlTexture::DropGl(bool deleteNames) {
    if (name_ != 0 && deleteNames)
        glDeleteTextures(1, &name_);
    name_ = 0;
}

HResult GlTexture::Create(std::shared_ptr<Context> context, const Limits& limits, uint32_t width,
                          uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                          uint32_t pool, GlTexture** out) {
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    GlFormat glFormat;
    if (width == 0 || height == 0 || width > limits.maxTextureSize ||
        height > limits.maxTextureSize || !TextureGlFormat(format, &glFormat) ||
        (usage & kUnsupportedTextureUsage) != 0 || pool > D3DPOOL_SCRATCH) {
        return D3DERR_INVALIDCALL;
    }
    const uint32_t fullChain = FullChainLength(width, height);
    // Zero levels asks for the whole chain. A longer one is refused: 8x8 has 8, 4, 2 and 1, so 5
    // levels fail.
    if (levels == 0)
        levels = fullChain;
    if (levels > fullChain)
        return D3DERR_INVALIDCALL;

    GlTexture* texture = nullptr;
    try {
        texture = new GlTexture(std::move(context), usage, format, pool);
        texture->levels_.resize(levels);
        uint32_t w = width, h = height;
        for (Level& level : texture->levels_) {
            level.width = w;
            level.height = h;
            level.bits.assign(static_cast<size_t>(w) * h * texture->bytesPerPixel_, 0);
            // The zeroed texels give true for formats without alpha and false for those with it,
            // so the flag is right before the first write.
            level.alphaOne = TexelsAlphaOne(format, level.bits.data(), level.bits.size());
            // Each side stops at 1 while the other goes on halving: 8x2 is followed by 4x1, 2x1
            // and 1x1.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    } catch (const std::bad_alloc&) {
        // A null texture means `new` itself threw; otherwise the levels ran out of memory and the
        // half-built texture has to go.
        if (texture != nullptr)
            texture->Release();
        return E_OUTOFMEMORY;
    }
    const HResult uploaded = texture->Upload();
    if (Failed(uploaded)) {
        texture->Release();
        return uploaded;
    }
    *out = texture;
    return D3D_OK;
}

// Allocates storage for every level but sends no texels; Send does that later. If it fails, Create
// releases the texture, and with it the name generated here.
HResult GlTexture::Upload() {
    if (!GlReady())
        return D3DERR_INVALIDCALL;
    DrainGlErrors();
    glGenTextures(1, &name_);
    glActiveTexture(kUploadTextureUnit);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is 1000. With a shorter chain than the full one, the texture
    // would count as incomplete under a mipmap filter and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_.size()) - 1);
#if !defined(BRAKKA_GLES)
    // WebGL has no swizzle: there alpha is set as the texels go up (ToGlOrder).
    if (glFormat_.opaque)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
#endif
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (size_t i = 0; i < levels_.size(); ++i) {
        const Level& level = levels_[i];
        // The null pointer reserves the level with undefined contents, which is why a level's
        // first upload has to cover all of it.
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i),
                     static_cast<GLint>(glFormat_.internalFormat),
                     static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height), 0,
                     glFormat_.format, glFormat_.type, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return AllocationResult();
}

bool GlTexture::AnyLevelLocked() const {
    return std::any_of(levels_.begin(), levels_.end(), [](const Level& l) { return l.locked; });
}

// Reads the flags kept by Create and UnlockRect, not the texels. One level with a lower alpha
// makes the answer false, as a mipmap filter may sample any level.
bool GlTexture::AlphaAllOne() const {
    return std::all_of(levels_.begin(), levels_.end(), [](const Level& l) { return l.alphaOne; });
}

HResult GlTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
    if (desc == nullptr || level >= levels_.size())
        return D3DERR_INVALIDCALL;
    const Level& l = levels_[level];
    desc->format = format_;
    desc->type = D3DRTYPE_SURFACE;
    desc->usage = usage_;
    desc->pool = pool_;
    desc->size = l.width * l.height * bytesPerPixel_;
    desc->width = l.width;
    desc->height = l.height;
    return D3D_OK;
}

HResult GlTexture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    if (locked == nullptr || level >= levels_.size())
        return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    // Each level holds one lock at a time, since there is room for just one rectangle and one
    // read-only flag; different levels can be locked together.
    if (l.locked)
        return D3DERR_INVALIDCALL;
    Rect area{0, 0, static_cast<int32_t>(l.width), static_cast<int32_t>(l.height)};
    if (rect != nullptr) {
        // Empty and inverted rectangles are refused along with those reaching outside the level.
        // Right and bottom are exclusive, so they may equal the width and height.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || rect->right > area.right || rect->bottom > area.bottom) {
            return D3DERR_INVALIDCALL;
        }
        area = *rect;
    }
    // The pitch is that of the whole level even for a partial lock. At 64 texels of 4 bytes it is
    // 256, so a rectangle at left 2, top 3 starts at byte 3 * 256 + 2 * 4 = 776.
    const size_t pitch = static_cast<size_t>(l.width) * bytesPerPixel_;
    locked->pitch = static_cast<int32_t>(pitch);
    locked->bits = l.bits.data() + static_cast<size_t>(area.top) * pitch +
                   static_cast<size_t>(area.left) * bytesPerPixel_;
    l.locked = true;
    l.readOnly = (flags & D3DLOCK_READONLY) != 0;
    l.lockedRect = area;
    return D3D_OK;
}

HResult GlTexture::UnlockRect(uint32_t level) {
    if (level >= levels_.size() || !levels_[level].locked)
        return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    l.locked = false;
    const Rect& r = l.lockedRect;
    const size_t pitch = static_cast<size_t>(l.width) * bytesPerPixel_;
    // Done before the checks for GL below, so the alpha flag follows the memory copy even when
    // nothing can be uploaded.
    if (!l.readOnly) {
        // A level all of alpha 1 stays so when the rectangle written is; any
        // other needs the whole level looked at again.
        const bool whole = r.left == 0 && r.top == 0 && static_cast<uint32_t>(r.right) == l.width &&
                           static_cast<uint32_t>(r.bottom) == l.height;
        if (whole || !l.alphaOne) {
            l.alphaOne = TexelsAlphaOne(format_, l.bits.data(), l.bits.size());
        } else {
            const size_t rowBytes = static_cast<size_t>(r.right - r.left) * bytesPerPixel_;
            // Goes row by row because the texels between two rows of the rectangle lie outside it;
            // the first row with a lower alpha ends the loop.
            for (int32_t y = r.top; y < r.bottom && l.alphaOne; ++y) {
                l.alphaOne = TexelsAlphaOne(format_,
                                            l.bits.data() + static_cast<size_t>(y) * pitch +
                                                static_cast<size_t>(r.left) * bytesPerPixel_,
                                            rowBytes);
            }
        }
    }
    // Without a device the copy in memory is all there is; nothing to upload to.
    if (l.readOnly || name_ == 0 || !GlReady())
        return D3D_OK;
    // A level GL has not got yet goes whole: the rest of it is the copy's too.
    const Rect all{0, 0, static_cast<int32_t>(l.width), static_cast<int32_t>(l.height)};
    Send(level, l.sent ? r : all);
    return D3D_OK;
}

// Gives GL the contents of levels no unlock has sent, whose storage is still undefined. Sent
// levels are skipped, so calling it again costs little. An unsent level that is locked goes up as
// its memory stands; unlocking it after a write sends the rectangle again.
void GlTexture::SendUnsentLevels() {
    if (name_ == 0 || !GlReady())
        return;
    for (size_t i = 0; i < levels_.size(); ++i) {
        const Level& l = levels_[i];
        if (!l.sent)
            Send(i, Rect{0, 0, static_cast<int32_t>(l.width), static_cast<int32_t>(l.height)});
    }
}

// The caller must have checked the name and the context, and `r` must lie inside the level;
// nothing is checked again here.
void GlTexture::Send(size_t index, const Rect& r) {
    Level& l = levels_[index];
    const size_t pitch = static_cast<size_t>(l.width) * bytesPerPixel_;
    glActiveTexture(kUploadTextureUnit);
    glBindTexture(GL_TEXTURE_2D, name_);
    // Rows are packed without padding. Three 16-bit texels take 6 bytes, where GL's default
    // alignment of 4 would expect the next row at byte 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t* first = l.bits.data() + static_cast<size_t>(r.top) * pitch +
                           static_cast<size_t>(r.left) * bytesPerPixel_;
    const auto width = static_cast<size_t>(r.right - r.left);
    const auto height = static_cast<size_t>(r.bottom - r.top);
    if (kGles) {
        // The rectangle in ES's order, row after row, in a copy kept for the
        // next upload.
        static std::vector<uint8_t> ordered;
        // The vector is shared by all textures, so two uploads must not run at once.
        ordered.resize(width * height * bytesPerPixel_);
        for (size_t y = 0; y < height; ++y) {
            // Source rows are a level pitch apart, while the copy is packed to the rectangle's
            // width; GL can then read it with a row length of 0.
            ToGlOrder(glFormat_, format_, first + y * pitch, width,
                      ordered.data() + y * width * bytesPerPixel_);
        }
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(index), r.left, r.top,
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), glFormat_.format,
                        glFormat_.type, ordered.data());
    } else {
        // Row length counts texels, not bytes. For a rectangle 10 wide in a level of 64, GL reads
        // 10 texels and skips 54 to reach the next row.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(l.width));
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(index), r.left, r.top,
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), glFormat_.format,
                        glFormat_.type, first);
        // This is context-wide state: left set, it would skew the next upload that expects packed
        // rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    l.sent = true;
}

// ---- Buffers --------------------------------------------------------------------------

GLenum BufferStore::GlUsage() const {
    return (usage_ & D3DUSAGE_DYNAMIC) != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
}

HResult BufferStore::Init(uint32_t length, uint32_t usage, bool indices) {
    usage_ = usage;
    indices_ = indices;
    try {
        bytes_.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    DrainGlErrors();
    glGenBuffers(1, &name_);
    serial_ = NextBufferSerial();
    {
        // The block ends `write` before AllocationResult looks for errors, so whatever it does on
        // leaving is covered by that check too.
        const BufferWrite write(name_, indices_);
        glBufferData(write.Target(), static_cast<GLsizeiptr>(length), bytes_.data(), GlUsage());
        glBindBuffer(write.Target(), 0);
    }
    return AllocationResult();
}

HResult BufferStore::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    if (data == nullptr || locked_)
        return D3DERR_INVALIDCALL;
    const uint64_t length = bytes_.size();
    if (offset >= length)
        return D3DERR_INVALIDCALL;
    // Size 0 means everything from the offset to the end.
    if (size == 0)
        size = static_cast<uint32_t>(length - offset);
    // Added in 64 bits because a 32-bit sum can wrap: offset 16 with size 0xFFFFFFF8 would come
    // out as 8 and pass.
    if (uint64_t{offset} + size > length)
        return D3DERR_INVALIDCALL;
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    lockFlags_ = flags;
    *data = bytes_.data() + offset;
    return D3D_OK;
}

HResult BufferStore::Unlock(bool gl) {
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    // The bytes may have changed, so the remembered answer of ColoursOpaque is dropped, whether or
    // not anything goes to GL.
    opaqueScan_.valid = false;
    if ((lockFlags_ & D3DLOCK_READONLY) != 0 || name_ == 0 || !gl)
        return D3D_OK;
    const BufferWrite write(name_, indices_);
    if ((lockFlags_ & D3DLOCK_DISCARD) != 0) {
        // Orphan the old storage so a draw still reading it never makes us wait;
        // the whole copy goes up because GL's new storage starts undefined.
        glBufferData(write.Target(), static_cast<GLsizeiptr>(bytes_.size()), bytes_.data(),
                     GlUsage());
    } else {
        // Sends the locked range alone: a lock of 32 bytes at offset 64 updates bytes 64 to 95 and
        // leaves the rest of GL's storage as it was.
        glBufferSubData(write.Target(), lockOffset_, lockSize_, bytes_.data() + lockOffset_);
    }
    glBindBuffer(write.Target(), 0);
    return D3D_OK;
}

bool BufferStore::ColoursOpaque(uint32_t offset, uint32_t stride, uint32_t first,
                                uint32_t count) const {
    // Remembers the last question and its answer, so repeated draws of the same range scan the
    // vertices once. Another range replaces the entry, and Unlock clears it.
    const OpaqueScan& s = opaqueScan_;
    if (!s.valid || s.offset != offset || s.stride != stride || s.first != first ||
        s.count != count) {
        // The scan starts at vertex `first`: with a stride of 24 and first 10, at byte 240. The
        // caller has to keep first + count within the buffer, as no bounds are checked.
        opaqueScan_ = {
            offset,
            stride,
            first,
            count,
            gl::ColoursOpaque(bytes_.data() + uint64_t{first} * stride, count, stride, offset),
            true};
    }
    return opaqueScan_.opaque;
}

bool ColoursOpaque(const uint8_t* vertices, size_t count, uint32_t stride, uint32_t offset) {
    // The four colour bytes must fit in one vertex: offset 20 fits a stride of 24, offset 21 does
    // not. The 64-bit sum keeps a huge offset from wrapping past the test.
    if (uint64_t{offset} + 4 > stride)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (vertices[i * stride + offset + 3] != 0xFF)
            return false;
    return true;
}

// Unlock still succeeds after this, updating the memory copy alone, because it returns early on a
// name of 0.
void BufferStore::DropGl(bool deleteNames) {
    if (name_ != 0 && deleteNames)
        glDeleteBuffers(1, &name_);
    name_ = 0;
}

GlVertexBuffer::GlVertexBuffer(std::shared_ptr<Context> context, uint32_t usage, uint32_t fvf,
                               uint32_t pool)
    : Resource(std::move(context)), usage_(usage), fvf_(fvf), pool_(pool) {}

GlVertexBuffer::~GlVertexBuffer() {
    if (store_.Name() != 0 && GlReady())
        store_.DropGl(true);
}

HResult GlVertexBuffer::Create(std::shared_ptr<Context> context, uint32_t length, uint32_t usage,
                               uint32_t fvf, uint32_t pool, GlVertexBuffer** out) {
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // A buffer declared for a vertex format must hold at least one vertex.
    if (length == 0 || pool > D3DPOOL_SCRATCH || (fvf != 0 && length < VertexSizeOf(fvf))) {
        return D3DERR_INVALIDCALL;
    }
    // Init makes GL calls, so the context has to be current first. This also has to come before
    // the lambda below moves `context` away.
    if (!context->MakeCurrent())
        return D3DERR_INVALIDCALL;
    // The object is made inside a lambda so that MakeBuffer's try block catches a failed
    // allocation.
    return MakeBuffer([&] { return new GlVertexBuffer(std::move(context), usage, fvf, pool); },
                      &GlVertexBuffer::store_, length, usage, out);
}

HResult GlVertexBuffer::GetDesc(BufferDesc* desc) {
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc =
        BufferDesc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage_, pool_, store_.Length(), fvf_};
    return D3D_OK;
}

HResult GlVertexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    return store_.Lock(offset, size, data, flags);
}

HResult GlVertexBuffer::Unlock() {
    // With no ready context the unlock still succeeds, but the bytes stay in memory.
    return store_.Unlock(GlReady());
}

GlIndexBuffer::GlIndexBuffer(std::shared_ptr<Context> context, uint32_t usage, uint32_t format,
                             uint32_t pool)
    : Resource(std::move(context)), usage_(usage), format_(format), pool_(pool) {}

GlIndexBuffer::~GlIndexBuffer() {
    if (store_.Name() != 0 && GlReady())
        store_.DropGl(true);
}

HResult GlIndexBuffer::Create(std::shared_ptr<Context> context, uint32_t length, uint32_t usage,
                              uint32_t format, uint32_t pool, GlIndexBuffer** out) {
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || pool > D3DPOOL_SCRATCH ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
        return D3DERR_INVALIDCALL;
    }
    if (!context->MakeCurrent())
        return D3DERR_INVALIDCALL;
    return MakeBuffer([&] { return new GlIndexBuffer(std::move(context), usage, format, pool); },
                      &GlIndexBuffer::store_, length, usage, out);
}

HResult GlIndexBuffer::GetDesc(BufferDesc* desc) {
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = BufferDesc{format_, D3DRTYPE_INDEXBUFFER, usage_, pool_, store_.Length(), 0};
    return D3D_OK;
}

HResult GlIndexBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) {
    return store_.Lock(offset, size, data, flags);
}

HResult GlIndexBuffer::Unlock() {
    return store_.Unlock(GlReady());
}

}  // namespace gfx::gl
