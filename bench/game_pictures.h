// The pictures the game loads at start-up, in the shell's order and with its mip
// levels: those of dados.zpf, then the sky box's six in skybox6.zpf. The meshes'
// materials name only pictures among these.
#pragma once

#include <cstdint>
#include <span>

namespace bench {

struct Picture {
    const char* name;
    uint32_t mipLevels;
};

constexpr Picture kPackagePictures[] = {
    {"loading.tga", 1},      {"barras.tga", 1}, {"setas.tga", 1},      {"direcao.tga", 1},
    {"fonte03.tga", 1},      {"agua.bmp", 3},   {"circagua.tga", 1},   {"explosao.tga", 2},
    {"particulas01.tga", 2}, {"predio.bmp", 3}, {"ladrilho01.bmp", 3}, {"pedra02.bmp", 3},
    {"mac_01.tga", 1},
};
constexpr Picture kSkyPictures[] = {{"back.bmp", 1},  {"front.bmp", 1}, {"left.bmp", 1},
                                    {"right.bmp", 1}, {"top.bmp", 1},   {"bottom.bmp", 1}};

// One package and the pictures the game takes from it.
struct PictureSet {
    const char* package;
    std::span<const Picture> pictures;
};

constexpr PictureSet kPictureSets[] = {{"dados.zpf", kPackagePictures},
                                       {"skybox6.zpf", kSkyPictures}};

}  // namespace bench
