// Image files of every kind the decoder reads, each made here byte by byte or by
// a reference encoder, with the texels it must give or the refusal it must
// meet. The decoder's tests check them; the image fuzz target starts from them.
#pragma once

#include <string>
#include <vector>

#include "tests/d3dx/image_files.h"

namespace testing_images {

struct ImageFixture {
    std::string name;
    std::string bytes;
    bool accepted = true;
    Picture picture;  // the texels an accepted file gives
    bool hasAlpha = false;
    int tolerance = 0;  // largest difference of a channel (lossy files only)
};

// Every fixture: BMP, TGA, PNG and JPEG, accepted and refused.
std::vector<ImageFixture> ImageFixtures();

}  // namespace testing_images
