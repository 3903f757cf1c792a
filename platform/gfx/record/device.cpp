#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "platform/gfx/record/record.h"
#include "platform/gfx/record/resources.h"

namespace gfx::record {
namespace {

constexpr uint32_t kViewSlot = 0;
constexpr uint32_t kProjectionSlot = 1;
constexpr uint32_t kTextureSlot0 = 2;
constexpr uint32_t kWorldSlot0 = 10;
// Beyond what any texture the engine makes needs, and small enough that a bogus
// size from a damaged file cannot exhaust memory before the caps limit applies.
constexpr uint32_t kFallbackMaxTextureSize = 16384;

Matrix Identity() {
    Matrix m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// 64-bit so a huge primitive count cannot wrap past the buffer checks.
uint64_t VerticesFor(uint32_t type, uint32_t count) {
    const uint64_t n = count;
    switch (type) {
        case D3DPT_POINTLIST:
            return n;
        case D3DPT_LINELIST:
            return n * 2;
        case D3DPT_LINESTRIP:
            return n + 1;
        case D3DPT_TRIANGLELIST:
            return n * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return n + 2;
        default:
            return 0;
    }
}

uint32_t IndexSize(uint32_t format) {
    switch (format) {
        case D3DFMT_INDEX16:
            return 2;
        case D3DFMT_INDEX32:
            return 4;
        default:
            return 0;
    }
}

uint32_t ReadIndex(const uint8_t* data, uint32_t size, uint64_t i) {
    if (size == 2) {
        uint16_t v;
        std::memcpy(&v, data + i * 2, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, data + i * 4, 4);
    return v;
}

template <class T>
void Rebind(T*& slot, T* value) {
    // Reference the new object first: rebinding the same object must not free it.
    if (value != nullptr)
        value->AddRef();
    if (slot != nullptr)
        slot->Release();
    slot = value;
}

Light DefaultLight() {
    // The light Direct3D invents when a light that was never set is switched on.
    Light light;
    light.type = D3DLIGHT_DIRECTIONAL;
    light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.direction = {0.0f, 0.0f, 1.0f};
    return light;
}

bool InUnitRange(float v) {
    return v >= 0.0f && v <= 1.0f;
}  // false for NaN too

}  // namespace

Device::Device(std::shared_ptr<FailureTable> failures, const Options& options, uint32_t deviceType,
               uint32_t behaviorFlags, const PresentParameters& params)
    : failures_(std::move(failures)),
      options_(options),
      deviceType_(deviceType),
      behaviorFlags_(behaviorFlags),
      creation_(params),
      current_(params),
      logDraws_(options.logDraws) {
    CountLive(&LiveObjects::devices, 1);
    RestoreDefaults();
    NoteDevice(this);
}

Device::~Device() {
    UnbindAll();
    CountLive(&LiveObjects::devices, -1);
    ForgetDevice(this);
}

uint32_t Device::BackBufferWidth() const {
    return current_.backBufferWidth != 0 ? current_.backBufferWidth : options_.clientWidth;
}

uint32_t Device::BackBufferHeight() const {
    return current_.backBufferHeight != 0 ? current_.backBufferHeight : options_.clientHeight;
}

void Device::UnbindAll() {
    for (gfx::Texture*& texture : textures_) Rebind<gfx::Texture>(texture, nullptr);
    Rebind<gfx::VertexBuffer>(stream_, nullptr);
    Rebind<gfx::IndexBuffer>(indices_, nullptr);
    streamStride_ = 0;
    baseVertexIndex_ = 0;
    fvf_ = 0;
}

void Device::RestoreDefaults() {
    for (uint32_t state = 0; state < kRenderStateSlots; ++state) {
        renderStates_[state] = IsRenderState(state) ? DefaultRenderState(state) : 0;
    }
    // Without a depth buffer there is nothing to test against.
    renderStates_[D3DRS_ZENABLE] = current_.enableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
        for (uint32_t state = 0; state < kStageStateSlots; ++state) {
            stageStates_[stage][state] =
                IsTextureStageState(state) ? DefaultTextureStageState(stage, state) : 0;
        }
    }
    transforms_.fill(Identity());
    viewport_ = Viewport{0, 0, BackBufferWidth(), BackBufferHeight(), 0.0f, 1.0f};
    material_ = Material{};
    lights_.clear();
    UnbindAll();
}

Matrix* Device::TransformSlot(uint32_t state) {
    if (state == D3DTS_VIEW)
        return &transforms_[kViewSlot];
    if (state == D3DTS_PROJECTION)
        return &transforms_[kProjectionSlot];
    if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8) {
        return &transforms_[kTextureSlot0 + (state - D3DTS_TEXTURE0)];
    }
    if (state >= D3DTS_WORLD && state < D3DTS_WORLD + kMaxBlendMatrices) {
        return &transforms_[kWorldSlot0 + (state - D3DTS_WORLD)];
    }
    return nullptr;
}

gfx::Texture* Device::BoundTexture(uint32_t stage) const {
    return stage < kMaxTextureStages ? textures_[stage] : nullptr;
}

void Device::ClearLogs() {
    draws_.clear();
    clears_.clear();
}

// ---- Life cycle and the frame ----------------------------------------------------------

HResult Device::TestCooperativeLevel() {
    HResult injected;
    if (Fails(Call::TestCooperativeLevel, &injected))
        return injected;
    return cooperativeLevel_;
}

HResult Device::Reset(PresentParameters* params) {
    HResult injected;
    if (Fails(Call::Reset, &injected))
        return injected;
    if (params == nullptr)
        return Invalid("Reset: no presentation parameters");
    // A device that is still lost cannot be reset; the caller must wait for
    // D3DERR_DEVICENOTRESET.
    if (cooperativeLevel_ == D3DERR_DEVICELOST)
        return D3DERR_DEVICELOST;
    if (const char* why = CheckPresentParameters(*params, options_))
        return Invalid(why);
    current_ = *params;
    RestoreDefaults();
    inScene_ = false;
    cooperativeLevel_ = D3D_OK;
    ++counters_.resets;
    return D3D_OK;
}

HResult Device::BeginScene() {
    HResult injected;
    if (Fails(Call::BeginScene, &injected))
        return injected;
    if (inScene_)
        return Invalid("BeginScene inside a scene");
    inScene_ = true;
    ++counters_.scenesBegun;
    return D3D_OK;
}

HResult Device::EndScene() {
    HResult injected;
    if (Fails(Call::EndScene, &injected))
        return injected;
    if (!inScene_)
        return Invalid("EndScene outside a scene");
    inScene_ = false;
    ++counters_.scenesEnded;
    return D3D_OK;
}

HResult Device::Present(const Rect*, const Rect*, os::Window*) {
    HResult injected;
    if (Fails(Call::Present, &injected))
        return injected;
    if (inScene_)
        return Invalid("Present inside a scene");
    if (cooperativeLevel_ == D3DERR_DEVICELOST || cooperativeLevel_ == D3DERR_DEVICENOTRESET) {
        return D3DERR_DEVICELOST;
    }
    ++counters_.presents;
    return D3D_OK;
}

HResult Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, Color color, float z,
                      uint32_t stencil) {
    HResult injected;
    if (Fails(Call::Clear, &injected))
        return injected;
    if (count != 0 && rects == nullptr)
        return Invalid("Clear: rectangle count without rectangles");
    constexpr uint32_t kKnown = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if (flags == 0 || (flags & ~kKnown) != 0)
        return Invalid("Clear: bad flags");
    if ((flags & D3DCLEAR_ZBUFFER) && !current_.enableAutoDepthStencil) {
        return Invalid("Clear: depth buffer cleared but the device has none");
    }
    if ((flags & D3DCLEAR_STENCIL) &&
        !(current_.enableAutoDepthStencil && current_.autoDepthStencilFormat == D3DFMT_D24S8)) {
        return Invalid("Clear: stencil cleared but the device has none");
    }
    if ((flags & D3DCLEAR_ZBUFFER) && !InUnitRange(z))
        return Invalid("Clear: depth outside 0..1");
    if (!logDraws_)
        return D3D_OK;
    ClearRecord record;
    record.sequence = sequence_++;
    if (count != 0)
        record.rects.assign(rects, rects + count);
    record.flags = flags;
    record.color = color;
    record.z = z;
    record.stencil = stencil;
    record.viewport = viewport_;
    clears_.push_back(std::move(record));
    return D3D_OK;
}

HResult Device::GetDeviceCaps(Caps* caps) {
    HResult injected;
    if (Fails(Call::GetDeviceCaps, &injected))
        return injected;
    if (caps == nullptr)
        return Invalid("GetDeviceCaps: null output");
    *caps = options_.caps;
    caps->deviceType = deviceType_;
    return D3D_OK;
}

HResult Device::GetDisplayMode(DisplayMode* mode) {
    HResult injected;
    if (Fails(Call::GetDisplayMode, &injected))
        return injected;
    if (mode == nullptr)
        return Invalid("GetDisplayMode: null output");
    if (current_.windowed) {
        *mode = options_.displayMode;
    } else {
        *mode = DisplayMode{current_.backBufferWidth, current_.backBufferHeight,
                            current_.fullScreenRefreshRate, current_.backBufferFormat};
    }
    return D3D_OK;
}

HResult Device::GetCreationParameters(PresentParameters* params) {
    HResult injected;
    if (Fails(Call::GetCreationParameters, &injected))
        return injected;
    if (params == nullptr)
        return Invalid("GetCreationParameters: null output");
    *params = creation_;
    return D3D_OK;
}

// ---- State ---------------------------------------------------------------------------------

HResult Device::SetRenderState(uint32_t state, uint32_t value) {
    HResult injected;
    if (Fails(Call::SetRenderState, &injected))
        return injected;
    if (!IsRenderState(state))
        return Invalid("SetRenderState: unknown state");
    renderStates_[state] = value;
    return D3D_OK;
}

HResult Device::GetRenderState(uint32_t state, uint32_t* value) {
    HResult injected;
    if (Fails(Call::GetRenderState, &injected))
        return injected;
    if (!IsRenderState(state) || value == nullptr)
        return Invalid("GetRenderState: bad call");
    *value = renderStates_[state];
    return D3D_OK;
}

HResult Device::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    HResult injected;
    if (Fails(Call::SetTextureStageState, &injected))
        return injected;
    if (stage >= kMaxTextureStages || !IsTextureStageState(state)) {
        return Invalid("SetTextureStageState: bad stage or state");
    }
    stageStates_[stage][state] = value;
    return D3D_OK;
}

HResult Device::GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) {
    HResult injected;
    if (Fails(Call::GetTextureStageState, &injected))
        return injected;
    if (stage >= kMaxTextureStages || !IsTextureStageState(state) || value == nullptr) {
        return Invalid("GetTextureStageState: bad stage or state");
    }
    *value = stageStates_[stage][state];
    return D3D_OK;
}

HResult Device::SetTransform(uint32_t state, const Matrix* matrix) {
    HResult injected;
    if (Fails(Call::SetTransform, &injected))
        return injected;
    Matrix* slot = TransformSlot(state);
    if (slot == nullptr || matrix == nullptr)
        return Invalid("SetTransform: bad state");
    *slot = *matrix;
    return D3D_OK;
}

HResult Device::GetTransform(uint32_t state, Matrix* matrix) {
    HResult injected;
    if (Fails(Call::GetTransform, &injected))
        return injected;
    Matrix* slot = TransformSlot(state);
    if (slot == nullptr || matrix == nullptr)
        return Invalid("GetTransform: bad state");
    *matrix = *slot;
    return D3D_OK;
}

HResult Device::SetViewport(const Viewport* viewport) {
    HResult injected;
    if (Fails(Call::SetViewport, &injected))
        return injected;
    if (viewport == nullptr)
        return Invalid("SetViewport: null viewport");
    if (uint64_t{viewport->x} + viewport->width > BackBufferWidth() ||
        uint64_t{viewport->y} + viewport->height > BackBufferHeight()) {
        return Invalid("SetViewport: outside the back buffer");
    }
    if (!InUnitRange(viewport->minZ) || !InUnitRange(viewport->maxZ) ||
        viewport->minZ > viewport->maxZ) {
        return Invalid("SetViewport: bad depth range");
    }
    viewport_ = *viewport;
    return D3D_OK;
}

HResult Device::GetViewport(Viewport* viewport) {
    HResult injected;
    if (Fails(Call::GetViewport, &injected))
        return injected;
    if (viewport == nullptr)
        return Invalid("GetViewport: null output");
    *viewport = viewport_;
    return D3D_OK;
}

HResult Device::SetMaterial(const Material* material) {
    HResult injected;
    if (Fails(Call::SetMaterial, &injected))
        return injected;
    if (material == nullptr)
        return Invalid("SetMaterial: null material");
    material_ = *material;
    return D3D_OK;
}

HResult Device::GetMaterial(Material* material) {
    HResult injected;
    if (Fails(Call::GetMaterial, &injected))
        return injected;
    if (material == nullptr)
        return Invalid("GetMaterial: null output");
    *material = material_;
    return D3D_OK;
}

HResult Device::SetLight(uint32_t index, const Light* light) {
    HResult injected;
    if (Fails(Call::SetLight, &injected))
        return injected;
    if (light == nullptr)
        return Invalid("SetLight: null light");
    if (light->type < D3DLIGHT_POINT || light->type > D3DLIGHT_DIRECTIONAL) {
        return Invalid("SetLight: unknown light type");
    }
    lights_[index].light = *light;  // a redefined light keeps its switch
    return D3D_OK;
}

HResult Device::GetLight(uint32_t index, Light* light) {
    HResult injected;
    if (Fails(Call::GetLight, &injected))
        return injected;
    auto it = lights_.find(index);
    if (it == lights_.end() || light == nullptr)
        return Invalid("GetLight: light never set");
    *light = it->second.light;
    return D3D_OK;
}

HResult Device::LightEnable(uint32_t index, bool enable) {
    HResult injected;
    if (Fails(Call::LightEnable, &injected))
        return injected;
    auto it = lights_.find(index);
    if (it == lights_.end())
        it = lights_.emplace(index, LightEntry{DefaultLight(), false}).first;
    it->second.enabled = enable;
    return D3D_OK;
}

HResult Device::GetLightEnable(uint32_t index, bool* enable) {
    HResult injected;
    if (Fails(Call::GetLightEnable, &injected))
        return injected;
    auto it = lights_.find(index);
    if (it == lights_.end() || enable == nullptr)
        return Invalid("GetLightEnable: light never set");
    *enable = it->second.enabled;
    return D3D_OK;
}

// ---- Resources -------------------------------------------------------------------------------

HResult Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, uint32_t pool, gfx::Texture** texture) {
    if (texture != nullptr)
        *texture = nullptr;
    HResult injected;
    if (Fails(Call::CreateTexture, &injected))
        return injected;
    if (texture == nullptr)
        return Invalid("CreateTexture: null output");
    if (width == 0 || height == 0)
        return Invalid("CreateTexture: zero size");
    const uint32_t bpp = BytesPerPixel(format);
    if (bpp == 0)
        return Invalid("CreateTexture: unsupported format");
    if (pool > D3DPOOL_SCRATCH)
        return Invalid("CreateTexture: unknown pool");
    const uint32_t maxW =
        options_.caps.maxTextureWidth ? options_.caps.maxTextureWidth : kFallbackMaxTextureSize;
    const uint32_t maxH =
        options_.caps.maxTextureHeight ? options_.caps.maxTextureHeight : kFallbackMaxTextureSize;
    if (width > maxW || height > maxH)
        return Invalid("CreateTexture: larger than the caps allow");
    uint32_t chain = 1;
    for (uint32_t side = width > height ? width : height; side > 1; side /= 2) ++chain;
    if (levels == 0)
        levels = chain;
    if (levels > chain)
        return Invalid("CreateTexture: more levels than the chain has");
    // Level 0 plus the smaller levels never exceed a third more.
    const uint64_t bytes = uint64_t{width} * height * bpp;
    if (bytes + bytes / 3 > options_.maxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    RecTexture* made = RecTexture::Create(failures_, width, height, levels, usage, format, pool);
    if (made == nullptr)
        return D3DERR_OUTOFVIDEOMEMORY;
    *texture = made;
    return D3D_OK;
}

HResult Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                   gfx::VertexBuffer** buffer) {
    if (buffer != nullptr)
        *buffer = nullptr;
    HResult injected;
    if (Fails(Call::CreateVertexBuffer, &injected))
        return injected;
    if (buffer == nullptr)
        return Invalid("CreateVertexBuffer: null output");
    if (length == 0)
        return Invalid("CreateVertexBuffer: zero length");
    if (fvf != 0 && length < VertexSizeOf(fvf)) {
        return Invalid("CreateVertexBuffer: shorter than one vertex");
    }
    if (pool > D3DPOOL_SCRATCH)
        return Invalid("CreateVertexBuffer: unknown pool");
    if (length > options_.maxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    BufferDesc desc;
    desc.format = D3DFMT_VERTEXDATA;
    desc.type = D3DRTYPE_VERTEXBUFFER;
    desc.usage = usage;
    desc.pool = pool;
    desc.fvf = fvf;
    try {
        *buffer = new RecVertexBuffer(failures_, length, desc);
    } catch (const std::bad_alloc&) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}

HResult Device::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                  gfx::IndexBuffer** buffer) {
    if (buffer != nullptr)
        *buffer = nullptr;
    HResult injected;
    if (Fails(Call::CreateIndexBuffer, &injected))
        return injected;
    if (buffer == nullptr)
        return Invalid("CreateIndexBuffer: null output");
    if (length == 0)
        return Invalid("CreateIndexBuffer: zero length");
    if (IndexSize(format) == 0)
        return Invalid("CreateIndexBuffer: not an index format");
    if (pool > D3DPOOL_SCRATCH)
        return Invalid("CreateIndexBuffer: unknown pool");
    if (length > options_.maxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    BufferDesc desc;
    desc.format = format;
    desc.type = D3DRTYPE_INDEXBUFFER;
    desc.usage = usage;
    desc.pool = pool;
    try {
        *buffer = new RecIndexBuffer(failures_, length, desc);
    } catch (const std::bad_alloc&) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}

// ---- Bindings --------------------------------------------------------------------------------

HResult Device::SetTexture(uint32_t stage, gfx::Texture* texture) {
    HResult injected;
    if (Fails(Call::SetTexture, &injected))
        return injected;
    if (stage >= kMaxTextureStages)
        return Invalid("SetTexture: bad stage");
    if (texture != nullptr && dynamic_cast<RecTexture*>(texture) == nullptr) {
        return Invalid("SetTexture: texture of another device");
    }
    Rebind(textures_[stage], texture);
    return D3D_OK;
}

HResult Device::GetTexture(uint32_t stage, gfx::Texture** texture) {
    HResult injected;
    if (Fails(Call::GetTexture, &injected))
        return injected;
    if (stage >= kMaxTextureStages || texture == nullptr)
        return Invalid("GetTexture: bad call");
    *texture = textures_[stage];
    if (*texture != nullptr)
        (*texture)->AddRef();
    return D3D_OK;
}

HResult Device::SetVertexShader(uint32_t fvf) {
    HResult injected;
    if (Fails(Call::SetVertexShader, &injected))
        return injected;
    fvf_ = fvf;
    return D3D_OK;
}

HResult Device::GetVertexShader(uint32_t* fvf) {
    HResult injected;
    if (Fails(Call::GetVertexShader, &injected))
        return injected;
    if (fvf == nullptr)
        return Invalid("GetVertexShader: null output");
    *fvf = fvf_;
    return D3D_OK;
}

HResult Device::SetStreamSource(uint32_t stream, gfx::VertexBuffer* buffer, uint32_t stride) {
    HResult injected;
    if (Fails(Call::SetStreamSource, &injected))
        return injected;
    if (stream != 0)
        return Invalid("SetStreamSource: only stream 0 feeds the fixed pipeline");
    if (buffer != nullptr) {
        if (dynamic_cast<RecVertexBuffer*>(buffer) == nullptr) {
            return Invalid("SetStreamSource: buffer of another device");
        }
        if (stride == 0)
            return Invalid("SetStreamSource: zero stride");
        if (options_.caps.maxStreamStride != 0 && stride > options_.caps.maxStreamStride) {
            return Invalid("SetStreamSource: stride above the caps");
        }
    }
    Rebind(stream_, buffer);
    streamStride_ = buffer != nullptr ? stride : 0;
    return D3D_OK;
}

HResult Device::SetIndices(gfx::IndexBuffer* buffer, uint32_t baseVertexIndex) {
    HResult injected;
    if (Fails(Call::SetIndices, &injected))
        return injected;
    if (buffer != nullptr && dynamic_cast<RecIndexBuffer*>(buffer) == nullptr) {
        return Invalid("SetIndices: buffer of another device");
    }
    Rebind(indices_, buffer);
    baseVertexIndex_ = baseVertexIndex;
    return D3D_OK;
}

// ---- Drawing ---------------------------------------------------------------------------------

HResult Device::CheckDrawCommon(uint32_t type, uint32_t primitiveCount, uint32_t stride) const {
    if (!inScene_)
        return Invalid("draw outside a scene");
    if ((fvf_ & D3DFVF_POSITION_MASK) == 0)
        return Invalid("draw without a vertex format");
    if (primitiveCount == 0)
        return Invalid("draw of no primitives");
    const uint64_t vertices = VerticesFor(type, primitiveCount);
    if (vertices == 0)
        return Invalid("draw of an unknown primitive type");
    if (vertices > UINT32_MAX)
        return Invalid("draw of more vertices than can be indexed");
    if (options_.caps.maxPrimitiveCount != 0 && primitiveCount > options_.caps.maxPrimitiveCount) {
        return Invalid("draw above the primitive count of the caps");
    }
    if (stride < VertexSizeOf(fvf_))
        return Invalid("draw with a stride below the vertex size");
    for (gfx::Texture* texture : textures_) {
        if (texture != nullptr && static_cast<RecTexture*>(texture)->AnyLevelLocked()) {
            return Invalid("draw with a locked texture bound");
        }
    }
    return D3D_OK;
}

DrawRecord* Device::StartRecord(DrawRecord::Kind kind, uint32_t type, uint32_t primitiveCount,
                                uint32_t stride) {
    ++counters_.draws;
    if (!logDraws_)
        return nullptr;
    DrawRecord& r = draws_.emplace_back();
    r.kind = kind;
    r.sequence = sequence_++;
    r.primitiveType = type;
    r.primitiveCount = primitiveCount;
    r.fvf = fvf_;
    r.stride = stride;
    r.texture = textures_[0];
    r.renderStates = renderStates_;
    r.stage0 = stageStates_[0];
    r.world = transforms_[kWorldSlot0];
    r.view = transforms_[kViewSlot];
    r.projection = transforms_[kProjectionSlot];
    if (renderStates_[D3DRS_VERTEXBLEND] != D3DVBF_DISABLE) {
        const auto palette = transforms_.begin() + kWorldSlot0;
        r.palette.assign(palette, palette + kMaxBlendMatrices);
    }
    if (renderStates_[D3DRS_LIGHTING] != 0) {
        for (const auto& [index, entry] : lights_) {
            if (entry.enabled)
                r.lights.push_back(entry.light);
        }
    }
    r.material = material_;
    r.viewport = viewport_;
    return &r;
}

HResult Device::CheckIndices(const uint8_t* indexData, uint32_t indexFormat, uint32_t count,
                             uint32_t minIndex, uint32_t numVertices) const {
    const uint32_t size = IndexSize(indexFormat);
    const uint64_t end = uint64_t{minIndex} + numVertices;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t v = ReadIndex(indexData, size, i);
        if (v < minIndex || v >= end)
            return Invalid("index outside minIndex .. minIndex+numVertices");
    }
    return D3D_OK;
}

void Device::CopyIndices(DrawRecord* record, const uint8_t* indexData, uint32_t indexFormat,
                         uint32_t count) const {
    const uint32_t size = IndexSize(indexFormat);
    record->indices.resize(count);
    for (uint32_t i = 0; i < count; ++i) record->indices[i] = ReadIndex(indexData, size, i);
}

HResult Device::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    HResult injected;
    if (Fails(Call::DrawPrimitive, &injected))
        return injected;
    if (HResult r = CheckDrawCommon(type, primitiveCount, streamStride_); Failed(r))
        return r;
    if (stream_ == nullptr)
        return Invalid("DrawPrimitive: no stream bound");
    const BufferStore& vb = static_cast<RecVertexBuffer*>(stream_)->Store();
    if (vb.Locked())
        return Invalid("DrawPrimitive: vertex buffer locked");
    const uint64_t first = uint64_t{startVertex} * streamStride_;
    const uint64_t bytes = VerticesFor(type, primitiveCount) * streamStride_;
    if (first + bytes > vb.Bytes().size())
        return Invalid("DrawPrimitive: past the vertex buffer");
    if (DrawRecord* r =
            StartRecord(DrawRecord::Kind::Primitive, type, primitiveCount, streamStride_)) {
        r->startVertex = startVertex;
        r->vertices.assign(vb.Bytes().begin() + first, vb.Bytes().begin() + first + bytes);
    }
    return D3D_OK;
}

HResult Device::DrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                     uint32_t startIndex, uint32_t primitiveCount) {
    HResult injected;
    if (Fails(Call::DrawIndexedPrimitive, &injected))
        return injected;
    if (HResult r = CheckDrawCommon(type, primitiveCount, streamStride_); Failed(r))
        return r;
    if (stream_ == nullptr)
        return Invalid("DrawIndexedPrimitive: no stream bound");
    if (indices_ == nullptr)
        return Invalid("DrawIndexedPrimitive: no indices bound");
    if (numVertices == 0)
        return Invalid("DrawIndexedPrimitive: no vertices");
    const BufferStore& vb = static_cast<RecVertexBuffer*>(stream_)->Store();
    const BufferStore& ib = static_cast<RecIndexBuffer*>(indices_)->Store();
    if (vb.Locked() || ib.Locked())
        return Invalid("DrawIndexedPrimitive: buffer locked");
    const uint32_t indexFormat = ib.Desc().format;
    const uint64_t count = VerticesFor(type, primitiveCount);
    const uint64_t indexBytes = (uint64_t{startIndex} + count) * IndexSize(indexFormat);
    if (indexBytes > ib.Bytes().size())
        return Invalid("DrawIndexedPrimitive: past the indices");
    const uint64_t firstVertex = uint64_t{baseVertexIndex_} + minIndex;
    const uint64_t vertexEnd = (firstVertex + numVertices) * streamStride_;
    if (vertexEnd > vb.Bytes().size())
        return Invalid("DrawIndexedPrimitive: past the vertices");
    const uint8_t* indexData = ib.Bytes().data() + uint64_t{startIndex} * IndexSize(indexFormat);
    const auto indexCount = static_cast<uint32_t>(count);
    if (HResult r = CheckIndices(indexData, indexFormat, indexCount, minIndex, numVertices);
        Failed(r)) {
        return r;
    }
    if (DrawRecord* r =
            StartRecord(DrawRecord::Kind::IndexedPrimitive, type, primitiveCount, streamStride_)) {
        r->indexFormat = indexFormat;
        r->minIndex = minIndex;
        r->numVertices = numVertices;
        r->startIndex = startIndex;
        r->baseVertexIndex = baseVertexIndex_;
        r->vertices.assign(vb.Bytes().begin() + firstVertex * streamStride_,
                           vb.Bytes().begin() + vertexEnd);
        CopyIndices(r, indexData, indexFormat, indexCount);
    }
    return D3D_OK;
}

HResult Device::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertexData,
                                uint32_t stride) {
    HResult injected;
    if (Fails(Call::DrawPrimitiveUP, &injected))
        return injected;
    if (HResult r = CheckDrawCommon(type, primitiveCount, stride); Failed(r))
        return r;
    if (vertexData == nullptr)
        return Invalid("DrawPrimitiveUP: no vertex data");
    const uint64_t bytes = VerticesFor(type, primitiveCount) * stride;
    if (DrawRecord* r = StartRecord(DrawRecord::Kind::PrimitiveUP, type, primitiveCount, stride)) {
        const auto* data = static_cast<const uint8_t*>(vertexData);
        r->vertices.assign(data, data + bytes);
    }
    // Drawing from memory takes over stream 0, so whatever was bound there is
    // dropped and must be set again before the next buffer draw.
    Rebind<gfx::VertexBuffer>(stream_, nullptr);
    streamStride_ = 0;
    return D3D_OK;
}

HResult Device::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                       uint32_t primitiveCount, const void* indexData,
                                       uint32_t indexFormat, const void* vertexData,
                                       uint32_t stride) {
    HResult injected;
    if (Fails(Call::DrawIndexedPrimitiveUP, &injected))
        return injected;
    if (HResult r = CheckDrawCommon(type, primitiveCount, stride); Failed(r))
        return r;
    if (vertexData == nullptr || indexData == nullptr) {
        return Invalid("DrawIndexedPrimitiveUP: no vertex or index data");
    }
    if (IndexSize(indexFormat) == 0)
        return Invalid("DrawIndexedPrimitiveUP: bad index format");
    if (numVertices == 0)
        return Invalid("DrawIndexedPrimitiveUP: no vertices");
    const auto* indices = static_cast<const uint8_t*>(indexData);
    const auto indexCount = static_cast<uint32_t>(VerticesFor(type, primitiveCount));
    if (HResult r = CheckIndices(indices, indexFormat, indexCount, minIndex, numVertices);
        Failed(r)) {
        return r;
    }
    if (DrawRecord* r =
            StartRecord(DrawRecord::Kind::IndexedPrimitiveUP, type, primitiveCount, stride)) {
        const auto* data = static_cast<const uint8_t*>(vertexData);
        r->indexFormat = indexFormat;
        r->minIndex = minIndex;
        r->numVertices = numVertices;
        r->vertices.assign(data + uint64_t{minIndex} * stride,
                           data + (uint64_t{minIndex} + numVertices) * stride);
        CopyIndices(r, indices, indexFormat, indexCount);
    }
    // As with DrawPrimitiveUP, both stream 0 and the index binding are consumed.
    Rebind<gfx::VertexBuffer>(stream_, nullptr);
    streamStride_ = 0;
    Rebind<gfx::IndexBuffer>(indices_, nullptr);
    baseVertexIndex_ = 0;
    return D3D_OK;
}

}  // namespace gfx::record
