// The GL the backend is written against: desktop OpenGL 3.3 core through
// libepoxy, or, built with BRAKKA_GLES, OpenGL ES 3.0 as WebGL2 offers it.
// The two differ where ES lacks something (BGRA uploads and attributes, base
// vertices, buffer mapping, border clamping, polygon modes, clip control); the
// backend asks kGles there and takes the ES way.
#pragma once

#if defined(BRAKKA_GLES)
#include <GLES3/gl3.h>
// GL_TEXTURE_MAX_ANISOTROPY_EXT, where the extension is offered.
#include <GLES2/gl2ext.h>
// Desktop GL's names for the texture formats' desktop rows (context.cpp),
// which an ES context is never given.
#define GL_BGRA 0x80E1
#define GL_UNSIGNED_INT_8_8_8_8_REV 0x8367
#define GL_UNSIGNED_SHORT_1_5_5_5_REV 0x8366
#define GL_UNSIGNED_SHORT_4_4_4_4_REV 0x8365
#else
#include <epoxy/gl.h>
#endif

namespace gfx::gl {

#if defined(BRAKKA_GLES)
constexpr bool kGles = true;
#else
constexpr bool kGles = false;
#endif

// Depth range and clear depth: ES has them in float only, desktop GL 3.3 in
// double only.
inline void DepthRange(float nearZ, float farZ) {
#if defined(BRAKKA_GLES)
    glDepthRangef(nearZ, farZ);
#else
    glDepthRange(nearZ, farZ);
#endif
}

inline void ClearDepth(float z) {
#if defined(BRAKKA_GLES)
    glClearDepthf(z);
#else
    glClearDepth(z);
#endif
}

// The current context's version, major * 10 + minor (ES 3.0: 30).
int GlVersion();
// Whether the current context offers the extension ("GL_EXT_...").
bool HasGlExtension(const char* name);

}  // namespace gfx::gl
