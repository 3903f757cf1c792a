// A captured frame drawn again by the plainest GL program that gives its pixels:
// the fill floor the game's frame is measured against.
//
// Everything the frame fixes is done once on loading: the vertices are taken to
// view space (blended ones through their palette), lit and fogged on the CPU
// exactly as the fixed-function shader would per vertex, and uploaded into one
// static buffer in a single layout; every texture goes up once with the GL format
// and mip levels the device gives it. Each draw then costs what its pixels need:
// one matrix multiply per vertex, and per pixel a texture read, a modulate, fog
// only where some vertex is fogged, an alpha test only where it is on, blending
// only where the source alpha can be below one, and the draw's own depth and
// cull states.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/frame_capture.h"

namespace bench {

class FloorReplay {
  public:
    FloorReplay() = default;
    ~FloorReplay();
    FloorReplay(const FloorReplay&) = delete;
    FloorReplay& operator=(const FloorReplay&) = delete;

    // Uploads the frame into the current context; `frame` must outlive the
    // replay. False with `why` naming the first thing of the frame this replay
    // does not draw (a state, a vertex format, a texture format) or a
    // malformed draw; nothing may be drawn then.
    bool Load(const CapturedFrame& frame, std::string* why);
    // The frame's clears and draws in their order. The caller presents.
    void Draw();
    // What the loaded frame asks of the floor: its draws by program, how many
    // blend, and how many keep their fog.
    std::string Summary() const;

  private:
    // What selects a fragment program.
    struct Shading {
        int color = 0;  // 0 diffuse, 1 texture, 2 texture x diffuse
        int alpha = 0;  // the same for alpha
        bool fog = false;
        uint32_t alphaFunc = 0;  // 0 off, else the comparison
        bool operator==(const Shading&) const = default;
    };
    // Fixed-function states a draw sets.
    struct Raster {
        bool depthTest = false;
        GLenum depthFunc = GL_LESS;
        bool depthWrite = true;
        GLenum cull = GL_NONE;  // GL_NONE, GL_FRONT or GL_BACK
        bool blend = false;
        GLenum source = GL_ONE, destination = GL_ZERO, equation = GL_FUNC_ADD;
        bool dither = true;
        uint32_t colorMask = 0xF;
    };
    struct SamplerKey {
        uint32_t mag = 0, min = 0, mip = 0, addressU = 0, addressV = 0, border = 0, anisotropy = 1;
        bool operator==(const SamplerKey&) const = default;
    };
    struct Op {
        bool clear = false;
        uint32_t index = 0;  // into the frame's clears (a clear) or calls_
    };
    struct Call {
        GLenum mode = GL_TRIANGLES;
        GLsizei count = 0;
        GLint first = 0;          // first vertex in the buffer
        int64_t indexStart = -1;  // first index in the index buffer; -1 unindexed
        size_t program = 0;
        size_t clip = 0;   // into clips_
        int texture = -1;  // into textures_
        GLint baseLevel = 0;
        GLuint sampler = 0;
        Raster raster;
        gfx::Viewport viewport;
        std::array<float, 3> fogColor{};
        float alphaRef = 0;
    };
    struct Program {
        Shading shading;
        GLuint name = 0;
        GLint clip = -1, fogColor = -1, alphaRef = -1;
        // What the uniforms hold.
        std::array<float, 3> fogColorSet{-1, -1, -1};
        float alphaRefSet = -1;
    };

    bool AddDraw(const CapturedDraw& draw, std::string* why);
    size_t ProgramFor(const Shading& shading);
    GLuint SamplerFor(const SamplerKey& key);
    void Apply(const Raster& raster);
    void SetViewport(const gfx::Viewport& viewport);
    void Clear(const CapturedClear& clear);

    const CapturedFrame* frame_ = nullptr;
    bool clipControl_ = false;
    bool stencilUsed_ = false;  // by some draw of the frame
    float maxAnisotropy_ = 0;   // 0 without anisotropic filtering
    std::vector<GLuint> textures_;
    std::vector<GLint> baseLevels_;  // what GL holds for each texture
    std::vector<bool> alphaOne_;     // every texel of the texture has alpha one
    std::vector<std::pair<SamplerKey, GLuint>> samplers_;
    std::vector<Program> programs_;
    std::vector<std::array<float, 16>> clips_;  // view space to clip space, per viewport
    std::vector<float> vertices_;               // kept until uploaded
    std::vector<uint32_t> indices_;
    std::vector<Call> calls_;
    std::vector<Op> ops_;
    GLuint vertexArray_ = 0, vertexBuffer_ = 0, indexBuffer_ = 0;

    // What GL holds now, so a draw sets only what differs from the one before.
    Raster raster_;
    size_t program_ = ~size_t{0};
    size_t clip_ = ~size_t{0};
    int texture_ = -1;
    GLuint sampler_ = 0;
    gfx::Viewport viewport_;
};

}  // namespace bench
