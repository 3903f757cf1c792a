#include "game/view/particles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "engine/core/camera.h"
#include "engine/core/graphics.h"
#include "engine/draw2d/sprite_list.h"
#include "engine/resources/texture_list.h"
#include "game/sim/frame_events.h"
#include "game/view/city_mesh.h"
#include "game/view/texture_slots.h"

namespace {

constexpr int32_t kExplosionSlot = 0;
constexpr int32_t kSmokeSlot = 1;
constexpr int32_t kExplosionFrame = 1;
constexpr int32_t kSmokeFrame = 0;
// Just above the water plane, so the rings are not lost in it.
constexpr float kRingLift = 0.05f;
// Truncates a fade value into 0 .. 255; a degenerate life (0) gives NaN here and
// simply ends up transparent.
int32_t FadeAlpha(float value) {
    if (!(value > 0))
        return 0;
    if (value >= 255)
        return 255;
    return static_cast<int32_t>(value);
}

bool AllFinite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

float ParticleRecord::Size() const {
    if (!(life > 0))
        return startSize;
    return growth / life * age + startSize;
}

uint32_t ParticleRecord::DrawingColour() const {
    return static_cast<uint32_t>(alpha & 0xFF) << 24 | 0x00FFFFFFu;
}

bool ParticleSystem::Init() {
    // Room for a whole throw's smoke and blasts, so a normal game never grows it.
    particles_.reserve(kReserved);
    return true;
}

bool ParticleSystem::Emit(uint8_t kind, float x, float y, float z, float velocityX, float velocityY,
                          float velocityZ, float spin, int32_t alpha, float life, float startSize,
                          float growth) {
    if (kind > ParticleRecord::kSmoke)
        return false;
    if (!AllFinite({x, y, z, velocityX, velocityY, velocityZ, spin, life, startSize, growth}))
        return false;
    if (particles_.size() >= static_cast<size_t>(kMaxParticles))
        return false;
    ParticleRecord record{};
    record.x = x;
    record.y = y;
    record.z = z;
    record.velocityX = velocityX;
    record.velocityY = velocityY;
    record.velocityZ = velocityZ;
    record.spin = spin;
    record.alpha = std::clamp(alpha, 0, 255);
    record.kind = kind;
    record.rotation = 0;
    record.age = 0;
    record.life = life;
    record.startSize = startSize;
    record.growth = growth;
    particles_.push_back(record);
    return true;
}

void ParticleSystem::Explosion(float x, float y, float z, float size) {
    // Two copies spinning against each other make the blast churn.
    Emit(ParticleRecord::kExplosion, x, y, z, 0, 0, 0, 2.0f, 255, 1.0f, 5.0f, size);
    Emit(ParticleRecord::kExplosion, x, y, z, 0, 0, 0, -2.0f, 255, 1.0f, 5.0f, size);
}

void ParticleSystem::Splash(float x, float surface, float z, float size) {
    const float y = surface + kRingLift;
    Emit(ParticleRecord::kWaterRing, x, y, z, 0, 0, 0, 0, 255, 1.5f, 1.0f, size);
    Emit(ParticleRecord::kWaterRing, x, y, z, 0, 0, 0, 0, 255, 1.5f, 0.0f, size / 1.5f);
}

void ParticleSystem::Smoke(float x, float y, float z, int32_t first, int32_t second,
                           float gravity) {
    Emit(ParticleRecord::kSmoke, x, y, z, static_cast<float>(second) / 250.0f, gravity / 2,
         static_cast<float>(first) / 250.0f, 2.0f, 255, 1.5f, 1.0f, 4.0f);
}

void ParticleSystem::Take(const FrameEvents& events, float gravity) {
    for (int32_t i = 0; i < events.effectCount; ++i) {
        const FrameEvents::Effect& e = events.effects[i];
        switch (e.kind) {
            case FrameEvents::Effect::explosion:
                Explosion(e.at.x, e.at.y, e.at.z, e.size);
                break;
            case FrameEvents::Effect::splash:
                Splash(e.at.x, e.at.y, e.at.z, e.size);
                break;
            case FrameEvents::Effect::smoke:
                Smoke(e.at.x, e.at.y, e.at.z, e.drift[0], e.drift[1], gravity);
                break;
        }
    }
}

int ParticleSystem::UpdateAndDraw(float seconds) {
    Draw();
    Update(seconds);
    return 0;
}

void ParticleSystem::Draw() const {
    Graphics* graphics = scene_.graphics;
    SpriteList* sprites = scene_.sprites;
    gfx::Device* device = graphics != nullptr ? graphics->GetDevice() : nullptr;
    if (particles_.empty() || device == nullptr || sprites == nullptr || scene_.camera == nullptr)
        return;

    // Effects are translucent and self-lit: they must not hide each other in the
    // depth buffer, nor be shaded by the sun.
    graphics->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
    graphics->SetLighting(false);
    const gfx::Vector3 offset = scene_.camera->EyeOffset();
    sprites->SetViewDirection(offset.x, offset.y, offset.z);
    sprites->BeginBillboards(true);

    // The sprite texture last set: consecutive billboards of one kind share it,
    // so it is put on the device only when the kind changes. Newest first.
    int32_t boundSlot = -1;
    for (size_t i = particles_.size(); i-- > 0;) {
        const ParticleRecord& p = particles_[i];
        sprites->SetTexturing(false);
        switch (p.kind) {
            case ParticleRecord::kExplosion:
            case ParticleRecord::kSmoke: {
                const bool blast = p.kind == ParticleRecord::kExplosion;
                const int32_t slot = blast ? kExplosionSlot : kSmokeSlot;
                sprites->SetBillboardSize(slot, p.Size(), p.Size());
                if (boundSlot != slot)
                    sprites->SetTexturing(true);
                sprites->DrawBillboard(slot, p.x, p.y, p.z, blast ? kExplosionFrame : kSmokeFrame,
                                       0, p.DrawingColour(), p.rotation, 255, 0.5f, 0.5f);
                boundSlot = slot;
                break;
            }
            case ParticleRecord::kWaterRing:
                device->SetTexture(0, scene_.textures != nullptr
                                          ? scene_.textures->Get(texslot::kWaterRing)
                                          : nullptr);
                // The square is given in world coordinates; a billboard drawn
                // before it this frame left its own matrix behind.
                graphics->SetWorldTranslation(0, 0, 0);
                if (scene_.city != nullptr)
                    scene_.city->DrawFlatSquare(p.x, p.y, p.z, p.Size(), p.DrawingColour());
                AddTextureChangeCount(1);
                // Back to the sprites' vertex format, and the ring's texture
                // replaced whatever sprite texture was set.
                sprites->Begin();
                boundSlot = -1;
                break;
            default:
                break;
        }
    }

    graphics->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
    graphics->SetLighting(true);
}

void ParticleSystem::Update(float step) {
    for (ParticleRecord& p : particles_) {
        switch (p.kind) {
            case ParticleRecord::kExplosion: {
                // Opaque for the first third of its life, then fading out.
                const float third = p.life / 3;
                if (p.age >= third)
                    p.alpha = FadeAlpha(255 - (p.age - third) * 255 / (p.life - third));
                break;
            }
            case ParticleRecord::kSmoke:
                p.x += p.velocityX * step;
                p.y += p.velocityY * step;
                p.z += p.velocityZ * step;
                p.alpha = FadeAlpha(255 - 255 / p.life * p.age);
                break;
            case ParticleRecord::kWaterRing:
                p.alpha = FadeAlpha(255 - 255 / p.life * p.age);
                break;
            default:
                break;
        }
        p.age += step;
        p.rotation += step * p.spin;
    }
    std::erase_if(particles_, [](const ParticleRecord& p) { return p.age >= p.life; });
}
