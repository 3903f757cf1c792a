#include <gtest/gtest.h>

#include <cstring>

#include "tests/draw2d/draw2d_fixture.h"

namespace {

using gfx::record::Call;

LineVertex LineVertexAt(const gfx::record::DrawRecord& draw, size_t i) {
    LineVertex vertex{};
    if (const uint8_t* bytes = draw.Vertex(i))
        std::memcpy(&vertex, bytes, sizeof vertex);
    return vertex;
}

class LineListTest : public draw2d_testing::RecordFixture {};

TEST_F(LineListTest, SegmentsBeyondTheCapacityAreDropped) {
    LineList lines;
    lines.Create(2);
    ASSERT_TRUE(lines.HasBuffer());
    Added();
    lines.Begin(1);
    EXPECT_EQ(device_->BoundTexture(0), nullptr);
    lines.AddLine(1, 2, 3, 4, 5, 6, 0xFF0000FF);
    lines.AddLine(7, 8, 9, 10, 11, 12, 0xFF00FF00);
    lines.AddLine(13, 14, 15, 16, 17, 18, 0xFFFF0000);
    EXPECT_EQ(lines.VertexCount(), 4u);
    lines.End();
    ASSERT_EQ(Draws().size(), 1u);
    const auto& draw = Draws()[0];
    EXPECT_EQ(draw.kind, gfx::record::DrawRecord::Kind::Primitive);
    EXPECT_EQ(draw.primitiveType, gfx::D3DPT_LINELIST);
    EXPECT_EQ(draw.primitiveCount, 2u);
    EXPECT_EQ(draw.fvf, kLineVertexFormat);
    EXPECT_EQ(draw.stride, 16u);
    EXPECT_EQ(draw.texture, nullptr);
    const LineVertex last = LineVertexAt(draw, 3);
    EXPECT_FLOAT_EQ(last.x, 10);
    EXPECT_FLOAT_EQ(last.z, 12);
    EXPECT_EQ(last.color, 0xFF00FF00u);
    const draw2d_testing::Counts added = Added();
    EXPECT_EQ(added.drawCalls, 1);
    EXPECT_EQ(added.textureChanges, 1);

    // Segments do not persist from one Begin to the next.
    lines.Begin(1);
    lines.AddLine(0, 0, 0, 1, 1, 1, 0xFFFFFFFF);
    lines.End();
    EXPECT_EQ(Draws().back().primitiveCount, 1u);
}

TEST_F(LineListTest, DepthTestIsSwitchedOffOnlyWhenAskedAndRestored) {
    struct Case {
        uint32_t zEnable;
        uint8_t keep;
        uint32_t whileDrawing;
    };
    const Case cases[] = {
        {gfx::D3DZB_TRUE, 0, gfx::D3DZB_FALSE},
        {gfx::D3DZB_TRUE, 1, gfx::D3DZB_TRUE},
        {gfx::D3DZB_USEW, 0, gfx::D3DZB_FALSE},
        {gfx::D3DZB_FALSE, 1, gfx::D3DZB_FALSE},
    };
    LineList lines;
    lines.Create(4);
    for (const Case& c : cases) {
        device_->SetRenderState(gfx::D3DRS_ZENABLE, c.zEnable);
        lines.Begin(c.keep);
        lines.AddLine(0, 0, 0, 1, 1, 1, 0xFFFFFFFF);
        lines.End();
        EXPECT_EQ(Draws().back().RenderState(gfx::D3DRS_ZENABLE), c.whileDrawing);
        uint32_t after = 99;
        device_->GetRenderState(gfx::D3DRS_ZENABLE, &after);
        EXPECT_EQ(after, c.zEnable);
    }
}

TEST_F(LineListTest, EndWithoutSegmentsIssuesADrawOfNoLines) {
    LineList lines;
    lines.Create(4);
    lines.Begin(1);
    const uint32_t before = device_->CallCount(Call::DrawPrimitive);
    lines.End();
    EXPECT_EQ(device_->CallCount(Call::DrawPrimitive), before + 1);
    EXPECT_TRUE(Draws().empty());  // the device has nothing to draw
}

TEST_F(LineListTest, WithoutABufferEveryCallDoesNothing) {
    struct Case {
        bool device;
        uint32_t lines;
        const char* warning;
    };
    const Case cases[] = {
        {false, 4,
         "Não foi possível criar vertexbuffer para linhas por que o Direct3D não foi iniciado."},
        {true, 0x10000000, "Erro ao criar Vertex Buffer para linhas."},  // bytes beyond 32 bits
        {true, 4, "Erro ao criar Vertex Buffer para linhas."},           // the device refuses
    };
    for (const Case& c : cases) {
        SetLineListDevice(c.device ? device_ : nullptr);
        if (c.device && c.lines == 4)
            device_->FailCall(Call::CreateVertexBuffer, gfx::E_OUTOFMEMORY, 1);
        LineList lines;
        lines.Create(c.lines);
        EXPECT_TRUE(Warned(c.warning));
        EXPECT_FALSE(lines.HasBuffer());
        SetLineListDevice(device_);
        lines.Begin(0);
        lines.AddLine(0, 0, 0, 1, 1, 1, 0xFFFFFFFF);
        lines.End();
        EXPECT_EQ(device_->CallCount(Call::DrawPrimitive), 0u);
        uint32_t zEnable = 0;
        device_->GetRenderState(gfx::D3DRS_ZENABLE, &zEnable);
        EXPECT_EQ(zEnable, gfx::D3DZB_TRUE);
    }
}

TEST_F(LineListTest, AFailedLockDropsTheSegmentsButStillRestoresTheDepthTest) {
    LineList lines;
    lines.Create(4);
    device_->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_TRUE);
    device_->FailCall(Call::VertexBufferLock, gfx::E_FAIL, 1);
    lines.Begin(0);
    lines.AddLine(0, 0, 0, 1, 1, 1, 0xFFFFFFFF);
    EXPECT_EQ(lines.VertexCount(), 0u);
    lines.End();
    uint32_t zEnable = 0;
    device_->GetRenderState(gfx::D3DRS_ZENABLE, &zEnable);
    EXPECT_EQ(zEnable, gfx::D3DZB_TRUE);
}

}  // namespace
