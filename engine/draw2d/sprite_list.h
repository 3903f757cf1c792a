// SpriteList: a fixed array of sprites, each a texture cut into a grid of
// equal frames. One frame is drawn as a coloured, textured quad, either on the
// screen in pixels (camera in its 2D mode) or in the scene as a billboard that
// faces the camera. The list does not own the textures.
#pragma once

#include <cstdint>

#include "engine/draw2d/screen_vertex.h"
#include "platform/gfx/device.h"

void SetSpriteDevice(gfx::Device* device);
void SetSpriteScreen(int width, int height);

struct Sprite {
    gfx::Texture* texture = nullptr;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    float billboardWidth = 0;
    float billboardHeight = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t billboardColumns = 0;
    int32_t billboardRows = 0;
    float columnStep = 0;
    float billboardColumnStep = 0;
    float rowStep = 0;
    float billboardRowStep = 0;
};

class SpriteList {
  public:
    SpriteList() = default;
    ~SpriteList();

    SpriteList(const SpriteList&) = delete;
    SpriteList& operator=(const SpriteList&) = delete;

    void CreateVertices();
    bool Allocate(int32_t count);

    // A grid below one column or row is taken as one.
    bool SetTexture(int32_t index, gfx::Texture* texture, int32_t columns, int32_t rows,
                    int32_t frameWidth, int32_t frameHeight);
    bool SetBillboardTexture(int32_t index, gfx::Texture* texture, float width, float height,
                             int32_t columns, int32_t rows);
    bool ReplaceTexture(int32_t index, gfx::Texture* texture);
    bool SetFrameSize(int32_t index, int32_t frameWidth, int32_t frameHeight);
    bool SetBillboardSize(int32_t index, float width, float height);
    void SetTexturing(bool on) { texturing_ = on; }

    bool Begin();
    // color 0xFFFFFFFF means white at `alpha`; any other colour is used as it is.
    bool Draw(int32_t index, int32_t x, int32_t y, int32_t frame, int32_t flip, gfx::Color color,
              float rotation, int32_t alpha, float anchorX, float anchorY);
    bool DrawCorners(int32_t index, int32_t x, int32_t y, int32_t frame, int32_t flip,
                     gfx::Color topLeft, gfx::Color topRight, gfx::Color bottomLeft,
                     gfx::Color bottomRight, float rotation, float anchorX, float anchorY);

    void SetViewDirection(float dx, float dy, float dz);
    void BeginBillboards(bool withPitch);
    bool DrawBillboard(int32_t index, float x, float y, float z, int32_t frame, int32_t flip,
                       gfx::Color color, float rotation, int32_t alpha, float anchorX,
                       float anchorY);

    int32_t Count() const { return count_; }
    // The sprite at `index`, or null for a bad index.
    const Sprite* GetSprite(int32_t index) const;
    bool Texturing() const { return texturing_; }
    bool HasVertices() const { return vertices_ != nullptr; }
    const gfx::Matrix& BillboardMatrix() const { return billboard_; }
    const ScreenVertex* Vertices() const { return vertices_; }

  private:
    bool ValidIndex(int32_t index) const { return index >= 0 && index < count_; }
    bool SetTextureIndexCheck(int32_t index);
    void FillCell(int32_t frame, int32_t flip, int32_t columns, int32_t rows, float columnStep,
                  float rowStep);
    bool Submit(const Sprite& sprite, const gfx::Matrix& world);
    bool DrawScreen(int32_t index, int32_t x, int32_t y, int32_t frame, int32_t flip,
                    const gfx::Color colors[4], float rotation, float anchorX, float anchorY);

    Sprite* sprites_ = nullptr;
    int32_t count_ = 0;
    ScreenVertex* vertices_ = nullptr;
    gfx::Matrix billboard_{};
    gfx::Vector3 viewDirection_{};
    bool texturing_ = false;
};
