// The scenery: what the 3D frame holds besides the city and the particles. The
// sky box around the eye, the throwers' bodies, the projectile, the aim arrow on
// the current thrower's roof, and the wind sock, which turns with the wind and
// flaps faster the stronger it blows, drawn in a small window of its own at the
// bottom of the screen. The game flow calls these in its fixed order.
#pragma once

class AnimatedXMesh;
class LightSet;
class XMesh;

struct SceneryObjects {
    XMesh* skyBox = nullptr;
    XMesh* bodies[2] = {nullptr, nullptr};  // thrower 0 and 1; body 1 also draws the projectile
    AnimatedXMesh* windSock = nullptr;
    LightSet* lights = nullptr;
    int screenWidth = 640;
    int screenHeight = 480;
};

// The objects come from the shell; the device, camera, city, throwers and
// projectiles from the game flow's scene. Missing objects skip their drawing.
void SetScenery(const SceneryObjects& objects);
// The wind sock's animation time, 0 at start.
float& SockTime();

void DrawSkyBox();
void DrawThrowers();
// Only while a projectile is in flight.
void DrawProjectile();
// Only outside the aim view.
void DrawAimArrow();
void DrawWindSock();
