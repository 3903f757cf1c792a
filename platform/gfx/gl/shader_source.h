// The GLSL of the fixed-function program. One source serves both shading
// modes; the flat variant is the same text with flat-qualified colours.
#pragma once

namespace gfx::gl {

extern const char* const kFixedVertexShader;
extern const char* const kFixedFragmentShader;

}  // namespace gfx::gl
