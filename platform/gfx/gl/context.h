// The GL context a device renders with, shared between the device and every
// object it created. Objects may outlive their device (the engine releases its
// textures and buffers in whatever order its globals die), so they hold this
// record rather than the device: once the device is gone `alive` is false, the
// GL names are already deleted, and their own release only frees memory.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_api.h"

namespace gfx::gl {

class Resource;

struct Context {
    os::Window* owner = nullptr;  // the window layer's handle
    SDL_GLContext gl = nullptr;
    bool alive = false;
    std::vector<Resource*> resources;  // every live object made by the device

    // The SDL window drawn into, asked for each time (a resize may replace it);
    // null once the owner is destroyed.
    SDL_Window* Native() const;
    // Makes the context current on this thread; false once the device is gone.
    bool MakeCurrent() const;
};

// Base of everything that owns GL names.
class Resource {
  public:
    explicit Resource(std::shared_ptr<Context> context);
    virtual ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Called by the dying device: forget every GL name, deleting them first when
    // the context is current (deleteNames) — a context that cannot be made
    // current any more takes its objects with it when it is deleted. The CPU copy
    // stays, so the object remains usable in memory.
    virtual void DropGl(bool deleteNames) = 0;

    const Context* OwnerContext() const { return context_.get(); }

  protected:
    // True when GL may be called for this object right now.
    bool GlReady() const { return context_->MakeCurrent(); }

    std::shared_ptr<Context> context_;
};

// What one GL context can do, read once when the context is made.
struct Limits {
    int glVersion = 0;  // major * 10 + minor
    uint32_t maxTextureSize = 0;
    uint32_t maxRenderbufferSize = 0;
    uint32_t maxViewportWidth = 0;
    uint32_t maxViewportHeight = 0;
    bool anisotropy = false;
    float maxAnisotropy = 1.0f;
    // Direct3D's clip-space depth runs 0..w where GL's runs -w..w. With
    // glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE) the hardware takes ours as is;
    // without it the vertex shader must remap z to 2z - w before writing
    // gl_Position, and this flag is what tells it to.
    bool clipControl = false;
    // The renderer is llvmpipe, whose frames' fences the device holds
    // (frame_fences.h).
    bool llvmpipe = false;

    // The largest back buffer we can draw into with this context.
    uint32_t MaxBackBufferWidth() const;
    uint32_t MaxBackBufferHeight() const;
};

// Reads the limits of the current context.
Limits QueryLimits();

// The capabilities a device on such a context reports.
Caps CapsFromLimits(const Limits& limits);

// The adapter's capabilities. They come from the first device's context; before
// any device exists a throw-away hidden window and context are made to read them,
// so the answer never depends on creation order. Cached for the process.
HResult AdapterCaps(Caps* caps);
void RememberAdapterCaps(const Caps& caps);

// How a texture format is stored in GL. On desktop GL every format is uploaded
// exactly as the application wrote it (no conversion on the processor): the
// packed GL types read the same little-endian words Direct3D stores. ES has
// no BGRA order and no reversed packed types, so there the texels are put in
// its order while they are uploaded (ToGlOrder), alpha set where the format
// has none.
struct GlFormat {
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool opaque = false;  // the X formats: alpha reads as 1 whatever the bits say
    uint32_t bytesPerTexel = 0;
};

// Writes `count` texels of the format in the order GL reads them (on ES; on
// desktop GL they are uploaded as they are and this is never called).
void ToGlOrder(const GlFormat& format, uint32_t d3dFormat, const uint8_t* texels, size_t count,
               uint8_t* out);

// False for formats a texture cannot have.
bool TextureGlFormat(uint32_t format, GlFormat* out);
// The same for desktop GL or ES, whichever this build draws with.
bool TextureGlFormatFor(uint32_t format, bool gles, GlFormat* out);

}  // namespace gfx::gl
