// What the textures of start-up cost: the pictures of dados.zpf and the six of
// the sky box in skybox6.zpf, loaded into a texture list as the shell loads them
// (package entry read, decode, mip chain, upload to the GL device), beside the
// bare package reads of the same entries. The difference of the two times of one
// set is what decoding and making the textures cost.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "bench/bench_support.h"
#include "bench/engine_stage.h"
#include "bench/game_pictures.h"
#include "engine/core/graphics.h"
#include "engine/resources/package_file.h"
#include "engine/resources/texture_list.h"
#include "platform/os/window.h"

namespace {

// The shell's texture format and filter at their defaults (A8R8G8B8, 3).
constexpr uint32_t kFormat = gfx::D3DFMT_A8R8G8B8;
constexpr uint32_t kFilter = 3;

using bench::Picture;
using bench::PictureSet;

// range(0): 0 the package's pictures, 1 the sky's.
const PictureSet& SetOf(const benchmark::State& state) {
    return bench::kPictureSets[state.range(0) == 0 ? 0 : 1];
}

// The baseline: every entry read out of the package and dropped.
void BM_PackageReadsOnly(benchmark::State& state) {
    const PictureSet& set = SetOf(state);
    PackageFile package;
    if (!bench::OpenBuiltPackage(package, set.package, state))
        return;
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Picture& picture : set.pictures) {
            uint8_t* block = nullptr;
            const int32_t read = package.Read(package.Find(picture.name, true), block, true);
            benchmark::DoNotOptimize(block);
            std::free(block);
            if (read <= 0) {
                state.SkipWithError("a picture is missing from the package");
                return;
            }
            bytes += read;
        }
    }
    state.SetBytesProcessed(bytes);
}

// The engine: the same entries through TextureList::Load, as the shell does.
void BM_TextureListLoads(benchmark::State& state) {
    const PictureSet& set = SetOf(state);
    bench::EngineStage stage(state, "texture bench");
    PackageFile package;
    if (!stage.Ready() || !bench::OpenBuiltPackage(package, set.package, state))
        return;
    TextureList list;
    for (auto _ : state) {
        for (const Picture& picture : set.pictures) {
            if (!list.Load(picture.name, "", 0, kFormat, kFilter, picture.mipLevels, 2, &package)) {
                state.SkipWithError("a picture failed to load");
                return;
            }
        }
        // The uploads are inside the timing.
        glFinish();
        state.PauseTiming();
        list.Release();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_PackageReadsOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureListLoads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunAll(argc, argv);
}
