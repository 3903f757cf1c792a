// The city's mesh: visible faces, the greedy merge, corners, winding and the
// grid-anchored texture coordinates, the three draws, a failed lock, a device
// reset, the water plane and the flat squares.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "game/sim/game_clock.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;
using citytest::Cross;
using citytest::Sub;
using citytest::Vec;
using citytest::Vertices;
using gfx::record::Call;
using gfx::record::DrawRecord;

Vec Pos(const CityVertex& v) {
    return {v.x, v.y, v.z};
}
Vec Normal(const CityVertex& v) {
    return {v.nx, v.ny, v.nz};
}
float Axis(Vec v, int a) {
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// The corners q0..q3 of quad n of a triangle list written as q0 q1 q2 q1 q3 q2.
struct Quad {
    CityVertex q[4];
};
std::vector<Quad> Quads(const DrawRecord& draw) {
    const std::vector<CityVertex> v = Vertices(draw);
    std::vector<Quad> quads;
    for (size_t n = 0; n + 6 <= v.size(); n += 6)
        quads.push_back({{v[n], v[n + 1], v[n + 2], v[n + 4]}});
    return quads;
}

TEST_F(CityTest, MergingCutsTheTrianglesToTheKnownCounts) {
    MakeGameCity();
    EXPECT_EQ(mesh_->WallTriangles(), 236u);
    EXPECT_EQ(mesh_->BottomTriangles(), 16u);
    EXPECT_EQ(mesh_->TopTriangles(), 60u);

    const struct Grid {
        const char* what;
        uint32_t layers, columns, levels;
        std::vector<Cell> blocks;
        int solid;  // edge of a solid cube instead of the block list, or 0
        uint32_t walls, bottoms, tops;
    } grids[] = {
        {"a single block", 3, 3, 3, {{1, 1, 1}}, 0, 8, 2, 2},
        {"a block on the ground at the grid's edge", 2, 2, 2, {{0, 0, 0}}, 0, 8, 2, 2},
        {"two blocks along x", 3, 4, 3, {{1, 1, 1}, {2, 1, 1}}, 0, 8, 2, 2},
        {"solid 4 x 4 x 4", 0, 0, 0, {}, 4, 8, 2, 2},
        {"solid 5 x 5 x 5", 0, 0, 0, {}, 5, 48, 12, 12},
        {"empty", 2, 3, 4, {}, 0, 0, 0, 0},
    };
    for (const Grid& g : grids) {
        SCOPED_TRACE(g.what);
        if (g.solid)
            MakeSolid(static_cast<uint32_t>(g.solid));
        else
            MakeGrid(g.layers, g.columns, g.levels, g.blocks);
        EXPECT_EQ(mesh_->WallTriangles(), g.walls);
        EXPECT_EQ(mesh_->BottomTriangles(), g.bottoms);
        EXPECT_EQ(mesh_->TopTriangles(), g.tops);
    }
}

// Extent of a face code along its first and second axis.
std::pair<int, int> Extent(uint32_t code) {
    static const int first[8] = {0, 1, 2, 2, 1, 4, 4, 2};
    static const int second[8] = {0, 1, 2, 1, 2, 4, 2, 4};
    return {first[code], second[code]};
}

TEST_F(CityTest, MergedRectanglesCoverEveryVisibleFaceOnce) {
    MakeGameCity();
    const CityCell::Face walls[] = {CityCell::faceNegZ, CityCell::facePosZ, CityCell::facePosX,
                                    CityCell::faceNegX};
    // Area covered by the merged codes, in cell faces.
    int wallArea = 0, bottomArea = 0, topArea = 0;
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 14; ++j) {
            for (int i = 0; i < 30; ++i) {
                const CityCell c = mesh_->Cell(i, j, k);
                for (CityCell::Face f : walls) {
                    wallArea += Extent(c.face(f)).first * Extent(c.face(f)).second;
                }
                bottomArea += Extent(c.face(CityCell::faceNegY)).first *
                              Extent(c.face(CityCell::faceNegY)).second;
                topArea += Extent(c.face(CityCell::facePosY)).first *
                           Extent(c.face(CityCell::facePosY)).second;
            }
        }
    }
    // Visible faces before merging: one quad each would give 1 516, 240 and 240
    // triangles.
    int wallFaces = 0, bottomFaces = 0, topFaces = 0;
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t j = 0; j < 14; ++j)
            for (uint32_t i = 0; i < 30; ++i) mesh_->UpdateFaces(k, i, j);
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 14; ++j) {
            for (int i = 0; i < 30; ++i) {
                const CityCell c = mesh_->Cell(i, j, k);
                for (CityCell::Face f : walls) wallFaces += c.face(f) == 1;
                bottomFaces += c.face(CityCell::faceNegY) == 1;
                topFaces += c.face(CityCell::facePosY) == 1;
            }
        }
    }
    EXPECT_EQ(wallFaces * 2, 1516);
    EXPECT_EQ(bottomFaces * 2, 240);
    EXPECT_EQ(topFaces * 2, 240);
    EXPECT_EQ(wallArea, wallFaces);
    EXPECT_EQ(bottomArea, bottomFaces);
    EXPECT_EQ(topArea, topFaces);
}

TEST_F(CityTest, NeighboursHideTheFacesBetweenThemAndMergeTheRest) {
    MakeGrid(3, 4, 3, {{1, 1, 1}, {2, 1, 1}});
    const CityCell left = mesh_->Cell(1, 1, 1);
    const CityCell right = mesh_->Cell(2, 1, 1);
    const struct {
        CityCell::Face face;
        uint32_t left, right;
    } cases[] = {
        {CityCell::faceNegZ, 4, 0}, {CityCell::facePosZ, 4, 0}, {CityCell::facePosY, 3, 0},
        {CityCell::faceNegY, 3, 0}, {CityCell::facePosX, 0, 1}, {CityCell::faceNegX, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(left.face(c.face), c.left) << "face at bit " << c.face;
        EXPECT_EQ(right.face(c.face), c.right) << "face at bit " << c.face;
    }
    // A block enclosed on all six sides shows nothing.
    MakeSolid(3);
    EXPECT_EQ(mesh_->Cell(1, 1, 1).word, CityCell::Block(0));
}

TEST_F(CityTest, ASingleBlockEmitsItsFacesWithTheirCornersInOrder) {
    ASSERT_TRUE(city_->Create(5, 3, 4, 10, 20, 30));
    ASSERT_TRUE(city_->AddBlock(1, 2, 3));
    ASSERT_TRUE(mesh_->Follow(*city_));
    const std::vector<DrawRecord> draws = DrawCity();
    ASSERT_EQ(draws.size(), 3u);
    const Vec corner{14, 28, 42};
    // Corners q0..q3 as 0 / 1 cell steps from the block's minimum corner.
    const struct Face {
        const char* name;
        size_t draw;
        Vec normal;
        int q[4][3];
    } faces[] = {
        {"-z", 0, {0, 0, -1}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}},
        {"+z", 0, {0, 0, 1}, {{1, 0, 1}, {1, 1, 1}, {0, 0, 1}, {0, 1, 1}}},
        {"+x", 0, {1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}}},
        {"-x", 0, {-1, 0, 0}, {{0, 0, 1}, {0, 1, 1}, {0, 0, 0}, {0, 1, 0}}},
        {"-y", 1, {0, -1, 0}, {{1, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}}},
        {"+y", 2, {0, 1, 0}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}}},
    };
    std::vector<Quad> walls = Quads(draws[0]);
    ASSERT_EQ(walls.size(), 4u);
    size_t wall = 0;
    for (const Face& f : faces) {
        SCOPED_TRACE(f.name);
        const Quad quad = f.draw == 0 ? walls[wall++] : Quads(draws[f.draw]).at(0);
        for (int q = 0; q < 4; ++q) {
            const Vec expected{corner.x + 4.0f * f.q[q][0], corner.y + 4.0f * f.q[q][1],
                               corner.z + 4.0f * f.q[q][2]};
            EXPECT_EQ(Pos(quad.q[q]), expected) << "q" << q;
            EXPECT_EQ(Normal(quad.q[q]), f.normal) << "q" << q;
            EXPECT_EQ(quad.q[q].colour, 0xFFFFFFFFu);
        }
    }
}

// Every triangle turns clockwise seen from outside: with Direct3D's left-handed
// axes, (b - a) x (c - a) points along the outward normal.
TEST_F(CityTest, EveryTriangleFacesOutward) {
    for (int grid = 0; grid < 2; ++grid) {
        if (grid == 0)
            MakeGameCity();
        else
            MakeSolid(5);
        for (const DrawRecord& draw : DrawCity()) {
            const std::vector<CityVertex> v = Vertices(draw);
            ASSERT_EQ(v.size() % 3, 0u);
            for (size_t t = 0; t < v.size(); t += 3) {
                const Vec n = Cross(Sub(Pos(v[t + 1]), Pos(v[t])), Sub(Pos(v[t + 2]), Pos(v[t])));
                const Vec face = Normal(v[t]);
                const float along = n.x * face.x + n.y * face.y + n.z * face.z;
                const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                EXPECT_GT(along, 0.0f) << "triangle " << t / 3;
                EXPECT_FLOAT_EQ(along, length) << "triangle " << t / 3;
            }
        }
    }
}

TEST_F(CityTest, TextureCoordinatesOfTheTwoWorkedExamples) {
    const struct Case {
        const char* what;
        std::vector<Cell> blocks;
        float uv[4][2];
    } cases[] = {
        {"cell (4, 2, 0), single", {{4, 2, 0}}, {{0, 1}, {0, 0.5f}, {0.5f, 1}, {0.5f, 0.5f}}},
        {"cell (5, 3, 1), 2 x 2",
         {{5, 3, 1}, {6, 3, 1}, {5, 4, 1}, {6, 4, 1}},
         {{0.5f, 1.5f}, {0.5f, 0.5f}, {1.5f, 1.5f}, {1.5f, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeGrid(2, 8, 6, c.blocks);
        const std::vector<DrawRecord> draws = DrawCity();
        ASSERT_FALSE(draws.empty());
        const Quad first = Quads(draws[0]).at(0);  // the -z face of the first cell
        ASSERT_EQ(Normal(first.q[0]), (Vec{0, 0, -1}));
        for (int q = 0; q < 4; ++q) {
            EXPECT_FLOAT_EQ(first.q[q].u, c.uv[q][0]) << "q" << q;
            EXPECT_FLOAT_EQ(first.q[q].v, c.uv[q][1]) << "q" << q;
        }
    }
}

// Along each texture axis the smallest coordinate sits on a grid line g and is
// (g mod 2) * 0.5, growing by 0.5 per cell in the face's direction: so quads of
// any size continue each other's texture.
TEST_F(CityTest, TextureCoordinatesFollowTheGridLinesOfEveryQuad) {
    struct TexAxes {
        int uAxis, uSign, vAxis, vSign;
    };
    const std::map<std::tuple<float, float, float>, TexAxes> byNormal = {
        {{0, -1, 0}, {2, -1, 0, +1}}, {{0, 1, 0}, {2, -1, 0, -1}}, {{0, 0, -1}, {0, +1, 1, -1}},
        {{0, 0, 1}, {0, -1, 1, -1}},  {{1, 0, 0}, {2, +1, 1, -1}}, {{-1, 0, 0}, {2, -1, 1, -1}},
    };
    for (int grid = 0; grid < 2; ++grid) {
        if (grid == 0)
            MakeGameCity();
        else
            MakeSolid(5);
        const gfx::Vector3 origin = city_->Origin();
        const float o[3] = {origin.x, origin.y, origin.z};
        int quadsSeen = 0;
        for (const DrawRecord& draw : DrawCity()) {
            for (const Quad& quad : Quads(draw)) {
                ++quadsSeen;
                const Vec n = Normal(quad.q[0]);
                const TexAxes axes = byNormal.at({n.x, n.y, n.z});
                for (int t = 0; t < 2; ++t) {
                    const int axis = t == 0 ? axes.uAxis : axes.vAxis;
                    const int sign = t == 0 ? axes.uSign : axes.vSign;
                    int line[4];
                    for (int q = 0; q < 4; ++q)
                        line[q] = static_cast<int>(
                            std::lround((Axis(Pos(quad.q[q]), axis) - o[axis]) / 4.0f));
                    const int edge = sign > 0 ? *std::min_element(line, line + 4)
                                              : *std::max_element(line, line + 4);
                    for (int q = 0; q < 4; ++q) {
                        const float expected = static_cast<float>(edge % 2) * 0.5f +
                                               static_cast<float>(sign * (line[q] - edge)) * 0.5f;
                        const float got = t == 0 ? quad.q[q].u : quad.q[q].v;
                        EXPECT_FLOAT_EQ(got, expected) << (t == 0 ? "u" : "v") << " of q" << q;
                    }
                }
            }
        }
        EXPECT_GT(quadsSeen, 0);
    }
}

TEST_F(CityTest, TilingWithoutAPeriodNeverWrapsAndNeverDividesByZero) {
    mesh_->SetTextureTiling(0.25f, 0);
    MakeGrid(2, 8, 6, {{4, 2, 0}});
    const Quad first = Quads(DrawCity().at(0)).at(0);
    EXPECT_FLOAT_EQ(first.q[0].u, 1.0f);   // grid line 4
    EXPECT_FLOAT_EQ(first.q[2].u, 1.25f);  // grid line 5
    EXPECT_FLOAT_EQ(first.q[1].v, 0.75f);  // grid line 3, the top edge
}

TEST_F(CityTest, DrawMakesThreeDrawsWithTheCitysStateAndCounts) {
    MakeGameCity();
    device_->ClearLogs();
    ASSERT_TRUE(graphics_.BeginScene());
    const uint32_t drawsBefore = device_->CallCount(Call::DrawPrimitive);
    mesh_->Draw();
    EXPECT_EQ(device_->CallCount(Call::DrawPrimitive) - drawsBefore, 3u);
    EXPECT_EQ(Graphics::TriangleCount(), 312);
    EXPECT_EQ(Graphics::DrawCallCount(), 3);
    ASSERT_TRUE(graphics_.EndScene());

    const std::vector<DrawRecord>& draws = device_->Draws();
    ASSERT_EQ(draws.size(), 3u);
    const gfx::VertexBuffer* buffers[] = {mesh_->WallBuffer(), mesh_->BottomBuffer(),
                                          mesh_->TopBuffer()};
    const uint32_t triangles[] = {236, 16, 60};
    for (size_t d = 0; d < 3; ++d) {
        EXPECT_EQ(draws[d].primitiveType, gfx::D3DPT_TRIANGLELIST);
        EXPECT_EQ(draws[d].primitiveCount, triangles[d]);
        EXPECT_EQ(draws[d].startVertex, 0u);
        EXPECT_EQ(draws[d].fvf, 0x152u);
        EXPECT_EQ(draws[d].stride, 36u);
        EXPECT_EQ(draws[d].material.diffuse.r, 1.0f);
        EXPECT_EQ(draws[d].material.ambient.g, 1.0f);
        EXPECT_EQ(draws[d].material.specular.b, 0.0f);
        EXPECT_EQ(draws[d].material.power, 0.0f);
    }
    EXPECT_EQ(device_->StreamSource(), buffers[2]);

    gfx::BufferDesc desc;
    ASSERT_EQ(mesh_->WallBuffer()->GetDesc(&desc), gfx::D3D_OK);
    EXPECT_EQ(desc.usage, 0x208u);
    EXPECT_EQ(desc.pool, static_cast<uint32_t>(gfx::D3DPOOL_DEFAULT));
    EXPECT_EQ(desc.fvf, 0x152u);
    EXPECT_EQ(desc.size, 1680u * 24 * 36);
    ASSERT_EQ(mesh_->TopBuffer()->GetDesc(&desc), gfx::D3D_OK);
    EXPECT_EQ(desc.size, 1680u * 6 * 36);
}

TEST_F(CityTest, DrawStillMakesItsThreeCallsForAnEmptyCityAndNothingWithoutADevice) {
    MakeGrid(2, 2, 2, {});
    ASSERT_TRUE(graphics_.BeginScene());
    uint32_t before = device_->CallCount(Call::DrawPrimitive);
    mesh_->Draw();
    EXPECT_EQ(device_->CallCount(Call::DrawPrimitive) - before, 3u);
    EXPECT_EQ(Graphics::DrawCallCount(), 3);

    SetCityDevice(nullptr);
    before = device_->CallCount(Call::DrawPrimitive);
    mesh_->Draw();
    mesh_->DrawWater(0, 0, 950, 16, clock_.frameSeconds, 0.1f);
    mesh_->DrawFlatSquare(0, 0, 0, 1, 0xFFFFFFFF);
    EXPECT_EQ(device_->CallCount(Call::DrawPrimitive) - before, 0u);
    EXPECT_EQ(device_->CallCount(Call::DrawPrimitiveUP), 0u);
    EXPECT_EQ(Graphics::DrawCallCount(), 3);
    SetCityDevice(graphics_.GetDevice());
    ASSERT_TRUE(graphics_.EndScene());
}

TEST_F(CityTest, AFailedLockEmptiesThatPassAndKeepsTheLaterOnes) {
    MakeGameCity();
    ASSERT_TRUE(city_->RemoveBlocks(16, 4, 1, 0));
    device_->FailCall(Call::VertexBufferLock, gfx::D3DERR_INVALIDCALL, 1);
    const size_t logged = NewLogLines().size();
    EXPECT_FALSE(mesh_->Follow(*city_));
    const std::vector<std::string> lines = NewLogLines();
    ASSERT_EQ(lines.size(), logged + 1);
    EXPECT_EQ(lines.back(), ">WARNING: Erro ao manipular vertex buffer.");
    EXPECT_EQ(mesh_->WallTriangles(), 0u);
    EXPECT_EQ(mesh_->BottomTriangles(), 16u);
    EXPECT_EQ(mesh_->TopTriangles(), 60u);
    // Nothing is left locked: the next rebuild and draw go through.
    EXPECT_TRUE(mesh_->Rebuild(*city_));
    EXPECT_GT(mesh_->WallTriangles(), 236u);
    EXPECT_EQ(DrawCity().size(), 3u);
}

TEST_F(CityTest, TheCityDrawsTheSameAfterADeviceReset) {
    MakeGameCity();
    const std::vector<DrawRecord> before = DrawCity();
    ASSERT_EQ(before.size(), 3u);

    device_->SimulateLoss();
    EXPECT_FALSE(graphics_.BeginScene());
    device_->SimulateRestore();
    const uint32_t resets = device_->GetCounters().resets;
    for (int tries = 0; tries < 3 && !graphics_.BeginScene(); ++tries) {
    }
    ASSERT_TRUE(device_->InScene());
    ASSERT_TRUE(graphics_.EndScene());
    ASSERT_EQ(device_->GetCounters().resets, resets + 1);

    const std::vector<DrawRecord> after = DrawCity();
    ASSERT_EQ(after.size(), 3u);
    for (size_t d = 0; d < 3; ++d) EXPECT_EQ(after[d].vertices, before[d].vertices);

    // The buffers still take new contents.
    ASSERT_TRUE(city_->RemoveBlocks(16, 4, 1, 1));
    ASSERT_TRUE(mesh_->Follow(*city_));
    const std::vector<DrawRecord> carved = DrawCity();
    ASSERT_EQ(carved.size(), 3u);
    EXPECT_EQ(carved[0].primitiveCount, mesh_->WallTriangles());
    EXPECT_NE(carved[0].vertices, before[0].vertices);
}

// Three one-colour textures at positions 0, 1 and 2.
class CityTextureTest : public CityTest {
  protected:
    void SetUp() override {
        CityTest::SetUp();
        if (HasFatalFailure())
            return;
        SetTextureDevice(graphics_.GetDevice());
        const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
        const char* names[] = {"a.tga", "b.tga", "c.tga"};
        for (int t = 0; t < 3; ++t) {
            ASSERT_TRUE(citytest::LoadTexture(
                list_, names[t], citytest::MakeTga(4, 4, [&](int, int) { return colours[t]; })));
        }
        mesh_->SetTextureList(&list_);
    }
    void TearDown() override {
        city_.reset();
        list_.Release();
        SetTextureDevice(nullptr);
        os::ClearResources();
        CityTest::TearDown();
    }
    uint32_t SetTextureCalls() const { return device_->CallCount(Call::SetTexture); }

    TextureList list_;
};

TEST_F(CityTextureTest, BindTextureSkipsTheSamePositionAndClearsForMissingOnes) {
    ASSERT_TRUE(graphics_.BeginScene());
    const struct Step {
        int32_t position;
        bool calls;
        int bound;
        int texture;  // position in the list of what stage 0 holds, -1 none
    } steps[] = {
        {-1, false, -1, -1}, {1, true, 1, 1},  {1, false, 1, 1},  {2, true, 2, 2},
        {-1, false, -1, 2},  {2, true, 2, 2},  {7, true, 7, -1},  {0, true, 0, 0},
        {-5, true, -5, -1},  {3, true, 3, -1}, {3, false, 3, -1},
    };
    int changes = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.position);
        const uint32_t before = SetTextureCalls();
        mesh_->BindTexture(s.position);
        changes += s.calls;
        EXPECT_EQ(SetTextureCalls() - before, s.calls ? 1u : 0u);
        EXPECT_EQ(mesh_->BoundTexture(), s.bound);
        EXPECT_EQ(device_->BoundTexture(0), s.texture < 0 ? nullptr : list_.Get(s.texture));
        EXPECT_EQ(Graphics::TextureChangeCount(), changes);
    }
    ASSERT_TRUE(graphics_.EndScene());

    // Without a list nothing is bound and nothing is forgotten.
    mesh_->SetTextureList(nullptr);
    const uint32_t before = SetTextureCalls();
    mesh_->BindTexture(1);
    mesh_->BindTexture(-1);
    EXPECT_EQ(SetTextureCalls(), before);
    EXPECT_EQ(mesh_->BoundTexture(), 3);
}

TEST_F(CityTextureTest, DrawPutsEachBuffersTextureOnAndAlwaysRebindsTheWalls) {
    MakeGameCity();
    const struct Case {
        int32_t wall, bottom, top;
        uint32_t callsPerDraw;
    } cases[] = {{0, 2, 1, 3}, {1, 1, 1, 1}, {2, 0, 2, 3}, {0, 9, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wall << " " << c.bottom << " " << c.top);
        mesh_->SetTextures(c.wall, c.bottom, c.top, 5);
        EXPECT_EQ(mesh_->SpareTexture(), 5);
        for (int frame = 0; frame < 2; ++frame) {
            device_->ClearLogs();
            ASSERT_TRUE(graphics_.BeginScene());
            const uint32_t before = SetTextureCalls();
            mesh_->Draw();
            EXPECT_EQ(SetTextureCalls() - before, c.callsPerDraw);
            EXPECT_EQ(Graphics::TextureChangeCount(), static_cast<int>(c.callsPerDraw));
            ASSERT_TRUE(graphics_.EndScene());
            const std::vector<DrawRecord>& draws = device_->Draws();
            ASSERT_EQ(draws.size(), 3u);
            EXPECT_EQ(draws[0].texture, list_.Get(static_cast<uint32_t>(c.wall)));
            EXPECT_EQ(draws[1].texture, list_.Get(static_cast<uint32_t>(c.bottom)));
            EXPECT_EQ(draws[2].texture, list_.Get(static_cast<uint32_t>(c.top)));
        }
    }
}

TEST_F(CityTest, WaterScrollFallsBackToZeroInsteadOfWrapping) {
    MakeGameCity();
    ASSERT_TRUE(graphics_.BeginScene());
    device_->SetDrawLogging(false);
    clock_.SetFrameTime(0.02f);
    for (float speed : {0.1f, -0.1f}) {
        SCOPED_TRACE(speed);
        // Each pass starts at zero: a new city, or the last pass stopped there.
        float last = 0;
        int frames = 0;
        for (; frames < 1000; ++frames) {
            mesh_->DrawWater(0, 0, 950, 16, clock_.frameSeconds, speed);
            if (mesh_->WaterScroll() == 0.0f)
                break;
            last = mesh_->WaterScroll();
        }
        EXPECT_GE(frames, 495);
        EXPECT_LE(frames, 505);
        EXPECT_GT(std::fabs(last), 0.99f);
    }
    clock_.SetFrameTime(0);
    ASSERT_TRUE(graphics_.EndScene());
}

TEST_F(CityTest, WaterIsSixteenStripsWithTheSameScrolledCoordinates) {
    MakeGameCity();
    const float centreX = 100, centreZ = -50, size = 950, repeats = 16;
    clock_.SetFrameTime(0.25f);
    device_->ClearLogs();
    ASSERT_TRUE(graphics_.BeginScene());
    mesh_->DrawWater(centreX, centreZ, size, repeats, clock_.frameSeconds, 0.1f);
    EXPECT_EQ(Graphics::DrawCallCount(), 16);
    EXPECT_EQ(Graphics::TriangleCount(), 32);
    ASSERT_TRUE(graphics_.EndScene());
    clock_.SetFrameTime(0);

    const float s = 0.1f * 0.25f;
    const float tile = size / repeats;
    const float cu = centreX / tile, cv = centreZ / tile;
    const float uv[4][2] = {{cu + s, -cv + s + repeats},
                            {cu + s, -cv + s},
                            {cu + s + repeats, -cv + s + repeats},
                            {cu + s + repeats, -cv + s}};
    const int corner[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};  // x, z steps of q0..q3
    const std::vector<DrawRecord>& draws = device_->Draws();
    ASSERT_EQ(draws.size(), 16u);
    for (size_t d = 0; d < 16; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(draws[d].kind, DrawRecord::Kind::PrimitiveUP);
        EXPECT_EQ(draws[d].primitiveType, gfx::D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(draws[d].primitiveCount, 2u);
        EXPECT_EQ(draws[d].fvf, 0x152u);
        EXPECT_EQ(draws[d].stride, 36u);
        const float x0 = -2 * size + static_cast<float>(d % 4) * size;
        const float z0 = -2 * size + static_cast<float>(d / 4) * size;
        const std::vector<CityVertex> v = Vertices(draws[d]);
        ASSERT_EQ(v.size(), 4u);
        for (int q = 0; q < 4; ++q) {
            EXPECT_EQ(Pos(v[q]), (Vec{x0 + corner[q][0] * size, 0, z0 + corner[q][1] * size}));
            EXPECT_EQ(Normal(v[q]), (Vec{0, 1, 0}));
            EXPECT_EQ(v[q].colour, 0xC4FFFFFFu);
            EXPECT_FLOAT_EQ(v[q].u, uv[q][0]);
            EXPECT_FLOAT_EQ(v[q].v, uv[q][1]);
        }
    }

    // The water leaves its colour in the scratch vertices; the next rebuild
    // must not carry it into the city.
    ASSERT_TRUE(mesh_->Follow(*city_));
    for (const DrawRecord& draw : DrawCity())
        for (const CityVertex& v : Vertices(draw)) ASSERT_EQ(v.colour, 0xFFFFFFFFu);
}

TEST_F(CityTest, AFlatSquareLiesOnTheGroundWithTheWholeTexture) {
    MakeGameCity();
    device_->ClearLogs();
    ASSERT_TRUE(graphics_.BeginScene());
    mesh_->DrawFlatSquare(10, -3, 5, 2, 0x80FF0000u);
    EXPECT_EQ(Graphics::DrawCallCount(), 1);
    EXPECT_EQ(Graphics::TriangleCount(), 2);
    ASSERT_TRUE(graphics_.EndScene());
    ASSERT_EQ(device_->Draws().size(), 1u);
    const DrawRecord& draw = device_->Draws()[0];
    EXPECT_EQ(draw.primitiveType, gfx::D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draw.fvf, 0x152u);
    const std::vector<CityVertex> v = Vertices(draw);
    ASSERT_EQ(v.size(), 4u);
    const struct {
        Vec pos;
        float u, v;
    } expected[] = {
        {{8, -3, 3}, 0, 1}, {{8, -3, 7}, 0, 0}, {{12, -3, 3}, 1, 1}, {{12, -3, 7}, 1, 0}};
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(Pos(v[q]), expected[q].pos);
        EXPECT_EQ(Normal(v[q]), (Vec{0, 1, 0}));
        EXPECT_EQ(v[q].colour, 0x80FF0000u);
        EXPECT_EQ(v[q].u, expected[q].u);
        EXPECT_EQ(v[q].v, expected[q].v);
    }
}

// The rebuild works on whole rows at once; it must leave every cell word exactly
// as updating and then merging one cell at a time does, also on rows wider than
// its 64-cell chunks and after blasts.
TEST_F(CityTest, RebuildMatchesTheCellByCellPathOnWideRows) {
    const uint32_t widths[] = {30, 64, 65, 129, 200};
    for (const uint32_t columns : widths) {
        SCOPED_TRACE(columns);
        CityGrid city;
        city.SetCellSize(4.0f, 4.0f, 4.0f);
        ASSERT_TRUE(city.Create(4, columns, 14, -60.0f, -28.0f, 0.0f));
        ASSERT_TRUE(city.Generate(7));
        city.RemoveBlocks(static_cast<int32_t>(columns / 2), 3, 1, 1);
        city.RemoveBlocks(static_cast<int32_t>(columns) - 1, 0, 3, 2);
        city.AddBlock(0, 13, 0);
        CityMesh rebuilt;
        ASSERT_TRUE(rebuilt.PrepareScratch());
        ASSERT_TRUE(rebuilt.Follow(city));

        // Updating every cell first gives every face back as a single square,
        // so the merge after it starts afresh.
        CityMesh stepwise;
        ASSERT_TRUE(stepwise.PrepareScratch());
        ASSERT_TRUE(stepwise.Follow(city));
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t j = 0; j < 14; ++j)
                for (uint32_t i = 0; i < columns; ++i) stepwise.UpdateFaces(k, i, j);
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t j = 0; j < 14; ++j)
                for (uint32_t i = 0; i < columns; ++i) stepwise.MergeFaces(k, i, j);

        int differing = 0;
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t j = 0; j < 14; ++j)
                for (int32_t i = 0; i < static_cast<int32_t>(columns); ++i)
                    differing += rebuilt.Cell(i, j, k).word != stepwise.Cell(i, j, k).word;
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
