// The graphics device: one abstract interface with the operations, arguments and
// result codes the engine was designed around. Backends: gl/ (OpenGL 3.3, the real
// renderer) and record/ (keeps state and draws in memory, can be told to fail).
//
// Objects are reference counted: a creator hands out one reference, AddRef adds
// one, Release drops one and destroys the object at zero. The device holds a
// reference on whatever is bound to it (texture, stream, indices), so releasing a
// bound resource never leaves the device pointing at freed memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gfx/constants.h"
#include "platform/gfx/types.h"

namespace os {
struct Window;
}

namespace gfx {

class Unknown {
  public:
    Unknown() = default;
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    uint32_t AddRef() { return ++refs_; }
    uint32_t Release() {
        uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    virtual ~Unknown() = default;

  private:
    uint32_t refs_ = 1;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    uint32_t format = D3DFMT_UNKNOWN;
};

struct PresentParameters {
    uint32_t backBufferWidth = 0;  // 0: follow the window's client area (windowed)
    uint32_t backBufferHeight = 0;
    uint32_t backBufferFormat = D3DFMT_UNKNOWN;
    uint32_t backBufferCount = 0;
    uint32_t multiSampleType = 0;
    uint32_t swapEffect = 0;
    os::Window* deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    uint32_t autoDepthStencilFormat = D3DFMT_UNKNOWN;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t fullScreenPresentationInterval = 0;
};

struct Caps {
    uint32_t deviceType = D3DDEVTYPE_HAL;
    uint32_t adapterOrdinal = 0;
    uint32_t rasterCaps = 0;
    uint32_t textureFilterCaps = 0;
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t maxActiveLights = 0;
    uint32_t maxVertexBlendMatrices = 0;     // weights per vertex (up to 4)
    uint32_t maxVertexBlendMatrixIndex = 0;  // highest palette index for indexed blending
    uint32_t maxPrimitiveCount = 0;
    uint32_t maxVertexIndex = 0;
    uint32_t maxStreams = 0;
    uint32_t maxStreamStride = 0;
};

struct SurfaceDesc {
    uint32_t format = D3DFMT_UNKNOWN;
    uint32_t type = D3DRTYPE_SURFACE;
    uint32_t usage = 0;
    uint32_t pool = D3DPOOL_DEFAULT;
    uint32_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

struct BufferDesc {
    uint32_t format = D3DFMT_VERTEXDATA;  // vertex data, D3DFMT_INDEX16 or D3DFMT_INDEX32
    uint32_t type = D3DRTYPE_VERTEXBUFFER;
    uint32_t usage = 0;
    uint32_t pool = D3DPOOL_DEFAULT;
    uint32_t size = 0;
    uint32_t fvf = 0;  // vertex buffers only
};

class Texture : public Unknown {
  public:
    virtual uint32_t GetLevelCount() = 0;
    virtual HResult GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
    // Locks a mip level (or a sub-rectangle of it, when rect is not null) and gives
    // a pointer to its texels in the texture's own format with the row pitch in bytes.
    virtual HResult LockRect(uint32_t level, LockedRect* locked, const Rect* rect,
                             uint32_t flags) = 0;
    virtual HResult UnlockRect(uint32_t level) = 0;
};

class VertexBuffer : public Unknown {
  public:
    virtual HResult GetDesc(BufferDesc* desc) = 0;
    // offset and size in bytes; size 0 locks the whole buffer from offset.
    virtual HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
    virtual HResult Unlock() = 0;
};

class IndexBuffer : public Unknown {
  public:
    virtual HResult GetDesc(BufferDesc* desc) = 0;
    virtual HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
    virtual HResult Unlock() = 0;
};

class Device : public Unknown {
  public:
    // ---- Life cycle and the frame
    // D3D_OK, D3DERR_DEVICELOST (cannot render now) or D3DERR_DEVICENOTRESET
    // (Reset may be called).
    virtual HResult TestCooperativeLevel() = 0;
    // Keeps every resource; restores every state to its default.
    virtual HResult Reset(PresentParameters* params) = 0;
    virtual HResult BeginScene() = 0;
    virtual HResult EndScene() = 0;
    virtual HResult Present(const Rect* sourceRect, const Rect* destRect,
                            os::Window* destWindow) = 0;
    // rects null and count 0: the whole viewport.
    virtual HResult Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                          uint32_t stencil) = 0;

    virtual HResult GetDeviceCaps(Caps* caps) = 0;
    virtual HResult GetDisplayMode(DisplayMode* mode) = 0;
    virtual HResult GetCreationParameters(PresentParameters* params) = 0;

    // ---- State
    virtual HResult SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual HResult GetRenderState(uint32_t state, uint32_t* value) = 0;
    virtual HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual HResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) = 0;
    virtual HResult SetTransform(uint32_t state, const Matrix* matrix) = 0;
    virtual HResult GetTransform(uint32_t state, Matrix* matrix) = 0;
    virtual HResult SetViewport(const Viewport* viewport) = 0;
    virtual HResult GetViewport(Viewport* viewport) = 0;
    virtual HResult SetMaterial(const Material* material) = 0;
    virtual HResult GetMaterial(Material* material) = 0;
    virtual HResult SetLight(uint32_t index, const Light* light) = 0;
    virtual HResult GetLight(uint32_t index, Light* light) = 0;
    virtual HResult LightEnable(uint32_t index, bool enable) = 0;
    virtual HResult GetLightEnable(uint32_t index, bool* enable) = 0;

    // ---- Resources
    virtual HResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                  uint32_t format, uint32_t pool, Texture** texture) = 0;
    virtual HResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                       VertexBuffer** buffer) = 0;
    virtual HResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format,
                                      uint32_t pool, IndexBuffer** buffer) = 0;

    // ---- Bindings
    virtual HResult SetTexture(uint32_t stage, Texture* texture) = 0;
    virtual HResult GetTexture(uint32_t stage, Texture** texture) = 0;  // adds a reference
    // The fixed-function "vertex shader" is a vertex format (FVF code); 0 unbinds.
    virtual HResult SetVertexShader(uint32_t fvf) = 0;
    virtual HResult GetVertexShader(uint32_t* fvf) = 0;
    virtual HResult SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) = 0;
    virtual HResult SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) = 0;

    // ---- Drawing
    virtual HResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual HResult DrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                         uint32_t startIndex, uint32_t primitiveCount) = 0;
    virtual HResult DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertexData,
                                    uint32_t stride) = 0;
    virtual HResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                           uint32_t primitiveCount, const void* indexData,
                                           uint32_t indexFormat, const void* vertexData,
                                           uint32_t stride) = 0;
};

// The "Direct3D object": adapter queries and device creation.
class Direct3D : public Unknown {
  public:
    virtual HResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps) = 0;
    virtual HResult GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
    // The full-screen modes of the adapter's display, 0 when it has none to list.
    virtual uint32_t GetAdapterModeCount(uint32_t adapter) = 0;
    virtual HResult EnumAdapterModes(uint32_t adapter, uint32_t index, DisplayMode* mode) = 0;
    virtual HResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                      uint32_t usage, uint32_t resourceType,
                                      uint32_t checkFormat) = 0;
    virtual HResult CreateDevice(uint32_t adapter, uint32_t deviceType, os::Window* focusWindow,
                                 uint32_t behaviorFlags, PresentParameters* params,
                                 Device** device) = 0;
};

// Which backend Direct3DCreate8 builds. The game installs the OpenGL backend at
// start; tests install the recording one. Null uninstalls.
using Direct3DFactory = Direct3D* (*)();
void SetDirect3DFactory(Direct3DFactory factory);

// Creates the Direct3D object of the installed backend; null when none is
// installed or the SDK version is not the one the engine was built for.
Direct3D* Direct3DCreate8(uint32_t sdkVersion);

// Bytes one vertex of the given format takes.
uint32_t VertexSizeOf(uint32_t fvf);

}  // namespace gfx
