// The game's models, written in code as .x text.
//
// "skybox.x" (package "skybox6.zpf"): a cube seen from inside, one subset per
// sky picture. Each face carries its picture the way tools/assetgen/sky.h
// lays it out, with the texture coordinates of the cube's corners on the
// centres of the pictures' corner texels: those texels hold exactly the
// colours along the cube's edges, so neighbouring faces meet without a seam
// and clamp addressing never reaches past them. Faces are wound clockwise as
// seen from the centre (front-facing from inside), normals point inward.
//
// "birutas.x" (package "dados.zpf"): a wind sock on a pole. The pole is a
// plain mesh; the sock is a striped, tapered tube skinned to a chain of bones
// and waved by an animation set. The sock trails along the model's -z axis:
// the game turns the model about y by (wind angle - camera yaw - pi/2) and
// looks at it from +z, which brings -z onto the way the wind blows as seen
// from the camera. Time 0 is a calm, nearly straight pose, since that is what
// the sock shows while there is no wind.
//
// "boneco.x" (package "dados.zpf"): the thrower of every game but the classic
// one, a figure skinned to twelve bones with the seven animation sets of
// game/view/character_looks.h (character_model.cpp).
//
// "bomba.x" (package "dados.zpf"): the projectile of those games, a plain mesh
// (projectile_model.cpp).
#pragma once

#include <string>

namespace assetgen {

// `faceSize` is the side of the sky pictures in texels.
std::string MakeSkyBoxModel(int faceSize);

std::string MakeWindSockModel();

// What the wind sock holds, for the tests that look at it.
inline constexpr int kWindSockBones = 4;
// Last key time of the flap animation: one loop of the sock's motion, which
// holds several flaps of varying strength.
inline constexpr int kWindSockPeriod = 48;

std::string MakeCharacterModel();
inline constexpr int kCharacterBones = 12;

std::string MakeProjectileModel();

}  // namespace assetgen
