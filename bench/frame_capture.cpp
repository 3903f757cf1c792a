#include "bench/frame_capture.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <type_traits>

namespace bench {
namespace {

void Complain(const char* what) {
    std::fprintf(stderr, "frame capture: %s\n", what);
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
}

bool CaptureFrame(void (*render)(), CapturedFrame* frame) {
    gfx::record::Device* device = gfx::record::LastDevice();
    if (device == nullptr) {
        Complain("no capture device");
        return false;
    }
    device->ClearLogs();
    render();
    *frame = CapturedFrame{};
    frame->width = device->CurrentParameters().backBufferWidth;
    frame->height = device->CurrentParameters().backBufferHeight;

    for (const gfx::record::ClearRecord& c : device->Clears())
        frame->clears.push_back({c.sequence, c.flags, c.color, c.z, c.viewport, c.rects});

    std::map<gfx::Texture*, int32_t> textures;
    for (const gfx::record::DrawRecord& r : device->Draws()) {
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
        // Plain draws read world matrix 0 alone.
        d.world = r.palette.empty() ? std::vector<gfx::Matrix>{r.world} : r.palette;
        d.lights = r.lights;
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
