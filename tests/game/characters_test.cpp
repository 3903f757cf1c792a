// The characters: the animation set each thrower shows for the game's state,
// the hurts and throws that start their sets, and the drawing on the recording
// device (the classic game keeps its boxes; a match draws the built model in
// each player's colour, with the bomb in the hand of the one aiming).
#include "game/view/characters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "engine/draw2d/sprite_list.h"
#include "engine/resources/package_file.h"
#include "engine/resources/texture_list.h"
#include "game/sim/game_state.h"
#include "game/view/game_view.h"
#include "platform/gfx/record/record.h"
#include "tests/game/city_fixture.h"

namespace {

// One row: the state of the game and of thrower 0's pose, and the set it shows.
struct SetCase {
    // Printed through SCOPED_TRACE, so a failing row names itself; it plays no part in choosing
    // the set.
    const char* what;
    MatchPhase phase;
    int32_t current;
    int32_t mode;
    int32_t charging;
    // A speed above zero means the thrower is falling. It goes into the thrower's record in the
    // game, while the two times below go into the pose, so each row mixes both sources that the
    // choice reads.
    float fallSpeed;
    float hurtLeft;
    float releaseLeft;
    // The index of the thrower that took the round, with -1 for no result yet and
    // MatchState::kDraw for a round nobody took. The rows always ask about thrower 0, so 0 here
    // means it won and 1 that it lost.
    int32_t roundResult;
    int32_t winner;
    CharacterSet expected;
};

// The rows fix which state wins when several hold at once: falling beats being hurt, and being
// hurt beats a throw still playing. Once a round or the match is over the result decides instead
// of the turn, so a loser whose turn is next stands idle rather than aiming.
const SetCase kSetCases[] = {
    {"waiting for its turn", MatchPhase::Playing, 1, kModeOrbit, 0, 0, 0, 0, -1, -1,
     CharacterSet::idle},
    {"its turn, ready", MatchPhase::Playing, 0, kModeOrbit, 0, 0, 0, 0, -1, -1, CharacterSet::aim},
    {"its turn, in the aim view", MatchPhase::Playing, 0, kModeAim, 0, 0, 0, 0, -1, -1,
     CharacterSet::aim},
    {"charging", MatchPhase::Playing, 0, kModeOrbit, 1, 0, 0, 0, -1, -1, CharacterSet::charge},
    {"its throw playing", MatchPhase::Playing, 0, kModeFlight, 0, 0, 0, 0.3f, -1, -1,
     CharacterSet::release},
    {"its bomb in flight, the throw over", MatchPhase::Playing, 0, kModeFlight, 0, 0, 0, 0, -1, -1,
     CharacterSet::idle},
    {"hurt", MatchPhase::Playing, 1, kModeFlight, 0, 0, 0.5f, 0, -1, -1, CharacterSet::hurt},
    {"hurt while its throw plays", MatchPhase::Playing, 0, kModeFlight, 0, 0, 0.5f, 0.3f, -1, -1,
     CharacterSet::hurt},
    {"falling", MatchPhase::Playing, 1, kModeFlight, 0, 2.5f, 0, 0, -1, -1, CharacterSet::fall},
    {"falling while hurt", MatchPhase::Playing, 1, kModeFlight, 0, 2.5f, 0.5f, 0, -1, -1,
     CharacterSet::fall},
    {"the round won", MatchPhase::RoundOver, 1, kModeOrbit, 0, 0, 0, 0, 0, -1, CharacterSet::cheer},
    {"the round lost, its turn next", MatchPhase::RoundOver, 0, kModeOrbit, 0, 0, 0, 0, 1, -1,
     CharacterSet::idle},
    {"a drawn round", MatchPhase::RoundOver, 0, kModeOrbit, 0, 0, 0, 0, MatchState::kDraw, -1,
     CharacterSet::idle},
    {"the match won", MatchPhase::MatchOver, 0, kModeOrbit, 0, 0, 0, 0, 0, 0, CharacterSet::cheer},
    {"the match lost", MatchPhase::MatchOver, 0, kModeOrbit, 0, 0, 0, 0, 1, 1, CharacterSet::idle},
};

// Each row gets a new GameState and pose, so nothing carries over from the row before.
// ChooseCharacterSet is called directly here, without the timing and blending that
// AdvanceCharacters adds.
TEST(CharacterSets, FollowTheGamesState) {
    for (const SetCase& c : kSetCases) {
        SCOPED_TRACE(c.what);
        GameState game;
        game.match.phase = c.phase;
        game.match.roundResult = c.roundResult;
        game.match.winner = c.winner;
        game.throwers.current = c.current;
        game.mode = c.mode;
        game.flow.charging = c.charging;
        game.throwers.records[0].fallSpeed = c.fallSpeed;
        CharacterPose pose;
        pose.hurtLeft = c.hurtLeft;
        pose.releaseLeft = c.releaseLeft;
        // The casts to int let a failure print the two sets as plain numbers.
        EXPECT_EQ(static_cast<int>(ChooseCharacterSet(game, 0, pose)),
                  static_cast<int>(c.expected));
    }
}

// A launch starts the thrower's throw, a hurt the other's, each for its
// length; a set that goes on runs its time on, a new one starts from its
// beginning.
TEST(CharacterSets, ALaunchAndAHurtPlayTheirSetsThenGiveWay) {
    GameState game;
    game.match.phase = MatchPhase::Playing;
    // Each AdvanceCharacters call below stands for one frame of 0.1 s, which makes the expected
    // times simple multiples of it.
    game.clock.SetFrameTime(0.1f);
    game.throwers.current = 0;
    game.mode = kModeOrbit;
    CharacterPoses poses;
    AdvanceCharacters(poses, game);
    // Two calls are needed to see time pass: the first puts thrower 0 into aim at 0 s, and the
    // second finds the same set again and adds 0.1 s.
    AdvanceCharacters(poses, game);
    EXPECT_EQ(poses.poses[0].set, CharacterSet::aim);
    EXPECT_FLOAT_EQ(poses.poses[0].seconds, 0.1f);
    EXPECT_EQ(poses.poses[1].set, CharacterSet::idle);

    // No event announces the launch. The only change between the two calls is the mode going from
    // orbit to flight, so the poses have to remember the mode of the last frame to notice it.
    game.mode = kModeFlight;
    AdvanceCharacters(poses, game);
    EXPECT_EQ(poses.poses[0].set, CharacterSet::release);
    EXPECT_EQ(poses.poses[0].seconds, 0.0f);
    EXPECT_EQ(poses.poses[0].from, CharacterSet::aim) << "the throw blends in over the aim";
    // The set being left keeps the time it had reached, 0.1 s, and the frame that switches adds
    // nothing to it. The blend therefore starts from the very pose last shown.
    EXPECT_FLOAT_EQ(poses.poses[0].fromSeconds, 0.1f);
    EXPECT_EQ(poses.poses[0].blend, 0.0f);
    // The hurt must be in the event list while AdvanceCharacters runs, and the list is cleared
    // right after, so the later frames do not meet the same hurt again.
    game.events.AddHurt(1, 30);
    AdvanceCharacters(poses, game);
    game.events.Clear();
    EXPECT_EQ(poses.poses[1].set, CharacterSet::hurt);
    EXPECT_EQ(poses.poses[0].set, CharacterSet::release) << "still in flight: no second launch";

    // The blend is the time since the switch divided by kBlendSeconds: one frame has passed since
    // the launch, hence 0.1 s.
    EXPECT_FLOAT_EQ(poses.poses[0].blend, 0.1f / kBlendSeconds);
    AdvanceCharacters(poses, game);
    // After a second frame, 0.2 s in, the blend stands at exactly 1, so it is capped there instead
    // of growing with the time. This check needs kBlendSeconds to be no longer than 0.2 s.
    EXPECT_EQ(poses.poses[0].blend, 1.0f);
    // Ten more frames bring the throw to 1.2 s and the hurt to 1.1 s, past the length of both
    // sets. The mode is still flight, so thrower 0 falls back to idle and not to aim.
    for (int frame = 0; frame < 10; ++frame) AdvanceCharacters(poses, game);
    EXPECT_EQ(poses.poses[0].set, CharacterSet::idle);
    EXPECT_EQ(poses.poses[1].set, CharacterSet::idle);
}

// The first skinned mesh in the tree below `frame`.
MeshContainer* SkinnedMesh(MeshFrame* frame) {
    // Goes depth first: siblings by the loop, children by recursion, and a frame's own mesh before
    // those of its children. Only the first container of each frame is looked at, and a null frame
    // gives null.
    for (MeshFrame* each = frame; each != nullptr; each = each->sibling.get()) {
        if (each->containers != nullptr && each->containers->skinMesh != nullptr)
            return each->containers.get();
        if (MeshContainer* found = SkinnedMesh(each->firstChild.get()))
            return found;
    }
    return nullptr;
}

// Drawing on the recording device, with the models of the build's package.
class CharacterDrawing : public citytest::CityTest {
  protected:
    void SetUp() override {
        // Relative file names resolve against the build's run directory from here on, so this
        // comes before anything that may read the package.
        ASSERT_EQ(chdir(BUILT_RUN_DIR), 0);
        CityTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this test the
        // lines below would go on with a graphics device that may not exist.
        if (HasFatalFailure())
            return;
        gfx::Device* device = graphics_.GetDevice();
        // The mesh, texture and sprite code each take the device through a setter of their own, so
        // all four are set before the first vertices, textures or models are made.
        SetXMeshDevice(device);
        SetAnimatedXMeshDevice(device);
        SetTextureDevice(device);
        SetSpriteDevice(device);
        sprites_.CreateVertices();
        ASSERT_TRUE(sprites_.Allocate(10));
        // This only tells the models where to load from. Nothing is read until a match is drawn,
        // which the classic game's test checks through Ready().
        models_.SetSources(&textures_, &sprites_, gfx::D3DFMT_A8R8G8B8, 2);
        view_.graphics = &graphics_;
        view_.characters = &models_;
        for (int i = 0; i < game_.throwers.count; ++i) {
            game_.throwers.records[i].x = 10.0f * i;
            game_.throwers.records[i].yaw = Throwers::StartYaw(i, game_.throwers.count);
        }
        game_.throwers.current = 0;
        game_.mode = kModeOrbit;
        // The scene stays open for the whole test and is closed in TearDown, so the tests can draw
        // without opening one. The logs are cleared next, leaving only the test's own draws in
        // them.
        ASSERT_TRUE(graphics_.BeginScene());
        device_->ClearLogs();
    }
    void TearDown() override {
        graphics_.EndScene();
        CityTest::TearDown();
    }

    GameState game_;
    GameView view_;
    TextureList textures_;
    SpriteList sprites_;
    // Declared after the texture and sprite lists it is given in SetUp, so it is destroyed before
    // them.
    CharacterModels models_;
};

// The generator's model as our loader reads it: twelve bones, each a frame of
// the model, weights that move every vertex wholly, and the seven sets, each
// driving every bone, the looping ones ending where they begin.
TEST_F(CharacterDrawing, TheBuiltModelReadsBackWithItsBonesWeightsAndSets) {
    PackageFile package;
    ASSERT_TRUE(package.Open("dados.zpf", BUILT_RUN_DIR "/"));
    AnimatedXMesh model;
    model.SetSkinningMethod(true, false);
    ASSERT_TRUE(model.Load(kCharacterModelEntry, "", nullptr, 2, &package, 0, nullptr, 0, 2, 0))
        << model.LastError();
    EXPECT_EQ(model.MaxBones(), 12u);
    MeshContainer* body = SkinnedMesh(model.Root());
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->boneNames.size(), 12u);
    // One sum per vertex, filled bone by bone. A vertex held 0.7 by one bone and 0.3 by another
    // ends at 1.0; a vertex that no bone holds stays at 0 and fails below.
    std::vector<double> weightSum(body->skinMesh->GetNumVertices(), 0.0);
    std::set<const MeshFrame*> bones;
    for (uint32_t bone = 0; bone < body->boneNames.size(); ++bone) {
        const MeshFrame* frame =
            AnimatedXMesh::FindFrame(model.Root(), body->boneNames[bone].c_str());
        ASSERT_NE(frame, nullptr) << body->boneNames[bone];
        // Frames are kept as pointers so that the set can be compared directly with the targets of
        // each animation further down.
        bones.insert(frame);
        std::vector<uint32_t> vertices;
        std::vector<float> weights;
        ASSERT_TRUE(gfx::Succeeded(body->skinMesh->GetBoneInfluence(bone, &vertices, &weights)));
        EXPECT_FALSE(vertices.empty()) << body->boneNames[bone] << " moves nothing";
        for (size_t k = 0; k < vertices.size(); ++k) weightSum.at(vertices[k]) += weights[k];
    }
    for (size_t v = 0; v < weightSum.size(); ++v) ASSERT_NEAR(weightSum[v], 1.0, 1e-4) << v;
    EXPECT_NE(AnimatedXMesh::FindFrame(model.Root(), kCharacterGripFrame), nullptr);

    for (int set = 0; set < kCharacterSetCount; ++set) {
        SCOPED_TRACE(kCharacterSetNames[set]);
        // An animation set is stored as a frame bearing the set's name, and each child of it is
        // the animation of one bone, linked to that bone's frame through target.
        MeshFrame* animations = AnimatedXMesh::FindFrame(model.Root(), kCharacterSetNames[set]);
        ASSERT_NE(animations, nullptr);
        std::set<const MeshFrame*> driven;
        uint32_t length = 0;
        for (MeshFrame* a = animations->firstChild.get(); a != nullptr; a = a->sibling.get()) {
            driven.insert(a->target);
            // Stops the test before back() is called on an empty list, and two keys are the least
            // that can span any time.
            ASSERT_GE(a->rotationKeys.size(), 2u);
            length = std::max(length, a->rotationKeys.back().time);
        }
        EXPECT_EQ(driven, bones) << "every bone, nothing else";
        if (!CharacterSetLoops(static_cast<CharacterSet>(set)))
            continue;
        // SampleAnimation writes its result into the bone's own frame, so each matrix is copied
        // out at once, before a later call overwrites it. Both calls walk the children in the same
        // order, so equal indices mean the same bone.
        const auto pose = [&](float t) {
            std::vector<gfx::Matrix> locals;
            for (MeshFrame* a = animations->firstChild.get(); a != nullptr; a = a->sibling.get()) {
                AnimatedXMesh::SampleAnimation(a, t, 0);
                locals.push_back(a->target->local);
            }
            return locals;
        };
        // Length is the latest last key among all the bones, so the second pose is the very end of
        // the set. If it differed from the pose at 0, the character would jump each time the loop
        // starts over.
        const std::vector<gfx::Matrix> first = pose(0), last = pose(static_cast<float>(length));
        for (size_t b = 0; b < first.size(); ++b)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    ASSERT_NEAR(first[b].m[i][j], last[b].m[i][j], 1e-4) << "bone " << b;
    }
    model.Release();

    XMesh bomb;
    EXPECT_TRUE(bomb.Load(kProjectileModelEntry, "", nullptr, 2, &package, 0, nullptr, 0, 2, 0));
    bomb.Release();
}

// The match phase keeps its default here, and that is what makes it a classic game: the next test
// sets it to Playing and gets models. A false return leaves the drawing to the caller.
TEST_F(CharacterDrawing, TheClassicGameKeepsItsBoxes) {
    CharacterPoses poses;
    EXPECT_FALSE(DrawCharacters(game_, poses, view_));
    EXPECT_FALSE(DrawProjectileModel(game_, view_));
    int32_t frame = -1;
    EXPECT_FALSE(CharacterPortrait(game_, view_, 0, &frame));
    EXPECT_TRUE(device_->Draws().empty());
    EXPECT_FALSE(models_.Ready()) << "nothing is read for a classic game";
}

TEST_F(CharacterDrawing, AMatchDrawsEachPlayerInItsColourSkinnedAndTheAimerHoldingTheBomb) {
    game_.match.phase = MatchPhase::Playing;
    CharacterPoses poses;
    // The poses must be advanced before drawing, since this is the step that puts thrower 0 into
    // aim.
    AdvanceCharacters(poses, game_);
    ASSERT_TRUE(DrawCharacters(game_, poses, view_));
    ASSERT_TRUE(models_.Ready());
    for (int set = 0; set < kCharacterSetCount; ++set)
        EXPECT_GT(models_.SetSeconds(static_cast<CharacterSet>(set)), 0.0f)
            << kCharacterSetNames[set];

    // Colours are compared exactly, so a player is found only if its colour reaches the material
    // unchanged. Being a set, it counts a colour once however many draws use it.
    std::set<std::tuple<float, float, float>> colours;
    bool blended = false;
    for (const gfx::record::DrawRecord& draw : device_->Draws()) {
        colours.insert({draw.material.diffuse.r, draw.material.diffuse.g, draw.material.diffuse.b});
        blended = blended || !draw.palette.empty();
    }
    EXPECT_TRUE(blended) << "the body is skinned";
    for (int i = 0; i < game_.throwers.count; ++i) {
        const PlayerColour& c = PlayerColourOf(i);
        EXPECT_EQ(colours.count({c.r, c.g, c.b}), 1u) << "player " << i;
    }
    // The bomb, the one mesh that is not skinned: in the hand of thrower 0,
    // whose turn it is, and in nobody's once no one is aiming.
    const auto unskinned = [&] {
        size_t count = 0;
        for (const gfx::record::DrawRecord& draw : device_->Draws())
            count += draw.palette.empty() ? 1 : 0;
        return count;
    };
    EXPECT_GT(unskinned(), 0u);
    // Without clearing, the bomb from the first drawing would still be counted below.
    device_->ClearLogs();
    // With -1 no thrower has the turn. The poses have to be advanced again, or thrower 0 would
    // keep its aim set from before.
    game_.throwers.current = -1;
    AdvanceCharacters(poses, game_);
    ASSERT_TRUE(DrawCharacters(game_, poses, view_));
    EXPECT_EQ(unskinned(), 0u);

    int32_t frame = -1;
    ASSERT_TRUE(CharacterPortrait(game_, view_, 1, &frame));
    EXPECT_EQ(frame, 1);
}

}  // namespace
