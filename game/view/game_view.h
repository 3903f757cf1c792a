// What the game is drawn with: the shell's device wrapper, camera, lights,
// textures, sprites, font and meshes. None of it is game state; any of it may be
// null, and the drawing that needs a missing object is left out.
#pragma once

#include <cstdint>

#include "game/sim/throwers.h"

class AnimatedXMesh;
class BitmapFont;
class Camera;
class CharacterModels;
class CityMesh;
class Graphics;
class LightSet;
class LineList;
class SpriteList;
class TextureList;
class XMesh;

struct GameView {
    Graphics* graphics = nullptr;
    Camera* camera = nullptr;
    LightSet* lights = nullptr;
    TextureList* textures = nullptr;
    CityMesh* city = nullptr;
    // Slot 0 the explosion, slot 1 the 2 x 2 particle sheet.
    SpriteList* effectSprites = nullptr;
    SpriteList* hudSprites = nullptr;
    BitmapFont* font = nullptr;
    XMesh* skyBox = nullptr;
    // One for each thrower; body 1 also draws the projectile.
    XMesh* bodies[kMaxPlayers] = {};
    AnimatedXMesh* windSock = nullptr;
    // The throwers and the projectile of every game but the classic one.
    CharacterModels* characters = nullptr;
    // Room for a flight trail and its mark (aim_aids.h).
    LineList* trailLines = nullptr;
    int32_t screenWidth = 640;
    int32_t screenHeight = 480;
    // The stage-0 filter the 3D frame goes on with after the 2D overlay.
    uint32_t textureFilter = 2;
};
