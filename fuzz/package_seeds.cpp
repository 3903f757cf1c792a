// Writes the seed corpus of package_fuzz into the directory given: small
// packages of every version made by the packer, plus the smallest hand-made one.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/resources/package_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: package_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    std::string picture(600, '\0');
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i / 24) * 17);
    const std::vector<std::vector<PackageSource>> sets = {
        {{"abcde", "xyz"}},
        {{"Predio.BMP", picture}, {"fonte03.dat", "\x08\x09\x0a\x0b"}, {"PREDIO.bmp", "dup"}},
        {{"\xc3\x81gua.tga", std::string(40, 'w')}, {"z", ""}, {"skybox.x", "xof 0303txt 0032"}},
    };
    int written = 0;
    for (const char version : {'d', 'e', 'f', 'g'}) {
        for (size_t set = 0; set < sets.size(); ++set) {
            const std::string name =
                std::string("seed_") + version + "_" + std::to_string(set) + ".zpf";
            std::string error;
            if (!WritePackage((dir / name).string(), version, sets[set], error)) {
                std::fprintf(stderr, "package_seeds: %s: %s\n", name.c_str(), error.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("package_seeds: %d packages in %s\n", written, dir.string().c_str());
    return 0;
}
