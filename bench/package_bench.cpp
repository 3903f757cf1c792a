// What PackageFile adds on top of zlib: every entry of a version 'g' package
// (compressed and scrambled) read through PackageFile::Read, against plain
// `uncompress` of the same streams already in memory and descrambled. The
// difference is the seek, the block read, the descrambling and one more
// allocation per entry. Compare the two times of one run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/resources/package_file.h"
#include "engine/resources/package_key.h"
#include "engine/resources/package_writer.h"

namespace {

// Texture-like contents: smooth gradients with a little noise, in the sizes
// the game's pictures have (a few large, many small), so the zlib streams
// compress about as well as real ones.
std::vector<PackageSource> MakeEntries() {
    std::vector<PackageSource> entries;
    const int sides[] = {512, 256, 256, 256, 256, 128, 128, 128, 128, 128,
                         64,  64,  64,  64,  32,  32,  256, 256, 256, 256};
    unsigned noise = 12345;
    int n = 0;
    for (const int side : sides) {
        std::string pixels(static_cast<size_t>(side) * side * 4, '\0');
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                noise = noise * 1103515245u + 12345u;
                const size_t p = (static_cast<size_t>(y) * side + x) * 4;
                pixels[p + 0] = static_cast<char>(x * 255 / side + ((noise >> 16) & 3));
                pixels[p + 1] = static_cast<char>(y * 255 / side);
                pixels[p + 2] = static_cast<char>(((x / 16 + y / 16) & 1) ? 200 : 60);
                pixels[p + 3] = static_cast<char>(255);
            }
        }
        entries.push_back({"texture" + std::to_string(n++) + ".tga", std::move(pixels)});
    }
    return entries;
}

struct Fixture {
    std::string path;
    PackageFile package;
    std::vector<std::string> streams;  // descrambled zlib streams
    std::vector<uLong> unpackedSizes;
    int64_t unpackedTotal = 0;
    bool ready = false;

    Fixture() {
        path = (std::filesystem::temp_directory_path() / "package_bench.zpf").string();
        std::string error;
        if (!WritePackage(path, kPackageCompressedScrambled, MakeEntries(), error)) {
            std::fprintf(stderr, "package_bench: %s\n", error.c_str());
            return;
        }
        if (!package.Open(path.c_str(), ""))
            return;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return;
        for (int32_t i = 0; i < package.EntryCount(); ++i) {
            const PackageEntry* entry = package.Entry(i);
            std::string stream(entry->storedSize, '\0');
            if (std::fseek(file, entry->dataOffset, SEEK_SET) != 0 ||
                std::fread(stream.data(), 1, stream.size(), file) != stream.size()) {
                std::fclose(file);
                return;
            }
            ScramblePackageBytes(reinterpret_cast<uint8_t*>(stream.data()), stream.size());
            streams.push_back(std::move(stream));
            unpackedSizes.push_back(entry->unpackedSize);
            unpackedTotal += entry->unpackedSize;
        }
        std::fclose(file);
        ready = true;
    }
    ~Fixture() {
        package.Close();
        std::remove(path.c_str());
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_PackageFileRead(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("no package");
        return;
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < f.package.EntryCount(); ++i) {
            uint8_t* bytes = nullptr;
            benchmark::DoNotOptimize(f.package.Read(i, bytes, true));
            std::free(bytes);
        }
    }
    state.SetBytesProcessed(state.iterations() * f.unpackedTotal);
}

void BM_PlainUncompress(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("no package");
        return;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < f.streams.size(); ++i) {
            auto* bytes = static_cast<Bytef*>(std::malloc(f.unpackedSizes[i]));
            uLongf length = f.unpackedSizes[i];
            benchmark::DoNotOptimize(uncompress(bytes, &length,
                                                reinterpret_cast<const Bytef*>(f.streams[i].data()),
                                                f.streams[i].size()));
            std::free(bytes);
        }
    }
    state.SetBytesProcessed(state.iterations() * f.unpackedTotal);
}

BENCHMARK(BM_PlainUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageFileRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
