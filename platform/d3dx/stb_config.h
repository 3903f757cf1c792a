// Decoder settings shared by the compiled decoder and its one caller.
#pragma once

#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 16384
// The system's stb_image.h with the repairs of stb_patch.cmake.
#include "stb_image_repaired.h"
