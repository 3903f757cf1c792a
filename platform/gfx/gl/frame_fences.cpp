#include "platform/gfx/gl/frame_fences.h"

namespace gfx::gl {
namespace {

// A frame always completes; waiting for it is bounded by the renderer alone.
constexpr GLuint64 kUntilDone = ~GLuint64{0};

void Delete(GLsync& sync) {
    if (sync != nullptr)
        glDeleteSync(sync);
    sync = nullptr;
}

}  // namespace

void FrameFences::FrameFlushed() {
    if (!needed_)
        return;
    // Nothing is drawn between the two: both take the fence of the scene just
    // flushed.
    GLsync probe = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    GLsync hold = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (probe == nullptr || hold == nullptr) {
        // This frame goes unheld. The context still holds its fence, so letting
        // go of one of them frees nothing.
        Delete(probe);
        Delete(hold);
        return;
    }
    if (lastProbe_ != nullptr) {
        glClientWaitSync(lastProbe_, 0, kUntilDone);
        Delete(lastProbe_);
        // The last frame's fence is signalled, so the rasterizer has left the
        // one before it.
        Delete(olderHold_);
        olderHold_ = lastHold_;
    }
    lastProbe_ = probe;
    lastHold_ = hold;
}

void FrameFences::Release() {
    if (!needed_)
        return;
    // Once the last frame is done, the newest fence is still the context's
    // own, so none is freed here while the rasterizer may be in it.
    glFinish();
    Delete(lastProbe_);
    Delete(lastHold_);
    Delete(olderHold_);
}

}  // namespace gfx::gl
