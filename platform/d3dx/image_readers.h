// The readers behind DecodeImage, one per file format: BMP and TGA are read
// here, PNG through libpng and JPEG through libjpeg-turbo.
//
// Each takes the whole file and fills `out` (texels, hasAlpha) only when it
// returns Ok; every texel of an accepted image comes from the file or from a
// rule written down at the reader, never from memory left as it was. A reader
// may throw std::bad_alloc; DecodeImage turns that into OutOfMemory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/d3dx/image.h"

namespace d3dx::detail {

DecodeStatus ReadBmp(std::span<const uint8_t> file, DecodedImage* out);
DecodeStatus ReadTga(std::span<const uint8_t> file, DecodedImage* out);
DecodeStatus ReadPng(std::span<const uint8_t> file, DecodedImage* out);
DecodeStatus ReadJpeg(std::span<const uint8_t> file, DecodedImage* out);

// True when an image of this size is within kMaxImageSide and kMaxImagePixels.
bool ImageSizeAllowed(uint64_t width, uint64_t height);

// Sizes `image` to width x height, every texel transparent black.
void MakeCanvas(uint32_t width, uint32_t height, Rgba8Image* image);

}  // namespace d3dx::detail
