// What the textures of start-up cost: the pictures of dados.zpf and the six of
// the sky box in skybox6.zpf, loaded into a texture list as the shell loads them
// (package entry read, decode, mip chain, upload to the GL device), beside the
// bare package reads of the same entries. The difference of the two times of one
// set is what decoding and making the textures cost.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <span>

#include "bench/bench_support.h"
#include "bench/engine_stage.h"
#include "engine/core/graphics.h"
#include "engine/resources/package_file.h"
#include "engine/resources/texture_list.h"
#include "platform/os/window.h"

namespace {

// The shell's texture format and filter at their defaults (A8R8G8B8, 3).
constexpr uint32_t kFormat = gfx::D3DFMT_A8R8G8B8;
constexpr uint32_t kFilter = 3;

struct Picture {
    const char* name;
    uint32_t mipLevels;
};

// The start-up lists of the shell, in its order and with its mip levels.
constexpr Picture kPackagePictures[] = {
    {"loading.tga", 1},      {"barras.tga", 1}, {"setas.tga", 1},      {"direcao.tga", 1},
    {"fonte03.tga", 1},      {"agua.bmp", 3},   {"circagua.tga", 1},   {"explosao.tga", 2},
    {"particulas01.tga", 2}, {"predio.bmp", 3}, {"ladrilho01.bmp", 3}, {"pedra02.bmp", 3},
    {"mac_01.tga", 1},
};
constexpr Picture kSkyPictures[] = {{"back.bmp", 1},  {"front.bmp", 1}, {"left.bmp", 1},
                                    {"right.bmp", 1}, {"top.bmp", 1},   {"bottom.bmp", 1}};

struct Set {
    const char* package;
    std::span<const Picture> pictures;
};

// range(0): 0 the package's pictures, 1 the sky's.
Set SetOf(const benchmark::State& state) {
    if (state.range(0) == 0)
        return {"dados.zpf", kPackagePictures};
    return {"skybox6.zpf", kSkyPictures};
}

// The baseline: every entry read out of the package and dropped.
void BM_PackageReadsOnly(benchmark::State& state) {
    const Set set = SetOf(state);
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
    const Set set = SetOf(state);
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
