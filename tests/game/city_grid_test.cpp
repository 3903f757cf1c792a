// The city's cells: the seeded buildings, the cell and world-point queries, the
// blast that carves the grid, and a failed set-up that must leave a safe object.
#include <cmath>
#include <limits>

#include "game/sim/game_clock.h"
#include "tests/game/city_fixture.h"

namespace {

using citytest::CityTest;
using citytest::kSeed2Heights;
using gfx::record::Call;

TEST_F(CityTest, SeedTwoBuildsTheGameCity) {
    MakeGameCity();
    EXPECT_EQ(city_->Layers(), 4u);
    EXPECT_EQ(city_->Columns(), 30u);
    EXPECT_EQ(city_->Levels(), 14u);
    EXPECT_TRUE(Logged("> A estrutura principal do mapa foi criada com sucesso."));
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 14; ++j) {
            for (int i = 0; i < 30; ++i) {
                EXPECT_EQ(city_->IsSolid(i, j, k), j < kSeed2Heights[i / 3])
                    << "column " << i << " level " << j << " layer " << k;
            }
        }
    }
    EXPECT_EQ(SolidCount(), 1020);
}

TEST_F(CityTest, GeneratingAgainGivesTheSameCity) {
    MakeGameCity();
    std::vector<uint32_t> first;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 14; ++j)
            for (int i = 0; i < 30; ++i) first.push_back(city_->Cell(i, j, k).word);

    ASSERT_TRUE(city_->Generate(2));

    std::vector<uint32_t> second;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 14; ++j)
            for (int i = 0; i < 30; ++i) second.push_back(city_->Cell(i, j, k).word);
    EXPECT_EQ(first, second);
}

TEST_F(CityTest, NarrowGridsGetOneBuildingAcrossTheRow) {
    // Seed 2's first draw is 45: a top of 45 % 20 + 2 = 7, so 8 blocks high.
    struct Case {
        uint32_t columns;
    };
    for (const Case c : {Case{1}, Case{5}, Case{7}}) {
        ASSERT_TRUE(city_->Create(2, c.columns, 20, 0, 0, 0));
        ASSERT_TRUE(city_->Generate(2));
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < static_cast<int>(c.columns); ++i) {
                for (int j = 0; j < 20; ++j) {
                    EXPECT_EQ(city_->IsSolid(i, j, k), j < 8)
                        << c.columns << " columns: " << i << "," << j << "," << k;
                }
            }
        }
    }
}

TEST_F(CityTest, IndicesOutsideTheGridAreEmpty) {
    MakeGameCity();
    const int32_t big = std::numeric_limits<int32_t>::max();
    const int32_t small = std::numeric_limits<int32_t>::min();
    const struct {
        int32_t i, j, k;
    } cases[] = {{-1, 0, 0}, {30, 0, 0},  {0, -1, 0},  {0, 14, 0},    {0, 0, -1},
                 {0, 0, 4},  {big, 0, 0}, {0, big, 0}, {0, 0, small}, {small, small, small}};
    ASSERT_TRUE(city_->IsSolid(0, 0, 0));
    for (const auto& c : cases) {
        EXPECT_FALSE(city_->IsSolid(c.i, c.j, c.k)) << c.i << "," << c.j << "," << c.k;
        EXPECT_EQ(city_->Cell(c.i, c.j, c.k).word, 0u);
        EXPECT_FALSE(city_->AddBlock(c.i, c.j, c.k));
        EXPECT_FALSE(city_->RemoveBlocks(c.i, c.j, c.k, 1));
    }
    EXPECT_EQ(SolidCount(), 1020);
}

TEST_F(CityTest, WorldPointsIncludeTheNearFacesAndNotTheFarOnes) {
    MakeGameCity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A hair below the far faces: x and y are measured from -60 and -28, so the
    // hair must survive the subtraction; z starts at 0 and takes the very next float.
    const float below60 = 59.9999f;
    const float below28 = 27.9999f;
    const float below16 = std::nextafter(16.0f, 0.0f);
    const struct Case {
        float x, y, z;
        bool inBox;
        bool hasCell;
        int i, j, k;
        bool solid;
    } cases[] = {
        {-60, -28, 0, true, true, 0, 0, 0, true},  // the minimum corner
        {60, -27, 2, true, false, 0, 0, 0, false},
        {below60, -27, 2, true, true, 29, 0, 0, true},
        {-46, 28, 2, true, false, 0, 0, 0, false},
        {-46, below28, 2, true, true, 3, 13, 0, true},
        {-46, 0, 16, true, false, 0, 0, 0, false},
        {-46, 0, below16, true, true, 3, 7, 3, true},
        {0, 27.9f, 2, true, true, 15, 13, 0, false},
        {-46, 27.9f, 2, true, true, 3, 13, 0, true},
        {60, 28, 16, true, false, 0, 0, 0, false},
        {-60.001f, 0, 2, false, false, 0, 0, 0, false},
        {0, -28.001f, 2, false, false, 0, 0, 0, false},
        {0, 0, -0.001f, false, false, 0, 0, 0, false},
        {nan, 0, 2, false, false, 0, 0, 0, false},
        {0, 0, std::numeric_limits<float>::infinity(), false, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ", " << c.z << ")");
        EXPECT_EQ(city_->Contains(c.x, c.y, c.z), c.inBox);
        int32_t i = -1, j = -1, k = -1;
        EXPECT_EQ(city_->CellAt(c.x, c.y, c.z, &i, &j, &k), c.hasCell);
        if (c.hasCell) {
            EXPECT_EQ(i, c.i);
            EXPECT_EQ(j, c.j);
            EXPECT_EQ(k, c.k);
        }
        EXPECT_EQ(city_->IsSolidAt(c.x, c.y, c.z), c.solid);
    }
}

TEST_F(CityTest, BlastsEmptyTheCubeAroundASolidCentre) {
    // Levels 0 to 2 are solid across the whole city.
    const struct Case {
        const char* what;
        int i, j, k, radius;
        bool result;
        int removed;
    } cases[] = {
        {"middle, radius 1", 10, 1, 1, 1, true, 27},
        {"middle of layer 2", 10, 1, 2, 1, true, 27},
        {"corner of the grid", 0, 0, 0, 1, true, 8},
        {"first layer", 10, 1, 0, 1, true, 18},
        {"last layer", 10, 1, 3, 1, true, 18},
        {"radius 0", 10, 1, 1, 0, true, 1},
        {"negative radius", 10, 1, 1, -3, true, 1},
        // Columns 8 to 12 at level 3 hold blocks except the last, whose building is 3 high.
        {"radius 2 clipped by the ground", 10, 1, 1, 2, true, 5 * 3 * 4 + 4 * 4},
        {"huge radius takes the whole city", 10, 1, 1, std::numeric_limits<int32_t>::max(), true,
         1020},
        {"empty centre", 15, 13, 0, 1, false, 0},
        {"empty centre next to blocks", 2, 6, 1, 5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeGameCity();
        EXPECT_EQ(city_->RemoveBlocks(c.i, c.j, c.k, c.radius), c.result);
        EXPECT_EQ(1020 - SolidCount(), c.removed);
    }
}

TEST_F(CityTest, ASecondBlastAtTheSameCentreRemovesNothing) {
    MakeGameCity();
    ASSERT_TRUE(city_->RemoveBlocks(10, 1, 1, 0));
    ASSERT_EQ(SolidCount(), 1019);
    // Blocks remain all around, but the centre is gone.
    EXPECT_FALSE(city_->RemoveBlocks(10, 1, 1, 1));
    EXPECT_EQ(SolidCount(), 1019);
}

TEST_F(CityTest, BlastsAtWorldPointsUseTheSameCellRule) {
    const float below60 = 59.9999f;
    const struct Case {
        float x, y, z;
        bool result;
        int removed;
    } cases[] = {
        {-19, -23, 6, true, 27},  // cell (10, 1, 1)
        {60, -23, 6, false, 0},   {-19, 28, 6, false, 0},
        {-19, -23, 16, false, 0}, {below60, -27, 2, true, 8},  // the last column, level 0, layer 0
        {-19, -23, -1, false, 0}, {0, 27.9f, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ", " << c.z << ")");
        MakeGameCity();
        EXPECT_EQ(city_->RemoveBlocksAt(c.x, c.y, c.z, 1), c.result);
        EXPECT_EQ(1020 - SolidCount(), c.removed);
    }
}

TEST_F(CityTest, QueriesSeeABlastBeforeTheRebuildAndFacesFollowAfterIt) {
    MakeGameCity();
    // A block inside the 11-high building at columns 15-17: the block under it
    // keeps its hidden roof until the rebuild.
    const uint32_t under = city_->Cell(16, 3, 1).word;
    ASSERT_EQ(mesh_->Cell(16, 3, 1).face(CityCell::facePosY), 0u);
    ASSERT_TRUE(city_->IsSolid(16, 4, 1));
    const uint32_t wallsBefore = mesh_->WallTriangles();

    ASSERT_TRUE(city_->RemoveBlocksAt(5, -11, 6, 0));  // cell (16, 4, 1)
    EXPECT_FALSE(city_->IsSolid(16, 4, 1));
    EXPECT_FALSE(city_->IsSolidAt(5, -11, 6));
    EXPECT_EQ(city_->Cell(16, 4, 1).word, 0u);
    EXPECT_EQ(city_->Cell(16, 3, 1).word, under);
    EXPECT_EQ(mesh_->WallTriangles(), wallsBefore);

    // The hole's four walls, its floor and its ceiling come into view.
    ASSERT_TRUE(mesh_->Follow(*city_));
    EXPECT_NE(mesh_->Cell(16, 3, 1).face(CityCell::facePosY), 0u);
    EXPECT_NE(mesh_->Cell(16, 5, 1).face(CityCell::faceNegY), 0u);
    EXPECT_GT(mesh_->WallTriangles(), wallsBefore);
}

TEST_F(CityTest, AddBlockFillsOnlyEmptyCellsAndWaitsForTheRebuild) {
    ASSERT_TRUE(city_->Create(2, 3, 3, 0, 0, 0));
    EXPECT_TRUE(city_->AddBlock(1, 1, 1));
    EXPECT_EQ(city_->Cell(1, 1, 1).word, CityCell::Block(1));
    EXPECT_FALSE(city_->AddBlock(1, 1, 1));
    EXPECT_EQ(mesh_->WallTriangles(), 0u);
    ASSERT_TRUE(mesh_->Follow(*city_));
    EXPECT_EQ(mesh_->WallTriangles(), 8u);
}

// A grid that cannot be made is empty and harmless; a mesh that cannot be made
// shows nothing, and the grid under it plays on.
TEST_F(CityTest, AFailedCreateLeavesAnEmptyGridOrMeshThatIsSafeToUse) {
    const struct Case {
        const char* what;
        uint32_t layers, columns, levels;
        bool failBuffer;
        bool noDevice;
    } cases[] = {
        {"buffer refused", 4, 30, 13, true, false},
        {"no device", 4, 30, 13, false, true},
        {"no cells", 0, 30, 14, false, false},
        {"buffer bytes past 32 bits", 64, 1024, 1024, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeGameCity();
        const bool meshFails = c.failBuffer || c.noDevice;
        if (c.failBuffer)
            device_->FailCall(Call::CreateVertexBuffer, gfx::D3DERR_OUTOFVIDEOMEMORY, 1);
        if (c.noDevice)
            SetCityDevice(nullptr);
        const size_t logged = NewLogLines().size();
        EXPECT_EQ(city_->Create(c.layers, c.columns, c.levels, -60, -28, 0), meshFails);
        EXPECT_FALSE(mesh_->Follow(*city_));
        SetCityDevice(graphics_.GetDevice());
        const std::vector<std::string> lines = NewLogLines();
        ASSERT_EQ(lines.size(), logged + (meshFails ? 2 : 1));
        EXPECT_EQ(lines.back(), ">WARNING: Erro ao criar vertex buffer.");

        EXPECT_EQ(mesh_->WallBuffer(), nullptr);
        EXPECT_TRUE(DrawCity().empty());
        // The mesh from before is gone with its buffers.
        EXPECT_EQ(gfx::record::Live().vertexBuffers, 0);
        if (meshFails) {
            EXPECT_TRUE(city_->AddBlock(0, 0, 0));
            EXPECT_TRUE(city_->IsSolidAt(-59, -27, 1));
            continue;
        }
        EXPECT_EQ(city_->Layers(), 0u);
        EXPECT_FALSE(city_->IsSolid(0, 0, 0));
        EXPECT_FALSE(city_->IsSolidAt(-59, -27, 1));
        EXPECT_FALSE(city_->RemoveBlocksAt(-59, -27, 1, 1));
        EXPECT_FALSE(city_->AddBlock(0, 0, 0));
        EXPECT_TRUE(city_->Generate(2));
    }
}

}  // namespace
