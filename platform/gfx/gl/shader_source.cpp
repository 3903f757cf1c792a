#include "platform/gfx/gl/shader_source.h"

namespace gfx::gl {

// The state that decides which paths run (vertex elements, blending, lighting,
// fog modes, the stage operations, alpha test) is not read from uniforms: the
// program is specialised with it as constants (#define uFormat 6 and so on), so
// the compiler drops every path the state does not take. The rest of the state
// stays in uniforms.
//
// Matrices arrive exactly as the application stored them (row by row, for row
// vectors). Read column by column that is the transpose, so `M * v` here is the
// application's `v * M`.
const char* const kFixedVertexShader = R"GLSL(
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aWeights;
layout(location = 2) in uvec4 aIndices;
layout(location = 3) in vec3 aNormal;
layout(location = 4) in float aPointSize;
layout(location = 5) in vec4 aDiffuse;
layout(location = 6) in vec4 aSpecular;
layout(location = 7) in vec4 aTexCoord;

layout(std140) uniform Palette { mat4 uPalette[256]; };

uniform mat4 uWorldView;
uniform mat4 uNormalMatrix;
uniform mat4 uView;
uniform mat4 uProjection;
uniform vec4 uViewport;
uniform vec2 uPixelShift;
uniform bool uRemapDepth;

uniform vec4 uMaterial[4];
uniform float uPower;
uniform ivec4 uSource;
uniform vec4 uAmbient;
uniform int uLightCount;
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightSpecular[8];
uniform vec4 uLightAmbient[8];
uniform vec4 uLightPosition[8];
uniform vec4 uLightDirection[8];
uniform vec4 uLightAttenuation[8];
uniform vec4 uLightSpot[8];
uniform bool uSpecularEnable;
uniform bool uNormalize;
uniform bool uLocalViewer;
uniform bool uRangeFog;
uniform vec3 uFogParams;
uniform float uPointSize;

INTERP out vec4 vDiffuse;
INTERP out vec4 vSpecular;
out vec2 vTexCoord;
out float vFog;
out float vDepth;

const int kHasNormal = 1;
const int kHasDiffuse = 2;
const int kHasSpecular = 4;
const int kPretransformed = 8;
const int kHasPointSize = 16;

float FogFactor(int mode, float d) {
    if (mode == 3) {
        float span = uFogParams.y - uFogParams.x;
        if (span == 0.0) return d < uFogParams.y ? 1.0 : 0.0;
        return clamp((uFogParams.y - d) / span, 0.0, 1.0);
    }
    if (mode == 1) return clamp(exp(-d * uFogParams.z), 0.0, 1.0);
    if (mode == 2) {
        float x = d * uFogParams.z;
        return clamp(exp(-x * x), 0.0, 1.0);
    }
    return 1.0;
}

vec4 Pick(int source, vec4 material, vec4 diffuse, vec4 specular) {
    if (source == 1) return diffuse;
    if (source == 2) return specular;
    return material;
}

void main() {
    vec4 diffuseIn = (uFormat & kHasDiffuse) != 0 ? VERTEX_COLOUR(aDiffuse) : vec4(1.0);
    vec4 specularIn = (uFormat & kHasSpecular) != 0 ? VERTEX_COLOUR(aSpecular) : vec4(0.0);
    vTexCoord = aTexCoord.xy;
    gl_PointSize = (uFormat & kHasPointSize) != 0 ? aPointSize : uPointSize;

    if ((uFormat & kPretransformed) != 0) {
        // Screen pixels, taken to clip space by the inverse of the viewport
        // mapping; the pixel shift below applies to them as to everything else.
        float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
        vec2 ndc = vec2((aPosition.x - uViewport.x) / uViewport.z * 2.0 - 1.0,
                        1.0 - (aPosition.y - uViewport.y) / uViewport.w * 2.0) + uPixelShift;
        float z = uRemapDepth ? aPosition.z * 2.0 - 1.0 : aPosition.z;
        gl_Position = vec4(ndc, z, 1.0) * w;
        vDiffuse = diffuseIn;
        vSpecular = specularIn;
        // Transformed vertices carry their own fog factor in the specular alpha.
        vFog = (uFormat & kHasSpecular) != 0 ? VERTEX_COLOUR(aSpecular).a : 1.0;
        vDepth = 0.0;
        return;
    }

    vec3 normal = (uFormat & kHasNormal) != 0 ? aNormal : vec3(0.0);
    vec3 posView;
    vec3 normalView;
    if (uBlendCount == 0) {
        posView = (uWorldView * vec4(aPosition.xyz, 1.0)).xyz;
        normalView = mat3(uNormalMatrix) * normal;
    } else {
        vec4 p = vec4(0.0);
        vec3 n = vec3(0.0);
        float sum = 0.0;
        for (int k = 0; k < uBlendCount; ++k) {
            float weight;
            if (k == uBlendCount - 1) {
                weight = 1.0 - sum;
            } else {
                weight = aWeights[k];
                sum += weight;
            }
            mat4 m = uPalette[uIndexed ? aIndices[k] : uint(k)];
            p += weight * (m * vec4(aPosition.xyz, 1.0));
            n += weight * (mat3(m) * normal);
        }
        posView = (uView * vec4(p.xyz, 1.0)).xyz;
        normalView = mat3(uView) * n;
    }
    gl_Position = uProjection * vec4(posView, 1.0);
    gl_Position.xy += uPixelShift * gl_Position.w;
    if (uRemapDepth) gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;

    if (uLighting) {
        vec3 N = normalView;
        if (uNormalize && dot(N, N) > 0.0) N = normalize(N);
        vec4 md = Pick(uSource.x, uMaterial[0], diffuseIn, specularIn);
        vec4 ma = Pick(uSource.y, uMaterial[1], diffuseIn, specularIn);
        vec4 ms = Pick(uSource.z, uMaterial[2], diffuseIn, specularIn);
        vec4 me = Pick(uSource.w, uMaterial[3], diffuseIn, specularIn);
        vec3 ambient = uAmbient.rgb;
        vec3 diffuse = vec3(0.0);
        vec3 specular = vec3(0.0);
        vec3 toEye = uLocalViewer ? normalize(-posView) : vec3(0.0, 0.0, -1.0);
        for (int i = 0; i < uLightCount; ++i) {
            vec3 L;
            float atten = 1.0;
            int type = int(uLightPosition[i].w);
            if (type == 3) {
                L = -uLightDirection[i].xyz;
            } else {
                vec3 d = uLightPosition[i].xyz - posView;
                float dist = length(d);
                if (dist > uLightAttenuation[i].w) continue;
                L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);
                float denom = uLightAttenuation[i].x + uLightAttenuation[i].y * dist +
                              uLightAttenuation[i].z * dist * dist;
                atten = denom > 0.0 ? 1.0 / denom : 1.0;
                if (type == 2) {
                    float rho = dot(-L, uLightDirection[i].xyz);
                    if (rho <= uLightSpot[i].y) {
                        atten = 0.0;
                    } else if (rho < uLightSpot[i].x) {
                        float t = (rho - uLightSpot[i].y) / (uLightSpot[i].x - uLightSpot[i].y);
                        atten *= pow(t, uLightSpot[i].z);
                    }
                }
            }
            ambient += atten * uLightAmbient[i].rgb;
            float nDotL = dot(N, L);
            if (nDotL > 0.0) {
                diffuse += atten * nDotL * uLightDiffuse[i].rgb;
                if (uSpecularEnable) {
                    float nDotH = max(dot(N, normalize(L + toEye)), 0.0);
                    float highlight = uPower > 0.0 ? pow(nDotH, uPower) : 1.0;
                    specular += atten * highlight * uLightSpecular[i].rgb;
                }
            }
        }
        vDiffuse = clamp(vec4(me.rgb + ma.rgb * ambient + md.rgb * diffuse, md.a), 0.0, 1.0);
        vSpecular = vec4(clamp(ms.rgb * specular, 0.0, 1.0), specularIn.a);
    } else {
        vDiffuse = diffuseIn;
        vSpecular = specularIn;
    }

    vDepth = posView.z;
    vFog = FogFactor(uFogMode, uRangeFog ? length(posView) : posView.z);
}
)GLSL";

const char* const kFixedFragmentShader = R"GLSL(
INTERP in vec4 vDiffuse;
INTERP in vec4 vSpecular;
in vec2 vTexCoord;
in float vFog;
in float vDepth;

uniform sampler2D uTexture;
uniform vec4 uTFactor;
uniform float uAlphaRef;
uniform vec3 uFogParams;
uniform vec4 uFogColor;

out vec4 fragColor;

float TableFog(float d) {
    if (uFogTableMode == 3) {
        float span = uFogParams.y - uFogParams.x;
        if (span == 0.0) return d < uFogParams.y ? 1.0 : 0.0;
        return clamp((uFogParams.y - d) / span, 0.0, 1.0);
    }
    float x = d * uFogParams.z;
    return clamp(uFogTableMode == 1 ? exp(-x) : exp(-x * x), 0.0, 1.0);
}

vec4 Argument(int arg, vec4 tex) {
    int which = arg & 15;
    vec4 v = vDiffuse;  // diffuse, and "current" on the first stage
    if (which == 2) v = tex;
    else if (which == 3) v = uTFactor;
    else if (which == 4) v = vSpecular;
    if ((arg & 16) != 0) v = vec4(1.0) - v;
    if ((arg & 32) != 0) v = vec4(v.a);
    return v;
}

vec4 Operate(int op, vec4 a, vec4 b, vec4 tex) {
    if (op == 2) return a;
    if (op == 3) return b;
    if (op == 4) return a * b;
    if (op == 5) return clamp(a * b * 2.0, 0.0, 1.0);
    if (op == 6) return clamp(a * b * 4.0, 0.0, 1.0);
    if (op == 7) return clamp(a + b, 0.0, 1.0);
    if (op == 8) return clamp(a + b - 0.5, 0.0, 1.0);
    if (op == 9) return clamp((a + b - 0.5) * 2.0, 0.0, 1.0);
    if (op == 10) return clamp(a - b, 0.0, 1.0);
    if (op == 11) return clamp(a + b * (1.0 - a), 0.0, 1.0);
    if (op == 12) return mix(b, a, vDiffuse.a);
    if (op == 13) return mix(b, a, tex.a);
    return a;
}

bool AlphaPasses(float a) {
    float v = floor(a * 255.0 + 0.5);
    if (uAlphaFunc == 1) return false;
    if (uAlphaFunc == 2) return v < uAlphaRef;
    if (uAlphaFunc == 3) return v == uAlphaRef;
    if (uAlphaFunc == 4) return v <= uAlphaRef;
    if (uAlphaFunc == 5) return v > uAlphaRef;
    if (uAlphaFunc == 6) return v != uAlphaRef;
    if (uAlphaFunc == 7) return v >= uAlphaRef;
    return true;
}

void main() {
    // An empty stage reads white, so a texture-modulated draw shows its colour.
    vec4 tex = uHasTexture ? texture(uTexture, vTexCoord) : vec4(1.0);
    vec4 color;
    if (uColorOp.x == 1) {
        color = vDiffuse;
    } else {
        color.rgb = Operate(uColorOp.x, Argument(uColorOp.y, tex), Argument(uColorOp.z, tex), tex).rgb;
        color.a = uAlphaOp.x == 1 ? vDiffuse.a
                                  : Operate(uAlphaOp.x, Argument(uAlphaOp.y, tex),
                                            Argument(uAlphaOp.z, tex), tex).a;
    }
    if (uSpecularAdd) color.rgb = min(color.rgb + vSpecular.rgb, vec3(1.0));
    if (uFogOn) {
        float f = uFogTableMode != 0 ? TableFog(vDepth) : clamp(vFog, 0.0, 1.0);
        color.rgb = mix(uFogColor.rgb, color.rgb, f);
    }
    if (uAlphaFunc != 8 && !AlphaPasses(color.a)) discard;
    fragColor = color;
}
)GLSL";

}  // namespace gfx::gl
