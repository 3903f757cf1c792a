// Each frame's fence held past the point where llvmpipe would free it early.
//
// llvmpipe (Mesa 22) renders a frame's scene on a rasterizer thread, which
// signals the scene's fence when done: it counts the fence done under the
// fence's mutex, wakes the waiters, then lets go of the mutex. The context's
// thread takes a fence for done by reading that count without the mutex, and
// recycles the scene at once; when the scene held the fence's last reference,
// the fence is freed there, while the rasterizer may still be waking and
// unlocking inside it. On a loaded machine the rasterizer is preempted in that
// window often enough: its last writes land in freed memory, and the heap
// later aborts the program ("free(): corrupted unsorted chunks") at a random
// frame.
//
// So on llvmpipe every frame's fence gets two sync objects of its own. One
// (the probe) is waited for a frame later, so that the program runs at most
// one frame ahead of the rasterizer; waiting lets go of the probe's
// reference. The other (the hold) keeps the fence until the rasterizer has
// signalled the next frame's fence, when it is surely out of this one, and is
// deleted only then. The game renders one scene a frame; a frame llvmpipe
// splits into several scenes would leave the earlier ones unheld.
#pragma once

#include "platform/gfx/gl/gl_api.h"

namespace gfx::gl {

class FrameFences {
  public:
    FrameFences() = default;
    FrameFences(const FrameFences&) = delete;
    FrameFences& operator=(const FrameFences&) = delete;

    // Whether the renderer needs it (llvmpipe); until told so, nothing is done.
    void Enable(bool needed) { needed_ = needed; }

    // After the frame's last commands are flushed, on the context's thread.
    void FrameFlushed();
    // Before the context goes, current: waits for the last frame and lets go
    // of every fence.
    void Release();

  private:
    bool needed_ = false;
    GLsync lastProbe_ = nullptr;
    GLsync lastHold_ = nullptr;
    GLsync olderHold_ = nullptr;
};

}  // namespace gfx::gl
