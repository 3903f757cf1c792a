// Writes the reader's test files, in every encoding, as a fuzz seed corpus into
// the directory named on the command line.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/xfile/fixtures.h"
#include "tests/xfile/x_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    const struct {
        const char* name;
        const char* body;
    } files[] = {
        {"cube", xfile_test::kCube},
        {"hierarchy", xfile_test::kHierarchy},
        {"animation", xfile_test::kAnimation},
        {"skinned", xfile_test::kSkinned},
        {"template", xfile_test::kFileTemplate},
        {"undeclared", xfile_test::kUndeclaredObjects},
        {"any_case", xfile_test::kNamesInAnyCase},
    };
    const xfile_test::Encoding encodings[] = {
        xfile_test::Encoding::Text, xfile_test::Encoding::Binary32, xfile_test::Encoding::Binary64,
        xfile_test::Encoding::TextZip, xfile_test::Encoding::BinaryZip};
    for (const auto& file : files) {
        for (xfile_test::Encoding encoding : encodings) {
            const std::string path = std::string(argv[1]) + "/" + file.name + "_" +
                                     xfile_test::EncodingName(encoding) + ".x";
            const auto bytes = xfile_test::Encode(file.body, encoding, 256);
            FILE* out = std::fopen(path.c_str(), "wb");
            if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            std::fclose(out);
        }
    }
    return 0;
}
