// The one compiled copy of the image decoder. It is built from source rather than
// linked from the system library so that sanitizer and fuzzer builds instrument
// the decoder itself, and so that only the four formats we load are compiled in.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#include "platform/d3dx/stb_config.h"
#pragma GCC diagnostic pop
