#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx/math.h"
#include "tests/draw2d/draw2d_fixture.h"

namespace {

using d3dx::operator*;
using draw2d_testing::VertexAt;

struct ScreenBox {
    float left, top, right, bottom;  // pixels, y down from the top of a 480-pixel screen
};

// Where the drawn quad lands on the screen, through the draw's world matrix.
ScreenBox Landed(const gfx::record::DrawRecord& draw) {
    ScreenBox box{1e9f, 1e9f, -1e9f, -1e9f};
    for (size_t i = 0; i < 4; ++i) {
        const ScreenVertex v = VertexAt(draw, i);
        const gfx::Vector3 p = d3dx::Vec3TransformCoord({v.x, v.y, v.z}, draw.world);
        const float y = 480.0f - p.y;
        box.left = std::min(box.left, p.x);
        box.right = std::max(box.right, p.x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    return box;
}

class SpriteListTest : public draw2d_testing::RecordFixture {
  protected:
    void SetUp() override {
        RecordFixture::SetUp();
        sprites_.CreateVertices();
        ASSERT_TRUE(sprites_.Allocate(4));
        ASSERT_TRUE(sprites_.Begin());
    }

    const gfx::record::DrawRecord& LastDraw() const { return Draws().back(); }

    SpriteList sprites_;
};

TEST_F(SpriteListTest, LoadingPictureShowsTheTopQuarterCentredInWhite) {
    gfx::Texture* picture = MakeTexture(512, 512);
    ASSERT_TRUE(sprites_.SetTexture(0, picture, 1, 4, 0, 0));
    EXPECT_EQ(sprites_.GetSprite(0)->frameWidth, 512);
    EXPECT_EQ(sprites_.GetSprite(0)->frameHeight, 128);

    ASSERT_TRUE(sprites_.Draw(0, 320, 240, 1, 1, 0xFFFFFFFF, 0, 255, 0.5f, 0.5f));
    const auto& draw = LastDraw();
    EXPECT_EQ(draw.kind, gfx::record::DrawRecord::Kind::PrimitiveUP);
    EXPECT_EQ(draw.primitiveType, gfx::D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draw.primitiveCount, 2u);
    EXPECT_EQ(draw.fvf, kScreenVertexFormat);
    EXPECT_EQ(draw.stride, 24u);
    EXPECT_EQ(draw.texture, picture);
    const ScreenBox box = Landed(draw);
    EXPECT_FLOAT_EQ(box.left, 64);
    EXPECT_FLOAT_EQ(box.right, 576);
    EXPECT_FLOAT_EQ(box.top, 176);
    EXPECT_FLOAT_EQ(box.bottom, 304);
    // Frame 1 of one column and four rows is the top cell (the row divides by the rows).
    const ScreenVertex bottomLeft = VertexAt(draw, 0), topRight = VertexAt(draw, 3);
    EXPECT_FLOAT_EQ(bottomLeft.u, 0);
    EXPECT_FLOAT_EQ(bottomLeft.v, 0.25f);
    EXPECT_FLOAT_EQ(topRight.u, 1);
    EXPECT_FLOAT_EQ(topRight.v, 0);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(VertexAt(draw, i).color, 0xFFFFFFFFu);
}

TEST_F(SpriteListTest, AnchorPicksThePointPlacedAtThePosition) {
    ASSERT_TRUE(sprites_.SetTexture(0, MakeTexture(64, 32), 1, 1, 0, 0));
    struct Case {
        float anchorX, anchorY;
        int x, y;
        ScreenBox expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {0, 0, 64, 32}},    // top-left corner at the screen's top-left
        {1, 1, 0, 0, {-64, -32, 0, 0}},  // bottom-right corner there
        {0.5f, 0.5f, 100, 50, {68, 34, 132, 66}},
        {0.25f, 0, 640, 480, {624, 480, 688, 512}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sprites_.Draw(0, c.x, c.y, 0, 1, 0xFFFFFFFF, 0, 255, c.anchorX, c.anchorY));
        const ScreenBox box = Landed(LastDraw());
        EXPECT_FLOAT_EQ(box.left, c.expected.left) << c.anchorX << "," << c.anchorY;
        EXPECT_FLOAT_EQ(box.top, c.expected.top) << c.anchorX << "," << c.anchorY;
        EXPECT_FLOAT_EQ(box.right, c.expected.right) << c.anchorX << "," << c.anchorY;
        EXPECT_FLOAT_EQ(box.bottom, c.expected.bottom) << c.anchorX << "," << c.anchorY;
    }
}

TEST_F(SpriteListTest, FrameCellsAndMirroring) {
    // (u, v) per vertex in the order bottom-left, top-left, bottom-right, top-right.
    struct Case {
        int columns, rows, frame, flip;
        float uv[4][2];
    };
    const Case cases[] = {
        {2, 2, 0, 1, {{0, .5f}, {0, 0}, {.5f, .5f}, {.5f, 0}}},
        {2, 2, 0, 0, {{0, .5f}, {0, 0}, {.5f, .5f}, {.5f, 0}}},  // below 1 draws as 1
        {2, 2, 0, 2, {{.5f, .5f}, {.5f, 0}, {0, .5f}, {0, 0}}},
        {2, 2, 0, 3, {{0, 0}, {0, .5f}, {.5f, 0}, {.5f, .5f}}},
        {2, 2, 0, 4, {{.5f, 0}, {.5f, .5f}, {0, 0}, {0, .5f}}},
        {2, 2, 0, 7, {{.5f, 0}, {.5f, .5f}, {0, 0}, {0, .5f}}},  // above 4 draws as 4
        {2, 2, 3, 1, {{.5f, 1}, {.5f, .5f}, {1, 1}, {1, .5f}}},
        {1, 4, 3, 1, {{0, .25f}, {0, 0}, {1, .25f}, {1, 0}}},  // every frame in the top cell
        {4, 4, 5, 1, {{.25f, .5f}, {.25f, .25f}, {.5f, .5f}, {.5f, .25f}}},
        // three columns, two rows: frame 4 is column 1 and row 4 / 2 = 2, below the
        // picture, which the stage's wrap addressing folds back
        {3, 2, 4, 1, {{1 / 3.f, 1.5f}, {1 / 3.f, 1}, {2 / 3.f, 1.5f}, {2 / 3.f, 1}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sprites_.SetTexture(1, MakeTexture(64, 64), c.columns, c.rows, 0, 0));
        ASSERT_TRUE(sprites_.Draw(1, 10, 10, c.frame, c.flip, 0xFFFFFFFF, 0, 255, 0, 0));
        for (size_t i = 0; i < 4; ++i) {
            const ScreenVertex v = VertexAt(LastDraw(), i);
            EXPECT_FLOAT_EQ(v.u, c.uv[i][0]) << c.columns << "x" << c.rows << " frame " << c.frame
                                             << " flip " << c.flip << " vertex " << i;
            EXPECT_FLOAT_EQ(v.v, c.uv[i][1]) << c.columns << "x" << c.rows << " frame " << c.frame
                                             << " flip " << c.flip << " vertex " << i;
        }
    }
}

TEST_F(SpriteListTest, ColourRule) {
    ASSERT_TRUE(sprites_.SetTexture(0, MakeTexture(16, 16), 1, 1, 0, 0));
    struct Case {
        gfx::Color color;
        int alpha;
        gfx::Color expected;
    };
    const Case cases[] = {
        {0xC4FF0000, 0x11, 0xC4FF0000},  // any colour but white ignores alpha
        {0xFFFFFFFF, 0x60, 0x60FFFFFF},  {0xFFFFFFFF, 255, 0xFFFFFFFF},
        {0xFFFFFFFF, 0x1A0, 0xA0FFFFFF},  // only the low 8 bits of alpha count
        {0xFFFFFFFE, 0, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sprites_.Draw(0, 0, 0, 0, 1, c.color, 0, c.alpha, 0, 0));
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(VertexAt(LastDraw(), i).color, c.expected);
    }
    ASSERT_TRUE(sprites_.DrawCorners(0, 0, 0, 0, 1, 0x11111111, 0x22222222, 0x33333333, 0x44444444,
                                     0, 0, 0));
    // Vertex order bottom-left, top-left, bottom-right, top-right.
    EXPECT_EQ(VertexAt(LastDraw(), 0).color, 0x33333333u);
    EXPECT_EQ(VertexAt(LastDraw(), 1).color, 0x11111111u);
    EXPECT_EQ(VertexAt(LastDraw(), 2).color, 0x44444444u);
    EXPECT_EQ(VertexAt(LastDraw(), 3).color, 0x22222222u);
}

TEST_F(SpriteListTest, FrameSizeComesFromTheTextureOnlyWhenTheWidthIsZero) {
    gfx::Texture* texture = MakeTexture(256, 64);
    ASSERT_TRUE(sprites_.SetTexture(0, texture, 2, 2, 0, 0));
    EXPECT_EQ(sprites_.GetSprite(0)->frameWidth, 128);
    EXPECT_EQ(sprites_.GetSprite(0)->frameHeight, 32);
    ASSERT_TRUE(sprites_.SetTexture(0, texture, 2, 2, 10, 0));  // only the width decides
    EXPECT_EQ(sprites_.GetSprite(0)->frameWidth, 10);
    EXPECT_EQ(sprites_.GetSprite(0)->frameHeight, 0);
    ASSERT_TRUE(sprites_.SetTexture(0, nullptr, 1, 1, 0, 0));  // no texture keeps the size
    EXPECT_EQ(sprites_.GetSprite(0)->frameWidth, 10);
    EXPECT_EQ(sprites_.GetSprite(0)->texture, nullptr);
    EXPECT_FLOAT_EQ(sprites_.GetSprite(0)->columnStep, 1.0f);
    ASSERT_TRUE(sprites_.SetFrameSize(0, 7, 9));
    EXPECT_EQ(sprites_.GetSprite(0)->frameWidth, 7);
    EXPECT_EQ(sprites_.GetSprite(0)->frameHeight, 9);
}

TEST_F(SpriteListTest, BadIndicesFailAndOnlyTextureSettersLogThem) {
    for (int index : {-1, 4}) {
        const size_t before = NewLogLines().size();
        EXPECT_FALSE(sprites_.Draw(index, 0, 0, 0, 1, 0xFFFFFFFF, 0, 255, 0, 0));
        EXPECT_FALSE(sprites_.DrawCorners(index, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0));
        EXPECT_FALSE(sprites_.DrawBillboard(index, 0, 0, 0, 0, 1, 0xFFFFFFFF, 0, 255, 0, 0));
        EXPECT_FALSE(sprites_.SetFrameSize(index, 1, 1));
        EXPECT_FALSE(sprites_.SetBillboardSize(index, 1, 1));
        EXPECT_EQ(NewLogLines().size(), before);
        const std::string warning = "Tentativa de setar textura em sprite de indice inválido " +
                                    std::to_string(index) + ".";
        const size_t lines = NewLogLines().size();
        EXPECT_FALSE(sprites_.SetTexture(index, nullptr, 1, 1, 0, 0));
        EXPECT_FALSE(sprites_.SetBillboardTexture(index, nullptr, 1, 1, 1, 1));
        EXPECT_FALSE(sprites_.ReplaceTexture(index, nullptr));
        const std::vector<std::string> logged = NewLogLines();
        ASSERT_EQ(logged.size(), lines + 3);
        for (size_t i = lines; i < logged.size(); ++i) EXPECT_EQ(logged[i], ">WARNING: " + warning);
    }
    EXPECT_TRUE(Draws().empty());
}

TEST_F(SpriteListTest, TexturingDecidesTheStageTextureAndItsCounter) {
    gfx::Texture* callers = MakeTexture(8, 8);
    ASSERT_TRUE(sprites_.SetTexture(0, MakeTexture(16, 16), 1, 1, 0, 0));
    ASSERT_TRUE(sprites_.SetTexture(1, nullptr, 1, 1, 16, 16));
    Added();

    // On, with a sprite without a texture: the stage is cleared, one change counted.
    device_->SetTexture(0, callers);
    ASSERT_TRUE(sprites_.Draw(1, 0, 0, 0, 1, 0xFF00FF00, 0, 255, 0, 0));
    EXPECT_EQ(device_->BoundTexture(0), nullptr);
    draw2d_testing::Counts added = Added();
    EXPECT_EQ(added.triangles, 2);
    EXPECT_EQ(added.drawCalls, 1);
    EXPECT_EQ(added.textureChanges, 1);

    // Off: the caller's texture stays and no change is counted.
    sprites_.SetTexturing(false);
    device_->SetTexture(0, callers);
    ASSERT_TRUE(sprites_.Draw(0, 0, 0, 0, 1, 0xFFFFFFFF, 0, 255, 0, 0));
    EXPECT_EQ(LastDraw().texture, callers);
    added = Added();
    EXPECT_EQ(added.triangles, 2);
    EXPECT_EQ(added.drawCalls, 1);
    EXPECT_EQ(added.textureChanges, 0);
}

TEST_F(SpriteListTest, RotationTurnsAboutTheLocalOrigin) {
    ASSERT_TRUE(sprites_.SetTexture(0, MakeTexture(32, 16), 1, 1, 0, 0));
    ASSERT_TRUE(sprites_.Draw(0, 100, 200, 0, 1, 0xFFFFFFFF, 0.5f, 255, 0.5f, 0.5f));
    const gfx::Matrix expected =
        d3dx::MatrixRotationZ(0.5f) * d3dx::MatrixTranslation(100, 480 - 200 - 16, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(LastDraw().world(r, c), expected(r, c));
}

TEST_F(SpriteListTest, BillboardsFaceTheViewDirection) {
    struct Case {
        gfx::Vector3 view;
        bool pitch;
        gfx::Matrix expected;
    };
    const float pi = d3dx::kPi;
    const Case cases[] = {
        {{1, 0, 1}, false, d3dx::MatrixRotationY(-pi / 4 - pi / 2)},
        {{-1, 0, 1}, false, d3dx::MatrixRotationY(pi / 2 + pi / 4)},
        {{0, 0, 1}, false, d3dx::MatrixRotationY(-pi)},
        {{3, 4, 0},
         true,
         d3dx::MatrixRotationX(std::atan(4.0f / 3)) * d3dx::MatrixRotationY(-pi / 2)},
        // Straight down: no NaN, the pitch is a quarter turn.
        {{0, -1, 0}, true, d3dx::MatrixRotationX(-pi / 2) * d3dx::MatrixRotationY(-pi / 2)},
    };
    for (const Case& c : cases) {
        sprites_.SetViewDirection(c.view.x, c.view.y, c.view.z);
        sprites_.BeginBillboards(c.pitch);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(sprites_.BillboardMatrix()(r, col), c.expected(r, col), 1e-5f)
                    << c.view.x << "," << c.view.y << "," << c.view.z;
    }

    ASSERT_TRUE(sprites_.SetBillboardTexture(2, MakeTexture(64, 64), 2.0f, 4.0f, 2, 2));
    sprites_.SetViewDirection(0, 0, 1);
    sprites_.BeginBillboards(true);
    ASSERT_TRUE(sprites_.DrawBillboard(2, 5, 6, 7, 1, 1, 0xFFFFFFFF, 0, 0x80, 0.5f, 0.25f));
    const auto& draw = LastDraw();
    // The anchor point is the local origin.
    EXPECT_FLOAT_EQ(VertexAt(draw, 0).x, -1);
    EXPECT_FLOAT_EQ(VertexAt(draw, 0).y, -1);
    EXPECT_FLOAT_EQ(VertexAt(draw, 3).x, 1);
    EXPECT_FLOAT_EQ(VertexAt(draw, 3).y, 3);
    EXPECT_EQ(VertexAt(draw, 0).color, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(VertexAt(draw, 0).u, 0.5f);  // frame 1 of 2 x 2: right column, top row
    const gfx::Matrix world = sprites_.BillboardMatrix() * d3dx::MatrixTranslation(5, 6, 7);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(draw.world(r, c), world(r, c));
}

TEST_F(SpriteListTest, SpritesWithoutAGridDrawTheWholePicture) {
    // Freshly allocated sprites have a 0 x 0 grid; grids below one are taken as one.
    ASSERT_TRUE(sprites_.SetFrameSize(3, 8, 8));
    ASSERT_TRUE(sprites_.Draw(3, 0, 0, 5, 1, 0xFFFFFFFF, 0, 255, 0, 0));
    EXPECT_FLOAT_EQ(VertexAt(LastDraw(), 3).u, 1);
    ASSERT_TRUE(sprites_.SetTexture(3, MakeTexture(32, 32), 0, -2, 0, 0));
    EXPECT_EQ(sprites_.GetSprite(3)->columns, 1);
    EXPECT_EQ(sprites_.GetSprite(3)->rows, 1);
    EXPECT_EQ(sprites_.GetSprite(3)->frameWidth, 32);
}

TEST_F(SpriteListTest, NothingDrawsWithoutTheScratchArrayOrTheDevice) {
    SpriteList list;
    EXPECT_FALSE(list.Begin());
    ASSERT_TRUE(list.Allocate(1));
    EXPECT_FALSE(list.Draw(0, 0, 0, 0, 1, 0xFFFFFFFF, 0, 255, 0, 0));

    SetSpriteDevice(nullptr);
    SpriteList orphan;
    orphan.CreateVertices();
    EXPECT_TRUE(Warned("Tentativa de criar vertexbuffer sem setar direct3d device."));
    EXPECT_FALSE(orphan.HasVertices());
    EXPECT_FALSE(orphan.Begin());
    EXPECT_TRUE(Draws().empty());

    EXPECT_FALSE(orphan.Allocate(-1));
    EXPECT_TRUE(Warned("Memoria insuficiente para criar lista de sprites."));
    EXPECT_TRUE(Wrote("Vertex Buffer para sprites criado com sucesso."));  // from SetUp
}

TEST_F(SpriteListTest, BillboardFormatRefusalIsLoggedAndTheMatrixStillBuilt) {
    device_->FailCall(gfx::record::Call::SetVertexShader, gfx::D3DERR_INVALIDCALL, 1);
    sprites_.SetViewDirection(1, 0, 0);
    sprites_.BeginBillboards(false);
    EXPECT_TRUE(Warned("Erro ao setar vertex shader da classe de sprites."));
    const gfx::Matrix expected = d3dx::MatrixRotationY(-d3dx::kPi / 2);
    EXPECT_NEAR(sprites_.BillboardMatrix()(0, 0), expected(0, 0), 1e-6f);
    EXPECT_NEAR(sprites_.BillboardMatrix()(0, 2), expected(0, 2), 1e-6f);
}

}  // namespace
