// The game's pictures, each drawn in code from fixed seeds.
//
// Sizes and frame layouts follow how the game draws them: sprite sheets are cut
// into equal cells, HUD pictures are drawn one texel per pixel on a 640 x 480
// screen, world textures repeat every two city cells and must tile.
#pragma once

#include <string>

#include "tools/assetgen/canvas.h"

namespace assetgen {

// "loading.tga", 512 x 512: the banner in the top 512 x 128 quarter, which is
// the cell the start-up screen shows (frame 1 of a 1 x 4 grid picks row 0).
// False with `error` when the font cannot be used.
bool MakeLoadingPicture(const std::string& fontPath, Canvas& out, std::string& error);

// "barras.tga", 128 x 128 as 1 x 2 frames of 128 x 64: the player panel with
// an empty health trough (frame 0, the one the HUD draws) and with a full one.
// The trough, the number strip and the force gauge sit under the places where
// the HUD draws the bar, the aim angles and the force wedge.
Canvas MakeHudPanel();

// "setas.tga", 64 x 64 as 2 x 2 frames of 32 x 32: arrows pointing down (the
// turn marker, frame 0), up, left and right.
Canvas MakeTurnArrows();

// "direcao.tga", 128 x 128: an arrow pointing to the top of the picture, laid
// on the roof so that it points the way the throw goes.
Canvas MakeDirectionArrow();

// What makes one portrait differ from another; the defaults are the face of
// "mac_01.tga".
struct PortraitLook {
    Rgba skin = Bytes(236, 184, 140);
    Rgba skinShade = Bytes(184, 122, 86);
    Rgba jacket = Bytes(78, 92, 52);
    Rgba helmet = Bytes(92, 108, 58);
    Rgba helmetShine = Bytes(170, 186, 120);
    Rgba backdropNear = Bytes(130, 186, 226);
    Rgba backdropFar = Bytes(34, 64, 110);
    Rgba iris = Bytes(52, 92, 60);
    Rgba brows = Bytes(70, 42, 26);
    Rgba stubble = Bytes(120, 96, 84);
    float stubbleAmount = 1;
    float grin = 1;  // the mouth's curve: 0 straight, above 1 a wide grin
    bool moustache = false;
    uint32_t grainSeed = 0xFACEu;
};

// "mac_01.tga", 64 x 64: the player portrait, its bottom rows darkened for the
// name written over them.
Canvas MakePortrait();
Canvas MakePortrait(const PortraitLook& look);
// "retratos.tga": a portrait in each player's colour, each face its own, laid
// out as game/view/character_looks.h says.
Canvas MakePortraitSheet();

// "agua.bmp", 256 x 256, tiles.
Canvas MakeWater();
// "predio.bmp", 256 x 256, tiles: two storeys of two window bays (one texture
// spans two city cells each way).
Canvas MakeBuildingWall();
// "ladrilho01.bmp", 256 x 256, tiles: 8 x 8 square roof tiles.
Canvas MakeRoofTiles();
// "pedra02.bmp", 256 x 256, tiles: irregular stone paving.
Canvas MakeStone();

// "circagua.tga", 128 x 128: a ring of foam, clear in the middle.
Canvas MakeWaterRing();
// "explosao.tga", 256 x 256: a fireball fading into smoke at its rim.
Canvas MakeExplosion();
// "particulas01.tga", 256 x 256 as 2 x 2 frames of 128 x 128: smoke puffs.
Canvas MakeSmokePuffs();

}  // namespace assetgen
