// The fixed-function pipeline on GL: shader programs specialised on the state
// that picks their paths (made on first use) with uniforms for the rest of the
// device state, the vertex arrays per vertex format, the samplers per
// filter/address combination, and the ring buffers that carry vertices and
// indices drawn from memory.
//
// Setters only mark what they touched; Prepare, called right before a draw,
// brings GL up to date with what was marked and the program reads, and nothing
// else, so a run of draws under the same state costs only its own data.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/gfx/gl/context.h"
#include "platform/gfx/gl/resources.h"
#include "platform/gfx/gl/state_block.h"
#include "platform/gfx/gl/vertex_format.h"

namespace gfx::gl {

// What a state change makes stale.
enum Dirty : uint32_t {
    kDirtyWorld = 1u << 0,       // world matrix 0
    kDirtyView = 1u << 1,        // view matrix
    kDirtyProjection = 1u << 2,  // projection matrix
    kDirtyBlend = 1u << 3,       // vertex blend mode and indexing
    kDirtyFormat = 1u << 4,      // which elements the vertices carry
    kDirtyViewport = 1u << 5,
    kDirtyLighting = 1u << 6,  // lighting switch, material and its sources, ambient
    kDirtyLights = 1u << 7,
    kDirtyFog = 1u << 8,
    kDirtyStage = 1u << 9,  // stage-0 operations, texture factor, alpha test, specular
    kDirtyPointSize = 1u << 10,
    kUniformGroups = (1u << 11) - 1,
    kDirtyRaster = 1u << 11,   // depth, cull, fill, blend, dither, colour mask, shade mode
    kDirtySampler = 1u << 12,  // filters, addressing, border, anisotropy
    kDirtyTexture = 1u << 13,  // the texture bound to stage 0 and its top mip level
    kDirtyAll = (1u << 14) - 1,
};

// What a render-state or stage-state number makes stale.
uint32_t DirtyOfRenderState(uint32_t state);
uint32_t DirtyOfStageState(uint32_t state);

// A buffer the pipeline writes from memory, round and round: each write goes
// past the previous one, so GL never has to wait for a draw still reading; when
// the end is reached the storage is orphaned and writing starts over.
class StreamRing {
  public:
    // indices: the ring holds indices (ES must know it when writing).
    bool Create(uint32_t size, bool indices);
    void Release(bool deleteNames);
    // Copies bytes at an offset that is a multiple of align; false on a GL failure.
    bool Write(const void* data, uint32_t bytes, uint32_t align, uint32_t* offset);
    GLuint Name() const { return name_; }
    uint64_t Serial() const { return serial_; }

  private:
    GLuint name_ = 0;
    uint64_t serial_ = 0;
    uint32_t size_ = 0;
    uint32_t cursor_ = 0;
    bool indices_ = false;
};

// Where the vertices of one draw come from.
struct VertexSource {
    GLuint buffer = 0;
    uint64_t serial = 0;  // tells buffers apart even when GL reuses a name
    uint32_t stride = 0;
    // Every vertex the draw may read has a diffuse colour of alpha 255, or the
    // format has no diffuse colour at all.
    bool diffuseOpaque = false;
    // Where the draw's vertex 0 starts in the buffer. Desktop GL draws with a
    // base vertex and leaves this 0; ES has no base vertex, so its attributes
    // are pointed here instead.
    uint32_t firstByte = 0;
};

class Pipeline {
  public:
    // Builds the programs, buffers and fixed GL state. The context must be current.
    bool Create(const Limits& limits);
    void Release(bool deleteNames);

    void Invalidate(uint32_t dirty) {
        dirty_ |= dirty;
        for (Program& program : programs_) program.pending |= dirty & kUniformGroups;
    }
    // Blend matrix n changed (0 is the world matrix).
    void PaletteChanged(uint32_t index);

    // Brings GL in line with the state for a draw; the vertex array of the format
    // is bound afterwards with `vertices` behind it and `indices` (0 for none) as
    // its element buffer.
    bool Prepare(const StateBlock& state, GlTexture* texture, const VertexLayout& layout,
                 const VertexSource& vertices, GLuint indices, uint64_t indexSerial);

    StreamRing& Vertices() { return vertexRing_; }
    StreamRing& Indices() { return indexRing_; }

  private:
    enum Uniform : uint32_t {
        uWorldView,
        uNormalMatrix,
        uView,
        uProjection,
        uFormat,
        uBlendCount,
        uIndexed,
        uViewport,
        uPixelShift,
        uRemapDepth,
        uLighting,
        uMaterial,
        uPower,
        uSource,
        uAmbient,
        uLightCount,
        uLightDiffuse,
        uLightSpecular,
        uLightAmbient,
        uLightPosition,
        uLightDirection,
        uLightAttenuation,
        uLightSpot,
        uSpecularEnable,
        uNormalize,
        uLocalViewer,
        uFogMode,
        uRangeFog,
        uFogParams,
        uPointSize,
        uTexture,
        uHasTexture,
        uColorOp,
        uAlphaOp,
        uTFactor,
        uAlphaFunc,
        uAlphaRef,
        uSpecularAdd,
        uFogOn,
        uFogTableMode,
        uFogColor,
        kUniformCount,
    };

    // The values the program is specialised with.
    struct Features {
        int format = 0;  // bits: normal, diffuse, specular, pretransformed, point size
        int blendCount = 0;
        bool indexed = false;
        bool lighting = false;
        int fogMode = 0;  // per vertex
        bool fogOn = false;
        int fogTableMode = 0;
        bool textured = false;
        bool specularAdd = false;
        int alphaFunc = 8;
        uint32_t colorOp[3] = {};
        uint32_t alphaOp[3] = {};
        bool flat = false;

        uint64_t Key() const;
    };

    struct Program {
        GLuint name = 0;
        std::array<GLint, kUniformCount> at{};
        uint32_t pending = kUniformGroups;
        uint32_t uses = 0;  // the uniform groups the program reads
    };

    struct VertexArray {
        GLuint name = 0;
        uint64_t vertexSerial = 0;
        uint32_t firstByte = 0;
        uint64_t indexSerial = 0;
        bool enabled = false;  // its format's attributes are switched on
    };

    struct SamplerKey {
        uint32_t mag, min, mip, addressU, addressV, border, anisotropy;
        bool operator==(const SamplerKey&) const = default;
    };

    static Features FeaturesOf(const StateBlock& state, const VertexLayout& layout, bool textured);
    bool BuildProgram(const Features& features, Program* program);
    // The program for the state, made on first use; null when it cannot be built.
    Program* ProgramFor(const Features& features);
    void Upload(const Program& program, uint32_t groups, const StateBlock& state,
                const VertexLayout& layout);
    void ApplyRaster(const StateBlock& state);
    // Whether the draw needs GL's blending: blending a source of alpha 1 by its
    // alpha writes the source unchanged, and a software rasteriser saves the
    // read and the arithmetic of every pixel by not blending at all.
    static bool NeedsBlend(const StateBlock& state, const GlTexture* texture,
                           const VertexLayout& layout, bool diffuseOpaque);
    void ApplySampler(const StateBlock& state);
    bool BindVertexArray(uint32_t fvf, const VertexLayout& layout, uint32_t texSet,
                         const VertexSource& vertices, GLuint indices, uint64_t indexSerial);

    Limits limits_;
    std::vector<Program> programs_;
    std::unordered_map<uint64_t, size_t> programIndex_;
    size_t current_ = ~size_t{0};
    uint32_t dirty_ = kDirtyAll;
    bool blendOn_ = false;  // what GL_BLEND holds since the raster state was last applied

    GLuint palette_ = 0;
    bool paletteDirty_ = true;

    StreamRing vertexRing_;
    StreamRing indexRing_;

    std::unordered_map<uint64_t, VertexArray> vertexArrays_;
    uint64_t lastArrayKey_ = ~uint64_t{0};
    VertexArray* lastArray_ = nullptr;

    std::vector<std::pair<SamplerKey, GLuint>> samplers_;
};

}  // namespace gfx::gl
