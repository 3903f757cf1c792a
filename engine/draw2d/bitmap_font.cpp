#include "engine/draw2d/bitmap_font.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"
#include "engine/resources/package_file.h"
#include "platform/d3dx/math.h"

using d3dx::operator*;

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;
int screenWidth = 640;
int screenHeight = 480;

constexpr int kPathCapacity = 256;

// Truncates toward zero into the table's signed byte; a scaled width beyond
// its range is held at the nearest end instead of wrapping into a wrong sign.
int8_t ToWidth(float precise) {
    if (std::isnan(precise))
        return 0;
    if (precise >= 127.0f)
        return 127;
    if (precise <= -128.0f)
        return -128;
    return static_cast<int8_t>(precise);
}

}  // namespace

void SetFontDevice(gfx::Device* newDevice) {
    device = newDevice;
}

void SetFontScreen(int width, int height) {
    screenWidth = width;
    screenHeight = height;
}

BitmapFont::~BitmapFont() {
    delete[] vertices_;
}

void BitmapFont::CreateVertices() {
    if (device == nullptr) {
        debugLog.Warning("Tentativa de criar vertexbuffer sem setar direct3d device.");
        return;
    }
    if (vertices_ == nullptr)
        vertices_ = new (std::nothrow) ScreenVertex[4]{};
    if (vertices_ == nullptr) {
        debugLog.Warning("Erro ao criar vertex buffer para fontes.");
        return;
    }
    for (int i = 0; i < kGlyphCount; ++i) {
        widths_[i] = 16;
        preciseWidths_[i] = 16.0f;
    }
    BuildQuad();
    debugLog.Write("Vertex Buffers para fontes criado com sucesso.");
}

void BitmapFont::BuildQuad() {
    if (vertices_ == nullptr)
        return;
    const float w = static_cast<float>(cellWidth_);
    const float h = static_cast<float>(cellHeight_);
    const float xs[4] = {0, 0, w, w};
    const float ys[4] = {0, h, 0, h};
    for (int i = 0; i < 4; ++i) {
        vertices_[i].x = xs[i];
        vertices_[i].y = ys[i];
        vertices_[i].z = 0;
    }
}

bool BitmapFont::SetTexture(gfx::Texture* texture) {
    texture_ = texture;
    gfx::SurfaceDesc desc;
    if (texture != nullptr && gfx::Succeeded(texture->GetLevelDesc(0, &desc))) {
        cellWidth_ = static_cast<int32_t>(desc.width / 16);
        cellHeight_ = static_cast<int32_t>(desc.height / 16);
        referenceWidth_ = cellWidth_;
        referenceHeight_ = cellHeight_;
        BuildQuad();
    }
    return true;
}

bool BitmapFont::LoadSizes(const char* fileName, const char* directory, int source,
                           PackageFile* package) {
    if (fileName == nullptr)
        fileName = "";
    char path[kPathCapacity];
    std::snprintf(path, sizeof path, "%s%s", directory != nullptr ? directory : "", fileName);
    if (source == 0) {
        FILE* file = std::fopen(path, "rb");
        if (file == nullptr) {
            debugLog.Warning("Erro ao ler tamanhos de fonte em %s.", path);
            return false;
        }
        // Read into a scratch table so that a failing read leaves no half-set widths.
        int8_t table[kGlyphCount];
        const size_t read = std::fread(table, 1, sizeof table, file);
        std::fclose(file);
        std::memcpy(widths_, table, read);
    } else if (source == 1) {
        debugLog.Warning("Leitura de tamanhos de fontes por resource não suportada.");
        return false;
    } else if (source == 2) {
        uint8_t* block = nullptr;
        int32_t length = 0;
        if (package != nullptr)
            length = package->Read(package->Find(fileName, true), block, true);
        if (length <= 0 || block == nullptr) {
            std::free(block);
            debugLog.Warning("Erro ao ler tamanho de fonte em %s.", path);
            return false;
        }
        std::memcpy(widths_, block,
                    static_cast<size_t>(length < kGlyphCount ? length : kGlyphCount));
        std::free(block);
    } else {
        // There is no fourth place a table can come from.
        debugLog.Warning("Erro ao ler tamanhos de fonte em %s.", path);
        return false;
    }
    for (int i = 0; i < kGlyphCount; ++i) preciseWidths_[i] = widths_[i];
    debugLog.Write("Tamanho de fonte lido com sucesso em %s.", path);
    return true;
}

void BitmapFont::SetCentering(bool horizontal, bool vertical) {
    centreHorizontally_ = horizontal;
    centreVertically_ = vertical;
}

bool BitmapFont::SetSize(int32_t width, int32_t height, int32_t mode) {
    if (cellWidth_ == 0)
        return false;
    float scale = static_cast<float>(width) / static_cast<float>(cellWidth_);
    if (mode == 1) {
        referenceWidth_ = cellWidth_ = width;
        referenceHeight_ = cellHeight_ = height;
    } else if (mode == 2) {
        scale = static_cast<float>(referenceWidth_) / static_cast<float>(cellWidth_);
        cellWidth_ = referenceWidth_;
        cellHeight_ = referenceHeight_;
    } else {
        cellWidth_ = width;
        cellHeight_ = height;
    }
    for (int i = 0; i < kGlyphCount; ++i) {
        preciseWidths_[i] *= scale;
        widths_[i] = ToWidth(preciseWidths_[i]);
    }
    BuildQuad();
    return true;
}

int32_t BitmapFont::SumWidths(const char* text) const {
    int32_t sum = 0;
    for (const char* c = text; *c != '\0'; ++c) sum += widths_[static_cast<uint8_t>(*c)];
    return sum;
}

int32_t BitmapFont::TextWidth(const char* format, ...) {
    if (vertices_ == nullptr)
        return 0;
    if (format == nullptr)
        return ToWidth(preciseWidths_[static_cast<uint8_t>('H')]);
    char text[kTextCapacity];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0)
        text[0] = '\0';
    int32_t sum = 0;
    for (const char* c = text; *c != '\0'; ++c)
        sum += ToWidth(preciseWidths_[static_cast<uint8_t>(*c)]);
    return sum;
}

bool BitmapFont::Print(int32_t x, int32_t y, gfx::Color color, float rotation, const char* format,
                       ...) {
    if (vertices_ == nullptr || device == nullptr)
        return false;
    // 64-bit arithmetic: the caller's coordinates may sit anywhere in 32 bits.
    const int64_t screen = screenHeight;
    const int64_t cellHeight = cellHeight_;
    const int64_t halfCell = cellHeight >> 1;
    if (centreVertically_) {
        if (y > screen + halfCell || y < -halfCell)
            return false;
    } else if (y > screen || y < -cellHeight) {
        return false;
    }
    for (int i = 0; i < 4; ++i) vertices_[i].color = color;
    if (gfx::Failed(device->SetVertexShader(kScreenVertexFormat))) {
        debugLog.Warning("Erro ao setar vertex shader da classe de fontes.");
        return false;
    }
    device->SetTexture(0, texture_);

    char text[kTextCapacity];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        if (std::vsnprintf(text, sizeof text, format, args) < 0)
            text[0] = '\0';
        va_end(args);
    }
    int64_t pen = x;
    if (centreHorizontally_)
        pen -= SumWidths(text) >> 1;
    int64_t offset = screen - cellHeight - y;
    if (centreVertically_)
        offset += halfCell;

    constexpr float kStep = 1.0f / 16.0f;
    const int64_t cellWidth = cellWidth_;
    const int64_t rightStop = int64_t{screenWidth} + cellWidth;
    const bool rotated = rotation != 0;
    if (rotated)
        rotation_ = d3dx::MatrixRotationZ(rotation);
    int glyphs = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const uint8_t code = static_cast<uint8_t>(*c);
        if (code != ' ' && pen > -cellWidth) {
            world_ =
                d3dx::MatrixTranslation(static_cast<float>(pen), static_cast<float>(offset), 0);
            if (rotated)
                world_ = rotation_ * world_;
            device->SetTransform(gfx::D3DTS_WORLD, &world_);
            const float left = static_cast<float>(code % 16) * kStep;
            const float right = left + kStep;
            const float top = static_cast<float>(code / 16) * kStep;
            const float bottom = top + kStep;
            vertices_[0].u = left;
            vertices_[0].v = bottom;
            vertices_[1].u = left;
            vertices_[1].v = top;
            vertices_[2].u = right;
            vertices_[2].v = bottom;
            vertices_[3].u = right;
            vertices_[3].v = top;
            if (gfx::Succeeded(device->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, vertices_,
                                                       sizeof(ScreenVertex))))
                ++glyphs;
        }
        pen += widths_[code];
        if (pen > rightStop)
            break;
    }
    AddTriangleCount(2 * glyphs);
    AddDrawCallCount(glyphs);
    AddTextureChangeCount(1);
    return true;
}
