// The recording graphics backend: a Direct3D object and device that run with no GPU
// and no window. Every state the engine sets is kept in memory, so every getter
// answers what was set; every draw is checked the way a strict driver would check
// it and then appended to a log with a copy of the vertices it used and a snapshot
// of the states in force (matrices, blend palette, lights, viewport); any call
// can be told to fail with any result code, and the cooperative level can be
// driven through the lost / not-reset cycle. Engine and game tests install it
// with Install() and then read LastDevice().
//
// Typical use in a test:
//
//   gfx::record::Options options;
//   options.displayMode.format = gfx::D3DFMT_R5G6B5;      // a 16-bit desktop
//   gfx::record::Install(options);
//   ... code under test calls gfx::Direct3DCreate8(220) and CreateDevice ...
//   gfx::record::Device* device = gfx::record::LastDevice();
//   device->FailCall(gfx::record::Call::BeginScene, gfx::E_FAIL, 1);
//   ... device->Draws() holds what was drawn ...
//   gfx::record::Uninstall();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"

namespace gfx::record {

// Every operation of the Direct3D object, the device and its resources; the names
// of FailCall and CallCount.
enum class Call : uint32_t {
    // Direct3D object
    GetAdapterDeviceCaps,
    GetAdapterDisplayMode,
    EnumAdapterModes,
    CheckDeviceFormat,
    CreateDevice,
    // Device: life cycle and the frame
    TestCooperativeLevel,
    Reset,
    BeginScene,
    EndScene,
    Present,
    Clear,
    GetDeviceCaps,
    GetDisplayMode,
    GetCreationParameters,
    // Device: state
    SetRenderState,
    GetRenderState,
    SetTextureStageState,
    GetTextureStageState,
    SetTransform,
    GetTransform,
    SetViewport,
    GetViewport,
    SetMaterial,
    GetMaterial,
    SetLight,
    GetLight,
    LightEnable,
    GetLightEnable,
    // Device: resources and bindings
    CreateTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    SetTexture,
    GetTexture,
    SetVertexShader,
    GetVertexShader,
    SetStreamSource,
    SetIndices,
    // Device: drawing
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    DrawIndexedPrimitiveUP,
    // Resources
    TextureGetLevelDesc,
    TextureLockRect,
    TextureUnlockRect,
    VertexBufferGetDesc,
    VertexBufferLock,
    VertexBufferUnlock,
    IndexBufferGetDesc,
    IndexBufferLock,
    IndexBufferUnlock,
    kCount
};

// Failures a test asked for, and how often each call was made. One table is shared
// by a Direct3D object, the devices it creates and their resources, so a failure
// can be armed before the code under test has created the device.
class FailureTable {
  public:
    // times -1: until cleared; times 0 removes the entry.
    void Fail(Call call, HResult result, int times);
    void Clear();
    // Counts the call; gives true and the injected result when it must fail.
    bool Check(Call call, HResult* result);
    uint32_t Count(Call call) const { return counts_[Index(call)]; }

  private:
    static size_t Index(Call call) { return static_cast<size_t>(call); }

    struct Entry {
        HResult result = D3D_OK;
        int times = 0;  // -1 forever, 0 inactive
    };
    std::array<Entry, static_cast<size_t>(Call::kCount)> entries_{};
    std::array<uint32_t, static_cast<size_t>(Call::kCount)> counts_{};
};

struct InjectedFailure {
    Call call = Call::CreateDevice;
    HResult result = E_FAIL;
    int times = -1;
};

// What the recording Direct3D object reports and how it behaves.
struct Options {
    Options();

    Caps caps;
    DisplayMode displayMode;  // the desktop: 32-bit X8R8G8B8 unless a test says otherwise
    // The display's full-screen modes: the desktop's alone unless a test says otherwise.
    std::vector<DisplayMode> modes;
    // Depth formats CheckDeviceFormat accepts as depth-stencil surfaces, and that
    // device creation accepts as the automatic depth buffer.
    std::vector<uint32_t> depthFormats;
    // Client area of the window, used as the back-buffer size of a windowed device
    // whose presentation parameters leave the size 0.
    uint32_t clientWidth = 640;
    uint32_t clientHeight = 480;
    // CreateDevice fails with createDeviceFailure when its behaviour flags share a
    // bit with this mask (e.g. D3DCREATE_MIXED_VERTEXPROCESSING: mixed fails,
    // software succeeds).
    uint32_t failingBehaviors = 0;
    HResult createDeviceFailure = D3DERR_NOTAVAILABLE;
    // Direct3DCreate8 gives null.
    bool failDirect3DCreate = false;
    // Armed in the failure table of every new Direct3D object.
    std::vector<InjectedFailure> failures;
    // Largest single resource in bytes; larger ones fail with out-of-video-memory.
    size_t maxResourceBytes = size_t{256} << 20;
    // Off: draws and clears are validated and counted but not copied into the
    // logs (long runs).
    bool logDraws = true;
};

// How many recording objects are alive right now, across all devices: tests use it
// to prove that released resources are really destroyed and that nothing leaks.
struct LiveObjects {
    int direct3Ds = 0;
    int devices = 0;
    int textures = 0;
    int vertexBuffers = 0;
    int indexBuffers = 0;
};
LiveObjects Live();

constexpr size_t kRenderStateSlots = 256;
constexpr size_t kStageStateSlots = 32;

// One draw call as the device saw it.
struct DrawRecord {
    enum class Kind { Primitive, IndexedPrimitive, PrimitiveUP, IndexedPrimitiveUP };
    Kind kind = Kind::Primitive;
    uint64_t sequence = 0;  // shared with ClearRecord: orders clears and draws
    uint32_t primitiveType = 0;
    uint32_t primitiveCount = 0;
    uint32_t fvf = 0;
    uint32_t stride = 0;
    // The vertices the draw reads, stride bytes each. For indexed draws they are the
    // range minIndex .. minIndex + numVertices - 1 (after the base vertex), so the
    // vertex an index value v names is vertices[(v - minIndex) * stride].
    std::vector<uint8_t> vertices;
    std::vector<uint32_t> indices;  // indexed draws: the index values, widened
    uint32_t indexFormat = 0;       // D3DFMT_INDEX16 / 32 for indexed draws
    uint32_t minIndex = 0;
    uint32_t numVertices = 0;
    uint32_t startVertex = 0;  // DrawPrimitive
    uint32_t startIndex = 0;   // DrawIndexedPrimitive
    uint32_t baseVertexIndex = 0;
    gfx::Texture* texture = nullptr;  // stage 0; for identity only, holds no reference
    std::array<uint32_t, kRenderStateSlots> renderStates{};
    std::array<uint32_t, kStageStateSlots> stage0{};
    Matrix world, view, projection;
    // Vertex-blended draws (D3DRS_VERTEXBLEND on): world matrices 0 ..
    // kMaxBlendMatrices - 1, the whole palette an index may name; empty for the
    // others, which read `world` alone.
    std::vector<Matrix> palette;
    // Lit draws (D3DRS_LIGHTING on): the lights switched on, in the order of
    // their indices; empty for unlit ones.
    std::vector<Light> lights;
    Material material;
    Viewport viewport;

    uint32_t VertexCount() const { return stride ? uint32_t(vertices.size() / stride) : 0; }
    // Bytes of the i-th copied vertex, or null past the end.
    const uint8_t* Vertex(size_t i) const;
    // Bytes of the vertex the k-th index names (indexed draws), or null.
    const uint8_t* IndexedVertex(size_t k) const;
    uint32_t RenderState(uint32_t state) const {
        return state < kRenderStateSlots ? renderStates[state] : 0;
    }
    uint32_t Stage0State(uint32_t state) const {
        return state < kStageStateSlots ? stage0[state] : 0;
    }
};

struct ClearRecord {
    uint64_t sequence = 0;
    std::vector<Rect> rects;
    uint32_t flags = 0;
    Color color = 0;
    float z = 0;
    uint32_t stencil = 0;
    Viewport viewport;  // in force: a clear reaches no pixel outside it
};

struct Counters {
    uint32_t scenesBegun = 0;
    uint32_t scenesEnded = 0;
    uint32_t presents = 0;
    uint32_t resets = 0;
    uint32_t draws = 0;  // successful draws, logged or not
};

class Device final : public gfx::Device {
  public:
    Device(std::shared_ptr<FailureTable> failures, const Options& options, uint32_t deviceType,
           uint32_t behaviorFlags, const PresentParameters& params);

    // ---- gfx::Device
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
                          uint32_t format, uint32_t pool, gfx::Texture** texture) override;
    HResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                               gfx::VertexBuffer** buffer) override;
    HResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                              gfx::IndexBuffer** buffer) override;
    HResult SetTexture(uint32_t stage, gfx::Texture* texture) override;
    HResult GetTexture(uint32_t stage, gfx::Texture** texture) override;
    HResult SetVertexShader(uint32_t fvf) override;
    HResult GetVertexShader(uint32_t* fvf) override;
    HResult SetStreamSource(uint32_t stream, gfx::VertexBuffer* buffer, uint32_t stride) override;
    HResult SetIndices(gfx::IndexBuffer* buffer, uint32_t baseVertexIndex) override;
    HResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
    HResult DrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                 uint32_t startIndex, uint32_t primitiveCount) override;
    HResult DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertexData,
                            uint32_t stride) override;
    HResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                   uint32_t primitiveCount, const void* indexData,
                                   uint32_t indexFormat, const void* vertexData,
                                   uint32_t stride) override;

    // ---- Failure injection and the cooperative level
    void FailCall(Call call, HResult result, int times = -1) {
        failures_->Fail(call, result, times);
    }
    void ClearFailures() { failures_->Clear(); }
    uint32_t CallCount(Call call) const { return failures_->Count(call); }
    void SetCooperativeLevel(HResult level) { cooperativeLevel_ = level; }
    HResult CooperativeLevel() const { return cooperativeLevel_; }
    // The window lost the device: TestCooperativeLevel answers D3DERR_DEVICELOST.
    void SimulateLoss() { cooperativeLevel_ = D3DERR_DEVICELOST; }
    // The device may be reset: D3DERR_DEVICENOTRESET until the next successful Reset.
    void SimulateRestore() { cooperativeLevel_ = D3DERR_DEVICENOTRESET; }

    // ---- What was recorded
    const std::vector<DrawRecord>& Draws() const { return draws_; }
    const std::vector<ClearRecord>& Clears() const { return clears_; }
    const Counters& GetCounters() const { return counters_; }
    void ClearLogs();
    void SetDrawLogging(bool on) { logDraws_ = on; }
    bool InScene() const { return inScene_; }
    // Why the last D3DERR_INVALIDCALL was given, for test failure messages.
    const char* LastInvalidReason() const { return lastInvalid_; }

    // ---- Bindings and parameters the interface has no getter for
    gfx::Texture* BoundTexture(uint32_t stage) const;
    gfx::VertexBuffer* StreamSource() const { return stream_; }
    uint32_t StreamStride() const { return streamStride_; }
    gfx::IndexBuffer* Indices() const { return indices_; }
    uint32_t BaseVertexIndex() const { return baseVertexIndex_; }
    uint32_t BehaviorFlags() const { return behaviorFlags_; }
    uint32_t DeviceType() const { return deviceType_; }
    // The parameters of the last successful Reset, or of creation when none.
    const PresentParameters& CurrentParameters() const { return current_; }
    // How many lights have been defined (set or switched on once).
    size_t LightCount() const { return lights_.size(); }

  private:
    ~Device() override;

    struct LightEntry {
        Light light;
        bool enabled = false;
    };

    bool Fails(Call call, HResult* result) { return failures_->Check(call, result); }
    HResult Invalid(const char* why) const {
        lastInvalid_ = why;
        return D3DERR_INVALIDCALL;
    }
    void RestoreDefaults();
    void UnbindAll();
    uint32_t BackBufferWidth() const;
    uint32_t BackBufferHeight() const;
    Matrix* TransformSlot(uint32_t state);
    HResult CheckDrawCommon(uint32_t type, uint32_t primitiveCount, uint32_t stride) const;
    DrawRecord* StartRecord(DrawRecord::Kind kind, uint32_t type, uint32_t primitiveCount,
                            uint32_t stride);
    HResult CheckIndices(const uint8_t* indexData, uint32_t indexFormat, uint32_t count,
                         uint32_t minIndex, uint32_t numVertices) const;
    void CopyIndices(DrawRecord* record, const uint8_t* indexData, uint32_t indexFormat,
                     uint32_t count) const;

    std::shared_ptr<FailureTable> failures_;
    Options options_;
    uint32_t deviceType_;
    uint32_t behaviorFlags_;
    PresentParameters creation_;
    PresentParameters current_;
    HResult cooperativeLevel_ = D3D_OK;
    bool inScene_ = false;
    bool logDraws_ = true;

    std::array<uint32_t, kRenderStateSlots> renderStates_{};
    std::array<std::array<uint32_t, kStageStateSlots>, kMaxTextureStages> stageStates_{};
    // view, projection, texture 0..7, world matrices 0..255
    std::array<Matrix, 2 + 8 + kMaxBlendMatrices> transforms_{};
    Viewport viewport_;
    Material material_;
    std::map<uint32_t, LightEntry> lights_;
    std::array<gfx::Texture*, kMaxTextureStages> textures_{};
    uint32_t fvf_ = 0;
    gfx::VertexBuffer* stream_ = nullptr;
    uint32_t streamStride_ = 0;
    gfx::IndexBuffer* indices_ = nullptr;
    uint32_t baseVertexIndex_ = 0;

    std::vector<DrawRecord> draws_;
    std::vector<ClearRecord> clears_;
    Counters counters_;
    uint64_t sequence_ = 0;
    mutable const char* lastInvalid_ = "";
};

class Direct3D final : public gfx::Direct3D {
  public:
    explicit Direct3D(const Options& options);

    HResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps) override;
    HResult GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override;
    uint32_t GetAdapterModeCount(uint32_t adapter) override;
    HResult EnumAdapterModes(uint32_t adapter, uint32_t index, DisplayMode* mode) override;
    HResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                              uint32_t usage, uint32_t resourceType, uint32_t checkFormat) override;
    HResult CreateDevice(uint32_t adapter, uint32_t deviceType, os::Window* focusWindow,
                         uint32_t behaviorFlags, PresentParameters* params,
                         gfx::Device** device) override;

    void FailCall(Call call, HResult result, int times = -1) {
        failures_->Fail(call, result, times);
    }
    void ClearFailures() { failures_->Clear(); }
    uint32_t CallCount(Call call) const { return failures_->Count(call); }
    // Changes apply to the devices created afterwards.
    Options& GetOptions() { return options_; }

  private:
    ~Direct3D() override;

    std::shared_ptr<FailureTable> failures_;
    Options options_;
};

// Makes gfx::Direct3DCreate8(220) build a recording Direct3D object with these
// options until Uninstall().
void Install(const Options& options = Options());
void Uninstall();
// The options the next Direct3DCreate8 uses; a test may adjust them after Install.
Options& InstalledOptions();
// The most recently created device / Direct3D object, or null once it is destroyed.
Device* LastDevice();
Direct3D* LastDirect3D();

}  // namespace gfx::record
