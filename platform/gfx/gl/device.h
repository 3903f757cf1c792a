// The GL device and the Direct3D object that makes it.
#pragma once

#include <array>
#include <memory>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/context.h"
#include "platform/gfx/gl/frame_fences.h"
#include "platform/gfx/gl/pipeline.h"
#include "platform/gfx/gl/resources.h"
#include "platform/gfx/gl/state_block.h"
#include "platform/gfx/gl/vertex_format.h"

namespace gfx::gl {

class GlDevice final : public Device {
  public:
    // Validates everything and builds the device; on failure nothing is left
    // behind (no context, window mode untouched).
    static HResult Create(os::Window* window, uint32_t behaviorFlags,
                          const PresentParameters& params, GlDevice** out);

    HResult TestCooperativeLevel() override;
    HResult Reset(PresentParameters* params) override;
    HResult BeginScene() override;
    HResult EndScene() override;
    HResult Present(const Rect* sourceRect, const Rect* destRect, os::Window* destWindow) override;
    HResult Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                  uint32_t stencil) override;

    HResult GetDeviceCaps(Caps* caps) override;
    HResult GetDisplayMode(DisplayMode* mode) override;
    HResult GetCreationParameters(PresentParameters* params) override;

    HResult SetRenderState(uint32_t state, uint32_t value) override;
    HResult GetRenderState(uint32_t state, uint32_t* value) override;
    HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override;
    HResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override;
    HResult SetTransform(uint32_t state, const Matrix* matrix) override;
    HResult GetTransform(uint32_t state, Matrix* matrix) override;
    HResult SetViewport(const Viewport* viewport) override;
    HResult GetViewport(Viewport* viewport) override;
    HResult SetMaterial(const Material* material) override;
    HResult GetMaterial(Material* material) override;
    HResult SetLight(uint32_t index, const Light* light) override;
    HResult GetLight(uint32_t index, Light* light) override;
    HResult LightEnable(uint32_t index, bool enable) override;
    HResult GetLightEnable(uint32_t index, bool* enable) override;

    HResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          uint32_t format, uint32_t pool, Texture** texture) override;
    HResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                               VertexBuffer** buffer) override;
    HResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                              IndexBuffer** buffer) override;

    HResult SetTexture(uint32_t stage, Texture* texture) override;
    HResult GetTexture(uint32_t stage, Texture** texture) override;
    HResult SetVertexShader(uint32_t fvf) override;
    HResult GetVertexShader(uint32_t* fvf) override;
    HResult SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override;
    HResult SetIndices(IndexBuffer* buffer, uint32_t baseVertexIndex) override;

    HResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
    HResult DrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                 uint32_t startIndex, uint32_t primitiveCount) override;
    HResult DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertexData,
                            uint32_t stride) override;
    HResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                   uint32_t primitiveCount, const void* indexData,
                                   uint32_t indexFormat, const void* vertexData,
                                   uint32_t stride) override;

    // For the draw path and tests: the state as the shader will see it.
    const StateBlock& State() const { return state_; }
    const Limits& GlLimits() const { return limits_; }

  private:
    enum class Cooperation { kOk, kLost, kNotReset };

    GlDevice() = default;
    ~GlDevice() override;

    // The presentation parameters as they will be used: sizes filled in from the
    // window when windowed and left 0. False when they cannot be honoured.
    bool Resolve(const PresentParameters& asked, PresentParameters* used) const;
    bool ApplyWindowMode(const PresentParameters& used);
    void ApplyDefaults();
    void ApplyViewport();
    void ReleaseBindings();
    bool Minimized() const;
    // The checks every draw shares; on success *vertexCount is the number of
    // vertices (or indices) the primitives take.
    HResult CheckDraw(uint32_t type, uint32_t primitiveCount, uint32_t stride,
                      uint32_t* vertexCount) const;
    // Device-owned objects only: anything else (another device's, or a foreign
    // backend's) is refused.
    bool Owns(const Resource* resource) const;

    std::shared_ptr<Context> context_;
    os::Window* window_ = nullptr;
    PresentParameters params_;
    bool softwareVertexProcessing_ = false;
    bool fullScreen_ = false;
    Limits limits_;
    Caps caps_;
    StateBlock state_;
    Cooperation cooperation_ = Cooperation::kOk;
    bool inScene_ = false;
    // Height of the GL drawable; Direct3D counts rows from the top, GL from the
    // bottom, so every rectangle handed to GL is flipped against this.
    int drawableHeight_ = 0;
    Pipeline pipeline_;
    VertexLayout layout_;  // the current vertex format, decoded
    FrameFences frameFences_;

    std::array<GlTexture*, kMaxTextureStages> textures_{};
    GlVertexBuffer* stream_ = nullptr;
    uint32_t streamStride_ = 0;
    GlIndexBuffer* indices_ = nullptr;
    uint32_t baseVertexIndex_ = 0;
};

class GlDirect3D final : public Direct3D {
  public:
    HResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps) override;
    HResult GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override;
    uint32_t GetAdapterModeCount(uint32_t adapter) override;
    HResult EnumAdapterModes(uint32_t adapter, uint32_t index, DisplayMode* mode) override;
    HResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                              uint32_t usage, uint32_t resourceType, uint32_t checkFormat) override;
    HResult CreateDevice(uint32_t adapter, uint32_t deviceType, os::Window* focusWindow,
                         uint32_t behaviorFlags, PresentParameters* params,
                         Device** device) override;

  private:
    ~GlDirect3D() override = default;
};

}  // namespace gfx::gl
