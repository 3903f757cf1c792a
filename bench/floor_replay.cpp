#include "bench/floor_replay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/bench_support.h"
#include "platform/d3dx/math.h"
#include "platform/gfx/gl/context.h"
#include "platform/gfx/gl/vertex_format.h"

namespace bench {
namespace {

using gfx::Matrix;
using gfx::Vector3;

// One vertex of every draw: a position the clip matrix takes to clip space (in
// view space, or already in clip space for screen vertices), the lit colour,
// the texture coordinates and the fog factor.
constexpr size_t kPosition = 0, kColor = 4, kTexCoord = 8, kFog = 10, kFloats = 11;

constexpr const char* kVertexShader = R"GLSL(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTexCoord;
layout(location = 3) in float aFog;
uniform mat4 uClip;
out vec4 vColor;
out vec2 vTexCoord;
out float vFog;
void main() {
    gl_Position = uClip * aPosition;
    vColor = aColor;
    vTexCoord = aTexCoord;
    vFog = aFog;
}
)GLSL";

// COLOR and ALPHA pick the source: 0 the vertex colour, 1 the texture, 2 both
// multiplied. FOG and ALPHA_PASSES are defined only where the draw needs them.
constexpr const char* kFragmentShader = R"GLSL(
in vec4 vColor;
in vec2 vTexCoord;
in float vFog;
uniform sampler2D uTexture;
uniform vec3 uFogColor;
uniform float uAlphaRef;
out vec4 fragColor;
void main() {
#if COLOR != 0 || ALPHA != 0
    vec4 tex = texture(uTexture, vTexCoord);
#endif
    vec4 c;
#if COLOR == 0
    c.rgb = vColor.rgb;
#elif COLOR == 1
    c.rgb = tex.rgb;
#else
    c.rgb = tex.rgb * vColor.rgb;
#endif
#if ALPHA == 0
    c.a = vColor.a;
#elif ALPHA == 1
    c.a = tex.a;
#else
    c.a = tex.a * vColor.a;
#endif
#ifdef FOG
    c.rgb = mix(uFogColor, c.rgb, clamp(vFog, 0.0, 1.0));
#endif
#ifdef ALPHA_PASSES
    if (!ALPHA_PASSES(floor(c.a * 255.0 + 0.5))) discard;
#endif
    fragColor = c;
}
)GLSL";

float FloatOf(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

gfx::ColorValue ColorOf(uint32_t c) {
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f,
            static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f,
            static_cast<float>(c >> 24) / 255.0f};
}

gfx::ColorValue VertexColor(const uint8_t* at) {
    uint32_t c = 0;
    std::memcpy(&c, at, 4);
    return ColorOf(c);
}

Vector3 ReadVector(const uint8_t* at) {
    Vector3 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// p * m for a row vector (x, y, z, w); the fixed-function shader's `M * v`.
Vector3 Transform(const Vector3& p, float w, const Matrix& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + w * m.m[3][2]};
}

Vector3 Add(const Vector3& a, const Vector3& b, float scale) {
    return {a.x + scale * b.x, a.y + scale * b.y, a.z + scale * b.z};
}

float FogFactor(uint32_t mode, float d, float start, float end, float density) {
    if (mode == gfx::D3DFOG_LINEAR) {
        const float span = end - start;
        if (span == 0.0f)
            return d < end ? 1.0f : 0.0f;
        return std::clamp((end - d) / span, 0.0f, 1.0f);
    }
    const float x = d * density;
    if (mode == gfx::D3DFOG_EXP)
        return std::clamp(std::exp(-x), 0.0f, 1.0f);
    if (mode == gfx::D3DFOG_EXP2)
        return std::clamp(std::exp(-x * x), 0.0f, 1.0f);
    return 1.0f;
}

GLenum Comparison(uint32_t func) {
    constexpr GLenum kFuncs[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                 GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return func < std::size(kFuncs) ? kFuncs[func] : GL_ALWAYS;
}

GLenum BlendFactor(uint32_t blend) {
    constexpr GLenum kFactors[] = {GL_ONE,
                                   GL_ZERO,
                                   GL_ONE,
                                   GL_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA,
                                   GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR,
                                   GL_SRC_ALPHA_SATURATE};
    return blend < std::size(kFactors) ? kFactors[blend] : GL_ONE;
}

GLenum BlendEquation(uint32_t op) {
    constexpr GLenum kEquations[] = {
        GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return op < std::size(kEquations) ? kEquations[op] : GL_FUNC_ADD;
}

GLint Wrap(uint32_t address, bool mirrorClamp) {
    switch (address) {
        case gfx::D3DTADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case gfx::D3DTADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case gfx::D3DTADDRESS_BORDER:
            return GL_CLAMP_TO_BORDER;
        case gfx::D3DTADDRESS_MIRRORONCE:
            return mirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
        default:
            return GL_REPEAT;
    }
}

GLenum PrimitiveMode(uint32_t type) {
    switch (type) {
        case gfx::D3DPT_LINELIST:
            return GL_LINES;
        case gfx::D3DPT_LINESTRIP:
            return GL_LINE_STRIP;
        case gfx::D3DPT_TRIANGLELIST:
            return GL_TRIANGLES;
        case gfx::D3DPT_TRIANGLESTRIP:
            return GL_TRIANGLE_STRIP;
        case gfx::D3DPT_TRIANGLEFAN:
            return GL_TRIANGLE_FAN;
        default:
            return GL_NONE;
    }
}

// Where a stage argument reads: 0 the vertex colour, 1 the texture; -1 for what
// the replay does not do (the texture factor, the specular colour, modifiers).
int ArgumentSource(uint32_t arg) {
    switch (arg) {
        case gfx::D3DTA_DIFFUSE:
        case gfx::D3DTA_CURRENT:  // the first stage's current colour is the diffuse one
            return 0;
        case gfx::D3DTA_TEXTURE:
            return 1;
        default:
            return -1;
    }
}

// The source code of the fragment program (see kFragmentShader) for one stage
// operation, or -1 with `why` set.
int StageSource(uint32_t op, uint32_t arg1, uint32_t arg2, bool textured, const char* what,
                std::string* why) {
    int source = -1;
    const int a = ArgumentSource(arg1), b = ArgumentSource(arg2);
    if (op == gfx::D3DTOP_SELECTARG1)
        source = a;
    else if (op == gfx::D3DTOP_SELECTARG2)
        source = b;
    else if (op == gfx::D3DTOP_MODULATE && a >= 0 && b >= 0 && a != b)
        source = 2;
    else if (op == gfx::D3DTOP_DISABLE)
        source = 0;
    // An empty stage reads white: a modulate keeps the vertex colour alone.
    if (!textured && source == 2)
        source = 0;
    if (source < 0 || (!textured && source == 1)) {
        char text[96];
        std::snprintf(text, sizeof text, "%s operation %u of 0x%x and 0x%x%s", what, op, arg1, arg2,
                      textured ? "" : " without a texture");
        *why = text;
        return -1;
    }
    return source;
}

// Whether every texel of every level reads alpha one.
bool AlphaAllOne(const CapturedTexture& texture, const gfx::gl::GlFormat& format) {
    if (format.opaque || format.format == GL_RGB)
        return true;
    const auto all = [&](size_t size, auto one) {
        for (const CapturedLevel& level : texture.levels) {
            for (size_t i = 0; i + size <= level.bytes.size(); i += size) {
                if (!one(level.bytes.data() + i))
                    return false;
            }
        }
        return true;
    };
    switch (texture.format) {
        case gfx::D3DFMT_A8R8G8B8:
            return all(4, [](const uint8_t* t) { return t[3] == 0xFF; });
        case gfx::D3DFMT_A1R5G5B5:
            return all(2, [](const uint8_t* t) { return (t[1] & 0x80) != 0; });
        case gfx::D3DFMT_A4R4G4B4:
            return all(2, [](const uint8_t* t) { return (t[1] & 0xF0) == 0xF0; });
        default:
            return false;
    }
}

bool Fail(std::string* why, const char* format, uint32_t value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    *why = text;
    return false;
}

}  // namespace

FloorReplay::~FloorReplay() {
    for (const Program& p : programs_) glDeleteProgram(p.name);
    for (const auto& [key, sampler] : samplers_) glDeleteSamplers(1, &sampler);
    glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    glDeleteBuffers(1, &vertexBuffer_);
    glDeleteBuffers(1, &indexBuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
}

bool FloorReplay::Load(const CapturedFrame& frame, std::string* why) {
    frame_ = &frame;
    clipControl_ = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    if (clipControl_)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    if (epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy_);
    }
    glFrontFace(GL_CW);  // Direct3D's front faces are clockwise
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    for (const CapturedTexture& texture : frame.textures) {
        gfx::gl::GlFormat format;
        const uint32_t bpp = gfx::BytesPerPixel(texture.format);
        if (!gfx::gl::TextureGlFormat(texture.format, &format))
            return Fail(why, "texture format %u", texture.format);
        if (texture.levels.empty() || texture.levels.size() > 15) {
            return Fail(why, "a texture of %u mip levels",
                        static_cast<uint32_t>(texture.levels.size()));
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        textures_.push_back(name);
        baseLevels_.push_back(0);
        alphaOne_.push_back(AlphaAllOne(texture, format));
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                        static_cast<GLint>(texture.levels.size()) - 1);
        if (format.opaque)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        const CapturedLevel& top = texture.levels[0];
        for (size_t i = 0; i < texture.levels.size(); ++i) {
            const CapturedLevel& level = texture.levels[i];
            if (level.width != std::max(1u, top.width >> i) ||
                level.height != std::max(1u, top.height >> i) || level.width > 16384 ||
                level.height > 16384 ||
                level.bytes.size() != size_t{level.width} * level.height * bpp) {
                return Fail(why, "a texture level of %u bytes that is not its size",
                            static_cast<uint32_t>(level.bytes.size()));
            }
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i),
                         static_cast<GLint>(format.internalFormat),
                         static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height), 0,
                         format.format, format.type, level.bytes.data());
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    for (const CapturedDraw& draw : frame.draws) {
        if (!AddDraw(draw, why))
            return false;
        stencilUsed_ = stencilUsed_ || draw.renderStates[gfx::D3DRS_STENCILENABLE] != 0;
    }
    // Clears and draws in the order the device had them.
    size_t clear = 0, draw = 0;
    while (clear < frame.clears.size() || draw < frame.draws.size()) {
        const bool clearFirst = draw == frame.draws.size() ||
                                (clear < frame.clears.size() &&
                                 frame.clears[clear].sequence < frame.draws[draw].sequence);
        ops_.push_back(clearFirst ? Op{true, static_cast<uint32_t>(clear++)}
                                  : Op{false, static_cast<uint32_t>(draw++)});
    }

    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glGenBuffers(1, &vertexBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)),
                 vertices_.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &indexBuffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * 4),
                 indices_.data(), GL_STATIC_DRAW);
    constexpr GLsizei kStride = kFloats * sizeof(float);
    const auto attribute = [](GLuint slot, GLint size, size_t offset) {
        glEnableVertexAttribArray(slot);
        glVertexAttribPointer(slot, size, GL_FLOAT, GL_FALSE, kStride,
                              reinterpret_cast<const void*>(offset * sizeof(float)));
    };
    attribute(0, 4, kPosition);
    attribute(1, 4, kColor);
    attribute(2, 2, kTexCoord);
    attribute(3, 1, kFog);
    vertices_ = {};
    indices_ = {};
    for (const Program& p : programs_) {
        if (p.name == 0)
            return Fail(why, "a fragment program (colour source %u) that does not build",
                        static_cast<uint32_t>(p.shading.color));
    }
    return true;
}

bool FloorReplay::AddDraw(const CapturedDraw& d, std::string* why) {
    const auto rs = [&d](uint32_t state) { return d.renderStates[state]; };
    const auto stage = [&d](uint32_t state) { return d.stage0[state]; };
    const gfx::gl::VertexLayout layout = gfx::gl::DecodeVertexFormat(d.fvf);
    if (!layout.valid || d.stride < layout.size)
        return Fail(why, "vertex format 0x%x", d.fvf);
    const GLenum mode = PrimitiveMode(d.primitiveType);
    if (mode == GL_NONE)
        return Fail(why, "primitive type %u", d.primitiveType);
    if (rs(gfx::D3DRS_FILLMODE) != gfx::D3DFILL_SOLID)
        return Fail(why, "fill mode %u", rs(gfx::D3DRS_FILLMODE));
    if (rs(gfx::D3DRS_SHADEMODE) == gfx::D3DSHADE_FLAT)
        return Fail(why, "flat shading (%u)", rs(gfx::D3DRS_SHADEMODE));
    if (rs(gfx::D3DRS_SPECULARENABLE) != 0)
        return Fail(why, "specular highlights (%u)", rs(gfx::D3DRS_SPECULARENABLE));
    const bool fogOn = rs(gfx::D3DRS_FOGENABLE) != 0;
    if (fogOn && rs(gfx::D3DRS_FOGTABLEMODE) != gfx::D3DFOG_NONE)
        return Fail(why, "table fog (mode %u)", rs(gfx::D3DRS_FOGTABLEMODE));
    const bool lit = rs(gfx::D3DRS_LIGHTING) != 0 && !layout.pretransformed;
    for (const gfx::Light& light : d.lights) {
        if (lit && light.type != gfx::D3DLIGHT_DIRECTIONAL)
            return Fail(why, "light type %u", light.type);
    }

    const uint32_t vertexCount = static_cast<uint32_t>(d.vertices.size() / d.stride);
    const uint32_t count = gfx::VertexCountOf(d.primitiveType, d.primitiveCount);
    const bool indexed = !d.indices.empty();
    if (indexed ? d.indices.size() != count : vertexCount < count)
        return Fail(why, "a draw short of its %u vertices", count);
    if (indexed && *std::max_element(d.indices.begin(), d.indices.end()) >= vertexCount)
        return Fail(why, "an index past the draw's %u vertices", vertexCount);
    if (d.texture >= static_cast<int32_t>(textures_.size()))
        return Fail(why, "a draw naming texture %u, which was not captured",
                    static_cast<uint32_t>(d.texture));
    if (d.world.empty())
        return Fail(why, "a draw without a world matrix (%u)", 0);

    // Blending as the fixed-function shader chooses it.
    const uint32_t vertexBlend = rs(gfx::D3DRS_VERTEXBLEND);
    bool paletteIndexed = rs(gfx::D3DRS_INDEXEDVERTEXBLENDENABLE) != 0 && layout.indices;
    uint32_t blendCount = 0;
    if (vertexBlend >= gfx::D3DVBF_1WEIGHTS && vertexBlend <= gfx::D3DVBF_3WEIGHTS)
        blendCount = vertexBlend + 1;
    else if (vertexBlend == gfx::D3DVBF_0WEIGHTS && paletteIndexed)
        blendCount = 1;
    if (layout.pretransformed)
        blendCount = 0;
    paletteIndexed = paletteIndexed && blendCount > 0;
    if (blendCount > 0 && d.world.size() < (paletteIndexed ? 256u : blendCount))
        return Fail(why, "a blended draw with %u captured matrices",
                    static_cast<uint32_t>(d.world.size()));

    Shading shading;
    const bool textured = d.texture >= 0;
    const uint32_t colorOp = stage(gfx::D3DTSS_COLOROP);
    if (colorOp == gfx::D3DTOP_DISABLE) {
        shading.color = shading.alpha = 0;
    } else {
        shading.color = StageSource(colorOp, stage(gfx::D3DTSS_COLORARG1) & 63,
                                    stage(gfx::D3DTSS_COLORARG2) & 63, textured, "colour", why);
        shading.alpha = StageSource(stage(gfx::D3DTSS_ALPHAOP), stage(gfx::D3DTSS_ALPHAARG1) & 63,
                                    stage(gfx::D3DTSS_ALPHAARG2) & 63, textured, "alpha", why);
        if (shading.color < 0 || shading.alpha < 0)
            return false;
    }
    const uint32_t alphaFunc = rs(gfx::D3DRS_ALPHATESTENABLE) != 0 ? rs(gfx::D3DRS_ALPHAFUNC) : 0;
    shading.alphaFunc =
        alphaFunc >= gfx::D3DCMP_NEVER && alphaFunc < gfx::D3DCMP_ALWAYS ? alphaFunc : 0;

    // ---- The vertices, transformed, lit and fogged once.
    const gfx::Viewport& vp = d.viewport;
    if (vp.width == 0 || vp.height == 0)
        return Fail(why, "a viewport %u pixels wide", vp.width);
    // The device's half-pixel shift (see the GL pipeline's uPixelShift).
    constexpr float kShift = 0.5f - 1.0f / 64.0f;
    const float shiftX = 2.0f * kShift / static_cast<float>(vp.width);
    const float shiftY = -2.0f * kShift / static_cast<float>(vp.height);

    using d3dx::operator*;
    const Matrix worldView = d.world[0] * d.view;
    Matrix normalMatrix = worldView;
    Matrix inverse;
    if (d3dx::MatrixInverse(worldView, &inverse))
        normalMatrix = d3dx::MatrixTranspose(inverse);
    std::vector<std::pair<gfx::Light, Vector3>> lights;  // with the direction toward it
    for (const gfx::Light& light : d.lights) {
        if (lights.size() == 8)
            break;
        lights.emplace_back(
            light,
            d3dx::Vec3Scale(d3dx::Vec3Normalize(d3dx::Vec3TransformNormal(light.direction, d.view)),
                            -1.0f));
    }
    const bool colorVertex = rs(gfx::D3DRS_COLORVERTEX) != 0;
    const auto source = [&](uint32_t state, const gfx::ColorValue& material,
                            const gfx::ColorValue& diffuse, const gfx::ColorValue& specular) {
        const uint32_t s = rs(state);
        if (colorVertex && s == gfx::D3DMCS_COLOR1 && layout.diffuse != layout.kAbsent)
            return diffuse;
        if (colorVertex && s == gfx::D3DMCS_COLOR2 && layout.specular != layout.kAbsent)
            return specular;
        return material;
    };
    const uint32_t fogMode = rs(gfx::D3DRS_FOGVERTEXMODE);
    const float fogStart = FloatOf(rs(gfx::D3DRS_FOGSTART));
    const float fogEnd = FloatOf(rs(gfx::D3DRS_FOGEND));
    const float fogDensity = FloatOf(rs(gfx::D3DRS_FOGDENSITY));
    const uint32_t texSet = stage(gfx::D3DTSS_TEXCOORDINDEX) & 0xFFFF;

    bool colorAlphaOne = true;  // at every vertex
    const auto first = static_cast<GLint>(vertices_.size() / kFloats);
    const uint32_t converted = indexed ? vertexCount : count;
    for (uint32_t i = 0; i < converted; ++i) {
        const uint8_t* v = d.vertices.data() + size_t{i} * d.stride;
        float out[kFloats] = {};
        const gfx::ColorValue white{1, 1, 1, 1};
        const gfx::ColorValue diffuseIn =
            layout.diffuse != layout.kAbsent ? VertexColor(v + layout.diffuse) : white;
        const gfx::ColorValue specularIn = layout.specular != layout.kAbsent
                                               ? VertexColor(v + layout.specular)
                                               : gfx::ColorValue{};
        gfx::ColorValue color = diffuseIn;
        float fog = 1.0f;
        if (layout.pretransformed) {
            float p[4];
            std::memcpy(p, v, sizeof p);
            const float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
            const float x =
                (p[0] - static_cast<float>(vp.x)) / static_cast<float>(vp.width) * 2.0f - 1.0f +
                shiftX;
            const float y =
                1.0f - (p[1] - static_cast<float>(vp.y)) / static_cast<float>(vp.height) * 2.0f +
                shiftY;
            const float z = clipControl_ ? p[2] : p[2] * 2.0f - 1.0f;
            out[kPosition] = x * w;
            out[kPosition + 1] = y * w;
            out[kPosition + 2] = z * w;
            out[kPosition + 3] = w;
            fog = layout.specular != layout.kAbsent ? specularIn.a : 1.0f;
        } else {
            const Vector3 position = ReadVector(v);
            const Vector3 normal =
                layout.normal != layout.kAbsent ? ReadVector(v + layout.normal) : Vector3{};
            Vector3 posView, normalView;
            if (blendCount == 0) {
                posView = Transform(position, 1.0f, worldView);
                normalView = Transform(normal, 0.0f, normalMatrix);
            } else {
                Vector3 p{}, n{};
                float sum = 0;
                for (uint32_t k = 0; k < blendCount; ++k) {
                    // A weight the format lacks reads 0, as a missing attribute does.
                    float weight = 1.0f - sum;
                    if (k + 1 < blendCount) {
                        weight = 0.0f;
                        if (k < layout.weightCount)
                            std::memcpy(&weight, v + layout.weights + 4 * k, 4);
                        sum += weight;
                    }
                    const uint32_t slot = paletteIndexed ? v[layout.indexOffset + k] : k;
                    p = Add(p, Transform(position, 1.0f, d.world[slot]), weight);
                    n = Add(n, Transform(normal, 0.0f, d.world[slot]), weight);
                }
                posView = Transform(p, 1.0f, d.view);
                normalView = Transform(n, 0.0f, d.view);
            }
            out[kPosition] = posView.x;
            out[kPosition + 1] = posView.y;
            out[kPosition + 2] = posView.z;
            out[kPosition + 3] = 1.0f;
            if (lit) {
                Vector3 N = normalView;
                if (rs(gfx::D3DRS_NORMALIZENORMALS) != 0 && d3dx::Vec3Dot(N, N) > 0.0f)
                    N = d3dx::Vec3Normalize(N);
                const gfx::Material& m = d.material;
                const gfx::ColorValue md =
                    source(gfx::D3DRS_DIFFUSEMATERIALSOURCE, m.diffuse, diffuseIn, specularIn);
                const gfx::ColorValue ma =
                    source(gfx::D3DRS_AMBIENTMATERIALSOURCE, m.ambient, diffuseIn, specularIn);
                const gfx::ColorValue me =
                    source(gfx::D3DRS_EMISSIVEMATERIALSOURCE, m.emissive, diffuseIn, specularIn);
                gfx::ColorValue ambient = ColorOf(rs(gfx::D3DRS_AMBIENT));
                gfx::ColorValue diffuse{};
                for (const auto& [light, toward] : lights) {
                    ambient.r += light.ambient.r;
                    ambient.g += light.ambient.g;
                    ambient.b += light.ambient.b;
                    const float nDotL = d3dx::Vec3Dot(N, toward);
                    if (nDotL > 0.0f) {
                        diffuse.r += nDotL * light.diffuse.r;
                        diffuse.g += nDotL * light.diffuse.g;
                        diffuse.b += nDotL * light.diffuse.b;
                    }
                }
                const auto channel = [](float e, float a, float ambientLight, float d,
                                        float diffuseLight) {
                    return std::clamp(e + a * ambientLight + d * diffuseLight, 0.0f, 1.0f);
                };
                color = {channel(me.r, ma.r, ambient.r, md.r, diffuse.r),
                         channel(me.g, ma.g, ambient.g, md.g, diffuse.g),
                         channel(me.b, ma.b, ambient.b, md.b, diffuse.b),
                         std::clamp(md.a, 0.0f, 1.0f)};
            }
            if (fogOn) {
                const float distance =
                    rs(gfx::D3DRS_RANGEFOGENABLE) != 0 ? d3dx::Vec3Length(posView) : posView.z;
                fog = FogFactor(fogMode, distance, fogStart, fogEnd, fogDensity);
            }
        }
        out[kColor] = color.r;
        out[kColor + 1] = color.g;
        out[kColor + 2] = color.b;
        out[kColor + 3] = color.a;
        if (texSet < layout.texSets) {
            std::memcpy(&out[kTexCoord], v + layout.texOffset[texSet],
                        std::min(layout.texSize[texSet], 2u) * sizeof(float));
        }
        out[kFog] = fog;
        // Fog that is 1 at every vertex is 1 at every pixel: the mix is a no-op.
        shading.fog = shading.fog || (fogOn && fog < 1.0f);
        colorAlphaOne = colorAlphaOne && color.a >= 1.0f;
        vertices_.insert(vertices_.end(), out, out + kFloats);
    }

    Call draw;
    draw.mode = mode;
    draw.count = static_cast<GLsizei>(count);
    draw.first = first;
    if (indexed) {
        draw.indexStart = static_cast<int64_t>(indices_.size());
        for (uint32_t index : d.indices) indices_.push_back(static_cast<uint32_t>(first) + index);
    }
    draw.program = ProgramFor(shading);

    static const Matrix identity = d3dx::MatrixIdentity();
    // View space to clip space: the projection with the pixel shift (x += shift
    // * w) and, without clip control, the depth remap (z = 2z - w) folded in.
    const Matrix& projection = layout.pretransformed ? identity : d.projection;
    const bool shifted = !layout.pretransformed;
    std::array<float, 16> clip{};
    for (int row = 0; row < 4; ++row) {
        const float* p = projection.m[row];
        clip[row * 4] = p[0] + (shifted ? shiftX * p[3] : 0.0f);
        clip[row * 4 + 1] = p[1] + (shifted ? shiftY * p[3] : 0.0f);
        clip[row * 4 + 2] = shifted && !clipControl_ ? 2.0f * p[2] - p[3] : p[2];
        clip[row * 4 + 3] = p[3];
    }
    const auto known = std::find(clips_.begin(), clips_.end(), clip);
    draw.clip = static_cast<size_t>(known - clips_.begin());
    if (known == clips_.end())
        clips_.push_back(clip);

    if (textured) {
        draw.texture = d.texture;
        const auto levels =
            static_cast<uint32_t>(frame_->textures[static_cast<size_t>(d.texture)].levels.size());
        draw.baseLevel = static_cast<GLint>(std::min(stage(gfx::D3DTSS_MAXMIPLEVEL), levels - 1));
        SamplerKey key{stage(gfx::D3DTSS_MAGFILTER),    stage(gfx::D3DTSS_MINFILTER),
                       stage(gfx::D3DTSS_MIPFILTER),    stage(gfx::D3DTSS_ADDRESSU),
                       stage(gfx::D3DTSS_ADDRESSV),     stage(gfx::D3DTSS_BORDERCOLOR),
                       stage(gfx::D3DTSS_MAXANISOTROPY)};
        if (key.addressU != gfx::D3DTADDRESS_BORDER && key.addressV != gfx::D3DTADDRESS_BORDER)
            key.border = 0;
        if (key.mag != gfx::D3DTEXF_ANISOTROPIC && key.min != gfx::D3DTEXF_ANISOTROPIC)
            key.anisotropy = 1;
        draw.sampler = SamplerFor(key);
    }

    Raster& r = draw.raster;
    r.depthTest = rs(gfx::D3DRS_ZENABLE) != gfx::D3DZB_FALSE;
    r.depthFunc = Comparison(rs(gfx::D3DRS_ZFUNC));
    r.depthWrite = rs(gfx::D3DRS_ZWRITEENABLE) != 0;
    r.cull = rs(gfx::D3DRS_CULLMODE) == gfx::D3DCULL_CW    ? GL_FRONT
             : rs(gfx::D3DRS_CULLMODE) == gfx::D3DCULL_CCW ? GL_BACK
                                                           : GL_NONE;
    // Blending a source of alpha one by its alpha writes the source unchanged,
    // so such draws leave blending off, as do those blending ONE, ZERO.
    const bool textureAlphaOne = textured && alphaOne_[static_cast<size_t>(d.texture)];
    const bool alphaOne = shading.alpha == 0   ? colorAlphaOne
                          : shading.alpha == 1 ? textureAlphaOne
                                               : colorAlphaOne && textureAlphaOne;
    r.source = BlendFactor(rs(gfx::D3DRS_SRCBLEND));
    r.destination = BlendFactor(rs(gfx::D3DRS_DESTBLEND));
    r.equation = BlendEquation(rs(gfx::D3DRS_BLENDOP));
    const bool keepsSource =
        r.equation == GL_FUNC_ADD &&
        ((r.source == GL_ONE && r.destination == GL_ZERO) ||
         (alphaOne && r.source == GL_SRC_ALPHA && r.destination == GL_ONE_MINUS_SRC_ALPHA));
    r.blend = rs(gfx::D3DRS_ALPHABLENDENABLE) != 0 && !keepsSource;
    if (!r.blend) {
        r.source = GL_ONE;
        r.destination = GL_ZERO;
        r.equation = GL_FUNC_ADD;
    }
    r.dither = rs(gfx::D3DRS_DITHERENABLE) != 0;
    r.colorMask = rs(gfx::D3DRS_COLORWRITEENABLE) & 0xF;
    draw.viewport = vp;
    const gfx::ColorValue fogColor = ColorOf(rs(gfx::D3DRS_FOGCOLOR));
    draw.fogColor = {fogColor.r, fogColor.g, fogColor.b};
    draw.alphaRef = static_cast<float>(rs(gfx::D3DRS_ALPHAREF) & 0xFF);
    calls_.push_back(draw);
    return true;
}

size_t FloorReplay::ProgramFor(const Shading& shading) {
    for (size_t i = 0; i < programs_.size(); ++i) {
        if (programs_[i].shading == shading)
            return i;
    }
    constexpr const char* kPasses[] = {"", "false &&", "<", "==", "<=", ">", "!=", ">="};
    char defines[256];
    std::snprintf(defines, sizeof defines,
                  "#version 330 core\n#define COLOR %d\n#define ALPHA %d\n%s", shading.color,
                  shading.alpha, shading.fog ? "#define FOG\n" : "");
    std::string fragment = defines;
    if (shading.alphaFunc != 0) {
        fragment += "#define ALPHA_PASSES(v) (v ";
        fragment += kPasses[shading.alphaFunc];
        fragment += " uAlphaRef)\n";
    }
    fragment += kFragmentShader;
    Program& p = programs_.emplace_back();
    p.shading = shading;
    p.name = LinkProgram(kVertexShader, fragment.c_str());
    if (p.name != 0) {
        glUseProgram(p.name);
        glUniform1i(glGetUniformLocation(p.name, "uTexture"), 0);
        p.clip = glGetUniformLocation(p.name, "uClip");
        p.fogColor = glGetUniformLocation(p.name, "uFogColor");
        p.alphaRef = glGetUniformLocation(p.name, "uAlphaRef");
    }
    return programs_.size() - 1;
}

GLuint FloorReplay::SamplerFor(const SamplerKey& key) {
    for (const auto& [k, sampler] : samplers_) {
        if (k == key)
            return sampler;
    }
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    const bool magLinear = key.mag == gfx::D3DTEXF_LINEAR || key.mag == gfx::D3DTEXF_ANISOTROPIC;
    const bool minLinear = key.min == gfx::D3DTEXF_LINEAR || key.min == gfx::D3DTEXF_ANISOTROPIC;
    GLint min = minLinear ? GL_LINEAR : GL_NEAREST;
    if (key.mip == gfx::D3DTEXF_POINT)
        min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (key.mip == gfx::D3DTEXF_LINEAR || key.mip == gfx::D3DTEXF_ANISOTROPIC)
        min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
    const bool mirrorClamp = epoxy_gl_version() >= 44;
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, Wrap(key.addressU, mirrorClamp));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, Wrap(key.addressV, mirrorClamp));
    const gfx::ColorValue border = ColorOf(key.border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, &border.r);
    if (maxAnisotropy_ > 0 && key.anisotropy > 1) {
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            std::clamp(static_cast<float>(key.anisotropy), 1.0f, maxAnisotropy_));
    }
    samplers_.emplace_back(key, sampler);
    return sampler;
}

void FloorReplay::Apply(const Raster& r) {
    if (r.depthTest != raster_.depthTest)
        r.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if (r.depthFunc != raster_.depthFunc)
        glDepthFunc(r.depthFunc);
    if (r.depthWrite != raster_.depthWrite)
        glDepthMask(r.depthWrite ? GL_TRUE : GL_FALSE);
    if (r.cull != raster_.cull) {
        if (r.cull == GL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(r.cull);
        }
    }
    if (r.blend != raster_.blend)
        r.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if (r.source != raster_.source || r.destination != raster_.destination)
        glBlendFunc(r.source, r.destination);
    if (r.equation != raster_.equation)
        glBlendEquation(r.equation);
    if (r.dither != raster_.dither)
        r.dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
    if (r.colorMask != raster_.colorMask) {
        glColorMask((r.colorMask & 1) != 0, (r.colorMask & 2) != 0, (r.colorMask & 4) != 0,
                    (r.colorMask & 8) != 0);
    }
    raster_ = r;
}

void FloorReplay::SetViewport(const gfx::Viewport& v) {
    if (v.x == viewport_.x && v.y == viewport_.y && v.width == viewport_.width &&
        v.height == viewport_.height && v.minZ == viewport_.minZ && v.maxZ == viewport_.maxZ) {
        return;
    }
    glViewport(static_cast<GLint>(v.x),
               static_cast<GLint>(frame_->height) - static_cast<GLint>(v.y + v.height),
               static_cast<GLsizei>(v.width), static_cast<GLsizei>(v.height));
    glDepthRange(v.minZ, v.maxZ);
    viewport_ = v;
}

void FloorReplay::Clear(const CapturedClear& clear) {
    GLbitfield mask = 0;
    if ((clear.flags & gfx::D3DCLEAR_TARGET) != 0) {
        const gfx::ColorValue c = ColorOf(clear.color);
        glClearColor(c.r, c.g, c.b, c.a);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        raster_.colorMask = 0xF;
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((clear.flags & gfx::D3DCLEAR_ZBUFFER) != 0) {
        glClearDepth(clear.z);
        glDepthMask(GL_TRUE);
        raster_.depthWrite = true;
        mask |= GL_DEPTH_BUFFER_BIT;
        // Depth alone must keep the stencil bits beside it, which llvmpipe does
        // pixel by pixel; no draw of the frame reads them, so they go too and
        // the clear is a plain fill.
        if (!stencilUsed_)
            mask |= GL_STENCIL_BUFFER_BIT;
    }
    const gfx::Viewport& v = clear.viewport;
    const gfx::Rect view{static_cast<int32_t>(v.x), static_cast<int32_t>(v.y),
                         static_cast<int32_t>(v.x + v.width), static_cast<int32_t>(v.y + v.height)};
    glEnable(GL_SCISSOR_TEST);
    const auto area = [&](const gfx::Rect& r) {
        const gfx::Rect cut{std::max(r.left, view.left), std::max(r.top, view.top),
                            std::min(r.right, view.right), std::min(r.bottom, view.bottom)};
        if (cut.left >= cut.right || cut.top >= cut.bottom)
            return;
        glScissor(cut.left, static_cast<GLint>(frame_->height) - cut.bottom, cut.right - cut.left,
                  cut.bottom - cut.top);
        glClear(mask);
    };
    if (clear.rects.empty())
        area(view);
    for (const gfx::Rect& r : clear.rects) area(r);
    glDisable(GL_SCISSOR_TEST);
}

void FloorReplay::Draw() {
    for (const Op& op : ops_) {
        if (op.clear) {
            Clear(frame_->clears[op.index]);
            continue;
        }
        const Call& d = calls_[op.index];
        SetViewport(d.viewport);
        Apply(d.raster);
        Program& p = programs_[d.program];
        if (d.program != program_) {
            glUseProgram(p.name);
            program_ = d.program;
            clip_ = ~size_t{0};
        }
        if (d.clip != clip_) {
            glUniformMatrix4fv(p.clip, 1, GL_FALSE, clips_[d.clip].data());
            clip_ = d.clip;
        }
        if (p.shading.fog && d.fogColor != p.fogColorSet) {
            glUniform3fv(p.fogColor, 1, d.fogColor.data());
            p.fogColorSet = d.fogColor;
        }
        if (p.shading.alphaFunc != 0 && d.alphaRef != p.alphaRefSet) {
            glUniform1f(p.alphaRef, d.alphaRef);
            p.alphaRefSet = d.alphaRef;
        }
        if (d.texture >= 0 && d.texture != texture_) {
            glBindTexture(GL_TEXTURE_2D, textures_[static_cast<size_t>(d.texture)]);
            texture_ = d.texture;
        }
        if (d.texture >= 0 && d.baseLevel != baseLevels_[static_cast<size_t>(d.texture)]) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, d.baseLevel);
            baseLevels_[static_cast<size_t>(d.texture)] = d.baseLevel;
        }
        if (d.sampler != 0 && d.sampler != sampler_) {
            glBindSampler(0, d.sampler);
            sampler_ = d.sampler;
        }
        if (d.indexStart >= 0) {
            glDrawElements(d.mode, d.count, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(d.indexStart * 4));
        } else {
            glDrawArrays(d.mode, d.first, d.count);
        }
    }
}

std::string FloorReplay::Summary() const {
    constexpr const char* kSources[] = {"colour", "texture", "texture x colour"};
    std::vector<size_t> uses(programs_.size());
    size_t blended = 0;
    for (const Call& call : calls_) {
        ++uses[call.program];
        blended += call.raster.blend ? 1 : 0;
    }
    std::string text = std::to_string(calls_.size()) + " draws (" + std::to_string(blended) +
                       " blended) in " + std::to_string(programs_.size()) + " programs:";
    for (size_t i = 0; i < programs_.size(); ++i) {
        const Shading& s = programs_[i].shading;
        text += std::string(i == 0 ? " " : ", ") + std::to_string(uses[i]) + " rgb " +
                kSources[s.color] + " a " + kSources[s.alpha] + (s.fog ? " fogged" : "") +
                (s.alphaFunc != 0 ? " alpha-tested" : "");
    }
    return text;
}

}  // namespace bench
