#include "game/scenery.h"

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "engine/resources/animated_x_mesh.h"
#include "engine/resources/texture_list.h"
#include "engine/resources/x_mesh.h"
#include "game/city_grid.h"
#include "game/game_clock.h"
#include "game/game_flow.h"
#include "game/projectiles.h"
#include "game/throwers.h"

namespace {

SceneryObjects objects;
float sockTime = 0;

constexpr float kPi = 3.14159265f;
constexpr uint32_t kArrowTexture = 3;
// The arrow lies a little above the roof so it never fights with it for depth.
constexpr float kArrowLift = 0.18f;
constexpr float kArrowHalfSize = 4;
// The bodies are boxes 4 high centred on their middle.
constexpr float kBodyLift = 2;
// Time units of the sock's animation per second at wind strength 1.
constexpr float kSockRate = 7;
constexpr int kSunLight = 1;
constexpr int kFrontLight = 0;
constexpr int kOrderRST = 5;
constexpr int kOrderRTS = 6;

Graphics* graphics() {
    return CurrentFlowScene().graphics;
}

}  // namespace

void SetScenery(const SceneryObjects& newObjects) {
    objects = newObjects;
    sockTime = 0;
}

float& SockTime() {
    return sockTime;
}

void DrawSkyBox() {
    Graphics* g = graphics();
    const Camera* camera = CurrentFlowScene().camera;
    if (g == nullptr || camera == nullptr || objects.skyBox == nullptr)
        return;
    // The sky is always solid, whatever the rest of the frame shows.
    const bool wireframe = Flow().wireframe != 0;
    if (wireframe)
        g->SetWireframe(false);
    g->EnableZBuffer(false);
    // Clamped edges keep each face's border texels from bleeding the opposite
    // border into the seams.
    g->SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
    g->SetTextureStageState(0, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_CLAMP);
    const gfx::Vector3 eye = camera->Eye();
    g->SetWorldTranslation(eye.x, eye.y, eye.z);
    g->SetLighting(false);
    objects.skyBox->Draw(1.0f);
    g->SetLighting(true);
    g->SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_WRAP);
    g->SetTextureStageState(0, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_WRAP);
    g->EnableZBuffer(true);
    if (wireframe)
        g->SetWireframe(true);
}

void DrawThrowers() {
    Graphics* g = graphics();
    const Throwers* throwers = CurrentFlowScene().throwers;
    if (g == nullptr)
        return;
    for (int i = 0; throwers != nullptr && i < Throwers::kCount; ++i) {
        const ThrowerRecord& thrower = throwers->records[i];
        g->SetWorldTranslation(thrower.x, thrower.y + kBodyLift, thrower.z);
        if (objects.bodies[i] != nullptr)
            objects.bodies[i]->Draw(1.0f);
    }
    g->SetWorldTranslation(0, 0, 0);
}

void DrawProjectile() {
    Graphics* g = graphics();
    const ProjectileList* projectiles = CurrentFlowScene().projectiles;
    if (g == nullptr || projectiles == nullptr || !projectiles->InFlight())
        return;
    const gfx::Vector3 at = projectiles->FirstPosition();
    g->SetWorldTranslation(at.x, at.y, at.z);
    if (objects.bodies[1] != nullptr)
        objects.bodies[1]->Draw(1.0f);
}

void DrawAimArrow() {
    const FlowScene& scene = CurrentFlowScene();
    Graphics* g = scene.graphics;
    if (g == nullptr || scene.throwers == nullptr)
        return;
    const int32_t current = scene.throwers->current;
    if (current < 0 || current >= Throwers::kCount)
        return;
    const ThrowerRecord& thrower = scene.throwers->records[current];
    g->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
    if (gfx::Device* device = g->GetDevice())
        device->SetTexture(
            0, scene.textures != nullptr ? scene.textures->Get(kArrowTexture) : nullptr);
    g->SetWorldTransform(thrower.x, thrower.y + kArrowLift, thrower.z, 0, thrower.yaw - kPi, 0, 1,
                         1, 1, kOrderRTS);
    if (scene.city != nullptr)
        scene.city->DrawFlatSquare(0, 0, 0, kArrowHalfSize, 0xFFFFFFFF);
    AddTextureChangeCount(1);
    g->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
}

void DrawWindSock() {
    const FlowScene& scene = CurrentFlowScene();
    Graphics* g = scene.graphics;
    AnimatedXMesh* sock = objects.windSock;
    if (g == nullptr || g->GetDevice() == nullptr || scene.camera == nullptr || sock == nullptr)
        return;
    const int w = objects.screenWidth;
    const int h = objects.screenHeight;
    g->SetViewport(w / 2 - w / 14, h - h / 7, 2 * (w / 14), h / 7);
    scene.camera->LookAt(0, 1.5f, 2.5f, 0, 0, 0, 0, 1, 0);
    // The sock gets a depth buffer of its own; the picture behind it stays.
    g->GetDevice()->Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER, 0xFFFFFF00, 1.0f, 0);
    if (objects.lights != nullptr) {
        objects.lights->Enable(kSunLight, false);
        objects.lights->Enable(kFrontLight, true);
    }

    sockTime += windStrength() * kSockRate * frameTime();
    if (static_cast<uint32_t>(sockTime) > sock->period)
        sockTime -= static_cast<float>(sock->period);

    // Relative to where the camera looks, so the sock keeps pointing along the wind.
    const FlowState& flow = Flow();
    const float yaw = GameMode() == kModeAim ? flow.aimYaw.current : flow.yaw.current;
    const float scale = sock->radius != 0 ? 2 / sock->radius : 1;
    g->SetWorldTransform(0, -1, 0, 0, windAngle() - (yaw + kPi / 2), 0, scale, scale, scale,
                         kOrderRST);
    sock->SetTime(sockTime);
    sock->Draw(g->WorldMatrix(), 1.0f);

    g->SetViewport(0, 0, w, h);
    if (objects.lights != nullptr) {
        objects.lights->Enable(kSunLight, true);
        objects.lights->Enable(kFrontLight, false);
    }
}
