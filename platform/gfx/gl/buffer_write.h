// The binding a buffer's data is written from the processor through. Desktop
// GL writes every buffer through GL_COPY_WRITE_BUFFER, a target no vertex
// array records, so the draw path's bindings stay as they were. WebGL fixes a
// buffer's kind by the first target it is bound to, so ES writes vertices
// through GL_ARRAY_BUFFER (which no vertex array records either) and indices
// through GL_ELEMENT_ARRAY_BUFFER, which the bound vertex array does record:
// that one is set aside while the data goes in and bound again afterwards.
#pragma once

#include "platform/gfx/gl/gl_api.h"

namespace gfx::gl {

class BufferWrite {
  public:
    BufferWrite(GLuint buffer, bool indices)
        : target_(!kGles    ? GL_COPY_WRITE_BUFFER
                  : indices ? GL_ELEMENT_ARRAY_BUFFER
                            : GL_ARRAY_BUFFER) {
        if (target_ == GL_ELEMENT_ARRAY_BUFFER) {
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
            if (vertexArray_ != 0)
                glBindVertexArray(0);
        }
        glBindBuffer(target_, buffer);
    }
    ~BufferWrite() {
        if (vertexArray_ != 0)
            glBindVertexArray(static_cast<GLuint>(vertexArray_));
    }
    BufferWrite(const BufferWrite&) = delete;
    BufferWrite& operator=(const BufferWrite&) = delete;

    GLenum Target() const { return target_; }

  private:
    GLenum target_;
    GLint vertexArray_ = 0;
};

}  // namespace gfx::gl
