#include "engine/draw2d/sprite_list.h"

#include <cmath>
#include <new>

#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"
#include "platform/d3dx/math.h"

using d3dx::operator*;

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;
int screenWidth = 640;
int screenHeight = 480;

// atan(numerator / denominator) without dividing by zero: a zero denominator
// gives the limit the ratio heads for (its sign taken from both operands, as
// the division would), and 0 / 0 (looking straight up or down) no turn.
float AtanOfRatio(float numerator, float denominator) {
    if (denominator != 0)
        return std::atan(numerator / denominator);
    if (numerator == 0 || std::isnan(numerator))
        return 0;
    const bool positive = (numerator > 0) != std::signbit(denominator);
    return positive ? d3dx::kPi / 2 : -d3dx::kPi / 2;
}

}  // namespace

void SetSpriteDevice(gfx::Device* newDevice) {
    device = newDevice;
}

void SetSpriteScreen(int width, int height) {
    screenWidth = width;
    screenHeight = height;
}

SpriteList::~SpriteList() {
    delete[] vertices_;
    delete[] sprites_;
}

void SpriteList::CreateVertices() {
    if (device == nullptr) {
        debugLog.Warning("Tentativa de criar vertexbuffer sem setar direct3d device.");
        return;
    }
    if (vertices_ == nullptr)
        vertices_ = new (std::nothrow) ScreenVertex[4]{};
    if (vertices_ == nullptr) {
        debugLog.Warning("Erro ao criar vertex buffer para sprites.");
        return;
    }
    texturing_ = true;
    debugLog.Write("Vertex Buffer para sprites criado com sucesso.");
}

bool SpriteList::Allocate(int32_t count) {
    Sprite* sprites =
        count >= 0 ? new (std::nothrow) Sprite[static_cast<size_t>(count)]{} : nullptr;
    if (sprites == nullptr) {
        debugLog.Warning("Memoria insuficiente para criar lista de sprites.");
        return false;
    }
    delete[] sprites_;
    sprites_ = sprites;
    count_ = count;
    return true;
}

const Sprite* SpriteList::GetSprite(int32_t index) const {
    return ValidIndex(index) ? &sprites_[index] : nullptr;
}

bool SpriteList::SetTextureIndexCheck(int32_t index) {
    if (ValidIndex(index))
        return true;
    debugLog.Warning("Tentativa de setar textura em sprite de indice inválido %d.", index);
    return false;
}

bool SpriteList::SetTexture(int32_t index, gfx::Texture* texture, int32_t columns, int32_t rows,
                            int32_t frameWidth, int32_t frameHeight) {
    if (!SetTextureIndexCheck(index))
        return false;
    // A grid of no cells has no frame to show; one cell is the nearest sense.
    columns = columns < 1 ? 1 : columns;
    rows = rows < 1 ? 1 : rows;
    Sprite& sprite = sprites_[index];
    sprite.texture = texture;
    gfx::SurfaceDesc desc;
    if (texture != nullptr && gfx::Succeeded(texture->GetLevelDesc(0, &desc))) {
        if (frameWidth == 0) {
            sprite.frameWidth = static_cast<int32_t>(desc.width / static_cast<uint32_t>(columns));
            sprite.frameHeight = static_cast<int32_t>(desc.height / static_cast<uint32_t>(rows));
        } else {
            sprite.frameWidth = frameWidth;
            sprite.frameHeight = frameHeight;
        }
    }
    sprite.columns = columns;
    sprite.rows = rows;
    sprite.columnStep = 1.0f / static_cast<float>(columns);
    sprite.rowStep = 1.0f / static_cast<float>(rows);
    return true;
}

bool SpriteList::SetBillboardTexture(int32_t index, gfx::Texture* texture, float width,
                                     float height, int32_t columns, int32_t rows) {
    if (!SetTextureIndexCheck(index))
        return false;
    columns = columns < 1 ? 1 : columns;
    rows = rows < 1 ? 1 : rows;
    Sprite& sprite = sprites_[index];
    sprite.texture = texture;
    sprite.billboardWidth = width;
    sprite.billboardHeight = height;
    sprite.billboardColumns = columns;
    sprite.billboardRows = rows;
    sprite.billboardColumnStep = 1.0f / static_cast<float>(columns);
    sprite.billboardRowStep = 1.0f / static_cast<float>(rows);
    return true;
}

bool SpriteList::ReplaceTexture(int32_t index, gfx::Texture* texture) {
    if (!SetTextureIndexCheck(index))
        return false;
    sprites_[index].texture = texture;
    return true;
}

bool SpriteList::SetFrameSize(int32_t index, int32_t frameWidth, int32_t frameHeight) {
    if (!ValidIndex(index))
        return false;
    sprites_[index].frameWidth = frameWidth;
    sprites_[index].frameHeight = frameHeight;
    return true;
}

bool SpriteList::SetBillboardSize(int32_t index, float width, float height) {
    if (!ValidIndex(index))
        return false;
    sprites_[index].billboardWidth = width;
    sprites_[index].billboardHeight = height;
    return true;
}

bool SpriteList::Begin() {
    if (vertices_ == nullptr || device == nullptr)
        return false;
    return gfx::Succeeded(device->SetVertexShader(kScreenVertexFormat));
}

void SpriteList::FillCell(int32_t frame, int32_t flip, int32_t columns, int32_t rows,
                          float columnStep, float rowStep) {
    // A sprite whose grid was never set counts as one cell.
    if (columns < 1) {
        columns = 1;
        columnStep = 1;
    }
    if (rows < 1) {
        rows = 1;
        rowStep = 1;
    }
    // The row divides by the number of rows, not of columns: on a grid of one
    // column and four rows, frames 0 to 3 all show the top cell.
    const int32_t column = frame % columns;
    const int32_t row = frame / rows;
    const float uL = static_cast<float>(column) * columnStep;
    const float uR = static_cast<float>(column + 1) * columnStep;
    const float vT = static_cast<float>(row) * rowStep;
    const float vB = static_cast<float>(row + 1) * rowStep;
    flip = flip < 1 ? 1 : (flip > 4 ? 4 : flip);
    const bool mirrorU = flip == 2 || flip == 4;
    const bool mirrorV = flip == 3 || flip == 4;
    const float left = mirrorU ? uR : uL;
    const float right = mirrorU ? uL : uR;
    const float bottom = mirrorV ? vT : vB;
    const float top = mirrorV ? vB : vT;
    vertices_[0].u = left;
    vertices_[0].v = bottom;
    vertices_[1].u = left;
    vertices_[1].v = top;
    vertices_[2].u = right;
    vertices_[2].v = bottom;
    vertices_[3].u = right;
    vertices_[3].v = top;
}

bool SpriteList::Submit(const Sprite& sprite, const gfx::Matrix& world) {
    device->SetTransform(gfx::D3DTS_WORLD, &world);
    if (texturing_) {
        device->SetTexture(0, sprite.texture);
        AddTextureChangeCount(1);
    }
    if (gfx::Failed(
            device->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, vertices_, sizeof(ScreenVertex))))
        return false;
    AddTriangleCount(2);
    AddDrawCallCount(1);
    return true;
}

bool SpriteList::DrawScreen(int32_t index, int32_t x, int32_t y, int32_t frame, int32_t flip,
                            const gfx::Color colors[4], float rotation, float anchorX,
                            float anchorY) {
    if (!ValidIndex(index) || vertices_ == nullptr || device == nullptr)
        return false;
    const Sprite& sprite = sprites_[index];
    FillCell(frame, flip, sprite.columns, sprite.rows, sprite.columnStep, sprite.rowStep);
    const float w = static_cast<float>(sprite.frameWidth);
    const float h = static_cast<float>(sprite.frameHeight);
    const float left = -anchorX * w;
    const float right = (1 - anchorX) * w;
    const float bottom = anchorY * h;
    const float top = (1 + anchorY) * h;
    const float xs[4] = {left, left, right, right};
    const float ys[4] = {bottom, top, bottom, top};
    for (int i = 0; i < 4; ++i) {
        vertices_[i].x = xs[i];
        vertices_[i].y = ys[i];
        vertices_[i].z = 0;
        vertices_[i].color = colors[i];
    }
    gfx::Matrix world = d3dx::MatrixTranslation(
        static_cast<float>(x), static_cast<float>(screenHeight) - static_cast<float>(y) - h, 0);
    if (rotation != 0)
        world = d3dx::MatrixRotationZ(rotation) * world;
    return Submit(sprite, world);
}

bool SpriteList::Draw(int32_t index, int32_t x, int32_t y, int32_t frame, int32_t flip,
                      gfx::Color color, float rotation, int32_t alpha, float anchorX,
                      float anchorY) {
    if (color == 0xFFFFFFFFu)
        color = (static_cast<uint32_t>(alpha & 0xFF) << 24) | 0x00FFFFFFu;
    const gfx::Color colors[4] = {color, color, color, color};
    return DrawScreen(index, x, y, frame, flip, colors, rotation, anchorX, anchorY);
}

bool SpriteList::DrawCorners(int32_t index, int32_t x, int32_t y, int32_t frame, int32_t flip,
                             gfx::Color topLeft, gfx::Color topRight, gfx::Color bottomLeft,
                             gfx::Color bottomRight, float rotation, float anchorX, float anchorY) {
    const gfx::Color colors[4] = {bottomLeft, topLeft, bottomRight, topRight};
    return DrawScreen(index, x, y, frame, flip, colors, rotation, anchorX, anchorY);
}

void SpriteList::SetViewDirection(float dx, float dy, float dz) {
    viewDirection_ = {dx, dy, dz};
}

void SpriteList::BeginBillboards(bool withPitch) {
    const float dx = viewDirection_.x;
    const float dy = viewDirection_.y;
    const float dz = viewDirection_.z;
    billboard_ = d3dx::MatrixIdentity();
    if (withPitch)
        billboard_ =
            billboard_ * d3dx::MatrixRotationX(AtanOfRatio(dy, std::sqrt(dx * dx + dz * dz)));
    const float yaw =
        dx >= 0 ? -AtanOfRatio(dz, dx) - d3dx::kPi / 2 : d3dx::kPi / 2 - AtanOfRatio(dz, dx);
    billboard_ = billboard_ * d3dx::MatrixRotationY(yaw);
    if (device == nullptr || gfx::Failed(device->SetVertexShader(kScreenVertexFormat)))
        debugLog.Warning("Erro ao setar vertex shader da classe de sprites.");
}

bool SpriteList::DrawBillboard(int32_t index, float x, float y, float z, int32_t frame,
                               int32_t flip, gfx::Color color, float rotation, int32_t alpha,
                               float anchorX, float anchorY) {
    if (!ValidIndex(index) || vertices_ == nullptr || device == nullptr)
        return false;
    const Sprite& sprite = sprites_[index];
    if (color == 0xFFFFFFFFu)
        color = (static_cast<uint32_t>(alpha & 0xFF) << 24) | 0x00FFFFFFu;
    FillCell(frame, flip, sprite.billboardColumns, sprite.billboardRows, sprite.billboardColumnStep,
             sprite.billboardRowStep);
    const float w = sprite.billboardWidth;
    const float h = sprite.billboardHeight;
    const float left = -anchorX * w;
    const float right = (1 - anchorX) * w;
    const float bottom = -anchorY * h;
    const float top = (1 - anchorY) * h;
    const float xs[4] = {left, left, right, right};
    const float ys[4] = {bottom, top, bottom, top};
    for (int i = 0; i < 4; ++i) {
        vertices_[i].x = xs[i];
        vertices_[i].y = ys[i];
        vertices_[i].z = 0;
        vertices_[i].color = color;
    }
    gfx::Matrix world = billboard_ * d3dx::MatrixTranslation(x, y, z);
    if (rotation != 0)
        world = d3dx::MatrixRotationZ(rotation) * world;
    return Submit(sprite, world);
}
