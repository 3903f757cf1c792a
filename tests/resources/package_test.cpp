#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/resources/package_file.h"
#include "engine/resources/package_key.h"
#include "engine/resources/package_writer.h"
#include "tests/resources/package_fixture.h"

namespace {

using namespace package_testing;
using Lines = std::vector<std::string>;

std::string Warning(const std::string& text) {
    return ">WARNING: " + text;
}

const std::string kCrc = Warning("Erro de CRC lendo pacote test.zpf.");
const std::string kHeader = Warning("Erro ao ler hearder de ZOR Package File test.zpf.");

std::string Built(char version, const std::vector<PackageSource>& entries) {
    std::string bytes;
    std::string error;
    EXPECT_TRUE(BuildPackage(version, entries, bytes, error)) << error;
    return bytes;
}

// Bytes that compress well but not trivially, like a picture with flat areas.
std::string Pattern(size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned state = seed;
    for (size_t i = 0; i < size; ++i) {
        if (i % 64 == 0)
            state = state * 1103515245u + 12345u;
        out[i] = static_cast<char>((state >> 16) + (i % 7 == 0 ? i : 0));
    }
    return out;
}

// The zlib stream the packer stores for `plain` in a version 'f' package.
std::string CompressedStream(const std::string& plain) {
    const std::string package = Built('f', {{"s", plain}});
    return package.substr(19 + 6, package.size() - 19 - 6 - 4);
}

std::string Scrambled(std::string bytes) {
    ScramblePackageBytes(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

struct OpenCase {
    const char* what;
    std::string bytes;
    bool opens;
    std::string warning;  // the one line a failed open logs
};

TEST_F(PackageTest, OpenAcceptsOrRefusesEachHeader) {
    const std::string good = ThirtyTwoBytes();
    std::string compressed = Built('f', {{"a", "hello"}});
    const std::vector<OpenCase> cases = {
        {"32-byte package", good, true, ""},
        {"one byte more", good + "!", false, kCrc},
        {"one byte less", good.substr(0, 31), false, kCrc},
        {"version e, one byte more", ThirtyTwoBytes('e') + "!", false, kCrc},
        {"version f has no length check", compressed.substr(0, 19) + "?" + compressed.substr(19),
         true, ""},
        {"empty file", "", false,
         Warning("Arquivo test.zpf não reconhecido como ZOR Package File. ")},
        {"eleven bytes", "[ZORPKGFILE", false,
         Warning("Arquivo test.zpf não reconhecido como ZOR Package File. [ZORPKGFILE")},
        {"wrong magic", "[ZORPKGFILF]" + good.substr(12), false,
         Warning("Arquivo test.zpf não reconhecido como ZOR Package File. [ZORPKGFILF]")},
        {"version 99", ThirtyTwoBytes(99), false,
         Warning("Versão de pacote incompactivel, versão encontrada 99.")},
        {"version 104", ThirtyTwoBytes(104), false,
         Warning("Versão de pacote incompactivel, versão encontrada 104.")},
        {"version 200", ThirtyTwoBytes(200), false,
         Warning("Versão de pacote incompactivel, versão encontrada -56.")},
        {"magic alone", "[ZORPKGFILE]", false, kHeader},
        {"count 0", Header('d', 0, 19) + "xyz", false, kHeader},
        {"count -1", Header('d', -1, 29) + Record(3, "abcde") + "xyz", false, kHeader},
        {"count INT32_MIN", Header('d', INT32_MIN, 29) + Record(3, "abcde") + "xyz", false,
         kHeader},
        {"count beyond the file", Header('d', 1000000, 29) + Record(3, "abcde") + "xyz", false,
         kHeader},
        {"cut in the data offset", good.substr(0, 18), false, kHeader},
        {"cut in a record", Header('d', 2, 39) + Record(3, "abcde") + "xyzxyzxyz", false, kHeader},
        {"name length 128", Header('d', 1, 152) + U32(3) + '\x80' + std::string(128, 'n') + "xyz",
         false, kHeader},
        {"name length 255", Header('d', 1, 279) + U32(3) + '\xff' + std::string(255, 'n') + "xyz",
         false, kHeader},
        {"offset past 32 bits",
         Header('f', 2, 39) + Record(0xFFFFFFFF, "a") + Record(1, "b") + std::string(40, 'z'),
         false, kHeader},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.bytes);
        PackageFile package;
        EXPECT_EQ(package.Open(kFile, ""), c.opens);
        EXPECT_EQ(package.IsOpen(), c.opens);
        const Lines lines = TakeLog();
        if (c.opens) {
            EXPECT_EQ(lines.size(), 5u);
        } else {
            EXPECT_EQ(package.EntryCount(), 0);
            EXPECT_EQ(package.Close(), false);
            EXPECT_EQ(lines, Lines{c.warning});
        }
    }
}

TEST_F(PackageTest, OpenLogsStatisticsAndJoinsDirectoryAndName) {
    std::filesystem::create_directory("pkgdir");
    WriteFile(ThirtyTwoBytes('e'), "pkgdir/test.zpf");
    PackageFile package;
    ASSERT_TRUE(package.Open(kFile, "pkgdir/"));
    EXPECT_EQ(TakeLog(), (Lines{"> Arquivo de pacote pkgdir/test.zpf aberto com sucesso.",
                                "> ----Estatísticas do Pacote lido----", ">  Versão: 101 ",
                                ">  Numero de arquivos no pacote: 1 ", "> "}));
    EXPECT_EQ(package.EntryCount(), 1);
    EXPECT_STREQ(package.EntryName(0), "abcde");
    EXPECT_EQ(package.EntryName(1), nullptr);
    EXPECT_EQ(package.EntryName(-1), nullptr);
    const PackageEntry* entry = package.Entry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->storedSize, 3u);
    EXPECT_EQ(entry->dataOffset, 29u);
    ASSERT_TRUE(package.Close());
    std::filesystem::remove_all("pkgdir");

    // No separator is added between directory and name.
    EXPECT_FALSE(package.Open(kFile, "missing"));
    EXPECT_EQ(TakeLog(),
              Lines{Warning("Não foi possivel abrir arquivo de pacotes missingtest.zpf.")});

    // A path that does not fit in 255 characters would open some other file.
    WriteFile(ThirtyTwoBytes());
    const std::string longDirectory = "./" + std::string(250, '/');
    EXPECT_FALSE(package.Open(kFile, longDirectory.c_str()));
    const Lines lines = TakeLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(Warning("Não foi possivel abrir arquivo de pacotes ./"), 0), 0u);
}

TEST_F(PackageTest, EveryVersionReadsBackWhatWasPacked) {
    const std::vector<PackageSource> entries = {
        {"Predio.BMP", Pattern(70000, 1)},
        {"odd", "abc"},
        {"binary.dat", std::string("\0\xff\x01\x80zz", 6)},
        {"zeros.raw", std::string(300000, '\0')},
    };
    for (const char version : {'d', 'e', 'f', 'g'}) {
        SCOPED_TRACE(version);
        WriteFile(Built(version, entries));
        PackageFile package;
        ASSERT_TRUE(package.Open(kFile, ""));
        EXPECT_EQ(package.IsScrambled(), version == 'e' || version == 'g');
        EXPECT_EQ(package.IsCompressed(), version == 'f' || version == 'g');
        ASSERT_EQ(package.EntryCount(), 4);
        TakeLog();
        // Backwards and twice: each read seeks for itself and leaves the table alone.
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t i = 3; i >= 0; --i) {
                uint8_t* bytes = nullptr;
                const int32_t length = package.Read(i, bytes, true);
                ASSERT_NE(bytes, nullptr);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), entries[i].bytes);
                std::free(bytes);
            }
        }
        // The caller's block: too small here, so it has to be moved, never overrun.
        void* block = std::malloc(1);
        EXPECT_EQ(package.Read(0, block, true), 70000);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::memcmp(block, entries[0].bytes.data(), 70000), 0);
        std::free(block);
        EXPECT_EQ(TakeLog(), Lines{});
    }
}

TEST_F(PackageTest, KeyRestartsAtEveryEntry) {
    // Entry 1 starts at an odd offset and after three bytes of entry 0, so a
    // key carried on from the file or from entry 0 would shift by one or three.
    const std::string first = "ABC";
    const std::string second = "The quick brown fox";
    const std::string handMade = Header('e', 2, 19 + 10 + 11) + Record(3, "first") +
                                 Record(static_cast<uint32_t>(second.size()), "second") +
                                 Scrambled(first) + Scrambled(second);
    EXPECT_EQ(Built('e', {{"first", first}, {"second", second}}), handMade);
    EXPECT_EQ(static_cast<uint8_t>(handMade[43]), static_cast<uint8_t>('T' ^ PackageKeyByte(0)));
    EXPECT_NE(Scrambled(second), second);

    WriteFile(handMade);
    PackageFile package;
    ASSERT_TRUE(package.Open(kFile, ""));
    uint8_t* bytes = nullptr;
    ASSERT_EQ(package.Read(1, bytes, true), static_cast<int32_t>(second.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), second.size()), second);
    std::free(bytes);
}

TEST_F(PackageTest, FindFoldsOnlyAsciiCapitalsAndReturnsTheFirstMatch) {
    // "Á" is C3 81 and "á" C3 A1 in UTF-8: neither folds to the other.
    WriteFile(Built(
        'd', {{"Textura.BMP", "1"}, {"\xc3\x81gua.bmp", "2"}, {"dup.txt", "3"}, {"DUP.TXT", "4"}}));
    PackageFile package;
    ASSERT_TRUE(package.Open(kFile, ""));
    EXPECT_STREQ(package.EntryName(0), "textura.bmp");
    EXPECT_STREQ(package.EntryName(1), "\xc3\x81gua.bmp");
    TakeLog();
    const struct {
        std::string query;
        int32_t index;
    } cases[] = {
        {"textura.bmp", 0},
        {"TEXTURA.bmp", 0},
        {"tExTuRa.BmP", 0},
        {"\xc3\x81GUA.BMP", 1},
        {"\xc3\xa1gua.bmp", -1},
        {"Dup.Txt", 2},
        {"DUP.TXT", 2},
        {"textura", -1},
        {"", -1},
        {std::string(300, 'a'), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(package.Find(c.query.c_str(), false), c.index);
    }
    EXPECT_EQ(TakeLog(), Lines{});

    EXPECT_EQ(package.Find("Nada.BIN", true), -1);
    EXPECT_EQ(TakeLog(), Lines{Warning("Arquivo nada.bin não encontrado no pacote test.zpf.")});
}

TEST_F(PackageTest, ClosedPackageAndOutOfRangeIndices) {
    PackageFile package;
    EXPECT_FALSE(package.Close());
    EXPECT_EQ(package.Find("Foo.BMP", false), -1);
    EXPECT_EQ(TakeLog(),
              Lines{Warning("Tentando ler Foo.BMP em pacote não aberto ou inexistente.")});
    uint8_t* bytes = nullptr;
    EXPECT_EQ(package.Read(0, bytes, true), 0);

    WriteFile(Built('g', {{"one", "first package"}}));
    ASSERT_TRUE(package.Open(kFile, ""));
    TakeLog();
    // Out of range: silent, and the caller's block stays the caller's.
    uint8_t* block = static_cast<uint8_t*>(std::malloc(4));
    for (const int32_t index : {-1, 1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(package.Read(index, block, true), 0);
        EXPECT_NE(block, nullptr);
    }
    std::free(block);
    EXPECT_EQ(TakeLog(), Lines{});

    // Close, then the same object opens another package.
    EXPECT_TRUE(package.Close());
    EXPECT_FALSE(package.IsOpen());
    EXPECT_EQ(package.EntryCount(), 0);
    EXPECT_FALSE(package.Close());
    WriteFile(Built('d', {{"a", "x"}, {"b", "second package"}}), "other.zpf");
    ASSERT_TRUE(package.Open("other.zpf", ""));
    EXPECT_EQ(package.EntryCount(), 2);
    EXPECT_EQ(package.Find("one", false), -1);
    ASSERT_EQ(package.Read(package.Find("B", true), bytes, true), 14);
    EXPECT_EQ(std::memcmp(bytes, "second package", 14), 0);
    std::free(bytes);
    std::remove("other.zpf");
}

struct ReadCase {
    const char* what;
    std::string bytes;
    bool inflateFailure;  // logged whatever logErrors says
};

TEST_F(PackageTest, BadEntriesFailTheirReadAndLeaveThePackageUsable) {
    const std::string data = CompressedStream(Pattern(5000, 7));
    const std::string good = CompressedStream("good");
    const std::string empty = CompressedStream("");
    const auto storedSize = static_cast<uint32_t>(data.size());
    // Version f: a good entry "ok", then the entry under test, last so that
    // its table values cannot move the good one.
    auto compressed = [&](uint32_t size, const std::string& bytes, uint32_t unpacked) {
        return Header('f', 2, 19 + 7 + 10) + Record(static_cast<uint32_t>(good.size()), "ok") +
               Record(size, "entry") + good + bytes + U32(4) + U32(unpacked);
    };
    std::string corrupt = data;
    corrupt[storedSize / 2] ^= 0x55;
    const std::vector<ReadCase> cases = {
        {"zero-size entry",
         Header('d', 2, 19 + 7 + 10) + Record(4, "ok") + Record(0, "entry") + "good", false},
        {"data past the end of the file", compressed(storedSize + 100, data, 5000), false},
        {"stored size near 4 GiB", compressed(0xFFFFFF00u, data, 5000), false},
        {"unpacked size 0", compressed(storedSize, data, 0), true},
        {"an empty entry, packed, unpacked size 0",
         compressed(static_cast<uint32_t>(empty.size()), empty, 0), true},
        {"unpacked size beyond the cap", compressed(storedSize, data, 0xFFFFFFFF), true},
        {"unpacked size no stream can reach", compressed(storedSize, data, storedSize * 1033),
         true},
        {"unpacked size too small", compressed(storedSize, data, 4999), true},
        {"corrupt stream", compressed(storedSize, corrupt, 5000), true},
    };
    const std::string readError =
        Warning("Erro ao ler dados referentes ao índice 1 do pacote test.zpf.");
    const std::string inflateError =
        Warning("Erro ao descomprimir dados referentes ao índice 1 do pacote test.zpf.");
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.bytes);
        PackageFile package;
        ASSERT_TRUE(package.Open(kFile, ""));
        TakeLog();
        for (const bool logErrors : {false, true}) {
            // A caller's block is released on failure too.
            uint8_t* bytes = static_cast<uint8_t*>(std::malloc(16));
            EXPECT_EQ(package.Read(1, bytes, logErrors), 0);
            EXPECT_EQ(bytes, nullptr);
            const Lines expected = c.inflateFailure ? Lines{inflateError}
                                   : logErrors      ? Lines{readError}
                                                    : Lines{};
            EXPECT_EQ(TakeLog(), expected) << "logErrors " << logErrors;
        }
        uint8_t* bytes = nullptr;
        ASSERT_EQ(package.Read(0, bytes, true), 4);
        EXPECT_EQ(std::memcmp(bytes, "good", 4), 0);
        std::free(bytes);
    }
}

TEST_F(PackageTest, PackerRefusesWhatNoPackageCanHold) {
    const std::vector<PackageSource> tooManyNames(600, PackageSource{std::string(120, 'n'), "x"});
    const struct {
        const char* what;
        char version;
        std::vector<PackageSource> entries;
    } cases[] = {
        {"no entries", 'g', {}},
        {"empty name", 'd', {{"", "x"}}},
        {"name of 128 bytes", 'd', {{std::string(128, 'n'), "x"}}},
        {"name with a NUL", 'd', {{std::string("a\0b", 3), "x"}}},
        {"version c", 'c', {{"a", "x"}}},
        {"version h", 'h', {{"a", "x"}}},
        {"table beyond 65535 bytes", 'f', tooManyNames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = "stale";
        std::string error;
        EXPECT_FALSE(BuildPackage(c.version, c.entries, bytes, error));
        EXPECT_TRUE(bytes.empty());
        EXPECT_FALSE(error.empty());
    }
    std::string bytes;
    std::string error;
    EXPECT_TRUE(BuildPackage('d', {{{std::string(127, 'n'), "x"}}}, bytes, error)) << error;
    EXPECT_FALSE(WritePackage("no/such/dir/p.zpf", 'd', {{{"a", "x"}}}, error));
}

}  // namespace
