// Textures and buffers of the GL device: what a lock hands out, what reaches GL
// on unlock, the references bindings hold, and life after the device.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gfx/gl/resources.h"
#include "tests/gl/gl_fixture.h"

namespace {

using namespace gfx;
using gltest::GlFixture;

class GlResourceTest : public GlFixture {
  protected:
    // The level as GL holds it, decoded to 8-bit RGBA (swizzles do not apply).
    std::vector<uint8_t> ReadLevelRgba(Texture* texture, uint32_t level) {
        SurfaceDesc desc;
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        std::vector<uint8_t> rgba(static_cast<size_t>(desc.width) * desc.height * 4);
        glBindTexture(GL_TEXTURE_2D, dynamic_cast<gl::GlTexture*>(texture)->Name());
        glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA, GL_UNSIGNED_BYTE,
                      rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return rgba;
    }

    std::vector<uint8_t> ReadBuffer(GLuint name, size_t size) {
        std::vector<uint8_t> bytes(size);
        glBindBuffer(GL_COPY_READ_BUFFER, name);
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(size), bytes.data());
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return bytes;
    }
};

// ---- Textures -----------------------------------------------------------------------------

struct TexelCase {
    uint32_t stored;  // the texel as the application writes it
    uint8_t rgba[4];  // what GL must decode it to
};

struct FormatCase {
    const char* name;
    uint32_t format;
    uint32_t bytes;
    bool opaque;  // alpha forced to 1 when sampled
    std::vector<TexelCase> texels;
};

TEST_F(GlResourceTest, EveryFormatIsUploadedAsStored) {
    const FormatCase cases[] = {
        {"A8R8G8B8",
         D3DFMT_A8R8G8B8,
         4,
         false,
         {{0xFFFF0000, {255, 0, 0, 255}},
          {0xFF00FF00, {0, 255, 0, 255}},
          {0xFF0000FF, {0, 0, 255, 255}},
          {0x80102030, {0x10, 0x20, 0x30, 0x80}}}},
        {"X8R8G8B8",
         D3DFMT_X8R8G8B8,
         4,
         true,
         {{0x00FF0000, {255, 0, 0, 0}}, {0x00000080, {0, 0, 0x80, 0}}}},
        {"R5G6B5",
         D3DFMT_R5G6B5,
         2,
         false,
         {{0xF800, {255, 0, 0, 255}}, {0x07E0, {0, 255, 0, 255}}, {0x001F, {0, 0, 255, 255}}}},
        {"A1R5G5B5",
         D3DFMT_A1R5G5B5,
         2,
         false,
         {{0xFC00, {255, 0, 0, 255}},
          {0x83E0, {0, 255, 0, 255}},
          {0x801F, {0, 0, 255, 255}},
          {0x7FFF, {255, 255, 255, 0}}}},
        {"X1R5G5B5", D3DFMT_X1R5G5B5, 2, true, {{0x7C00, {255, 0, 0, 0}}}},
        {"A4R4G4B4",
         D3DFMT_A4R4G4B4,
         2,
         false,
         {{0xFF00, {255, 0, 0, 255}},
          {0xF0F0, {0, 255, 0, 255}},
          {0xF00F, {0, 0, 255, 255}},
          {0x8FFF, {255, 255, 255, 0x88}}}},
        {"X4R4G4B4", D3DFMT_X4R4G4B4, 2, true, {{0x0F00, {255, 0, 0, 0}}}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Odd width: 16-bit rows are not 4-byte aligned, which GL must be told.
        const uint32_t width = 5, height = 3;
        Texture* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(width, height, 0, 0, c.format, D3DPOOL_MANAGED, &texture),
                  D3D_OK);
        EXPECT_EQ(texture->GetLevelCount(), 3u);  // 5x3, 2x1, 1x1

        LockedRect locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(locked.pitch, static_cast<int32_t>(width * c.bytes));
        // Texel i of the level gets case texel i % n, row by row.
        for (uint32_t i = 0; i < width * height; ++i) {
            const uint32_t value = c.texels[i % c.texels.size()].stored;
            uint8_t* at = static_cast<uint8_t*>(locked.bits) + (i / width) * locked.pitch +
                          (i % width) * c.bytes;
            std::memcpy(at, &value,
                        c.bytes);  // little-endian words, as the file formats store them
        }
        const auto* bits = static_cast<const uint8_t*>(locked.bits);
        const std::vector<uint8_t> stored(bits, bits + width * height * c.bytes);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

        const std::vector<uint8_t> rgba = ReadLevelRgba(texture, 0);
        for (uint32_t i = 0; i < width * height; ++i) {
            const TexelCase& t = c.texels[i % c.texels.size()];
            for (int k = 0; k < (c.opaque ? 3 : 4); ++k) {
                EXPECT_EQ(rgba[i * 4 + k], t.rgba[k]) << "texel " << i << " channel " << k;
            }
        }
        GLint swizzleA = 0;
        glBindTexture(GL_TEXTURE_2D, dynamic_cast<gl::GlTexture*>(texture)->Name());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, &swizzleA);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(swizzleA, c.opaque ? GL_ONE : GL_ALPHA);

        // ES (the browser) has neither BGRA nor the reversed packed types: the
        // same texels put in its order and uploaded with its format read the
        // same colours, alpha full where the format has none.
        gl::GlFormat es;
        ASSERT_TRUE(gl::TextureGlFormatFor(c.format, true, &es));
        std::vector<uint8_t> ordered(stored.size());
        gl::ToGlOrder(es, c.format, stored.data(), width * height, ordered.data());
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(es.internalFormat), width, height, 0,
                     es.format, es.type, ordered.data());
        std::vector<uint8_t> esRgba(width * height * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, esRgba.data());
        glDeleteTextures(1, &name);
        for (uint32_t i = 0; i < width * height; ++i) {
            const TexelCase& t = c.texels[i % c.texels.size()];
            for (int k = 0; k < 4; ++k) {
                const uint8_t wanted = c.opaque && k == 3 ? 255 : t.rgba[k];
                EXPECT_EQ(esRgba[i * 4 + k], wanted) << "ES texel " << i << " channel " << k;
            }
        }
        texture->Release();
    }
}

TEST_F(GlResourceTest, SubRectangleLocksReachOnlyTheirTexels) {
    Texture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    const Rect rect{2, 1, 5, 3};
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, &rect, 0), D3D_OK);
    EXPECT_EQ(locked.pitch, 8 * 4);  // the level's pitch, not the rectangle's
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] =
                0xFFFFFFFF;
        }
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    const std::vector<uint8_t> rgba = ReadLevelRgba(texture, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(rgba[(y * 8 + x) * 4], inside ? 255 : 0) << x << "," << y;
        }
    }

    // The second level is its own surface: half the size, its own pitch.
    SurfaceDesc desc;
    ASSERT_EQ(texture->GetLevelDesc(1, &desc), D3D_OK);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_EQ(desc.height, 2u);
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.pitch, 4 * 4);
    static_cast<uint32_t*>(locked.bits)[7] = 0xFF0000FF;
    ASSERT_EQ(texture->UnlockRect(1), D3D_OK);
    const std::vector<uint8_t> level1 = ReadLevelRgba(texture, 1);
    EXPECT_EQ(level1[7 * 4 + 2], 255);
    texture->Release();
}

// GL gets a level whole at its first unlock, and every level it has not got yet
// once the texture is set on a stage: what is drawn is always the copy.
TEST_F(GlResourceTest, LevelsNeverUnlockedReachGlOnceTheTextureIsSet) {
    Texture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    const Rect corner{0, 0, 1, 1};
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, &corner, 0), D3D_OK);
    *static_cast<uint32_t*>(locked.bits) = 0xFF102030;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // Written behind a read-only lock, which uploads nothing: only setting the
    // texture can carry it to GL (a driver may well hand out zeroed storage).
    ASSERT_EQ(texture->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    *static_cast<uint32_t*>(locked.bits) = 0x80FFFFFF;
    ASSERT_EQ(texture->UnlockRect(2), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);

    std::vector<uint8_t> level0(4 * 4 * 4, 0);
    level0[0] = 0x10;
    level0[1] = 0x20;
    level0[2] = 0x30;
    level0[3] = 0xFF;
    EXPECT_EQ(ReadLevelRgba(texture, 0), level0);
    EXPECT_EQ(ReadLevelRgba(texture, 1), std::vector<uint8_t>(2 * 2 * 4, 0));
    EXPECT_EQ(ReadLevelRgba(texture, 2), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x80}));

    // Afterwards a lock sends only what it covers.
    const Rect last{1, 1, 2, 2};
    ASSERT_EQ(texture->LockRect(1, &locked, &last, 0), D3D_OK);
    *static_cast<uint32_t*>(locked.bits) = 0xFFFFFFFF;
    ASSERT_EQ(texture->UnlockRect(1), D3D_OK);
    std::vector<uint8_t> level1(2 * 2 * 4, 0);
    std::fill(level1.begin() + 12, level1.end(), 0xFF);
    EXPECT_EQ(ReadLevelRgba(texture, 1), level1);
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    texture->Release();
}

TEST_F(GlResourceTest, LocksAreChecked) {
    Texture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture), D3D_OK);
    LockedRect locked;
    const struct {
        const char* name;
        uint32_t level;
        Rect rect;
    } bad[] = {
        {"level out of range", 1, {0, 0, 8, 4}},
        {"right beyond the level", 0, {0, 0, 9, 4}},
        {"bottom beyond the level", 0, {0, 0, 8, 5}},
        {"negative left", 0, {-1, 0, 4, 4}},
        {"empty", 0, {2, 2, 2, 3}},
        {"inverted", 0, {4, 0, 2, 4}},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(texture->LockRect(b.level, &locked, &b.rect, 0), D3DERR_INVALIDCALL) << b.name;
    }
    EXPECT_EQ(texture->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    texture->Release();
}

TEST_F(GlResourceTest, TextureCreationChecksSizeFormatAndLevels) {
    Caps caps;
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    const struct {
        const char* name;
        uint32_t width, height, levels, usage, format;
        HResult expected;
        uint32_t levelCount;
    } cases[] = {
        {"full chain of a wide texture", 16, 4, 0, 0, D3DFMT_A8R8G8B8, D3D_OK, 5},
        {"single texel", 1, 1, 0, 0, D3DFMT_A1R5G5B5, D3D_OK, 1},
        {"asked levels", 64, 64, 3, 0, D3DFMT_A4R4G4B4, D3D_OK, 3},
        {"one level too many", 4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {"zero width", 0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {"zero height", 4, 0, 1, 0, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {"wider than GL allows", caps.maxTextureWidth + 1, 1, 1, 0, D3DFMT_A8R8G8B8,
         D3DERR_INVALIDCALL, 0},
        {"absurd size", 0xFFFFFFFF, 0xFFFFFFFF, 1, 0, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
        {"24-bit format", 4, 4, 1, 0, D3DFMT_R8G8B8, D3DERR_INVALIDCALL, 0},
        {"depth format", 4, 4, 1, 0, D3DFMT_D16, D3DERR_INVALIDCALL, 0},
        {"render target", 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL, 0},
    };
    for (const auto& c : cases) {
        Texture* texture = reinterpret_cast<Texture*>(0x1);
        EXPECT_EQ(device_->CreateTexture(c.width, c.height, c.levels, c.usage, c.format,
                                         D3DPOOL_MANAGED, &texture),
                  c.expected)
            << c.name;
        if (c.expected == D3D_OK) {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->GetLevelCount(), c.levelCount) << c.name;
            SurfaceDesc desc;
            ASSERT_EQ(texture->GetLevelDesc(c.levelCount - 1, &desc), D3D_OK);
            EXPECT_EQ(desc.width, std::max(1u, c.width >> (c.levelCount - 1)));
            EXPECT_EQ(desc.format, c.format);
            EXPECT_EQ(texture->GetLevelDesc(c.levelCount, &desc), D3DERR_INVALIDCALL);
            texture->Release();
        } else {
            EXPECT_EQ(texture, nullptr) << c.name;
        }
    }
}

// ---- Buffers ---------------------------------------------------------------------------------

TEST_F(GlResourceTest, BufferLocksAreBoundsChecked) {
    VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer), D3D_OK);
    const struct {
        uint32_t offset, size;
        bool ok;
    } cases[] = {
        {0, 0, true},
        {0, 64, true},
        {60, 4, true},
        {60, 0, true},
        {60, 8, false},
        {64, 0, false},
        {0, 65, false},
        {0xFFFFFFF0u, 0x20, false},
        {32, 0xFFFFFFF0u, false},
    };
    for (const auto& c : cases) {
        uint8_t* data = nullptr;
        EXPECT_EQ(buffer->Lock(c.offset, c.size, &data, 0), c.ok ? D3D_OK : D3DERR_INVALIDCALL)
            << c.offset << "+" << c.size;
        if (c.ok) {
            EXPECT_NE(data, nullptr);
            EXPECT_EQ(buffer->Unlock(), D3D_OK);
        }
    }
    uint8_t* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    buffer->Release();
}

TEST_F(GlResourceTest, UnlockedBytesReachTheGlBuffer) {
    const struct {
        const char* name;
        uint32_t usage;
        uint32_t lockFlags;
        GLint glUsage;
    } cases[] = {
        {"static", D3DUSAGE_WRITEONLY, 0, GL_STATIC_DRAW},
        {"dynamic, discarded", D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DLOCK_DISCARD,
         GL_DYNAMIC_DRAW},
        {"dynamic, appended", D3DUSAGE_DYNAMIC, D3DLOCK_NOOVERWRITE, GL_DYNAMIC_DRAW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VertexBuffer* vertices = nullptr;
        IndexBuffer* indices = nullptr;
        ASSERT_EQ(device_->CreateVertexBuffer(48, c.usage, 0x42, D3DPOOL_DEFAULT, &vertices),
                  D3D_OK);
        ASSERT_EQ(
            device_->CreateIndexBuffer(12, c.usage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices),
            D3D_OK);

        uint8_t* data = nullptr;
        ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
        for (int i = 0; i < 48; ++i) data[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(vertices->Unlock(), D3D_OK);
        // A partial lock uploads its range on top of what is there.
        ASSERT_EQ(vertices->Lock(16, 8, &data, c.lockFlags), D3D_OK);
        std::memset(data, 0xAB, 8);
        ASSERT_EQ(vertices->Unlock(), D3D_OK);
        ASSERT_EQ(indices->Lock(0, 0, &data, c.lockFlags), D3D_OK);
        const uint16_t list[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(data, list, sizeof list);
        ASSERT_EQ(indices->Unlock(), D3D_OK);

        const GLuint vertexName = dynamic_cast<gl::GlVertexBuffer*>(vertices)->Store().Name();
        const std::vector<uint8_t> onGpu = ReadBuffer(vertexName, 48);
        for (int i = 0; i < 48; ++i) {
            EXPECT_EQ(onGpu[i], i >= 16 && i < 24 ? 0xAB : i) << "byte " << i;
        }
        const std::vector<uint8_t> indexBytes =
            ReadBuffer(dynamic_cast<gl::GlIndexBuffer*>(indices)->Store().Name(), 12);
        EXPECT_EQ(std::memcmp(indexBytes.data(), list, sizeof list), 0);

        GLint usage = 0;
        glBindBuffer(GL_COPY_READ_BUFFER, vertexName);
        glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_USAGE, &usage);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        EXPECT_EQ(usage, c.glUsage);

        BufferDesc desc;
        ASSERT_EQ(vertices->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.size, 48u);
        EXPECT_EQ(desc.fvf, 0x42u);
        ASSERT_EQ(indices->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.format, static_cast<uint32_t>(D3DFMT_INDEX16));
        vertices->Release();
        indices->Release();
    }
}

TEST_F(GlResourceTest, BufferCreationIsChecked) {
    VertexBuffer* vertices = reinterpret_cast<VertexBuffer*>(0x1);
    // 0x152 vertices take 36 bytes: a smaller buffer cannot hold one.
    EXPECT_EQ(device_->CreateVertexBuffer(35, 0, 0x152, D3DPOOL_MANAGED, &vertices),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(device_->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vertices), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateVertexBuffer(36, 0, 0x152, D3DPOOL_MANAGED, nullptr),
              D3DERR_INVALIDCALL);
    IndexBuffer* indices = reinterpret_cast<IndexBuffer*>(0x1);
    EXPECT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &indices),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(device_->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &indices), D3D_OK);
    indices->Release();
}

// ---- Bindings and lifetime
// ------------------------------------------------------------------------

TEST_F(GlResourceTest, BindingsHoldAReferenceOnWhatIsBound) {
    Texture* texture = nullptr;
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    ASSERT_EQ(device_->CreateVertexBuffer(36, 0, 0x152, D3DPOOL_MANAGED, &vertices), D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3D_OK);

    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device_->SetTexture(3, texture), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);  // rebinding adds nothing
    ASSERT_EQ(device_->SetStreamSource(0, vertices, 36), D3D_OK);
    ASSERT_EQ(device_->SetIndices(indices, 0), D3D_OK);
    // AddRef answers the count: ours, plus one per binding.
    EXPECT_EQ(texture->AddRef(), 4u);
    texture->Release();
    EXPECT_EQ(vertices->AddRef(), 3u);
    vertices->Release();
    EXPECT_EQ(indices->AddRef(), 3u);
    indices->Release();

    // With our references gone the bindings keep them alive and usable.
    texture->Release();
    vertices->Release();
    indices->Release();
    Texture* bound = nullptr;
    ASSERT_EQ(device_->GetTexture(3, &bound), D3D_OK);
    ASSERT_EQ(bound, texture);
    LockedRect locked;
    EXPECT_EQ(bound->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(bound->UnlockRect(0), D3D_OK);
    EXPECT_EQ(bound->Release(), 2u);

    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(device_->SetTexture(3, nullptr), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, nullptr, 0), D3D_OK);
    ASSERT_EQ(device_->SetIndices(nullptr, 0), D3D_OK);
    // Everything is freed now; the sanitizer build catches any slip here.
    ASSERT_EQ(device_->GetTexture(3, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(GlResourceTest, BindingsRefuseBadSlotsAndOtherDevicesObjects) {
    Device* other = nullptr;
    ASSERT_EQ(CreateDevice(D3DCREATE_MIXED_VERTEXPROCESSING, gltest::WindowedParams(), &other),
              D3D_OK);
    Texture* foreign = nullptr;
    VertexBuffer* foreignVertices = nullptr;
    IndexBuffer* foreignIndices = nullptr;
    ASSERT_EQ(other->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &foreign), D3D_OK);
    ASSERT_EQ(other->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &foreignVertices), D3D_OK);
    ASSERT_EQ(other->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &foreignIndices),
              D3D_OK);
    EXPECT_EQ(device_->SetTexture(0, foreign), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetStreamSource(0, foreignVertices, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetIndices(foreignIndices, 0), D3DERR_INVALIDCALL);

    Texture* texture = nullptr;
    VertexBuffer* vertices = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    ASSERT_EQ(device_->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vertices), D3D_OK);
    EXPECT_EQ(device_->SetTexture(8, texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetStreamSource(1, vertices, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetStreamSource(0, vertices, 256), D3DERR_INVALIDCALL);
    // A refused binding took no reference.
    EXPECT_EQ(texture->AddRef(), 2u);
    texture->Release();

    texture->Release();
    vertices->Release();
    foreign->Release();
    foreignVertices->Release();
    foreignIndices->Release();
    other->Release();
}

TEST_F(GlResourceTest, ObjectsOutliveTheirDeviceSafely) {
    Texture* texture = nullptr;
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    ASSERT_EQ(device_->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vertices), D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<uint32_t*>(locked.bits)[0] = 0x12345678;

    device_->Release();
    device_ = nullptr;

    // The device is gone with its context: the objects keep working in memory
    // (a lock left open can still be closed) and release without touching GL.
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.bits)[0], 0x12345678u);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    uint8_t* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    data[3] = 1;
    EXPECT_EQ(vertices->Unlock(), D3D_OK);
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(vertices->Release(), 0u);
    EXPECT_EQ(indices->Release(), 0u);
}

TEST_F(GlResourceTest, DeviceOutlivesItsWindowSafely) {
    // The shell's order at exit: the window is destroyed first, the device and
    // the objects holding textures die later with the globals.
    Texture* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    ASSERT_TRUE(os::DestroyWindow(window_));
    window_ = nullptr;

    // Whether a frame still goes anywhere is the window layer's business; the
    // calls must simply be harmless.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device_->Present(nullptr, nullptr, nullptr);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(device_->Release(), 0u);
    device_ = nullptr;
}

}  // namespace
