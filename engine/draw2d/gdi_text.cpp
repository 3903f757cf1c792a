#include "engine/draw2d/gdi_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/debug_log.h"
#include "platform/d3dx/font.h"

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;

}  // namespace

void SetGdiTextDevice(gfx::Device* newDevice) {
    device = newDevice;
}

GdiText::~GdiText() {
    Release();
}

void GdiText::DescribeFont(int32_t height, uint8_t bold, uint8_t underline, uint8_t italic,
                           uint8_t fixedPitch, const char* faceName, d3dx::LogFont* out) {
    d3dx::LogFont font;
    font.height = height;
    font.width = 0;
    font.escapement = 0;
    font.orientation = 0;
    font.weight = bold == 1 ? d3dx::FW_BOLD : d3dx::FW_NORMAL;
    font.italic = italic;
    font.underline = underline;
    font.strikeOut = 0;
    font.charSet = d3dx::DEFAULT_CHARSET;
    font.outPrecision = 0;
    font.clipPrecision = 0;
    font.quality = d3dx::ANTIALIASED_QUALITY;
    font.pitchAndFamily = fixedPitch == 1 ? d3dx::FIXED_PITCH : d3dx::DEFAULT_PITCH;
    std::memset(font.faceName, 0, sizeof font.faceName);
    if (faceName != nullptr)
        std::strncpy(font.faceName, faceName, kFaceNameLength);
    *out = font;
}

bool GdiText::Create(int32_t height, uint8_t bold, uint8_t underline, uint8_t italic,
                     uint8_t fixedPitch, const char* faceName) {
    if (device == nullptr) {
        debugLog.Warning("Tentativa de criar fonte sem setar direct3d device.");
        return false;
    }
    Release();
    d3dx::LogFont logFont;
    DescribeFont(height, bold, underline, italic, fixedPitch, faceName, &logFont);
    const gfx::HResult result = d3dx::CreateFontIndirect(device, &logFont, &font_);
    if (result == gfx::E_OUTOFMEMORY) {
        font_ = nullptr;
        debugLog.Warning("Sem memoria para criar fonte.");
        return false;
    }
    if (gfx::Failed(result)) {
        font_ = nullptr;
        return false;
    }
    return true;
}

bool GdiText::Print(int32_t x, int32_t y, gfx::Color color, const char* format, ...) {
    if (device == nullptr) {
        debugLog.Warning("Tentativa de escrever com fonte gdi sem setar direct3d device.");
        return false;
    }
    if (font_ == nullptr)
        return false;
    char text[kTextCapacity];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        if (std::vsnprintf(text, sizeof text, format, args) < 0)
            text[0] = '\0';
        va_end(args);
    }
    if (gfx::Failed(font_->Begin())) {
        debugLog.Warning("Não foi possivel iniciar escrita com a fonte gdi.");
        return false;
    }
    gfx::Rect rect{x, y, 0, 0};
    const bool drawn = font_->DrawTextA(text, -1, &rect, 0, color) != 0;
    if (!drawn)
        debugLog.Warning("Não foi possivel escrever com a fonte gdi.");
    const bool ended = gfx::Succeeded(font_->End());
    if (!ended)
        debugLog.Warning("Ocorreu um erro ao concluir ação com a fonte gdi.");
    return drawn && ended;
}

void GdiText::Release() {
    if (font_ != nullptr) {
        font_->Release();
        font_ = nullptr;
    }
}

void GdiText::RefreshDevice() {
    if (font_ == nullptr)
        return;
    font_->OnResetDevice();
    font_->OnLostDevice();
}

bool GdiText::AddFontResource(const char* fileName) {
    return d3dx::AddFontResource(fileName) > 0;
}

bool GdiText::RemoveFontResource(const char* fileName) {
    return d3dx::RemoveFontResource(fileName);
}
