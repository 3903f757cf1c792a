#include <gtest/gtest.h>

#include <vector>

#include "tests/draw2d/draw2d_fixture.h"

namespace {

using gfx::record::Call;

constexpr uint32_t kStride = 16;
constexpr uint32_t kFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE;

// `count` vertices whose first float is its number, from `first`.
std::vector<float> Vertices(uint32_t count, float first) {
    std::vector<float> data(size_t{count} * 4, 0.0f);
    for (uint32_t i = 0; i < count; ++i) data[size_t{i} * 4] = first + static_cast<float>(i);
    return data;
}

std::vector<uint16_t> Batch(const VertexCache& cache) {
    return {cache.BatchIndices(), cache.BatchIndices() + cache.IndexCount()};
}

class VertexCacheTest : public draw2d_testing::RecordFixture {};

TEST_F(VertexCacheTest, IndicesAreRebasedOntoTheBatch) {
    VertexCache cache;
    ASSERT_TRUE(cache.Create(16, 32, kStride, kFvf));
    ASSERT_TRUE(cache.Locked());
    EXPECT_TRUE(cache.Empty());
    const uint16_t quad[] = {0, 1, 2, 2, 1, 3};
    const std::vector<float> a = Vertices(4, 0), b = Vertices(4, 4);
    ASSERT_TRUE(cache.Add(4, 6, quad, a.data(), nullptr));
    ASSERT_TRUE(cache.Add(4, 6, quad, b.data(), nullptr));
    EXPECT_EQ(Batch(cache), std::vector<uint16_t>({0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    // Without a list the piece counts 0 .. n - 1, rebased.
    const std::vector<float> c = Vertices(3, 8);
    ASSERT_TRUE(cache.Add(3, 3, nullptr, c.data(), nullptr));
    const std::vector<uint16_t> batch = Batch(cache);
    EXPECT_EQ(std::vector<uint16_t>(batch.end() - 3, batch.end()),
              std::vector<uint16_t>({8, 9, 10}));
    EXPECT_EQ(cache.VertexCount(), 11u);
    EXPECT_FALSE(cache.Empty());

    Added();
    gfx::Texture* texture = MakeTexture(8, 8);
    ASSERT_TRUE(cache.Flush(texture));
    ASSERT_EQ(Draws().size(), 1u);
    const auto& draw = Draws().back();
    EXPECT_EQ(draw.kind, gfx::record::DrawRecord::Kind::IndexedPrimitive);
    EXPECT_EQ(draw.primitiveType, gfx::D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draw.primitiveCount, 2u);  // vertexCount / 4
    EXPECT_EQ(draw.numVertices, 11u);
    EXPECT_EQ(draw.minIndex, 0u);
    EXPECT_EQ(draw.fvf, kFvf);
    EXPECT_EQ(draw.texture, texture);
    EXPECT_EQ(draw.indices, std::vector<uint32_t>({0, 1, 2, 2}));
    EXPECT_EQ(Added().triangles, 2);
    EXPECT_TRUE(cache.Empty());
    EXPECT_TRUE(cache.Locked());
    EXPECT_EQ(cache.VertexCount(), 0u);
}

TEST_F(VertexCacheTest, APieceThatDoesNotFitFlushesFirstAndStartsTheNextBatch) {
    struct Case {
        uint32_t vertexCapacity, indexCapacity;
    };
    // Vertices run out in the first case, indices in the second.
    for (const Case& c : {Case{8, 64}, Case{64, 12}}) {
        device_->ClearLogs();
        VertexCache cache;
        ASSERT_TRUE(cache.Create(c.vertexCapacity, c.indexCapacity, kStride, kFvf));
        const uint16_t quad[] = {0, 1, 2, 2, 1, 3};
        const std::vector<float> data = Vertices(4, 0);
        gfx::Texture* first = MakeTexture(8, 8);
        gfx::Texture* third = MakeTexture(8, 8);
        ASSERT_TRUE(cache.Add(4, 6, quad, data.data(), first));
        ASSERT_TRUE(cache.Add(4, 6, quad, data.data(), first));
        EXPECT_TRUE(Draws().empty());
        ASSERT_TRUE(cache.Add(4, 6, quad, data.data(), third));
        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_EQ(Draws()[0].numVertices, 8u);
        EXPECT_EQ(Draws()[0].texture, third);  // the texture of the call that did not fit
        EXPECT_EQ(cache.VertexCount(), 4u);
        EXPECT_EQ(Batch(cache), std::vector<uint16_t>({0, 1, 2, 2, 1, 3}));
    }
}

TEST_F(VertexCacheTest, PiecesThatCanNeverFitOrNameForeignVerticesAreRefused) {
    VertexCache cache;
    ASSERT_TRUE(cache.Create(8, 12, kStride, kFvf));
    const std::vector<float> data = Vertices(9, 0);
    const uint16_t beyond[] = {0, 1, 4};
    struct Case {
        uint32_t vertices, indices;
        const uint16_t* list;
        const void* vertexData;
    };
    const Case cases[] = {
        {9, 3, nullptr, data.data()},   // more vertices than the buffer holds
        {4, 13, nullptr, data.data()},  // more indices than the buffer holds
        {4, 3, beyond, data.data()},    // index 4 of a four-vertex piece
        {3, 4, nullptr, data.data()},   // counting indices past the piece's vertices
        {4, 3, nullptr, nullptr},       // no vertex data
    };
    const uint16_t tri[] = {0, 1, 2};
    ASSERT_TRUE(cache.Add(3, 3, tri, data.data(), nullptr));
    for (const Case& c : cases) {
        EXPECT_FALSE(cache.Add(c.vertices, c.indices, c.list, c.vertexData, nullptr))
            << c.vertices << " " << c.indices;
        EXPECT_EQ(cache.VertexCount(), 3u);
        EXPECT_EQ(cache.IndexCount(), 3u);
    }
    EXPECT_TRUE(Draws().empty());

    VertexCache unlocked;
    EXPECT_FALSE(unlocked.Add(3, 3, tri, data.data(), nullptr));  // never created
    EXPECT_FALSE(unlocked.Flush(nullptr));
    // 16-bit indices cannot name more than 65536 vertices.
    EXPECT_FALSE(unlocked.Create(VertexCache::kMaxVertices + 1, 6, kStride, kFvf));
    EXPECT_TRUE(Warned("Erro ao criar vertex buffer cache."));
    EXPECT_TRUE(unlocked.Create(VertexCache::kMaxVertices, 6, kStride, kFvf));
}

TEST_F(VertexCacheTest, DeviceFailuresAreLoggedAndLeaveTheCacheSafe) {
    struct Case {
        Call call;
        const char* warning;
    };
    const Case creation[] = {
        {Call::CreateVertexBuffer, "Erro ao criar vertex buffer cache."},
        {Call::CreateIndexBuffer, "Erro ao criar index buffer cache."},
        {Call::IndexBufferLock, "Erro ao manipular index buffer cache."},
        {Call::VertexBufferLock, "Erro ao manipular vertex buffer cache."},
    };
    const std::vector<float> data = Vertices(4, 0);
    for (const Case& c : creation) {
        VertexCache cache;
        device_->FailCall(c.call, gfx::E_OUTOFMEMORY, 1);
        EXPECT_FALSE(cache.Create(8, 12, kStride, kFvf)) << c.warning;
        EXPECT_TRUE(Warned(c.warning));
        EXPECT_FALSE(cache.Locked());
        EXPECT_FALSE(cache.Add(4, 4, nullptr, data.data(), nullptr));
        // Once both buffers exist, a later lock recovers from a refused one.
        const bool buffersMade =
            c.call != Call::CreateVertexBuffer && c.call != Call::CreateIndexBuffer;
        EXPECT_EQ(cache.Lock(), buffersMade) << c.warning;
        EXPECT_EQ(cache.Locked(), buffersMade);
    }

    // A failed draw keeps the batch; the buffers stay unlocked until the next
    // flush (which draws it) or lock (which drops it).
    VertexCache cache;
    ASSERT_TRUE(cache.Create(8, 12, kStride, kFvf));
    const uint16_t quad[] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(cache.Add(4, 6, quad, data.data(), nullptr));
    device_->FailCall(Call::DrawIndexedPrimitive, gfx::E_FAIL, 1);
    EXPECT_FALSE(cache.Flush(nullptr));
    EXPECT_TRUE(Warned("Erro ao renderizar vertex cache."));
    EXPECT_FALSE(cache.Locked());
    EXPECT_EQ(cache.VertexCount(), 4u);
    EXPECT_FALSE(cache.Add(4, 6, quad, data.data(), nullptr));
    ASSERT_TRUE(cache.Flush(nullptr));
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].indices, std::vector<uint32_t>({0, 1, 2}));
}

TEST_F(VertexCacheTest, EmptyOrTooShortBatchesDrawNothing) {
    VertexCache cache;
    ASSERT_TRUE(cache.Create(8, 12, kStride, kFvf));
    EXPECT_TRUE(cache.Flush(nullptr));
    const std::vector<float> data = Vertices(4, 0);
    const uint16_t pair[] = {0, 1};
    ASSERT_TRUE(cache.Add(4, 2, pair, data.data(), nullptr));  // a strip needs 3 indices
    EXPECT_TRUE(cache.Flush(nullptr));
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(cache.Locked());
    EXPECT_EQ(device_->CallCount(Call::DrawIndexedPrimitive), 0u);
}

}  // namespace
