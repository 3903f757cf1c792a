// The particles: what each emitter appends, how every kind grows, fades, moves and
// expires frame by frame, the render states and texture switches of one pass, an
// empty pass, a full array, and a pass with nothing to draw with.
#include "game/view/particles.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/draw2d/sprite_list.h"
#include "game/sim/game_clock.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;
using gfx::record::Call;
using gfx::record::DrawRecord;

// A power of two, so summed ages stay exact in a float: 64 steps make exactly 1 and 96 make
// exactly 1.5. With a step such as 0.01 the sum could round to just under the life, and a particle
// would last one frame longer than the tests count.
constexpr float kDt = 1.0f / 64;

// What a draw of the pass shows, read back from the recorded vertices.
struct Shown {
    // A draw that matches neither vertex layout keeps this kind with size 0, so it shows up as a
    // failed comparison instead of being left out of the list.
    enum Kind { billboard, ring, other } kind = other;
    float size = 0;  // billboard width, or the ring's half-width
    int alpha = 0;
    gfx::Vector3 at;  // billboard: the world translation; ring: its centre
    gfx::Texture* texture = nullptr;
    uint32_t zWrite = 0, lighting = 0;
    gfx::Matrix world;
};

// Tells the two kinds of draw apart by vertex format and by the count of four vertices. The
// texture, states and world matrix are filled in for every draw, even one of an unknown kind.
Shown Read(const DrawRecord& draw) {
    Shown s;
    s.texture = draw.texture;
    s.zWrite = draw.RenderState(gfx::D3DRS_ZWRITEENABLE);
    s.lighting = draw.RenderState(gfx::D3DRS_LIGHTING);
    s.world = draw.world;
    if (draw.fvf == kScreenVertexFormat && draw.VertexCount() == 4) {
        // The recorded vertices are copied out byte by byte, so nothing here depends on how the
        // record aligns its buffer.
        ScreenVertex v[4];
        for (int i = 0; i < 4; ++i) std::memcpy(&v[i], draw.Vertex(i), sizeof v[i]);
        s.kind = Shown::billboard;
        // Corners 0 and 2 lie on opposite sides in x, so their difference is the full width. It is
        // signed: swapped corners would give a negative size and fail the test.
        s.size = v[2].x - v[0].x;
        // The alpha is the top byte of the colour: 0x80FFFFFF gives 128.
        s.alpha = static_cast<int>(v[0].color >> 24);
        // The translation sits in the fourth row of the matrix. A billboard's place is read from
        // there, while a ring's is worked out from its corners.
        s.at = {draw.world(3, 0), draw.world(3, 1), draw.world(3, 2)};
    } else if (draw.fvf == CityMesh::kVertexFormat && draw.VertexCount() == 4) {
        // Corners (-x, -z), (-x, +z), (+x, -z), (+x, +z) about the centre.
        const CityVertex first = citytest::VertexAt(draw, 0);
        // The second corner differs from the first only in z and the third only in x, so these
        // three are enough for the centre and the half-width. Corners at x -18 and -6 give centre
        // -12 and half-width 6.
        const CityVertex second = citytest::VertexAt(draw, 1);
        const CityVertex third = citytest::VertexAt(draw, 2);
        s.kind = Shown::ring;
        s.size = (third.x - first.x) / 2;
        s.alpha = static_cast<int>(first.colour >> 24);
        s.at = {(third.x + first.x) / 2, first.y, (first.z + second.z) / 2};
    }
    return s;
}

// Joins one particle system to a camera, sprites, textures, the city mesh and a recording device.
// Tests emit particles, run passes with Frame() and compare what the device recorded. SetUp leaves
// the array empty and the clock at kDt, so a test need only set what it changes.
class ParticleTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the lines below would go on with a device that may not exist.
        if (HasFatalFailure())
            return;
        gfx::Device* device = graphics_.GetDevice();
        SetSpriteDevice(device);
        SetSpriteScreen(640, 480);
        SetCameraDevice(device);
        SetCameraScreen(640, 480, 2000.0f);
        SetTextureDevice(device);
        // The game's load order, so that the ring's texture sits at position 6.
        const char* names[] = {"loading.tga",  "barras.tga",   "setas.tga",
                               "direcao.tga",  "fonte03.tga",  "agua.tga",
                               "circagua.tga", "explosao.tga", "particulas01.tga"};
        // Each texture gets its own plain colour, one step of 0x111111 after the last. The ninth
        // ends at 0xA9B9C9, so no channel overflows into its neighbour.
        uint32_t colour = 0x102030;
        for (const char* name : names) {
            colour += 0x111111;
            ASSERT_TRUE(citytest::LoadTexture(
                textures_, name, citytest::MakeTga(4, 4, [&](int, int) { return colour; })))
                << name;
        }
        sprites_.CreateVertices();
        ASSERT_TRUE(sprites_.Allocate(2));
        // The slots are not interchangeable: the tests expect explosions to draw with the texture
        // of slot 0 and smoke with that of slot 1.
        ASSERT_TRUE(sprites_.SetBillboardTexture(0, Explosion(), 1.0f, 1.0f, 1, 1));
        ASSERT_TRUE(sprites_.SetBillboardTexture(1, Sheet(), 1.0f, 1.0f, 2, 2));
        ASSERT_TRUE(camera_.LookAt(30, 60, -120, 0, 0, 0, 0, 1, 0));
        particles_.SetScene({&graphics_, &camera_, &sprites_, &textures_, mesh_.get()});
        ASSERT_TRUE(particles_.Init());
        particles_.Clear();
        // Gravity reaches the particles through the smoke, which rises at half of it: 4.9 units a
        // second here.
        clock_.SetPhysics(9.8f, 640, 480);
        clock_.SetFrameTime(kDt);
    }

    void TearDown() override {
        particles_.Clear();
        // The scene holds plain pointers to the fixture's objects, so it is emptied before the
        // textures are released and the base class takes down its part.
        particles_.SetScene({});
        clock_.SetPhysics(0, 0, 0);
        clock_.SetFrameTime(0);
        textures_.Release();
        // The free functions were given the device in SetUp. Null takes it back before the base
        // TearDown, so the next test does not start with the device of this one.
        SetSpriteDevice(nullptr);
        SetCameraDevice(nullptr);
        SetTextureDevice(nullptr);
        CityTest::TearDown();
    }

    // A puff as the game drops one: its drift drawn from the clock, the first
    // draw before the second.
    void Smoke(float x, float y, float z) {
        // Two separate statements, because C++ leaves the order in which arguments are evaluated
        // open. Drawn inside the call, the two values could swap, and the drift along z and x with
        // them.
        const int32_t first = clock_.Random() % 1000;
        const int32_t second = clock_.Random() % 1000;
        particles_.Smoke(x, y, z, first, second, clock_.gravity);
    }

    // Positions count from 0 in the order SetUp loads the names, so the seventh name is at 6. A
    // name added before these three shifts all of them.
    gfx::Texture* Ring() const { return textures_.Get(6); }
    gfx::Texture* Explosion() const { return textures_.Get(7); }
    gfx::Texture* Sheet() const { return textures_.Get(8); }

    // One pass inside a scene; what it drew.
    std::vector<Shown> Frame() {
        // Clearing first leaves only this pass in the draw log. A call also ages the particles by
        // one frame, since updating and drawing are a single step, so calling it twice to look at
        // the same frame does not work.
        device_->ClearLogs();
        EXPECT_TRUE(graphics_.BeginScene());
        // EXPECT rather than ASSERT: a fatal assertion can only be used in a function that returns
        // void, and this one returns the draws.
        EXPECT_EQ(particles_.UpdateAndDraw(clock_.frameSeconds), 0);
        EXPECT_TRUE(graphics_.EndScene());
        std::vector<Shown> shown;
        for (const DrawRecord& draw : device_->Draws()) shown.push_back(Read(draw));
        return shown;
    }

    // Members are destroyed in reverse order, so the particle system goes first, while the
    // textures, sprites and camera its scene can point to still exist.
    TextureList textures_;
    SpriteList sprites_;
    Camera camera_;
    ParticleSystem particles_;
};

// Compares a record just emitted. Rotation and age are checked against 0 and not against the
// wanted record, so values put in those two columns of a table have no effect.
void ExpectRecord(const ParticleRecord& got, const ParticleRecord& want) {
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
    EXPECT_FLOAT_EQ(got.velocityX, want.velocityX);
    EXPECT_FLOAT_EQ(got.velocityY, want.velocityY);
    EXPECT_FLOAT_EQ(got.velocityZ, want.velocityZ);
    EXPECT_EQ(got.spin, want.spin);
    EXPECT_EQ(got.alpha, want.alpha);
    EXPECT_EQ(got.rotation, 0);
    EXPECT_EQ(got.age, 0);
    EXPECT_FLOAT_EQ(got.life, want.life);
    EXPECT_FLOAT_EQ(got.startSize, want.startSize);
    EXPECT_FLOAT_EQ(got.growth, want.growth);
}

TEST_F(ParticleTest, EmittersAppendTheirParticles) {
    // The smoke's drift comes from two draws: the first along z, the second along x.
    clock_.SeedRandom(4242);
    // These draws use up the generator's first two values, so the smoke case seeds it again with
    // 4242 before it emits. A draw of 500 means a drift of 2 units a second.
    const float driftZ = static_cast<float>(clock_.Random() % 1000) / 250;
    const float driftX = static_cast<float>(clock_.Random() % 1000) / 250;
    using K = ParticleRecord;
    const struct {
        const char* what;
        // Run inside the loop after Clear(), so each case sees only its own particles and the
        // order of the cases does not matter.
        std::function<void()> emit;
        std::vector<ParticleRecord> want;
    } cases[] = {
        {"an explosion: two spinning against each other",
         [this] { particles_.Explosion(1, 2, 3, 40); },
         {{1, 2, 3, 0, 0, 0, 2, 255, K::kExplosion, 0, 0, 1, 5, 40},
          {1, 2, 3, 0, 0, 0, -2, 255, K::kExplosion, 0, 0, 1, 5, 40}}},
        {"a splash: two rings just above the water",
         [this] { particles_.Splash(-7, -30, 9, 6); },
         {{-7, -29.95f, 9, 0, 0, 0, 0, 255, K::kWaterRing, 0, 0, 1.5f, 1, 6},
          {-7, -29.95f, 9, 0, 0, 0, 0, 255, K::kWaterRing, 0, 0, 1.5f, 0, 4}}},
        {"a smoke puff rising at half the gravity",
         [this] {
             // Takes the generator back to where the expected drift was drawn. The seed has to
             // match the one at the top of the test.
             clock_.SeedRandom(4242);
             Smoke(5, 6, 7);
         },
         {{5, 6, 7, driftX, 4.9f, driftZ, 2, 255, K::kSmoke, 0, 0, 1.5f, 1, 4}}},
        {"an alpha above 255 is held at 255",
         [this] { particles_.Emit(K::kSmoke, 0, 0, 0, 0, 0, 0, 0, 300, 1, 1, 1); },
         {{0, 0, 0, 0, 0, 0, 0, 255, K::kSmoke, 0, 0, 1, 1, 1}}},
        {"a negative alpha is held at 0",
         [this] { particles_.Emit(K::kExplosion, 0, 0, 0, 0, 0, 0, 0, -5, 1, 1, 1); },
         {{0, 0, 0, 0, 0, 0, 0, 0, K::kExplosion, 0, 0, 1, 1, 1}}},
        {"unknown kinds and broken numbers are refused",
         [this] {
             // This call has sound numbers and only a bad kind. The three after it each carry one
             // broken number: a position, a velocity and a life.
             EXPECT_FALSE(particles_.Emit(3, 0, 0, 0, 0, 0, 0, 0, 255, 1, 1, 1));
             EXPECT_FALSE(particles_.Emit(0, std::nanf(""), 0, 0, 0, 0, 0, 0, 255, 1, 1, 1));
             EXPECT_FALSE(particles_.Emit(2, 0, 0, 0, 0, INFINITY, 0, 0, 255, 1, 1, 1));
             EXPECT_FALSE(particles_.Emit(1, 0, 0, 0, 0, 0, 0, 0, 255, INFINITY, 1, 1));
             // The result is not looked at here. The empty list of wanted records shows that
             // neither half of the explosion was added.
             particles_.Explosion(0, 0, 0, std::nanf(""));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        particles_.Clear();
        c.emit();
        // Fatal, because the loop below indexes both lists by the wanted size and would read past
        // the end of a shorter array.
        ASSERT_EQ(particles_.Records().size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) ExpectRecord(particles_.Records()[i], c.want[i]);
    }
    particles_.Clear();
    particles_.Emit(ParticleRecord::kSmoke, 0, 0, 0, 0, 0, 0, 0, 128, 1, 1, 1);
    // Alpha 128 becomes the top byte 0x80 over plain white, so a particle fades without tinting
    // its texture.
    EXPECT_EQ(particles_.Records()[0].DrawingColour(), 0x80FFFFFFu);
}

// Every kind, frame by frame at 1/64 s: the size at each draw is growth / life *
// age + start size; the alpha drawn is the one faded after the previous draw
// (255 in the first frame); the particle is gone once its age reaches its life.
TEST_F(ParticleTest, EachKindGrowsFadesMovesAndExpiresOnTime) {
    // Holds 255 for the first third of the life, then falls in a straight line to 0 at its end. At
    // age 2/3 that is 255 - (1/3) * 255 / (2/3), or 127.5.
    const auto explosionFade = [](float age) {
        const float life = 1, third = life / 3;
        return age < third ? 255.0f : 255 - (age - third) * 255 / (life - third);
    };
    // Falls from the first moment on: at age 0.75, half of 1.5, it gives 127.5.
    const auto linearFade = [](float age) { return 255 - 255 / 1.5f * age; };
    clock_.SeedRandom(77);
    const float driftZ = static_cast<float>(clock_.Random() % 1000) / 250;
    const float driftX = static_cast<float>(clock_.Random() % 1000) / 250;
    const struct {
        const char* what;
        std::function<void()> emit;
        Shown::Kind kind;
        int frames;                        // life / dt
        // Draw order is the reverse of emission order. Splash() appends the ring starting at 1
        // before the one starting at 0, so the table lists 0 first.
        std::vector<float> start, growth;  // per draw of one frame, in draw order
        std::function<float(float)> fade;
        gfx::Vector3 at, velocity;
        uint32_t texture;  // position in the texture list
    } cases[] = {
        {"explosion: opaque for a third, 5 to 45 units",
         [this] { particles_.Explosion(10, 20, 30, 40); },
         Shown::billboard,
         64,
         {5, 5},
         {40, 40},
         explosionFade,
         {10, 20, 30},
         {0, 0, 0},
         7},
        {"splash: rings 1 to 7 and 0 to 4 units, fading linearly",
         [this] { particles_.Splash(-12, -30, 8, 6); },
         Shown::ring,
         96,
         {0, 1},
         {4, 6},
         linearFade,
         {-12, -29.95f, 8},
         {0, 0, 0},
         6},
        {"smoke: rises and drifts, 1 to 5 units, fading linearly",
         [this] {
             clock_.SeedRandom(77);
             Smoke(0, 5, 0);
         },
         Shown::billboard,
         96,
         {1},
         {4},
         linearFade,
         {0, 5, 0},
         {driftX, 4.9f, driftZ},
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        particles_.Clear();
        c.emit();
        const float life = static_cast<float>(c.frames) * kDt;
        // Pass n draws the particle at age n * kDt and ages it afterwards. The explosion at n = 32
        // is at age 0.5 and measures 40 * 0.5 + 5 = 25 units.
        for (int n = 0; n < c.frames; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const std::vector<Shown> shown = Frame();
            ASSERT_EQ(shown.size(), c.start.size());
            const float age = static_cast<float>(n) * kDt;
            // The alpha runs one frame behind the size, so the fade is taken at the previous age.
            // For the splash, frame 49 shows the fade of age 48/64 = 0.75, which is 127.5.
            const float alpha = n == 0 ? 255.0f : c.fade(age - kDt);
            for (size_t d = 0; d < shown.size(); ++d) {
                EXPECT_EQ(shown[d].kind, c.kind);
                EXPECT_NEAR(shown[d].size, c.growth[d] / life * age + c.start[d], 1e-4);
                // A whole unit of tolerance, since the drawn alpha is an integer and the expected
                // one is not.
                EXPECT_NEAR(shown[d].alpha, alpha, 1.0);
                EXPECT_NEAR(shown[d].at.x, c.at.x + c.velocity.x * age, 1e-3);
                EXPECT_NEAR(shown[d].at.y, c.at.y + c.velocity.y * age, 1e-3);
                EXPECT_NEAR(shown[d].at.z, c.at.z + c.velocity.z * age, 1e-3);
                EXPECT_EQ(shown[d].texture, textures_.Get(c.texture));
            }
        }
        EXPECT_TRUE(particles_.Records().empty()) << "gone when the age reaches the life";
        EXPECT_TRUE(Frame().empty());
    }
}

TEST_F(ParticleTest, OnePassSwitchesStatesAndTexturesOnlyWhenNeeded) {
    // Visited last first: smoke, ring, ring, smoke, smoke, explosion, explosion.
    particles_.Explosion(0, 0, 0, 40);
    // Puffs stand on both sides of the splash in the array, which forces the pass to change to the
    // rings' format and back again.
    Smoke(1, 1, 1);
    Smoke(2, 2, 2);
    particles_.Splash(3, -30, 3, 6);
    Smoke(4, 4, 4);
    graphics_.SetWorldTranslation(50, 60, 70);  // the ring must not inherit this

    // Read before Frame(), which clears the logs but must leave this counter running, as the check
    // below takes the difference.
    const uint32_t setTexturesBefore = device_->CallCount(Call::SetTexture);
    const std::vector<Shown> shown = Frame();
    ASSERT_EQ(shown.size(), 7u);
    const struct {
        Shown::Kind kind;
        gfx::Texture* texture;
    } want[] = {{Shown::billboard, Sheet()},    {Shown::ring, Ring()},
                {Shown::ring, Ring()},          {Shown::billboard, Sheet()},
                {Shown::billboard, Sheet()},    {Shown::billboard, Explosion()},
                {Shown::billboard, Explosion()}};
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE("draw " + std::to_string(i));
        EXPECT_EQ(shown[i].kind, want[i].kind);
        EXPECT_EQ(shown[i].texture, want[i].texture);
        EXPECT_EQ(shown[i].zWrite, 0u) << "no depth writes for effects";
        EXPECT_EQ(shown[i].lighting, 0u);
        // The corners of a ring already hold world positions, so a leftover translation of 50, 60,
        // 70 would shift it. Its matrix has to be the identity.
        if (shown[i].kind == Shown::ring) {
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 4; ++col)
                    EXPECT_EQ(shown[i].world(r, col), r == col ? 1.0f : 0.0f);
        }
    }
    // A texture is put on the device for the first smoke, each ring, the smoke
    // after the rings and the first explosion: five, and each one counted.
    EXPECT_EQ(device_->CallCount(Call::SetTexture) - setTexturesBefore, 5u);
    // Starts at 0 so that a getter that writes nothing cannot pass for a restored state of 1.
    uint32_t value = 0;
    ASSERT_TRUE(graphics_.GetRenderState(gfx::D3DRS_ZWRITEENABLE, &value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(graphics_.GetRenderState(gfx::D3DRS_LIGHTING, &value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(Graphics::TextureChangeCount(), 5);
}

TEST_F(ParticleTest, WithNoParticlesNothingIsDrawnAndNoStateChanges) {
    const Call calls[] = {Call::SetRenderState, Call::SetTexture, Call::SetTransform,
                          Call::SetVertexShader};
    // The scene is opened by hand and before the counts are taken, so calls made by BeginScene
    // itself are not charged to the empty pass. Frame() would mix the two.
    ASSERT_TRUE(graphics_.BeginScene());
    device_->ClearLogs();
    std::vector<uint32_t> before;
    for (Call call : calls) before.push_back(device_->CallCount(call));
    EXPECT_EQ(particles_.UpdateAndDraw(clock_.frameSeconds), 0);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(device_->CallCount(calls[i]), before[i]) << "call " << i;
    EXPECT_TRUE(device_->Draws().empty());
    EXPECT_TRUE(graphics_.EndScene());
}

TEST_F(ParticleTest, TheArrayGrowsPastItsReserveUpToItsLimit) {
    // The address of the first record. While it stays the same the vector has not moved its
    // storage. It is compared only up to kReserved, as growing beyond that may move it.
    const ParticleRecord* reserved = nullptr;
    for (int i = 0; i < ParticleSystem::kMaxParticles; ++i) {
        // The index goes into x, so the draws can later be told apart by where they are. A life of
        // 1 keeps all of them alive through the single pass below.
        ASSERT_TRUE(particles_.Emit(ParticleRecord::kExplosion, static_cast<float>(i), 0, 0, 0, 0,
                                    0, 0, 255, 1, 1, 0))
            << i;
        if (i == 0)
            reserved = particles_.Records().data();
        if (i == ParticleSystem::kReserved - 1) {
            EXPECT_EQ(particles_.Records().data(), reserved) << "a normal throw never reallocates";
        }
    }
    EXPECT_FALSE(particles_.Emit(ParticleRecord::kSmoke, 0, 0, 0, 0, 0, 0, 0, 255, 1, 1, 0));
    // Smoke() hands back no result, so the size check below is what shows that a full array turned
    // the puff away.
    Smoke(0, 0, 0);
    EXPECT_EQ(particles_.Records().size(), static_cast<size_t>(ParticleSystem::kMaxParticles));

    const std::vector<Shown> shown = Frame();
    ASSERT_EQ(shown.size(), static_cast<size_t>(ParticleSystem::kMaxParticles));
    EXPECT_EQ(shown.front().at.x, ParticleSystem::kMaxParticles - 1) << "newest first";
    EXPECT_EQ(shown.back().at.x, 0);
}

TEST_F(ParticleTest, WithoutSomethingToDrawWithParticlesStillAgeAndExpire) {
    const struct {
        const char* what;
        ParticleScene scene;
    } cases[] = {
        {"no scene at all", {}},
        {"no sprite list", {&graphics_, &camera_, nullptr, &textures_, mesh_.get()}},
        {"no camera", {&graphics_, nullptr, &sprites_, &textures_, mesh_.get()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        particles_.Clear();
        particles_.SetScene(c.scene);
        particles_.Explosion(0, 0, 0, 40);
        particles_.Splash(0, -30, 0, 6);
        // 64 frames make one second, the life of an explosion. The rings live 1.5 seconds and need
        // the 32 frames after these.
        for (int n = 0; n < 64; ++n) EXPECT_TRUE(Frame().empty());
        EXPECT_EQ(particles_.Records().size(), 2u)
            << "the explosion is gone, the rings last longer";
        for (int n = 0; n < 32; ++n) Frame();
        EXPECT_TRUE(particles_.Records().empty());
    }
    // A scene without a texture list or city still draws the billboards; the ring
    // goes without its square.
    particles_.SetScene({&graphics_, &camera_, &sprites_, nullptr, nullptr});
    particles_.Explosion(0, 0, 0, 40);
    particles_.Splash(0, -30, 0, 6);
    // Four particles but two draws: both halves of the explosion appear, and the two rings, which
    // need the texture and the mesh, are passed over.
    EXPECT_EQ(Frame().size(), 2u);
}

TEST_F(ParticleTest, BrokenFrameTimesNeitherFreezeNorPoisonTheArray) {
    const struct {
        float frameTime;
        // Four frames for an endless time pins the bounded step down: three steps must stay under
        // the one second of life and four must reach it, so a step is at least 0.25 and less than
        // 1/3 of a second.
        int framesToExpire;  // of a one-second explosion; 0: it never ages
    } cases[] = {{std::nanf(""), 0}, {-1.0f, 0}, {INFINITY, 4}, {1e30f, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameTime);
        particles_.Clear();
        clock_.SetFrameTime(c.frameTime);
        particles_.Explosion(0, 0, 0, 40);
        Smoke(0, 0, 0);
        for (int n = 0; n < 3; ++n) Frame();
        for (const ParticleRecord& p : particles_.Records()) {
            EXPECT_TRUE(std::isfinite(p.age) && std::isfinite(p.x) && std::isfinite(p.y));
            EXPECT_GE(p.alpha, 0);
            EXPECT_LE(p.alpha, 255);
        }
        if (c.framesToExpire == 0) {
            // Two halves of the explosion and one puff, all still at age 0. A broken time holds
            // the particles where they are and does not remove them.
            EXPECT_EQ(particles_.Records().size(), 3u);
            EXPECT_EQ(particles_.Records()[0].age, 0);
            continue;
        }
        EXPECT_EQ(particles_.Records().size(), 3u) << "a stalled frame ages by a bounded step";
        Frame();
        EXPECT_EQ(particles_.Records().size(), 1u) << "the explosions are done, the smoke is not";
    }
}

}  // namespace
