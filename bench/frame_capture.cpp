#include "bench/frame_capture.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>

namespace bench {
namespace {

void Complain(const char* what) {
    std::fprintf(stderr, "frame capture: %s\n", what);
}

// The recording device seen through a wrapper: every call goes straight to it,
// and after each logged clear and draw the wrapper notes what the log does not
// keep. The device is taken over (one reference) and released with the wrapper.
class CaptureDevice final : public gfx::Device {
  public:
    explicit CaptureDevice(gfx::record::Device* inner) : inner_(inner) { live = this; }

    static CaptureDevice* live;

    gfx::record::Device& Inner() { return *inner_; }
    // What the log lacks of a draw.
    struct DrawNote {
        std::vector<gfx::Matrix> world;
        std::vector<gfx::Light> lights;
    };
    // Parallel to the device's clear and draw logs.
    const std::vector<gfx::Viewport>& ClearViewports() const { return clearViewports_; }
    const std::vector<DrawNote>& DrawNotes() const { return drawNotes_; }
    void ClearLogs() {
        inner_->ClearLogs();
        clearViewports_.clear();
        drawNotes_.clear();
    }

    gfx::HResult TestCooperativeLevel() override { return inner_->TestCooperativeLevel(); }
    gfx::HResult Reset(gfx::PresentParameters* params) override { return inner_->Reset(params); }
    gfx::HResult BeginScene() override { return inner_->BeginScene(); }
    gfx::HResult EndScene() override { return inner_->EndScene(); }
    gfx::HResult Present(const gfx::Rect* sourceRect, const gfx::Rect* destRect,
                         os::Window* destWindow) override {
        return inner_->Present(sourceRect, destRect, destWindow);
    }
    gfx::HResult Clear(uint32_t count, const gfx::Rect* rects, uint32_t flags, gfx::Color color,
                       float z, uint32_t stencil) override {
        const gfx::HResult result = inner_->Clear(count, rects, flags, color, z, stencil);
        if (inner_->Clears().size() > clearViewports_.size()) {
            gfx::Viewport viewport;
            inner_->GetViewport(&viewport);
            clearViewports_.push_back(viewport);
        }
        return result;
    }
    gfx::HResult GetDeviceCaps(gfx::Caps* caps) override { return inner_->GetDeviceCaps(caps); }
    gfx::HResult GetDisplayMode(gfx::DisplayMode* mode) override {
        return inner_->GetDisplayMode(mode);
    }
    gfx::HResult GetCreationParameters(gfx::PresentParameters* params) override {
        return inner_->GetCreationParameters(params);
    }
    gfx::HResult SetRenderState(uint32_t state, uint32_t value) override {
        return inner_->SetRenderState(state, value);
    }
    gfx::HResult GetRenderState(uint32_t state, uint32_t* value) override {
        return inner_->GetRenderState(state, value);
    }
    gfx::HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
        return inner_->SetTextureStageState(stage, state, value);
    }
    gfx::HResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override {
        return inner_->GetTextureStageState(stage, state, value);
    }
    gfx::HResult SetTransform(uint32_t state, const gfx::Matrix* matrix) override {
        return inner_->SetTransform(state, matrix);
    }
    gfx::HResult GetTransform(uint32_t state, gfx::Matrix* matrix) override {
        return inner_->GetTransform(state, matrix);
    }
    gfx::HResult SetViewport(const gfx::Viewport* viewport) override {
        return inner_->SetViewport(viewport);
    }
    gfx::HResult GetViewport(gfx::Viewport* viewport) override {
        return inner_->GetViewport(viewport);
    }
    gfx::HResult SetMaterial(const gfx::Material* material) override {
        return inner_->SetMaterial(material);
    }
    gfx::HResult GetMaterial(gfx::Material* material) override {
        return inner_->GetMaterial(material);
    }
    gfx::HResult SetLight(uint32_t index, const gfx::Light* light) override {
        lightIndices_.insert(index);
        return inner_->SetLight(index, light);
    }
    gfx::HResult GetLight(uint32_t index, gfx::Light* light) override {
        return inner_->GetLight(index, light);
    }
    gfx::HResult LightEnable(uint32_t index, bool enable) override {
        lightIndices_.insert(index);
        return inner_->LightEnable(index, enable);
    }
    gfx::HResult GetLightEnable(uint32_t index, bool* enable) override {
        return inner_->GetLightEnable(index, enable);
    }
    gfx::HResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                               uint32_t format, uint32_t pool, gfx::Texture** texture) override {
        return inner_->CreateTexture(width, height, levels, usage, format, pool, texture);
    }
    gfx::HResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                    gfx::VertexBuffer** buffer) override {
        return inner_->CreateVertexBuffer(length, usage, fvf, pool, buffer);
    }
    gfx::HResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                   gfx::IndexBuffer** buffer) override {
        return inner_->CreateIndexBuffer(length, usage, format, pool, buffer);
    }
    gfx::HResult SetTexture(uint32_t stage, gfx::Texture* texture) override {
        return inner_->SetTexture(stage, texture);
    }
    gfx::HResult GetTexture(uint32_t stage, gfx::Texture** texture) override {
        return inner_->GetTexture(stage, texture);
    }
    gfx::HResult SetVertexShader(uint32_t fvf) override { return inner_->SetVertexShader(fvf); }
    gfx::HResult GetVertexShader(uint32_t* fvf) override { return inner_->GetVertexShader(fvf); }
    gfx::HResult SetStreamSource(uint32_t stream, gfx::VertexBuffer* buffer,
                                 uint32_t stride) override {
        return inner_->SetStreamSource(stream, buffer, stride);
    }
    gfx::HResult SetIndices(gfx::IndexBuffer* buffer, uint32_t baseVertexIndex) override {
        return inner_->SetIndices(buffer, baseVertexIndex);
    }
    gfx::HResult DrawPrimitive(uint32_t type, uint32_t startVertex,
                               uint32_t primitiveCount) override {
        return Noted(inner_->DrawPrimitive(type, startVertex, primitiveCount));
    }
    gfx::HResult DrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                      uint32_t startIndex, uint32_t primitiveCount) override {
        return Noted(
            inner_->DrawIndexedPrimitive(type, minIndex, numVertices, startIndex, primitiveCount));
    }
    gfx::HResult DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertexData,
                                 uint32_t stride) override {
        return Noted(inner_->DrawPrimitiveUP(type, primitiveCount, vertexData, stride));
    }
    gfx::HResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t primitiveCount, const void* indexData,
                                        uint32_t indexFormat, const void* vertexData,
                                        uint32_t stride) override {
        return Noted(inner_->DrawIndexedPrimitiveUP(type, minIndex, numVertices, primitiveCount,
                                                    indexData, indexFormat, vertexData, stride));
    }

  private:
    ~CaptureDevice() override {
        live = nullptr;
        inner_->Release();
    }

    // The log keeps world matrix 0 only; a vertex-blended draw reads the others
    // too. Lights change within a frame (the wind sock has its own).
    gfx::HResult Noted(gfx::HResult result) {
        const auto& draws = inner_->Draws();
        if (draws.size() > drawNotes_.size()) {
            const gfx::record::DrawRecord& draw = draws.back();
            const bool blended = draw.RenderState(gfx::D3DRS_VERTEXBLEND) != 0;
            DrawNote& note = drawNotes_.emplace_back();
            note.world.assign(blended ? gfx::kMaxBlendMatrices : 1, draw.world);
            for (uint32_t i = 1; i < note.world.size(); ++i)
                inner_->GetTransform(gfx::D3DTS_WORLDMATRIX(i), &note.world[i]);
            for (uint32_t index : lightIndices_) {
                bool on = false;
                gfx::Light light;
                if (draw.RenderState(gfx::D3DRS_LIGHTING) != 0 &&
                    gfx::Succeeded(inner_->GetLightEnable(index, &on)) && on &&
                    gfx::Succeeded(inner_->GetLight(index, &light))) {
                    note.lights.push_back(light);
                }
            }
        }
        return result;
    }

    gfx::record::Device* inner_;
    std::set<uint32_t> lightIndices_;  // every light ever set or switched
    std::vector<gfx::Viewport> clearViewports_;
    std::vector<DrawNote> drawNotes_;
};

CaptureDevice* CaptureDevice::live = nullptr;

// The recording Direct3D object, handing out its devices wrapped.
class CaptureDirect3D final : public gfx::Direct3D {
  public:
    CaptureDirect3D() : inner_(new gfx::record::Direct3D(gfx::record::InstalledOptions())) {}

    gfx::HResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, gfx::Caps* caps) override {
        return inner_->GetDeviceCaps(adapter, deviceType, caps);
    }
    gfx::HResult GetAdapterDisplayMode(uint32_t adapter, gfx::DisplayMode* mode) override {
        return inner_->GetAdapterDisplayMode(adapter, mode);
    }
    uint32_t GetAdapterModeCount(uint32_t adapter) override {
        return inner_->GetAdapterModeCount(adapter);
    }
    gfx::HResult EnumAdapterModes(uint32_t adapter, uint32_t index,
                                  gfx::DisplayMode* mode) override {
        return inner_->EnumAdapterModes(adapter, index, mode);
    }
    gfx::HResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                   uint32_t usage, uint32_t resourceType,
                                   uint32_t checkFormat) override {
        return inner_->CheckDeviceFormat(adapter, deviceType, adapterFormat, usage, resourceType,
                                         checkFormat);
    }
    gfx::HResult CreateDevice(uint32_t adapter, uint32_t deviceType, os::Window* focusWindow,
                              uint32_t behaviorFlags, gfx::PresentParameters* params,
                              gfx::Device** device) override {
        const gfx::HResult result =
            inner_->CreateDevice(adapter, deviceType, focusWindow, behaviorFlags, params, device);
        if (gfx::Succeeded(result))
            *device = new CaptureDevice(static_cast<gfx::record::Device*>(*device));
        return result;
    }

  private:
    ~CaptureDirect3D() override { inner_->Release(); }

    gfx::record::Direct3D* inner_;
};

gfx::Direct3D* MakeCaptureDirect3D() {
    return new CaptureDirect3D();
}

// Every level's texels, rows packed.
bool ReadTexture(gfx::Texture* texture, CapturedTexture* out) {
    for (uint32_t i = 0; i < texture->GetLevelCount(); ++i) {
        gfx::SurfaceDesc desc;
        gfx::LockedRect locked;
        if (gfx::Failed(texture->GetLevelDesc(i, &desc)) ||
            gfx::Failed(texture->LockRect(i, &locked, nullptr, gfx::D3DLOCK_READONLY))) {
            Complain("a texture level cannot be read");
            return false;
        }
        out->format = desc.format;
        CapturedLevel& level = out->levels.emplace_back();
        level.width = desc.width;
        level.height = desc.height;
        const size_t row = size_t{desc.width} * gfx::BytesPerPixel(desc.format);
        level.bytes.resize(row * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y) {
            std::memcpy(level.bytes.data() + y * row,
                        static_cast<const uint8_t*>(locked.bits) + size_t{y} * locked.pitch, row);
        }
        texture->UnlockRect(i);
    }
    return true;
}

// ---- The byte form ------------------------------------------------------------------------
//
// Plain values as their bytes, vectors of them as a count and the bytes, and
// lists of records as a count and each record in turn. One description of the
// frame (Visit) drives both directions.

constexpr uint32_t kMagic = 0x31524C46;  // "FLR1"

class Writer {
  public:
    std::vector<uint8_t> bytes;

    template <typename T>
    bool Pod(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        Append(&value, sizeof(T));
        return true;
    }
    template <typename T>
    bool Pods(const std::vector<T>& values) {
        static_assert(std::is_trivially_copyable_v<T>);
        Pod(static_cast<uint64_t>(values.size()));
        Append(values.data(), values.size() * sizeof(T));
        return true;
    }
    template <typename T, typename Each>
    bool List(const std::vector<T>& records, Each each) {
        Pod(static_cast<uint64_t>(records.size()));
        for (const T& record : records) each(record);
        return true;
    }

  private:
    void Append(const void* data, size_t size) {
        const size_t at = bytes.size();
        bytes.resize(at + size);
        if (size != 0)
            std::memcpy(bytes.data() + at, data, size);
    }
};

class Reader {
  public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool AtEnd() const { return at_ == bytes_.size(); }

    template <typename T>
    bool Pod(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (bytes_.size() - at_ < sizeof(T))
            return Short();
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    template <typename T>
    bool Pods(std::vector<T>& values) {
        uint64_t count = 0;
        if (!Pod(count))
            return false;
        if (count > (bytes_.size() - at_) / sizeof(T))
            return Short();
        values.resize(count);
        if (count != 0)
            std::memcpy(values.data(), bytes_.data() + at_, count * sizeof(T));
        at_ += count * sizeof(T);
        return true;
    }
    // Records are read one by one, so what is allocated never runs ahead of
    // the bytes that are really there.
    template <typename T, typename Each>
    bool List(std::vector<T>& records, Each each) {
        uint64_t count = 0;
        if (!Pod(count))
            return false;
        if (count > bytes_.size() - at_)
            return Short();
        records.clear();
        for (uint64_t i = 0; i < count; ++i) {
            if (!each(records.emplace_back()))
                return false;
        }
        return true;
    }

  private:
    bool Short() {
        Complain("the captured frames end early or hold a count past their end");
        return false;
    }

    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

template <typename Io, typename Frame>
bool Visit(Io& io, Frame& f) {
    const auto level = [&](auto& l) {
        return io.Pod(l.width) && io.Pod(l.height) && io.Pods(l.bytes);
    };
    const auto texture = [&](auto& t) { return io.Pod(t.format) && io.List(t.levels, level); };
    const auto clear = [&](auto& c) {
        return io.Pod(c.sequence) && io.Pod(c.flags) && io.Pod(c.color) && io.Pod(c.z) &&
               io.Pod(c.viewport) && io.Pods(c.rects);
    };
    const auto draw = [&](auto& d) {
        return io.Pod(d.sequence) && io.Pod(d.primitiveType) && io.Pod(d.primitiveCount) &&
               io.Pod(d.fvf) && io.Pod(d.stride) && io.Pods(d.vertices) && io.Pods(d.indices) &&
               io.Pod(d.texture) && io.Pod(d.renderStates) && io.Pod(d.stage0) && io.Pod(d.view) &&
               io.Pod(d.projection) && io.Pods(d.world) && io.Pods(d.lights) &&
               io.Pod(d.material) && io.Pod(d.viewport);
    };
    return io.Pod(f.width) && io.Pod(f.height) && io.List(f.textures, texture) &&
           io.List(f.clears, clear) && io.List(f.draws, draw);
}

}  // namespace

void InstallCaptureDevice(const gfx::Caps& caps, const gfx::DisplayMode& desktop) {
    gfx::record::Options options;
    options.caps = caps;
    options.displayMode = desktop;
    options.modes = {desktop};
    options.logDraws = true;
    gfx::record::Install(options);
    gfx::SetDirect3DFactory(&MakeCaptureDirect3D);
}

bool CaptureFrame(void (*render)(), CapturedFrame* frame) {
    CaptureDevice* capture = CaptureDevice::live;
    if (capture == nullptr) {
        Complain("no capture device");
        return false;
    }
    capture->ClearLogs();
    render();
    gfx::record::Device& device = capture->Inner();
    *frame = CapturedFrame{};
    frame->width = device.CurrentParameters().backBufferWidth;
    frame->height = device.CurrentParameters().backBufferHeight;

    const auto& clears = device.Clears();
    for (size_t i = 0; i < clears.size(); ++i) {
        const gfx::record::ClearRecord& c = clears[i];
        frame->clears.push_back(
            {c.sequence, c.flags, c.color, c.z, capture->ClearViewports()[i], c.rects});
    }

    std::map<gfx::Texture*, int32_t> textures;
    const auto& draws = device.Draws();
    for (size_t i = 0; i < draws.size(); ++i) {
        const gfx::record::DrawRecord& r = draws[i];
        CapturedDraw& d = frame->draws.emplace_back();
        d.sequence = r.sequence;
        d.primitiveType = r.primitiveType;
        d.primitiveCount = r.primitiveCount;
        d.fvf = r.fvf;
        d.stride = r.stride;
        d.vertices = r.vertices;
        d.indices = r.indices;
        for (uint32_t& index : d.indices) index -= r.minIndex;
        if (r.texture != nullptr) {
            const auto [at, added] =
                textures.emplace(r.texture, static_cast<int32_t>(frame->textures.size()));
            if (added && !ReadTexture(r.texture, &frame->textures.emplace_back()))
                return false;
            d.texture = at->second;
        }
        d.renderStates = r.renderStates;
        d.stage0 = r.stage0;
        d.view = r.view;
        d.projection = r.projection;
        d.world = capture->DrawNotes()[i].world;
        d.lights = capture->DrawNotes()[i].lights;
        d.material = r.material;
        d.viewport = r.viewport;
    }
    return true;
}

bool WriteFrames(int fd, const std::vector<CapturedFrame>& frames) {
    Writer writer;
    writer.Pod(kMagic);
    writer.List(frames, [&](const CapturedFrame& f) { return Visit(writer, f); });
    size_t done = 0;
    while (done < writer.bytes.size()) {
        const ssize_t n = write(fd, writer.bytes.data() + done, writer.bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Complain("the captured frames cannot be written");
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadFrames(int fd, std::vector<CapturedFrame>* frames) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Complain("the captured frames cannot be read");
            return false;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return ParseFrames(bytes, frames);
}

bool ParseFrames(const std::vector<uint8_t>& bytes, std::vector<CapturedFrame>* frames) {
    Reader reader(bytes);
    uint32_t magic = 0;
    if (!reader.Pod(magic) || magic != kMagic) {
        Complain("no captured frames");
        return false;
    }
    if (!reader.List(*frames, [&](CapturedFrame& f) { return Visit(reader, f); }))
        return false;
    if (!reader.AtEnd()) {
        Complain("bytes after the captured frames");
        return false;
    }
    return true;
}

}  // namespace bench
