#include "game/view/scenery.h"

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/core/light_set.h"
#include "engine/resources/animated_x_mesh.h"
#include "engine/resources/texture_list.h"
#include "engine/resources/x_mesh.h"
#include "game/sim/game_state.h"
#include "game/view/city_mesh.h"
#include "game/view/game_view.h"
#include "game/view/texture_slots.h"
#include "game/view/view_state.h"
#include "game/view/weapon_looks.h"

namespace {

constexpr float kPi = 3.14159265f;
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

}  // namespace

void DrawSkyBox(const ViewState& state, const GameView& view) {
    Graphics* g = view.graphics;
    if (g == nullptr || view.camera == nullptr || view.skyBox == nullptr)
        return;
    // The sky is always solid, whatever the rest of the frame shows. It is
    // drawn after the opaque scene at the far end of the depth range, where
    // nothing was drawn yet, so no pixel is filled with sky and then covered.
    const bool wireframe = state.wireframe != 0;
    if (wireframe)
        g->SetWireframe(false);
    gfx::Device* device = g->GetDevice();
    gfx::Viewport scene{};
    uint32_t depthTest = gfx::D3DCMP_LESS;
    uint32_t depthWrite = 1;
    if (device != nullptr) {
        device->GetRenderState(gfx::D3DRS_ZFUNC, &depthTest);
        device->GetRenderState(gfx::D3DRS_ZWRITEENABLE, &depthWrite);
        device->GetViewport(&scene);
        gfx::Viewport far = scene;
        far.minZ = 1.0f;
        far.maxZ = 1.0f;
        device->SetViewport(&far);
    }
    g->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL);
    g->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
    // Clamped edges keep each face's border texels from bleeding the opposite
    // border into the seams.
    g->SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
    g->SetTextureStageState(0, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_CLAMP);
    const gfx::Vector3 eye = view.camera->Eye();
    g->SetWorldTranslation(eye.x, eye.y, eye.z);
    g->SetLighting(false);
    view.skyBox->Draw(1.0f);
    g->SetLighting(true);
    g->SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_WRAP);
    g->SetTextureStageState(0, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_WRAP);
    g->SetRenderState(gfx::D3DRS_ZWRITEENABLE, depthWrite);
    g->SetRenderState(gfx::D3DRS_ZFUNC, depthTest);
    if (device != nullptr)
        device->SetViewport(&scene);
    if (wireframe)
        g->SetWireframe(true);
}

void DrawThrowers(const GameState& game, const GameView& view) {
    Graphics* g = view.graphics;
    if (g == nullptr)
        return;
    for (int i = 0; i < game.throwers.count; ++i) {
        const ThrowerRecord& thrower = game.throwers.records[i];
        g->SetWorldTranslation(thrower.x, thrower.y + kBodyLift, thrower.z);
        if (view.bodies[i] != nullptr)
            view.bodies[i]->Draw(1.0f);
    }
    g->SetWorldTranslation(0, 0, 0);
}

void DrawProjectile(const GameState& game, const GameView& view) {
    Graphics* g = view.graphics;
    if (g == nullptr || !game.projectiles.InFlight())
        return;
    const gfx::Vector3 at = game.projectiles.FirstPosition();
    g->SetWorldTranslation(at.x, at.y, at.z);
    XMesh* body = view.bodies[LookOf(game.projectiles.Records().front().weapon).body];
    if (body != nullptr)
        body->Draw(1.0f);
}

void DrawAimArrow(const GameState& game, const GameView& view) {
    Graphics* g = view.graphics;
    const int32_t current = game.throwers.current;
    if (g == nullptr || current < 0 || current >= game.throwers.count)
        return;
    const ThrowerRecord& thrower = game.throwers.records[current];
    g->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
    if (gfx::Device* device = g->GetDevice())
        device->SetTexture(
            0, view.textures != nullptr ? view.textures->Get(texslot::kDirection) : nullptr);
    g->SetWorldTransform(thrower.x, thrower.y + kArrowLift, thrower.z, 0, thrower.yaw - kPi, 0, 1,
                         1, 1, kOrderRTS);
    if (view.city != nullptr)
        view.city->DrawFlatSquare(0, 0, 0, kArrowHalfSize, 0xFFFFFFFF);
    AddTextureChangeCount(1);
    g->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
}

void AdvanceWindSock(WindSockState& sock, const GameState& game) {
    sock.time += game.clock.windStrength * kSockRate * game.clock.frameSeconds;
    if (static_cast<uint32_t>(sock.time) > sock.period)
        sock.time -= static_cast<float>(sock.period);
}

void DrawWindSock(const GameState& game, const ViewState& state, const GameView& view) {
    Graphics* g = view.graphics;
    AnimatedXMesh* sock = view.windSock;
    if (g == nullptr || g->GetDevice() == nullptr || view.camera == nullptr || sock == nullptr)
        return;
    const int w = view.screenWidth;
    const int h = view.screenHeight;
    // Sized by the screen fitted into the back buffer, so it keeps its shape in
    // a window of any other; placed at the bottom edge in the middle of the window.
    const gfx::Viewport fitted = Camera2DViewport();
    const int fw = fitted.width > 0 ? static_cast<int>(fitted.width) : w;
    const int fh = fitted.height > 0 ? static_cast<int>(fitted.height) : h;
    g->SetViewport(w / 2 - fw / 14, h - fh / 7, 2 * (fw / 14), fh / 7);
    view.camera->LookAt(0, 1.5f, 2.5f, 0, 0, 0, 0, 1, 0);
    // The sock gets a depth buffer of its own; the picture behind it stays.
    g->GetDevice()->Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER, 0xFFFFFF00, 1.0f, 0);
    if (view.lights != nullptr) {
        view.lights->Enable(kSunLight, false);
        view.lights->Enable(kFrontLight, true);
    }

    // Relative to where the camera looks, so the sock keeps pointing along the wind.
    const float yaw = state.rig.pose.sockYaw;
    const float scale = sock->radius != 0 ? 2 / sock->radius : 1;
    g->SetWorldTransform(0, -1, 0, 0, game.clock.windAngle - (yaw + kPi / 2), 0, scale, scale,
                         scale, kOrderRST);
    sock->SetTime(state.sock.time);
    sock->Draw(g->WorldMatrix(), 1.0f);

    g->SetViewport(0, 0, w, h);
    if (view.lights != nullptr) {
        view.lights->Enable(kSunLight, true);
        view.lights->Enable(kFrontLight, false);
    }
}
