#include "engine/resources/paint_tex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/d3dx/image_files.h"

namespace {

using Lines = std::vector<std::string>;
using Point = std::pair<int, int>;
using gfx::record::Call;

std::string Warning(const std::string& text) {
    return ">WARNING: " + text;
}

class PaintTexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetPaintTexDevice(device_.get());
        logStart_ = ReadLog().size();
    }
    void TearDown() override { SetPaintTexDevice(nullptr); }

    static Lines ReadLog() {
        Lines lines;
        std::ifstream in("debug.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    Lines TakeLog() {
        Lines lines = ReadLog();
        const size_t start = std::min(logStart_, lines.size());
        logStart_ = lines.size();
        return {lines.begin() + static_cast<long>(start), lines.end()};
    }

    // A fresh 32x32 texture at index 0 of a one-entry set, locked for drawing.
    void Canvas(uint32_t format, int size = 32) {
        ASSERT_TRUE(paint_.Allocate(1));
        ASSERT_TRUE(paint_.Create(0, size, size, format, 1));
        ASSERT_TRUE(paint_.Lock(0));
    }

    // The pixels that differ from zero, after unlocking.
    std::set<Point> Lit() {
        paint_.Unlock();
        std::set<Point> lit;
        gfx::SurfaceDesc desc;
        gfx::Texture* texture = paint_.GetTexture(0);
        EXPECT_EQ(texture->GetLevelDesc(0, &desc), gfx::D3D_OK);
        const std::vector<uint32_t> texels = testing_images::ReadLevel(texture, 0);
        for (size_t i = 0; i < texels.size(); ++i) {
            if (texels[i] != 0)
                lit.insert({int(i % desc.width), int(i / desc.width)});
        }
        return lit;
    }

    uint32_t PixelAt(int x, int y) {
        paint_.Unlock();
        gfx::SurfaceDesc desc;
        paint_.GetTexture(0)->GetLevelDesc(0, &desc);
        return testing_images::ReadLevel(paint_.GetTexture(0),
                                         0)[size_t(y) * desc.width + size_t(x)];
    }

    testing_images::RecordDevice device_;
    PaintTex paint_;
    size_t logStart_ = 0;
};

std::set<Point> Column(int x, int from, int to) {
    std::set<Point> points;
    for (int y = from; y <= to; ++y) points.insert({x, y});
    return points;
}

TEST_F(PaintTexTest, LinesLightTheirBresenhamPixels) {
    struct Case {
        const char* what;
        int x0, y0, x1, y1;
        std::set<Point> want;
    };
    const Case cases[] = {
        {"vertical through the texture, last row dropped", 16, 0, 16, 32, Column(16, 0, 31)},
        {"single point", 7, 9, 7, 9, {{7, 9}}},
        {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"shallow reversed", 4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {"steep", 5, 5, 6, 9, {{5, 5}, {5, 6}, {6, 7}, {6, 8}, {6, 9}}},
        {"both ends left of the texture", -5, 3, -1, 20, {}},
        {"both ends below the texture", 0, 32, 31, 40, {}},
        {"from far outside", -100000, 16, 100000, 16,
         [] {
             std::set<Point> row;
             for (int x = 0; x < 32; ++x) row.insert({x, 16});
             return row;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas(gfx::D3DFMT_A8R8G8B8);
        paint_.Line(c.x0, c.y0, c.x1, c.y1, 255, 255, 255, 255);
        EXPECT_EQ(Lit(), c.want);
    }
}

TEST_F(PaintTexTest, LineFromBelowTheTextureFirstLightsTheNextPixel) {
    Canvas(gfx::D3DFMT_A8R8G8B8);
    paint_.Line(0, 32, 32, 5, 255, 255, 255, 255);
    const std::set<Point> lit = Lit();
    EXPECT_EQ(lit.count({0, 32 - 1}), 0u);
    EXPECT_EQ(lit.count({1, 31}), 1u);
    EXPECT_EQ(lit.size(), 31u);  // x = 0 and x = 32 fall outside
}

TEST_F(PaintTexTest, HugeCoordinatesNeitherOverflowNorDraw) {
    Canvas(gfx::D3DFMT_A8R8G8B8, 8);
    paint_.Line(INT32_MIN, INT32_MIN, INT32_MIN + 3, INT32_MIN + 7, 255, 0, 0, 255);
    paint_.FillRect(INT32_MIN, INT32_MIN, INT32_MAX, -1, 255, 0, 0, 255);
    paint_.Rectangle(INT32_MAX, INT32_MAX, INT32_MAX - 1, INT32_MAX - 1, 255, 0, 0, 255);
    paint_.Circle(INT32_MIN, INT32_MIN, 7, 255, 0, 0, 255);
    paint_.Disc(INT32_MIN, 0, 3, 255, 0, 0, 255);
    paint_.BlendPixel(INT32_MAX, 0, 255, 0, 0, 255, 1);
    EXPECT_TRUE(Lit().empty());
}

TEST_F(PaintTexTest, CircleAxisPointsAreOneInsideTheRadius) {
    for (int radius : {14, -14}) {
        SCOPED_TRACE(radius);
        Canvas(gfx::D3DFMT_A1R5G5B5);
        paint_.Circle(16, 16, radius, 255, 0, 0, 255);
        const std::set<Point> lit = Lit();
        for (Point p : {Point{29, 16}, Point{16, 3}, Point{3, 16}, Point{16, 29}})
            EXPECT_EQ(lit.count(p), 1u) << p.first << "," << p.second;
        EXPECT_EQ(lit.count({30, 16}), 0u);
        EXPECT_EQ(lit.count({16, 16}), 0u);
        // Every lit pixel lies within the radius and is symmetric about the centre.
        for (Point p : lit) {
            const int dx = p.first - 16, dy = p.second - 16;
            EXPECT_LE(dx * dx + dy * dy, 14 * 14);
            EXPECT_EQ(lit.count({16 - dx, 16 + dy}), 1u);
            EXPECT_EQ(lit.count({16 + dy, 16 + dx}), 1u);
        }
    }
}

TEST_F(PaintTexTest, SmallCirclesAndDiscs) {
    struct Case {
        const char* what;
        bool disc;
        int radius;
        std::set<Point> want;
    };
    const Case cases[] = {
        {"radius 0 draws nothing", false, 0, {}},
        {"radius 1 is the centre", false, 1, {{5, 5}}},
        {"circle radius 2",
         false,
         2,
         {{6, 5}, {4, 5}, {5, 6}, {5, 4}, {6, 4}, {4, 4}, {6, 6}, {4, 6}}},
        {"disc radius 2",
         true,
         2,
         {{5, 5}, {6, 5}, {4, 5}, {5, 6}, {5, 4}, {6, 4}, {4, 4}, {6, 6}, {4, 6}}},
        {"disc radius 0 draws nothing", true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas(gfx::D3DFMT_A8R8G8B8, 11);
        if (c.disc)
            paint_.Disc(5, 5, c.radius, 1, 2, 3, 4);
        else
            paint_.Circle(5, 5, c.radius, 1, 2, 3, 4);
        EXPECT_EQ(Lit(), c.want);
    }
}

TEST_F(PaintTexTest, DiscFillsItsCircle) {
    Canvas(gfx::D3DFMT_A8R8G8B8);
    paint_.Circle(16, 16, 10, 255, 255, 255, 255);
    const std::set<Point> ring = Lit();
    ASSERT_TRUE(paint_.Lock(0));
    paint_.Disc(16, 16, 10, 255, 255, 255, 255);
    const std::set<Point> disc = Lit();
    for (Point p : ring) EXPECT_EQ(disc.count(p), 1u);
    EXPECT_EQ(disc.count({16, 16}), 1u);
    EXPECT_EQ(disc.count({20, 18}), 1u);
    EXPECT_GT(disc.size(), ring.size() * 3);
}

TEST_F(PaintTexTest, FillsAndRectanglesOrderTheirCorners) {
    auto square = [](int x0, int y0, int x1, int y1) {
        std::set<Point> points;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) points.insert({x, y});
        return points;
    };
    struct Case {
        const char* what;
        bool outline;
        int x0, y0, x1, y1;
        std::set<Point> want;
    };
    std::set<Point> outline;
    for (int i = 2; i < 5; ++i) outline.insert({{i, 1}, {i, 4}});  // rows 1 and 4
    for (int i = 1; i < 4; ++i) outline.insert({{2, i}, {5, i}});  // columns 2 and 5
    const Case cases[] = {
        {"fill reversed corners", false, 10, 10, 5, 5, square(5, 5, 9, 9)},
        {"fill clamped", false, -3, -3, 2, 1, square(0, 0, 1, 0)},
        {"fill past the edge", false, 30, 30, 40, 40, square(30, 30, 31, 31)},
        {"fill entirely outside", false, 32, 0, 40, 5, {}},
        {"empty fill", false, 4, 4, 4, 9, {}},
        {"outline leaves its far corner", true, 5, 4, 2, 1, outline},
        {"outline with sides outside", true, -1, -1, 32, 32, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas(gfx::D3DFMT_R5G6B5);
        if (c.outline)
            paint_.Rectangle(c.x0, c.y0, c.x1, c.y1, 255, 255, 255, 255);
        else
            paint_.FillRect(c.x0, c.y0, c.x1, c.y1, 255, 255, 255, 255);
        EXPECT_EQ(Lit(), c.want);
    }
}

TEST_F(PaintTexTest, ColoursPackByFormatWithTruncation) {
    struct Case {
        uint32_t format;
        uint8_t r, g, b, a;
        uint32_t want;
    };
    const Case cases[] = {
        {gfx::D3DFMT_A8R8G8B8, 0x12, 0x34, 0x56, 0x78, 0x78123456},
        {gfx::D3DFMT_R5G6B5, 255, 255, 255, 0, 0xFFFF},
        {gfx::D3DFMT_R5G6B5, 15, 7, 200, 255, (1u << 11) | (1u << 5) | 25u},
        {gfx::D3DFMT_A1R5G5B5, 255, 0, 0, 255, 0xFC00},
        {gfx::D3DFMT_A1R5G5B5, 255, 0, 0, 128, 0xFC00},
        {gfx::D3DFMT_A1R5G5B5, 255, 0, 0, 127, 0x7C00},
        {gfx::D3DFMT_A4R4G4B4, 255, 55, 0, 255, 0xFF30},
        {gfx::D3DFMT_A4R4G4B4, 15, 16, 31, 32, 0x2011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(PaintTex::Pack(c.format, c.r, c.g, c.b, c.a), c.want);
        Canvas(c.format, 4);
        paint_.Line(1, 2, 1, 2, c.r, c.g, c.b, c.a);
        EXPECT_EQ(PixelAt(1, 2), c.want);
    }
    // A format painting does not know stays untouched.
    Canvas(gfx::D3DFMT_X8R8G8B8, 4);
    paint_.FillRect(0, 0, 4, 4, 255, 255, 255, 255);
    EXPECT_TRUE(Lit().empty());
}

TEST_F(PaintTexTest, BlendPixelCombinesWithTheStoredPixel) {
    struct Case {
        uint32_t format;
        uint8_t stored;  // every component of the stored pixel
        uint8_t given;
        int blend;
        uint32_t want;
    };
    const Case cases[] = {
        {gfx::D3DFMT_A8R8G8B8, 200, 100, 1, 0xFFFFFFFF},
        {gfx::D3DFMT_A8R8G8B8, 200, 250, 2, 0x00000000},
        {gfx::D3DFMT_A8R8G8B8, 200, 50, 2, 0x96969696},
        {gfx::D3DFMT_A8R8G8B8, 200, 9, 0, 0x09090909},
        {gfx::D3DFMT_A8R8G8B8, 2, 3, 3, 0x06060606},
        {gfx::D3DFMT_A8R8G8B8, 200, 9, 7, 0x00000000},
        // Stored 0xF (x16 = 240) plus 16 is 256, clamped to 255, packed back to 0xF.
        {gfx::D3DFMT_A4R4G4B4, 255, 16, 1, 0xFFFF},
        // R5G6B5 reads alpha as 255; red 31 * 8 = 248 minus 8 is 240 = 30, green 252 - 8 = 61 * 4.
        {gfx::D3DFMT_R5G6B5, 255, 8, 2, (30u << 11) | (61u << 5) | 30u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        Canvas(c.format, 4);
        paint_.FillRect(0, 0, 4, 4, c.stored, c.stored, c.stored, c.stored);
        paint_.BlendPixel(3, 3, c.given, c.given, c.given, c.given, c.blend);
        EXPECT_EQ(PixelAt(3, 3), c.want);
    }
}

TEST_F(PaintTexTest, DrawingOutsideLockAndUnlockDoesNothing) {
    ASSERT_TRUE(paint_.Allocate(1));
    ASSERT_TRUE(paint_.Create(0, 8, 8, gfx::D3DFMT_A8R8G8B8, 1));
    paint_.FillRect(0, 0, 8, 8, 255, 255, 255, 255);  // never locked
    ASSERT_TRUE(paint_.Lock(0));
    paint_.Line(0, 0, 0, 0, 255, 255, 255, 255);
    ASSERT_TRUE(paint_.Unlock());
    paint_.FillRect(0, 0, 8, 8, 255, 255, 255, 255);  // unlocked again
    EXPECT_EQ(Lit(), (std::set<Point>{{0, 0}}));
}

TEST_F(PaintTexTest, CreateChecksItsIndexDeviceAndResult) {
    const std::string invalid =
        Warning("Tentativa de criar textura sem setar direct3d device ou em index inválido.");
    EXPECT_FALSE(paint_.Create(0, 32, 32, gfx::D3DFMT_A1R5G5B5, 1));  // nothing allocated
    EXPECT_EQ(TakeLog(), Lines{invalid});

    EXPECT_FALSE(paint_.Allocate(0));
    EXPECT_EQ(TakeLog(), Lines{Warning("Erro ao criar lista de textura para pintura.")});

    ASSERT_TRUE(paint_.Allocate(2));
    EXPECT_EQ(paint_.Count(), 2);
    EXPECT_EQ(paint_.Entry(1)->texture, nullptr);
    EXPECT_EQ(paint_.Entry(1)->width, 0);
    for (int index : {2, -1}) {
        EXPECT_FALSE(paint_.Create(index, 32, 32, gfx::D3DFMT_A1R5G5B5, 1));
        EXPECT_EQ(TakeLog(), Lines{invalid});
    }

    ASSERT_TRUE(paint_.Create(1, 32, 16, gfx::D3DFMT_A1R5G5B5, 1));
    EXPECT_EQ(TakeLog(), Lines{"> Textura 32,16 criada com sucesso."});
    EXPECT_EQ(paint_.Entry(1)->format, uint32_t{gfx::D3DFMT_A1R5G5B5});
    EXPECT_EQ(paint_.Entry(1)->width, 32);
    EXPECT_EQ(paint_.Entry(1)->height, 16);
    EXPECT_NE(paint_.GetTexture(1), nullptr);
    EXPECT_EQ(paint_.GetTexture(0), nullptr);
    EXPECT_EQ(paint_.GetTexture(2), nullptr);

    const int live = gfx::record::Live().textures;
    device_.record()->FailCall(Call::CreateTexture, gfx::D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_FALSE(paint_.Create(0, 64, 64, gfx::D3DFMT_A1R5G5B5, 1));
    device_.record()->FailCall(Call::TextureGetLevelDesc, gfx::E_FAIL, 1);
    EXPECT_FALSE(paint_.Create(0, 8, 4, gfx::D3DFMT_A1R5G5B5, 1));
    EXPECT_FALSE(paint_.Create(0, 0, 4, gfx::D3DFMT_A1R5G5B5, 1));
    EXPECT_EQ(TakeLog(),
              (Lines{Warning("Erro ao criar textura 64,64."), Warning("Erro ao criar textura 8,4."),
                     Warning("Erro ao criar textura 0,4.")}));
    EXPECT_EQ(gfx::record::Live().textures, live);

    // Re-creating an index releases the texture it replaces.
    ASSERT_TRUE(paint_.Create(1, 8, 8, gfx::D3DFMT_A4R4G4B4, 1));
    EXPECT_EQ(gfx::record::Live().textures, live);
    TakeLog();

    SetPaintTexDevice(nullptr);
    EXPECT_FALSE(paint_.Create(0, 8, 8, gfx::D3DFMT_A1R5G5B5, 1));
    EXPECT_EQ(paint_.GetTexture(1), nullptr);
    EXPECT_FALSE(paint_.Lock(1));
    EXPECT_EQ(TakeLog(), Lines{invalid});
}

TEST_F(PaintTexTest, SetTextureAdoptsAndLockCanFail) {
    ASSERT_TRUE(paint_.Allocate(1));
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(device_.get()->CreateTexture(16, 8, 1, 0, gfx::D3DFMT_R5G6B5, gfx::D3DPOOL_MANAGED,
                                           &texture),
              gfx::D3D_OK);
    EXPECT_FALSE(paint_.SetTexture(1, texture));
    EXPECT_EQ(TakeLog(),
              Lines{Warning(
                  "Tentativa de setar textura sem setar direct3d device ou em index inválido.")});
    ASSERT_TRUE(paint_.SetTexture(0, texture));
    EXPECT_EQ(paint_.Entry(0)->format, uint32_t{gfx::D3DFMT_R5G6B5});
    EXPECT_EQ(paint_.Entry(0)->width, 16);
    EXPECT_EQ(paint_.Entry(0)->height, 8);
    EXPECT_EQ(paint_.GetTexture(0), texture);

    device_.record()->FailCall(Call::TextureLockRect, gfx::D3DERR_INVALIDCALL, 1);
    EXPECT_FALSE(paint_.Lock(0));
    paint_.FillRect(0, 0, 16, 8, 255, 255, 255, 255);  // not locked: nothing drawn
    EXPECT_TRUE(Lit().empty());

    gfx::Texture* other = nullptr;
    ASSERT_EQ(device_.get()->CreateTexture(4, 4, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
                                           &other),
              gfx::D3D_OK);
    device_.record()->FailCall(Call::TextureGetLevelDesc, gfx::E_FAIL, 1);
    EXPECT_FALSE(paint_.SetTexture(0, other));
    EXPECT_EQ(TakeLog(), Lines{Warning("Erro ao setar textura para PaintTex.")});
    EXPECT_EQ(paint_.Entry(0)->width, 0);  // nothing can be drawn into an unknown size
    EXPECT_EQ(paint_.GetTexture(0), other);
}

TEST_F(PaintTexTest, DestroyingReleasesEveryTexture) {
    const int live = gfx::record::Live().textures;
    {
        PaintTex paint;
        ASSERT_TRUE(paint.Allocate(3));
        ASSERT_TRUE(paint.Create(0, 8, 8, gfx::D3DFMT_A8R8G8B8, 1));
        ASSERT_TRUE(paint.Create(2, 8, 8, gfx::D3DFMT_A8R8G8B8, 0));
        ASSERT_TRUE(paint.Lock(2));  // still locked when destroyed
        EXPECT_EQ(gfx::record::Live().textures, live + 2);
    }
    EXPECT_EQ(gfx::record::Live().textures, live);
}

}  // namespace
