/*
 * Runs Direct3D's fixed-function pipeline on OpenGL: each distinct set of shader-relevant states
 * gets its own program, and uniforms and GL state follow a StateBlock. DirtyOfRenderState and
 * DirtyOfStageState turn a changed state into group bits. Prepare uses those bits before a draw to
 * choose the program, upload stale uniforms and apply raster, sampler and texture state, then the
 * bone palette and the vertex array. StreamRing hands out offsets for vertices and indices that
 * change per draw. Create has to succeed first, with the context current. Members remember what GL
 * was last told, so GL state changed elsewhere must be invalidated here.
 */
#include "platform/gfx/gl/pipeline.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "platform/d3dx/math.h"
#include "platform/gfx/bit_cast.h"
#include "platform/gfx/gl/buffer_write.h"
#include "platform/gfx/gl/shader_source.h"

namespace gfx::gl {
namespace {

// The order is that of the constants (uWorldView, uNormalMatrix, ...) which index Program::at, and
// of kUniformGroupOf below. Create asserts that the lengths agree, not the order, so a name put in
// the wrong place still compiles and sends values to the wrong uniform.
constexpr const char* kUniformNames[] = {
    "uWorldView",      "uNormalMatrix",     "uView",          "uProjection",     "uFormat",
    "uBlendCount",     "uIndexed",          "uViewport",      "uPixelShift",     "uRemapDepth",
    "uLighting",       "uMaterial",         "uPower",         "uSource",         "uAmbient",
    "uLightCount",     "uLightDiffuse",     "uLightSpecular", "uLightAmbient",   "uLightPosition",
    "uLightDirection", "uLightAttenuation", "uLightSpot",     "uSpecularEnable", "uNormalize",
    "uLocalViewer",    "uFogMode",          "uRangeFog",      "uFogParams",      "uPointSize",
    "uTexture",        "uHasTexture",       "uColorOp",       "uAlphaOp",        "uTFactor",
    "uAlphaFunc",      "uAlphaRef",         "uSpecularAdd",   "uFogOn",          "uFogTableMode",
    "uFogColor",
};

// The group whose change makes each uniform stale; 0 for those set once (the
// sampler unit) and for the names the program gets as constants instead.
constexpr uint32_t kUniformGroupOf[] = {
    kDirtyWorld | kDirtyView,
    kDirtyWorld | kDirtyView,
    kDirtyView,
    kDirtyProjection,
    0,
    0,
    0,
    kDirtyViewport,
    kDirtyViewport,
    kDirtyViewport,
    0,
    kDirtyLighting,
    kDirtyLighting,
    kDirtyLighting,
    kDirtyLighting,
    kDirtyLights,
    kDirtyLights,
    kDirtyLights,
    kDirtyLights,
    kDirtyLights,
    kDirtyLights,
    kDirtyLights,
    kDirtyLights,
    kDirtyLighting,
    kDirtyLighting,
    kDirtyLighting,
    0,
    kDirtyFog,
    kDirtyFog,
    kDirtyPointSize,
    0,
    0,
    0,
    0,
    kDirtyStage,
    0,
    kDirtyStage,
    0,
    0,
    0,
    kDirtyFog,
};

// The uniform buffer binding point where BuildProgram's "Palette" block and Create's palette
// buffer meet; both sides must use the same number.
constexpr GLuint kPaletteBinding = 0;
// Starting sizes, 4 MiB and 1 MiB: a single write larger than its ring makes StreamRing::Write
// enlarge the ring.
constexpr uint32_t kVertexRingSize = 4u << 20;
constexpr uint32_t kIndexRingSize = 1u << 20;
// Sizes the arrays Upload fills for the light uniforms; enabled lights beyond the eighth are left
// out.
constexpr uint32_t kMaxLights = 8;

// Direct3D passes float render states as the bits of a 32-bit integer, so they are reinterpreted,
// not converted: 0x3F800000 gives 1.0f, where a cast would give about 1.07 billion.
float FloatOf(uint32_t bits) {
    return gfx::BitCast<float>(bits);
}

// Unpacks A, R, G, B from the high byte down into R, G, B, A floats in 0..1. For example
// 0x80FF0000 becomes {1, 0, 0, 0.502}.
void ColorOf(Color c, float out[4]) {
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// The default covers D3DCMP_ALWAYS as well as values outside the enumeration, so an unset or bad
// comparison lets everything pass.
GLenum CompareOf(uint32_t func) {
    switch (func) {
        case D3DCMP_NEVER:
            return GL_NEVER;
        case D3DCMP_LESS:
            return GL_LESS;
        case D3DCMP_EQUAL:
            return GL_EQUAL;
        case D3DCMP_LESSEQUAL:
            return GL_LEQUAL;
        case D3DCMP_GREATER:
            return GL_GREATER;
        case D3DCMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

// D3DBLEND_ONE has no case of its own: it shares the default with all values not listed.
GLenum BlendOf(uint32_t blend) {
    switch (blend) {
        case D3DBLEND_ZERO:
            return GL_ZERO;
        case D3DBLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT:
            return GL_SRC_ALPHA_SATURATE;
        default:
            return GL_ONE;
    }
}

// Operation 1 and unlisted values mean addition. NeedsBlend asks this function too, so both agree
// on what counts as adding.
GLenum BlendOpOf(uint32_t op) {
    switch (op) {
        case 2:
            return GL_FUNC_SUBTRACT;
        case 3:
            return GL_FUNC_REVERSE_SUBTRACT;
        case 4:
            return GL_MIN;
        case 5:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// Limits matters on desktop GL alone, for the mirror-once mode, hence the maybe_unused for the ES
// build.
GLenum AddressOf(uint32_t address, [[maybe_unused]] const Limits& limits) {
    switch (address) {
        case D3DTADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
#if defined(BRAKKA_GLES)
        // ES 3.0 has neither border clamping nor mirroring once: the nearest
        // it has.
        case D3DTADDRESS_BORDER:
            return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_MIRRORONCE:
            return GL_MIRRORED_REPEAT;
#else
        case D3DTADDRESS_BORDER:
            return GL_CLAMP_TO_BORDER;
        case D3DTADDRESS_MIRRORONCE:
            // GL_MIRROR_CLAMP_TO_EDGE is core from OpenGL 4.4; below that the texture goes on
            // mirroring past the first reflection instead of clamping.
            return limits.glVersion >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
#endif
        default:
            return GL_REPEAT;
    }
}

// Returns 0 when compilation fails, after logging the driver's message; otherwise the caller owns
// the shader name.
GLuint Compile(GLenum kind, const char* defines, const char* body) {
    const GLuint shader = glCreateShader(kind);
    // Vertex colours are stored B, G, R, A in memory: desktop GL reads that order
    // itself (a GL_BGRA attribute), ES reads R, G, B, A and the shader turns it.
    constexpr const char* kPreamble =
        kGles ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                "#define VERTEX_COLOUR(c) ((c).bgra)\n"
              : "#version 330 core\n#define VERTEX_COLOUR(c) (c)\n";
    // The order is fixed: GLSL wants #version before anything else but comments and white space,
    // and the feature macros must be defined before the body that uses them.
    const char* parts[] = {kPreamble, defines, body};
    glShaderSource(shader, 3, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        SDL_LogError(SDL_LOG_CATEGORY_RENDER, "gl: the fixed-function shader does not compile: %s",
                     log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Direct3D multiplies row vectors, v * M. Its rows are handed over untransposed and GL reads them
// as columns, so the shader sees the transpose, and M * v there gives the same result. Location
// -1, a uniform the program lacks, is skipped.
void UploadMatrix(GLint at, const Matrix& m) {
    if (at >= 0)
        glUniformMatrix4fv(at, 1, GL_FALSE, &m.m[0][0]);
}

}  // namespace

// Maps a render state to the groups whose GL state, uniforms or program choice depend on it. A
// state that Upload, ApplyRaster or FeaturesOf begins to read needs a case here, or changing it
// will go unnoticed until something else marks the same group.
uint32_t DirtyOfRenderState(uint32_t state) {
    switch (state) {
        case D3DRS_ZENABLE:
        case D3DRS_ZFUNC:
        case D3DRS_ZWRITEENABLE:
        case D3DRS_CULLMODE:
        case D3DRS_FILLMODE:
        // ApplyRaster sets nothing from the shade mode. It is in this group because FeaturesOf
        // turns it into the flat flag, and Prepare looks for another program when kDirtyRaster is
        // set.
        case D3DRS_SHADEMODE:
        case D3DRS_ALPHABLENDENABLE:
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND:
        case D3DRS_BLENDOP:
        case D3DRS_DITHERENABLE:
        case D3DRS_COLORWRITEENABLE:
            return kDirtyRaster;
        case D3DRS_LIGHTING:
        case D3DRS_AMBIENT:
        case D3DRS_COLORVERTEX:
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE:
        case D3DRS_NORMALIZENORMALS:
        case D3DRS_LOCALVIEWER:
            return kDirtyLighting;
        // Read in two places: the uSpecularEnable uniform belongs to the lighting group, while
        // specularAdd is compiled into the program.
        case D3DRS_SPECULARENABLE:
            return kDirtyLighting | kDirtyStage;
        case D3DRS_FOGENABLE:
        case D3DRS_FOGCOLOR:
        case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGSTART:
        case D3DRS_FOGEND:
        case D3DRS_FOGDENSITY:
        case D3DRS_FOGVERTEXMODE:
        case D3DRS_RANGEFOGENABLE:
            return kDirtyFog;
        case D3DRS_ALPHATESTENABLE:
        case D3DRS_ALPHAREF:
        case D3DRS_ALPHAFUNC:
        case D3DRS_TEXTUREFACTOR:
            return kDirtyStage;
        case D3DRS_VERTEXBLEND:
        case D3DRS_INDEXEDVERTEXBLENDENABLE:
            return kDirtyBlend;
        case D3DRS_POINTSIZE:
            return kDirtyPointSize;
        // States not listed have no effect on the groups, so setting them costs no work at the
        // next draw.
        default:
            return 0;
    }
}

// The same mapping for texture stage states. Operations and arguments are compiled into the
// program, while filters and addressing go into a sampler object.
uint32_t DirtyOfStageState(uint32_t state) {
    switch (state) {
        case D3DTSS_COLOROP:
        case D3DTSS_COLORARG1:
        case D3DTSS_COLORARG2:
        case D3DTSS_ALPHAOP:
        case D3DTSS_ALPHAARG1:
        case D3DTSS_ALPHAARG2:
            return kDirtyStage;
        case D3DTSS_ADDRESSU:
        case D3DTSS_ADDRESSV:
        case D3DTSS_BORDERCOLOR:
        case D3DTSS_MAGFILTER:
        case D3DTSS_MINFILTER:
        case D3DTSS_MIPFILTER:
        case D3DTSS_MAXANISOTROPY:
            return kDirtySampler;
        // GL keeps the largest usable mip level as the texture's base level, not in the sampler,
        // so this one goes with the texture binding in Prepare.
        case D3DTSS_MAXMIPLEVEL:
            return kDirtyTexture;
        // D3DTSS_TEXCOORDINDEX ends here and needs no group: Prepare reads it afresh for each draw
        // and it is part of the vertex array's key.
        default:
            return 0;
    }
}

// ---- Stream rings -----------------------------------------------------------------------

bool StreamRing::Create(uint32_t size, bool indices) {
    indices_ = indices;
    glGenBuffers(1, &name_);
    // The serial identifies this buffer to BindVertexArray. GL may give a deleted buffer's name to
    // a new one, so names alone could make a stale vertex array look current.
    serial_ = NextBufferSerial();
    const BufferWrite write(name_, indices_);
    glBufferData(write.Target(), size, nullptr, GL_STREAM_DRAW);
    size_ = size;
    cursor_ = 0;
    // glGetError also returns an error left over from earlier calls, so the error flag must be
    // clear on entry for this to speak of the allocation alone.
    return name_ != 0 && glGetError() == GL_NO_ERROR;
}

// With deleteNames false no GL call is made and the name is just forgotten. Size and cursor keep
// their old values until Create sets them again.
void StreamRing::Release(bool deleteNames) {
    if (name_ != 0 && deleteNames)
        glDeleteBuffers(1, &name_);
    name_ = 0;
}

// Copies the bytes behind the previous write and returns their place in *offset, a multiple of
// align. On false, *offset is untouched and nothing may be drawn from it; empty data and a zero
// alignment fail this way.
bool StreamRing::Write(const void* data, uint32_t bytes, uint32_t align, uint32_t* offset) {
    if (bytes == 0 || align == 0)
        return false;
    const BufferWrite write(name_, indices_);
    const GLenum target = write.Target();
    // Rounds up by division, so align need not be a power of two and may be a vertex stride:
    // cursor 100 with align 12 gives 111 / 12 * 12 = 108. The sum is done in 64 bits so that it
    // cannot wrap near the top of the 32-bit range.
    uint64_t at = (uint64_t{cursor_} + align - 1) / align * align;
    if (at + bytes > size_) {
        // Full: orphan the storage (draws still reading keep the old one) and
        // start again at the front. A draw bigger than the ring makes it grow.
        if (bytes > size_)
            size_ = std::bit_ceil(bytes);
        // bit_ceil takes a 5,000,000 byte write to a ring of 8,388,608 bytes; the ring does not
        // shrink again. New storage keeps the buffer's name and serial, so vertex arrays pointing
        // at this ring stay valid.
        glBufferData(target, size_, nullptr, GL_STREAM_DRAW);
        at = 0;
    }
    if (kGles) {
        // WebGL maps no buffer: the data is copied in.
        glBufferSubData(target, static_cast<GLintptr>(at), bytes, data);
    } else {
        // Unsynchronized mapping skips the wait for the GPU. That holds because the range lies
        // past the cursor, or in storage just orphaned, so no queued draw reads it. Moving the
        // cursor back without orphaning would break this.
        void* mapped = glMapBufferRange(
            target, static_cast<GLintptr>(at), bytes,
            GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (mapped == nullptr)
            return false;
        std::memcpy(mapped, data, bytes);
        if (glUnmapBuffer(target) != GL_TRUE) {
            // The storage was lost while mapped; start over on fresh storage.
            cursor_ = size_;
            return false;
        }
    }
    // The cursor advances only once the data is in place, with both ways of copying behind it.
    cursor_ = static_cast<uint32_t>(at + bytes);
    *offset = static_cast<uint32_t>(at);
    return true;
}

// ---- Setup ----------------------------------------------------------------------------

uint64_t Pipeline::Features::Key() const {
    // Packs the features into 54 bits: 22 for the fields up to flat, then 32 for the operations
    // and arguments. Each value must fit its width, or it would spill into its neighbour. Whatever
    // BuildProgram compiles in has to be in here too, else two different feature sets would share
    // one program.
    uint64_t key = static_cast<uint64_t>(format) & 31;
    const auto put = [&key](uint64_t value, int bits) { key = (key << bits) | value; };
    put(static_cast<uint64_t>(blendCount) & 7, 3);
    put(indexed, 1);
    put(lighting, 1);
    put(static_cast<uint64_t>(fogMode) & 3, 2);
    put(fogOn, 1);
    put(static_cast<uint64_t>(fogTableMode) & 3, 2);
    put(textured, 1);
    put(specularAdd, 1);
    put(static_cast<uint64_t>(alphaFunc) & 15, 4);
    put(flat, 1);
    for (int i = 0; i < 3; ++i) {
        // Operations below 16 and arguments below 64 cover every meaningful
        // value; anything larger was folded to a neutral one before.
        put(colorOp[i] & (i == 0 ? 15 : 63), i == 0 ? 4 : 6);
        put(alphaOp[i] & (i == 0 ? 15 : 63), i == 0 ? 4 : 6);
    }
    return key;
}

// Reduces the state to what changes the shader's code, folding settings that make no difference to
// one value so that fewer programs are built. Values that merely feed uniforms, such as colours or
// fog distances, stay out.
Pipeline::Features Pipeline::FeaturesOf(const StateBlock& state, const VertexLayout& layout,
                                        bool textured) {
    const auto& rs = state.renderStates;
    const auto& stage = state.stageStates[0];
    Features f;
    if (layout.normal != VertexLayout::kAbsent)
        f.format |= 1;
    if (layout.diffuse != VertexLayout::kAbsent)
        f.format |= 2;
    if (layout.specular != VertexLayout::kAbsent)
        f.format |= 4;
    if (layout.pretransformed)
        f.format |= 8;
    if (layout.pointSize != VertexLayout::kAbsent)
        f.format |= 16;
    // Blend modes 1..3 take that many weights from the vertex and one more
    // matrix; "0 weights" uses one matrix, which only differs from the plain
    // world when indexed.
    const uint32_t blend = rs[D3DRS_VERTEXBLEND];
    // Matrix indices count only when the vertices carry them; the state alone is not enough.
    f.indexed = rs[D3DRS_INDEXEDVERTEXBLENDENABLE] != 0 && layout.indices;
    if (blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS)
        f.blendCount = static_cast<int>(blend) + 1;
    else if (blend == D3DVBF_0WEIGHTS && f.indexed)
        f.blendCount = 1;
    // Pretransformed vertices are already in screen space, so blending, and lighting below, are
    // off for them whatever the states say. This has to come after the blend modes above and
    // before indexed is cleared for a zero count.
    if (layout.pretransformed)
        f.blendCount = 0;
    if (f.blendCount == 0)
        f.indexed = false;
    f.lighting = rs[D3DRS_LIGHTING] != 0 && !layout.pretransformed;
    f.fogOn = rs[D3DRS_FOGENABLE] != 0;
    // Modes above D3DFOG_LINEAR (3) count as no fog, which also keeps both modes within the two
    // bits Key gives them.
    const uint32_t table = rs[D3DRS_FOGTABLEMODE] <= D3DFOG_LINEAR ? rs[D3DRS_FOGTABLEMODE] : 0;
    const uint32_t vertex = rs[D3DRS_FOGVERTEXMODE] <= D3DFOG_LINEAR ? rs[D3DRS_FOGVERTEXMODE] : 0;
    f.fogTableMode = f.fogOn ? static_cast<int>(table) : 0;
    // Table fog, when chosen, replaces the per-vertex factor.
    f.fogMode = f.fogOn && table == 0 ? static_cast<int>(vertex) : 0;
    f.textured = textured;
    f.specularAdd = rs[D3DRS_SPECULARENABLE] != 0;
    // With the alpha test off the function is taken as "always", so changing D3DRS_ALPHAFUNC then
    // builds no further program. The 8 used for invalid values is D3DCMP_ALWAYS as well.
    const uint32_t func = rs[D3DRS_ALPHATESTENABLE] != 0 ? rs[D3DRS_ALPHAFUNC] : D3DCMP_ALWAYS;
    f.alphaFunc = func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? static_cast<int>(func) : 8;
    // Zero and operations above 15 become "select argument 1", which keeps them within Key's four
    // bits. NeedsBlend repeats this fold and must go on matching it.
    const auto op = [](uint32_t v) {
        return v >= D3DTOP_DISABLE && v <= 15 ? v : D3DTOP_SELECTARG1;
    };
    // The low six bits hold the source selector and the complement and alpha-replicate flags.
    const auto arg = [](uint32_t v) { return v & 63; };
    f.colorOp[0] = op(stage[D3DTSS_COLOROP]);
    f.colorOp[1] = arg(stage[D3DTSS_COLORARG1]);
    f.colorOp[2] = arg(stage[D3DTSS_COLORARG2]);
    f.alphaOp[0] = op(stage[D3DTSS_ALPHAOP]);
    f.alphaOp[1] = arg(stage[D3DTSS_ALPHAARG1]);
    f.alphaOp[2] = arg(stage[D3DTSS_ALPHAARG2]);
    f.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    return f;
}

// Compiles and links one program, then records where its uniforms are and which groups they need.
// *program is filled in on success only; on failure the GL objects made here are deleted.
bool Pipeline::BuildProgram(const Features& f, Program* program) {
    char defines[1024];
    // The macros bear the names the shader body would otherwise read as uniforms, so its tests
    // become constants and the driver can drop the branches not taken. An empty INTERP leaves the
    // default smooth interpolation.
    std::snprintf(defines, sizeof defines,
                  "#define INTERP %s\n"
                  "#define uFormat %d\n#define uBlendCount %d\n#define uIndexed %s\n"
                  "#define uLighting %s\n#define uFogMode %d\n#define uFogOn %s\n"
                  "#define uFogTableMode %d\n#define uHasTexture %s\n"
                  "#define uSpecularAdd %s\n#define uAlphaFunc %d\n"
                  "#define uColorOp ivec3(%u, %u, %u)\n#define uAlphaOp ivec3(%u, %u, %u)\n",
                  f.flat ? "flat" : "", f.format, f.blendCount, f.indexed ? "true" : "false",
                  f.lighting ? "true" : "false", f.fogMode, f.fogOn ? "true" : "false",
                  f.fogTableMode, f.textured ? "true" : "false", f.specularAdd ? "true" : "false",
                  f.alphaFunc, f.colorOp[0], f.colorOp[1], f.colorOp[2], f.alphaOp[0], f.alphaOp[1],
                  f.alphaOp[2]);
    const GLuint vs = Compile(GL_VERTEX_SHADER, defines, kFixedVertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, defines, kFixedFragmentShader);
    if (vs == 0 || fs == 0) {
        if (vs != 0)
            glDeleteShader(vs);
        if (fs != 0)
            glDeleteShader(fs);
        return false;
    }
    const GLuint name = glCreateProgram();
    glAttachShader(name, vs);
    glAttachShader(name, fs);
    glLinkProgram(name);
    // An attached shader is only marked for deletion here and lives on until the program goes, so
    // nothing needs to remember it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(name, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[2048] = {};
        glGetProgramInfoLog(name, sizeof log, nullptr, log);
        SDL_LogError(SDL_LOG_CATEGORY_RENDER, "gl: the fixed-function program does not link: %s",
                     log);
        glDeleteProgram(name);
        return false;
    }
    program->name = name;
    program->uses = 0;
    for (uint32_t i = 0; i < kUniformCount; ++i) {
        // A name that was replaced by a macro, or that the compiler found unused, gives -1. Its
        // group then stays out of uses, unless another live uniform brings it in, and Prepare
        // skips that upload.
        program->at[i] = glGetUniformLocation(name, kUniformNames[i]);
        if (program->at[i] >= 0)
            program->uses |= kUniformGroupOf[i];
    }
    const GLuint block = glGetUniformBlockIndex(name, "Palette");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(name, block, kPaletteBinding);
    glUseProgram(name);
    // Setting the sampler uniform needs the program in use, so GL's current program no longer
    // matches current_. Clearing current_ makes Prepare call glUseProgram again for whichever
    // program it wants.
    current_ = ~size_t{0};
    if (program->at[uTexture] >= 0)
        glUniform1i(program->at[uTexture], 0);
    // A newly linked program has all its uniforms at zero, so every uniform group must be uploaded
    // before its first draw.
    program->pending = kUniformGroups;
    return true;
}

// Finds the program by its key or builds it on first use, so a combination of states not met
// before costs a compile and link in the middle of a frame. The pointer leads into programs_ and
// holds only until the next program is added. A failed build leaves no entry, and the next request
// tries again.
Pipeline::Program* Pipeline::ProgramFor(const Features& features) {
    const uint64_t key = features.Key();
    const auto found = programIndex_.find(key);
    if (found != programIndex_.end())
        return &programs_[found->second];
    Program made;
    if (!BuildProgram(features, &made))
        return nullptr;
    try {
        programs_.push_back(made);
        programIndex_.emplace(key, programs_.size() - 1);
    } catch (const std::bad_alloc&) {
        glDeleteProgram(made.name);
        return nullptr;
    }
    return &programs_.back();
}

// Returns false if the shader does not build or a ring cannot be allocated; what was made by then
// stays in the members, where Release finds it.
bool Pipeline::Create(const Limits& limits) {
    static_assert(std::size(kUniformNames) == kUniformCount);
    static_assert(std::size(kUniformGroupOf) == kUniformCount);
    limits_ = limits;
    // The default state's program proves the source compiles on this driver.
    StateBlock defaults;
    defaults.SetDefaults(false, 1, 1);
    if (ProgramFor(FeaturesOf(defaults, DecodeVertexFormat(D3DFVF_XYZ), false)) == nullptr)
        return false;

    glGenBuffers(1, &palette_);
    glBindBuffer(GL_UNIFORM_BUFFER, palette_);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(Matrix) * kMaxBlendMatrices, nullptr, GL_DYNAMIC_DRAW);
    // The binding belongs to the buffer's name, not to its storage, so the palette can be given
    // new storage in Prepare without being bound here again.
    glBindBufferBase(GL_UNIFORM_BUFFER, kPaletteBinding, palette_);
    paletteDirty_ = true;

    if (!vertexRing_.Create(kVertexRingSize, false) || !indexRing_.Create(kIndexRingSize, true))
        return false;

    // Fixed for the device's life: Direct3D's front faces are clockwise, flat
    // shading takes the first vertex's colour, and vertices may size points.
    // ES always lets vertices size points and takes the last vertex's colour
    // (it has no choice of convention).
    glFrontFace(GL_CW);
#if !defined(BRAKKA_GLES)
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glEnable(GL_PROGRAM_POINT_SIZE);
#endif
    // Nothing is known of GL's state yet, so the first Prepare has to set all of it.
    Invalidate(kDirtyAll);
    return true;
}

// Deletes the GL objects if deleteNames is set and empties the caches in either case. Without it
// no GL call is made here, nor in the rings' Release.
void Pipeline::Release(bool deleteNames) {
    if (deleteNames) {
        for (Program& p : programs_) {
            if (p.name != 0)
                glDeleteProgram(p.name);
        }
        // GL keeps a deleted program alive while it is in use; letting go of it here completes the
        // deletion.
        if (current_ != ~size_t{0})
            glUseProgram(0);
        for (auto& [key, array] : vertexArrays_) glDeleteVertexArrays(1, &array.name);
        for (auto& [key, sampler] : samplers_) glDeleteSamplers(1, &sampler);
        if (palette_ != 0)
            glDeleteBuffers(1, &palette_);
    }
    programs_.clear();
    programIndex_.clear();
    current_ = ~size_t{0};
    vertexArrays_.clear();
    lastArray_ = nullptr;
    lastArrayKey_ = ~uint64_t{0};
    samplers_.clear();
    palette_ = 0;
    vertexRing_.Release(deleteNames);
    indexRing_.Release(deleteNames);
}

// Matrix 0 is also the world matrix in uWorldView and uNormalMatrix, so it makes uniforms stale
// besides the palette buffer. The other matrices are read from the buffer alone.
void Pipeline::PaletteChanged(uint32_t index) {
    if (index == 0)
        Invalidate(kDirtyWorld);
    paletteDirty_ = true;
}

// ---- Per draw -----------------------------------------------------------------------------

void Pipeline::Upload(const Program& p, uint32_t groups, const StateBlock& state,
                      const VertexLayout& layout) {
    const auto& rs = state.renderStates;
    using d3dx::operator*;

    // Uploads the given groups to the program in use, which must be p. Locations of -1 are passed
    // on freely, since GL ignores them; checks are made only where they save work.
    if ((groups & (kDirtyWorld | kDirtyView)) != 0) {
        const Matrix worldView = state.world[0] * state.view;
        UploadMatrix(p.at[uWorldView], worldView);
        // The check spares programs that use no normals a matrix inversion. A world-view matrix
        // that cannot be inverted, such as one scaled to zero along an axis, is used for the
        // normals as it is.
        if (p.at[uNormalMatrix] >= 0) {
            // Normals go through the inverse transpose, so scaled worlds keep
            // them perpendicular to their surfaces.
            Matrix inverse;
            Matrix normal = worldView;
            if (d3dx::MatrixInverse(worldView, &inverse))
                normal = d3dx::MatrixTranspose(inverse);
            UploadMatrix(p.at[uNormalMatrix], normal);
        }
    }
    if ((groups & kDirtyView) != 0)
        UploadMatrix(p.at[uView], state.view);
    if ((groups & kDirtyProjection) != 0)
        UploadMatrix(p.at[uProjection], state.projection);
    if ((groups & kDirtyViewport) != 0) {
        const Viewport& v = state.viewport;
        glUniform4f(p.at[uViewport], static_cast<float>(v.x), static_cast<float>(v.y),
                    static_cast<float>(v.width), static_cast<float>(v.height));
        // GL clips depth to -w..w unless clip control switches it to Direct3D's 0..w; without it
        // the shader is told to convert.
        glUniform1i(p.at[uRemapDepth], limits_.clipControl ? 0 : 1);
        // Direct3D puts pixel centres on integer coordinates, GL half a pixel on,
        // so the picture moves right and down by half a pixel. A 64th less than
        // half keeps an edge that falls exactly on a pixel centre off it: then
        // GL's own tie rule never decides, and the left and top edges fill as
        // Direct3D fills them. Texel lookups move by a 64th of a pixel, which
        // point sampling of a 1:1 mapping never notices.
        constexpr float kShift = 0.5f - 1.0f / 64.0f;
        // Clip space is 2 units across the viewport, so a pixel is 2 / width. At width 640 the
        // shift is 2 * 0.484375 / 640, about 0.00151. Y is negative because GL's y axis points up.
        glUniform2f(p.at[uPixelShift], 2.0f * kShift / static_cast<float>(v.width),
                    -2.0f * kShift / static_cast<float>(v.height));
    }
    if ((groups & kDirtyLighting) != 0) {
        const Material& m = state.material;
        const float material[16] = {m.diffuse.r,  m.diffuse.g,  m.diffuse.b,  m.diffuse.a,
                                    m.ambient.r,  m.ambient.g,  m.ambient.b,  m.ambient.a,
                                    m.specular.r, m.specular.g, m.specular.b, m.specular.a,
                                    m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a};
        // Four vectors in the order diffuse, ambient, specular, emissive; uSource below follows
        // the same order.
        glUniform4fv(p.at[uMaterial], 4, material);
        glUniform1f(p.at[uPower], m.power);
        // A vertex colour stands in for a material colour only when vertex colour
        // is on and the vertices actually carry that colour.
        const bool colorVertex = rs[D3DRS_COLORVERTEX] != 0;
        const auto source = [&](uint32_t s) {
            if (!colorVertex)
                return static_cast<int>(D3DMCS_MATERIAL);
            if (s == D3DMCS_COLOR1 && layout.diffuse != VertexLayout::kAbsent)
                return static_cast<int>(D3DMCS_COLOR1);
            if (s == D3DMCS_COLOR2 && layout.specular != VertexLayout::kAbsent)
                return static_cast<int>(D3DMCS_COLOR2);
            return static_cast<int>(D3DMCS_MATERIAL);
        };
        // These choices depend on the vertex layout as well as on render states, so a new vertex
        // format makes the lighting group stale too.
        glUniform4i(p.at[uSource], source(rs[D3DRS_DIFFUSEMATERIALSOURCE]),
                    source(rs[D3DRS_AMBIENTMATERIALSOURCE]),
                    source(rs[D3DRS_SPECULARMATERIALSOURCE]),
                    source(rs[D3DRS_EMISSIVEMATERIALSOURCE]));
        float ambient[4];
        ColorOf(rs[D3DRS_AMBIENT], ambient);
        glUniform4fv(p.at[uAmbient], 1, ambient);
        glUniform1i(p.at[uSpecularEnable], rs[D3DRS_SPECULARENABLE] != 0 ? 1 : 0);
        glUniform1i(p.at[uNormalize], rs[D3DRS_NORMALIZENORMALS] != 0 ? 1 : 0);
        glUniform1i(p.at[uLocalViewer], rs[D3DRS_LOCALVIEWER] != 0 ? 1 : 0);
    }
    if ((groups & kDirtyLights) != 0) {
        // Lights are evaluated in view space: positions and directions are
        // taken there once per change, not once per vertex.
        float diffuse[kMaxLights][4] = {}, specular[kMaxLights][4] = {},
              ambient[kMaxLights][4] = {}, position[kMaxLights][4] = {},
              direction[kMaxLights][4] = {}, attenuation[kMaxLights][4] = {},
              spot[kMaxLights][4] = {};
        int count = 0;
        // Enabled lights are packed to the front in the container's order: with lights 0 and 5 on,
        // they land in slots 0 and 1 and the count is 2.
        for (const auto& [index, slot] : state.lights) {
            if (!slot.enabled)
                continue;
            if (count == static_cast<int>(kMaxLights))
                break;
            const Light& l = slot.light;
            const auto copy = [](const ColorValue& c, float* out) {
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
                out[3] = c.a;
            };
            copy(l.diffuse, diffuse[count]);
            copy(l.specular, specular[count]);
            copy(l.ambient, ambient[count]);
            // A position takes the view's translation, a direction only its rotation and scale,
            // hence the two transforms. Scale would change the direction's length, so it is
            // normalized afterwards.
            const Vector3 at = d3dx::Vec3TransformCoord(l.position, state.view);
            const Vector3 toward =
                d3dx::Vec3Normalize(d3dx::Vec3TransformNormal(l.direction, state.view));
            position[count][0] = at.x;
            position[count][1] = at.y;
            position[count][2] = at.z;
            // The light's type travels in the position's fourth component, as the range does in
            // the attenuation's below.
            position[count][3] = static_cast<float>(l.type);
            direction[count][0] = toward.x;
            direction[count][1] = toward.y;
            direction[count][2] = toward.z;
            attenuation[count][0] = l.attenuation0;
            attenuation[count][1] = l.attenuation1;
            attenuation[count][2] = l.attenuation2;
            attenuation[count][3] = l.range;
            // Theta is the full angle of the inner cone, phi of the outer one.
            spot[count][0] = std::cos(l.theta * 0.5f);
            spot[count][1] = std::cos(l.phi * 0.5f);
            spot[count][2] = l.falloff;
            ++count;
        }
        // The count is sent even when it is 0, or the lights of an earlier upload would go on
        // shining. The arrays may then keep old values.
        glUniform1i(p.at[uLightCount], count);
        if (count > 0) {
            glUniform4fv(p.at[uLightDiffuse], count, &diffuse[0][0]);
            glUniform4fv(p.at[uLightSpecular], count, &specular[0][0]);
            glUniform4fv(p.at[uLightAmbient], count, &ambient[0][0]);
            glUniform4fv(p.at[uLightPosition], count, &position[0][0]);
            glUniform4fv(p.at[uLightDirection], count, &direction[0][0]);
            glUniform4fv(p.at[uLightAttenuation], count, &attenuation[0][0]);
            glUniform4fv(p.at[uLightSpot], count, &spot[0][0]);
        }
    }
    if ((groups & kDirtyFog) != 0) {
        glUniform1i(p.at[uRangeFog], rs[D3DRS_RANGEFOGENABLE] != 0 ? 1 : 0);
        glUniform3f(p.at[uFogParams], FloatOf(rs[D3DRS_FOGSTART]), FloatOf(rs[D3DRS_FOGEND]),
                    FloatOf(rs[D3DRS_FOGDENSITY]));
        float color[4];
        ColorOf(rs[D3DRS_FOGCOLOR], color);
        glUniform4fv(p.at[uFogColor], 1, color);
    }
    if ((groups & kDirtyStage) != 0) {
        float factor[4];
        ColorOf(rs[D3DRS_TEXTUREFACTOR], factor);
        glUniform4fv(p.at[uTFactor], 1, factor);
        // The reference stays on the 0..255 scale instead of being divided to 0..1: 0x80 is sent
        // as 128.0.
        glUniform1f(p.at[uAlphaRef], static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
    }
    if ((groups & kDirtyPointSize) != 0) {
        const float size = FloatOf(rs[D3DRS_POINTSIZE]);
        // A size that is NaN, infinite, zero or negative becomes one pixel.
        glUniform1f(p.at[uPointSize], std::isfinite(size) && size > 0.0f ? size : 1.0f);
    }
}

// Sets the raster states as a block whenever any one of them changed. The depth and colour masks
// set here also limit glClear, so a clear has to open them itself and mark kDirtyRaster
// afterwards.
void Pipeline::ApplyRaster(const StateBlock& state) {
    const auto& rs = state.renderStates;
    if (rs[D3DRS_ZENABLE] != D3DZB_FALSE) {
        // The w-buffer is served by the z-buffer.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareOf(rs[D3DRS_ZFUNC]));
    } else {
        // Turning off the test stops depth writes in GL as well, whatever the mask says; Direct3D
        // does the same without a z-buffer.
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[D3DRS_ZWRITEENABLE] != 0 ? GL_TRUE : GL_FALSE);

    // Create made clockwise triangles the front faces, so culling clockwise ones means culling
    // GL's front.
    switch (rs[D3DRS_CULLMODE]) {
        case D3DCULL_CW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case D3DCULL_CCW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
            break;
    }
#if !defined(BRAKKA_GLES)
    // ES fills every triangle: it has no points or wireframe mode.
    const uint32_t fill = rs[D3DRS_FILLMODE];
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT       ? GL_POINT
                                     : fill == D3DFILL_WIREFRAME ? GL_LINE
                                                                 : GL_FILL);
#endif
    // Whether to blend at all is decided draw by draw (Prepare).
    if (rs[D3DRS_ALPHABLENDENABLE] != 0) {
        // The factors can be left alone while blending is off: switching it on marks kDirtyRaster,
        // which brings control back here.
        glBlendFunc(BlendOf(rs[D3DRS_SRCBLEND]), BlendOf(rs[D3DRS_DESTBLEND]));
        glBlendEquation(BlendOpOf(rs[D3DRS_BLENDOP]));
    }
    if (rs[D3DRS_DITHERENABLE] != 0)
        glEnable(GL_DITHER);
    else
        glDisable(GL_DITHER);
    const uint32_t mask = rs[D3DRS_COLORWRITEENABLE];
    // Bits 0 to 3 are red, green, blue and alpha, so a mask of 7 writes the colour and keeps the
    // target's alpha.
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
}

// Tells whether blending can change the picture, so that opaque draws skip reading the target.
// With the usual alpha blend and a source alpha of 1, the result is source * 1 + target * 0, the
// plain source. Where an alpha of 1 is not certain the answer is true, which costs time but draws
// correctly; a wrong false would lose transparency.
bool Pipeline::NeedsBlend(const StateBlock& state, const GlTexture* texture,
                          const VertexLayout& layout, bool diffuseOpaque) {
    const auto& rs = state.renderStates;
    if (rs[D3DRS_ALPHABLENDENABLE] == 0)
        return false;
    if (BlendOpOf(rs[D3DRS_BLENDOP]) != GL_FUNC_ADD)
        return true;
    const uint32_t source = rs[D3DRS_SRCBLEND];
    const uint32_t destination = rs[D3DRS_DESTBLEND];
    if (source == D3DBLEND_ONE && destination == D3DBLEND_ZERO)
        return false;
    if (source != D3DBLEND_SRCALPHA || destination != D3DBLEND_INVSRCALPHA)
        return true;

    // The alpha of the interpolated diffuse colour, as the vertex program makes
    // it: lit, the material's diffuse alpha or the vertex colour standing in for
    // it; unlit, the vertex colour (white without one).
    bool diffuseOne = diffuseOpaque;
    // The same condition as FeaturesOf uses for lighting; the two must stay alike, or alpha is
    // judged by a path the shader does not take.
    if (rs[D3DRS_LIGHTING] != 0 && !layout.pretransformed) {
        const bool colorVertex = rs[D3DRS_COLORVERTEX] != 0;
        const uint32_t from = rs[D3DRS_DIFFUSEMATERIALSOURCE];
        if (colorVertex && from == D3DMCS_COLOR1 && layout.diffuse != VertexLayout::kAbsent)
            diffuseOne = diffuseOpaque;
        else if (colorVertex && from == D3DMCS_COLOR2 && layout.specular != VertexLayout::kAbsent)
            diffuseOne = false;
        else
            diffuseOne = state.material.diffuse.a >= 1.0f;
    }
    // An empty stage reads white.
    const bool textureOne = texture == nullptr || texture->Name() == 0 || texture->AlphaAllOne();
    const auto& stage = state.stageStates[0];
    // Tells whether an argument's alpha is surely 1. A complemented one never qualifies, since 1
    // turns into 0. At stage 0 the current colour is the diffuse one, as no stage has run before
    // it.
    const auto argumentOne = [&](uint32_t argument) {
        if ((argument & D3DTA_COMPLEMENT) != 0)
            return false;
        switch (argument & D3DTA_SELECTMASK) {
            case D3DTA_DIFFUSE:
            case D3DTA_CURRENT:
                return diffuseOne;
            case D3DTA_TEXTURE:
                return textureOne;
            case D3DTA_TFACTOR:
                return (rs[D3DRS_TEXTUREFACTOR] >> 24) == 0xFF;
            default:
                return false;
        }
    };
    // The fragment program's alpha: the diffuse alpha when the stage is off,
    // else the alpha operation (out-of-range operations select argument 1).
    if (stage[D3DTSS_COLOROP] == D3DTOP_DISABLE)
        return !diffuseOne;
    const uint32_t op = stage[D3DTSS_ALPHAOP];
    switch (op >= D3DTOP_DISABLE && op <= 15 ? op : D3DTOP_SELECTARG1) {
        case D3DTOP_DISABLE:
            return !diffuseOne;
        case D3DTOP_SELECTARG1:
            return !argumentOne(stage[D3DTSS_ALPHAARG1]);
        case D3DTOP_SELECTARG2:
            return !argumentOne(stage[D3DTSS_ALPHAARG2]);
        case D3DTOP_MODULATE:
            // 1 * 1 is 1; with either factor unknown the product is unknown too. Other operations
            // are not worked out and blend.
            return !(argumentOne(stage[D3DTSS_ALPHAARG1]) && argumentOne(stage[D3DTSS_ALPHAARG2]));
        default:
            return true;
    }
}

// Finds or makes the sampler object for stage 0's filtering and addressing. A bound sampler
// overrides the texture's own filter and wrap settings, so textures need none and can be shared
// between states.
void Pipeline::ApplySampler(const StateBlock& state) {
    const auto& stage = state.stageStates[0];
    SamplerKey key{stage[D3DTSS_MAGFILTER],    stage[D3DTSS_MINFILTER], stage[D3DTSS_MIPFILTER],
                   stage[D3DTSS_ADDRESSU],     stage[D3DTSS_ADDRESSV],  stage[D3DTSS_BORDERCOLOR],
                   stage[D3DTSS_MAXANISOTROPY]};
    // Only the border colour of the border mode matters; leaving it out of the
    // key otherwise keeps the number of samplers small.
    if (key.addressU != D3DTADDRESS_BORDER && key.addressV != D3DTADDRESS_BORDER)
        key.border = 0;
    if (key.mag != D3DTEXF_ANISOTROPIC && key.min != D3DTEXF_ANISOTROPIC)
        key.anisotropy = 1;
    // GL gives out no sampler named 0, so 0 can stand for "not found".
    GLuint sampler = 0;
    for (const auto& [k, s] : samplers_) {
        if (k == key) {
            sampler = s;
            break;
        }
    }
    if (sampler == 0) {
        glGenSamplers(1, &sampler);
        const bool magLinear = key.mag == D3DTEXF_LINEAR || key.mag == D3DTEXF_ANISOTROPIC;
        const bool minLinear = key.min == D3DTEXF_LINEAR || key.min == D3DTEXF_ANISOTROPIC;
        // Without a mip filter the plain GL_LINEAR or GL_NEAREST stays, which reads the base level
        // alone. Otherwise the first half of the name filters within a level and the second
        // between levels: linear min with point mip gives GL_LINEAR_MIPMAP_NEAREST.
        GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
        if (key.mip == D3DTEXF_POINT)
            min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (key.mip == D3DTEXF_LINEAR || key.mip == D3DTEXF_ANISOTROPIC)
            min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S,
                            static_cast<GLint>(AddressOf(key.addressU, limits_)));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T,
                            static_cast<GLint>(AddressOf(key.addressV, limits_)));
#if !defined(BRAKKA_GLES)
        float border[4];
        ColorOf(key.border, border);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
#endif
        if (limits_.anisotropy) {
            // Asking for 16 where the driver offers 8 gives 8; zero counts as 1. maxAnisotropy
            // must be at least 1, as std::clamp needs ordered bounds.
            const float wanted = std::clamp(static_cast<float>(std::max(key.anisotropy, 1u)), 1.0f,
                                            limits_.maxAnisotropy);
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                key.anisotropy > 1 ? wanted : 1.0f);
        }
        try {
            samplers_.emplace_back(key, sampler);
        } catch (const std::bad_alloc&) {
            // Used this once and made again next time; better than no filtering.
        }
    }
    glBindSampler(0, sampler);
}

// Binds the vertex array for this format and points it at the buffers. The format, stride and
// coordinate set in the key fix which attributes exist, so an array's enabled set stays as first
// made. False means memory ran out and nothing may be drawn.
bool Pipeline::BindVertexArray(uint32_t fvf, const VertexLayout& layout, uint32_t texSet,
                               const VertexSource& vertices, GLuint indices, uint64_t indexSerial) {
    // One vertex array per format, stride and texture-coordinate set; the
    // buffer behind it is re-pointed only when another one is drawn from.
    const uint64_t key = uint64_t{fvf} | (uint64_t{vertices.stride & 0xFFFF} << 32) |
                         (uint64_t{std::min(texSet, 0xFFu)} << 48);
    VertexArray* array = nullptr;
    // The key fills bits 0 to 55, so none equals the all-ones value that Release leaves in
    // lastArrayKey_. This short way binds nothing: it relies on the last array still being bound,
    // so code that binds another must reset the key.
    if (key == lastArrayKey_ && lastArray_ != nullptr) {
        array = lastArray_;
    } else {
        auto found = vertexArrays_.find(key);
        if (found == vertexArrays_.end()) {
            VertexArray made;
            glGenVertexArrays(1, &made.name);
            try {
                found = vertexArrays_.emplace(key, made).first;
            } catch (const std::bad_alloc&) {
                glDeleteVertexArrays(1, &made.name);
                return false;
            }
        }
        array = &found->second;
        lastArrayKey_ = key;
        lastArray_ = array;
        glBindVertexArray(array->name);
    }
    // An attribute pointer holds the buffer together with the absolute byte offset, so a new
    // starting byte in the same buffer also means pointing again.
    if (array->vertexSerial != vertices.serial || array->firstByte != vertices.firstByte) {
        // A new array has every attribute disabled; the ones the layout has are
        // enabled once, and a new buffer only re-points them.
        const bool fresh = !array->enabled;
        array->enabled = true;
        // The array buffer binding is not part of the vertex array; each glVertexAttribPointer
        // call below captures it, so it has to come first.
        glBindBuffer(GL_ARRAY_BUFFER, vertices.buffer);
        const GLsizei stride = static_cast<GLsizei>(vertices.stride);
        const auto at = [first = uintptr_t{vertices.firstByte}](uint32_t offset) {
            return reinterpret_cast<const void*>(first + offset);
        };
        const auto present = [fresh](uint32_t slot, uint32_t offset, GLint count) {
            if (offset == VertexLayout::kAbsent || count == 0)
                return false;
            if (fresh)
                glEnableVertexAttribArray(slot);
            return true;
        };
        const auto floats = [&](uint32_t slot, uint32_t offset, GLint count) {
            if (present(slot, offset, count))
                glVertexAttribPointer(slot, count, GL_FLOAT, GL_FALSE, stride, at(offset));
        };
        floats(kSlotPosition, 0, static_cast<GLint>(layout.positionSize));
        floats(kSlotWeights, layout.weights, static_cast<GLint>(std::min(layout.weightCount, 4u)));
        // The integer variant hands the four bytes over as whole numbers, fit to index matrices;
        // glVertexAttribPointer would turn them into floats.
        if (present(kSlotIndices, layout.indexOffset, 4))
            glVertexAttribIPointer(kSlotIndices, 4, GL_UNSIGNED_BYTE, stride,
                                   at(layout.indexOffset));
        floats(kSlotNormal, layout.normal, 3);
        floats(kSlotPointSize, layout.pointSize, 1);
        // Colours are stored B, G, R, A in memory; desktop GL swizzles that order
        // itself, on ES the shader does (VERTEX_COLOUR).
        constexpr GLint kColourSize = kGles ? 4 : GL_BGRA;
        for (const auto& [slot, offset] :
             {std::pair{kSlotDiffuse, layout.diffuse}, std::pair{kSlotSpecular, layout.specular}}) {
            if (present(slot, offset, 4))
                glVertexAttribPointer(slot, kColourSize, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                      at(offset));
        }
        // A coordinate set the vertices do not have leaves the attribute disabled, and the shader
        // reads GL's constant value for it.
        if (texSet < layout.texSets) {
            floats(kSlotTexCoord, layout.texOffset[texSet],
                   static_cast<GLint>(layout.texSize[texSet]));
        }
        array->vertexSerial = vertices.serial;
        array->firstByte = vertices.firstByte;
    }
    // The index buffer binding is part of the vertex array, so it is remembered per array and must
    // be set while that array is bound. A draw without indices passes 0 and leaves it as it was.
    if (indices != 0 && array->indexSerial != indexSerial) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        array->indexSerial = indexSerial;
    }
    return true;
}

// Brings GL in line with the state for one draw; the caller may draw only if it returns true. The
// program comes first because Upload writes to the one in use. If no program can be had, dirty_
// keeps its bits and the next draw tries again.
bool Pipeline::Prepare(const StateBlock& state, GlTexture* texture, const VertexLayout& layout,
                       const VertexSource& vertices, GLuint indices, uint64_t indexSerial) {
    const bool textured = texture != nullptr && texture->Name() != 0;
    // Only a change of what the program is specialised on can change the program.
    constexpr uint32_t kChoosesProgram = kDirtyFormat | kDirtyBlend | kDirtyLighting | kDirtyFog |
                                         kDirtyStage | kDirtyRaster | kDirtyTexture;
    if (current_ == ~size_t{0} || (dirty_ & kChoosesProgram) != 0) {
        const Program* wanted = ProgramFor(FeaturesOf(state, layout, textured));
        if (wanted == nullptr)
            return false;
        // Kept as an index, since a pointer into programs_ would dangle once the vector grows.
        const auto index = static_cast<size_t>(wanted - programs_.data());
        if (index != current_) {
            glUseProgram(wanted->name);
            current_ = index;
        }
    }
    // Groups the program does not read are dropped: it never sees them.
    Program& program = programs_[current_];
    // Uniform values belong to a program, so each has its own pending set; what one program was
    // sent does nothing for another.
    if ((program.pending & program.uses) != 0)
        Upload(program, program.pending & program.uses, state, layout);
    program.pending = 0;
    // Worked out for each draw, because the vertices' opaqueness can change without any state
    // doing so. The raster bit forces the GL call even if blendOn_ seems to agree, as after
    // Create, when GL's real setting is not yet known.
    const bool blend = NeedsBlend(state, texture, layout, vertices.diffuseOpaque);
    if ((dirty_ & kDirtyRaster) != 0 || blend != blendOn_) {
        if (blend)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        blendOn_ = blend;
    }
    if ((dirty_ & ~kUniformGroups) != 0) {
        if ((dirty_ & kDirtyRaster) != 0)
            ApplyRaster(state);
        if ((dirty_ & kDirtySampler) != 0)
            ApplySampler(state);
        if ((dirty_ & kDirtyTexture) != 0) {
            glBindTexture(GL_TEXTURE_2D, textured ? texture->Name() : 0);
            if (textured) {
                const uint32_t levels = texture->GetLevelCount();
                // Keeps the base within the texture: with 4 levels a requested level of 6 becomes
                // 3. The texture must have at least one level, or levels - 1 wraps around.
                const uint32_t base =
                    std::min(state.stageStates[0][D3DTSS_MAXMIPLEVEL], levels - 1);
                // The base level is stored in the GL texture and outlives its binding, so the
                // texture object remembers it and an unchanged level costs no call.
                if (base != texture->BaseLevel()) {
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(base));
                    texture->SetBaseLevel(base);
                }
            }
        }
    }
    dirty_ = 0;
    // Without vertex blending the palette stays marked and is sent with the first draw that
    // blends, so changing matrices costs no upload until then.
    const bool blended = state.renderStates[D3DRS_VERTEXBLEND] != D3DVBF_DISABLE;
    if (blended && paletteDirty_) {
        // New storage for every change: the draws still queued keep the matrices
        // they were given. Rewriting the buffer in place would make a software
        // rasteriser finish all of them first, once per bone group.
        glBindBuffer(GL_UNIFORM_BUFFER, palette_);
        glBufferData(GL_UNIFORM_BUFFER, sizeof(Matrix) * kMaxBlendMatrices, state.world.data(),
                     GL_DYNAMIC_DRAW);
        paletteDirty_ = false;
    }
    // The low 16 bits are the coordinate set; the upper ones hold Direct3D's texture coordinate
    // generation flags, which are dropped here.
    return BindVertexArray(state.fvf, layout, state.stageStates[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF,
                           vertices, indices, indexSerial);
}

}  // namespace gfx::gl
