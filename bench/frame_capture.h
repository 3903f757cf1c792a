// One game frame as the recording device saw it: every clear and draw in order
// with the vertices, indices, states, matrices and lights in force, and the
// pixels of every texture drawn with. The fill-floor benchmark captures
// frames in a child process on the recording device and replays them in bare GL.
//
// The byte form is private to the benchmark (one build writes it, the same build
// reads it), but the reader checks every size and count against what is left, so
// a short or damaged stream gives a log line and false, never a crash.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/record/record.h"

namespace bench {

struct CapturedLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;  // rows packed, in the texture's own format
};

struct CapturedTexture {
    uint32_t format = 0;
    std::vector<CapturedLevel> levels;
};

struct CapturedClear {
    uint64_t sequence = 0;  // orders clears and draws
    uint32_t flags = 0;
    gfx::Color color = 0;
    float z = 0;
    gfx::Viewport viewport;  // a clear never leaves the viewport in force
    std::vector<gfx::Rect> rects;
};

struct CapturedDraw {
    uint64_t sequence = 0;
    uint32_t primitiveType = 0;
    uint32_t primitiveCount = 0;
    uint32_t fvf = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> vertices;
    // Indexed draws: positions in `vertices` (the index value less minIndex).
    std::vector<uint32_t> indices;
    bool indexed = false;
    int32_t texture = -1;  // into CapturedFrame::textures, -1 for none
    std::array<uint32_t, gfx::record::kRenderStateSlots> renderStates{};
    std::array<uint32_t, gfx::record::kStageStateSlots> stage0{};
    gfx::Matrix view, projection;
    // World matrices 0.. in force: one for plain draws, the whole palette for
    // vertex-blended ones.
    std::vector<gfx::Matrix> world;
    std::vector<gfx::Light> lights;  // the enabled ones by index, for lit draws
    gfx::Material material;
    gfx::Viewport viewport;
};

struct CapturedFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<CapturedTexture> textures;
    std::vector<CapturedClear> clears;
    std::vector<CapturedDraw> draws;
};

// Makes Direct3DCreate8 build a recording device (draw logging on) with these
// caps and desktop.
void InstallCaptureDevice(const gfx::Caps& caps, const gfx::DisplayMode& desktop);

// Renders one frame with `render` on the installed capture device and takes it;
// false (with a log line) when no capture device exists or a texture cannot be
// read.
bool CaptureFrame(void (*render)(), CapturedFrame* frame);

bool WriteFrames(int fd, const std::vector<CapturedFrame>& frames);
// Reads until end of stream; false with a log line on anything malformed.
bool ReadFrames(int fd, std::vector<CapturedFrame>* frames);
// The same over bytes already in memory.
bool ParseFrames(const std::vector<uint8_t>& bytes, std::vector<CapturedFrame>* frames);

}  // namespace bench
