// What rebuilding the city's mesh costs, next to the floor any rebuild pays:
// locking the three buffers and writing the same number of vertices straight in.
// Runs on the recording device, whose buffers are plain memory, so the figures
// are the CPU work of the city alone.
//
//   BM_PlainWrite         the game city's 936 vertices written into its buffers
//   BM_RebuildGameCity    Rebuild of the generated game city (4 x 30 x 14)
//   BM_HitAndRebuild      one radius-1 blast in the city and the rebuild after it
//   BM_RebuildScaled/N    Rebuild of a generated city of N times the game's cells
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/record_device.h"
#include "game/sim/city_grid.h"
#include "game/view/city_mesh.h"

namespace {

// A grid and the mesh that shows it.
struct City {
    CityGrid grid;
    CityMesh mesh;

    bool Rebuild() { return mesh.Rebuild(grid); }
    uint32_t WallTriangles() const { return mesh.WallTriangles(); }
    uint32_t BottomTriangles() const { return mesh.BottomTriangles(); }
    uint32_t TopTriangles() const { return mesh.TopTriangles(); }
};

// A generated city of `scale` times the game's cells: more columns and levels,
// the game's four layers.
std::unique_ptr<City> MakeCity(int scale) {
    auto city = std::make_unique<City>();
    const uint32_t side = scale == 1 ? 1 : scale == 4 ? 2 : 4;
    city->grid.SetCellSize(4, 4, 4);
    if (!city->grid.Create(4, 30 * side, 14 * side, -60, -28, 0) || !city->grid.Generate(2) ||
        !city->mesh.PrepareScratch() || !city->mesh.Follow(city->grid))
        return nullptr;
    return city;
}

void BM_PlainWrite(benchmark::State& state) {
    bench::RecordDevice device;
    auto city = MakeCity(1);
    if (city == nullptr) {
        state.SkipWithError("no city");
        return;
    }
    const struct {
        gfx::VertexBuffer* buffer;
        uint32_t vertices;
    } parts[] = {{city->mesh.WallBuffer(), city->WallTriangles() * 3},
                 {city->mesh.BottomBuffer(), city->BottomTriangles() * 3},
                 {city->mesh.TopBuffer(), city->TopTriangles() * 3}};
    for (auto _ : state) {
        for (const auto& part : parts) {
            uint8_t* data = nullptr;
            part.buffer->Lock(0, 0, &data, 0);
            auto* out = reinterpret_cast<CityVertex*>(data);
            for (uint32_t v = 0; v < part.vertices; ++v) {
                const float f = static_cast<float>(v);
                out[v] = {f, f, f, 0, 1, 0, 0xFFFFFFFFu, f, f};
            }
            benchmark::DoNotOptimize(data);
            part.buffer->Unlock();
        }
    }
    state.counters["vertices"] =
        (city->WallTriangles() + city->BottomTriangles() + city->TopTriangles()) * 3;
}
BENCHMARK(BM_PlainWrite);

void BM_RebuildGameCity(benchmark::State& state) {
    bench::RecordDevice device;
    auto city = MakeCity(1);
    if (city == nullptr) {
        state.SkipWithError("no city");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(city->Rebuild());
    state.counters["triangles"] =
        city->WallTriangles() + city->BottomTriangles() + city->TopTriangles();
}
BENCHMARK(BM_RebuildGameCity);

void BM_HitAndRebuild(benchmark::State& state) {
    bench::RecordDevice device;
    auto city = MakeCity(1);
    if (city == nullptr) {
        state.SkipWithError("no city");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        city->grid.Generate(2);
        state.ResumeTiming();
        // A hit in the middle of the 11-high building at columns 15-17.
        benchmark::DoNotOptimize(city->grid.RemoveBlocksAt(2, 0, 6, 1));
        benchmark::DoNotOptimize(city->Rebuild());
    }
}
BENCHMARK(BM_HitAndRebuild);

void BM_RebuildScaled(benchmark::State& state) {
    bench::RecordDevice device;
    const int scale = static_cast<int>(state.range(0));
    auto city = MakeCity(scale);
    if (city == nullptr) {
        state.SkipWithError("no city");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(city->Rebuild());
    state.SetComplexityN(int64_t{1680} * scale);
    state.counters["triangles"] =
        city->WallTriangles() + city->BottomTriangles() + city->TopTriangles();
}
BENCHMARK(BM_RebuildScaled)->Arg(1)->Arg(4)->Arg(16)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
