#include "engine/resources/texture_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/resources/package_file.h"
#include "engine/resources/package_writer.h"
#include "platform/d3dx/texture.h"
#include "platform/os/resources.h"
#include "tests/d3dx/image_files.h"

namespace {

using Lines = std::vector<std::string>;
using gfx::record::Call;

std::string Warning(const std::string& text) {
    return ">WARNING: " + text;
}
std::string Plain(const std::string& text) {
    return "> " + text;
}

// A 2x2 picture whose 1x1 level tells point filtering (red) from averaging.
const testing_images::Picture kPicture =
    testing_images::FromArgb(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});

std::string PictureTga() {
    return testing_images::EncodeTga(kPicture, 32, true, false);
}
std::string PictureBmp() {
    return testing_images::EncodeBmp(kPicture, 24);
}
std::string PictureJpg() {
    return testing_images::EncodeJpg(kPicture, 90);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TextureListTest : public ::testing::Test {
  protected:
    static constexpr const char* kPackage = "textures.zpf";

    void SetUp() override {
        SetTextureDevice(device_.get());
        logStart_ = ReadLog().size();
        std::filesystem::create_directories("pics");
        WriteFile("pics/Wall.TGA", PictureTga());
        WriteFile("pics/broken.tga", "not a picture");
        os::RegisterResource("RES_PICTURE", PictureBmp().data(), PictureBmp().size());
        const std::vector<PackageSource> entries = {
            {"Roof.Bmp", PictureBmp()},
            {"stone.jpg", PictureJpg()},
            {"garbage.tga", "\x01\x02"},
            {"empty.tga", ""},
        };
        std::string error;
        ASSERT_TRUE(WritePackage(kPackage, kPackageCompressedScrambled, entries, error)) << error;
        ASSERT_TRUE(package_.Open(kPackage, ""));
        TakeLog();
    }

    void TearDown() override {
        list_.Release();
        package_.Close();
        SetTextureDevice(nullptr);
        os::ClearResources();
        std::filesystem::remove_all("pics");
        std::remove(kPackage);
    }

    static Lines ReadLog() {
        Lines lines;
        std::ifstream in("debug.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Lines logged since the last call (or since SetUp).
    Lines TakeLog() {
        Lines lines = ReadLog();
        const size_t start = std::min(logStart_, lines.size());
        logStart_ = lines.size();
        return {lines.begin() + static_cast<long>(start), lines.end()};
    }

    bool LoadFromPackage(const char* name, uint32_t mipLevels = 1, uint32_t filter = 0) {
        return list_.Load(name, "", 0, gfx::D3DFMT_A8R8G8B8, filter, mipLevels, kTextureFromPackage,
                          &package_);
    }

    testing_images::RecordDevice device_;
    PackageFile package_;
    TextureList list_;
    size_t logStart_ = 0;
};

TEST_F(TextureListTest, EachSourceListsItsNameAndReportsIt) {
    struct Case {
        const char* what;
        const char* fileName;
        const char* directory;
        int32_t source;
        const char* listed;    // the name Find answers to
        const char* reported;  // the name in the log line
    };
    const Case cases[] = {
        {"file", "Wall.TGA", "pics/", kTextureFromFile, "wall.tga", "Wall.TGA"},
        {"resource", "res_picture", "Listed.BMP", kTextureFromResource, "listed.bmp", "Listed.BMP"},
        {"package", "ROOF.BMP", "ignored/", kTextureFromPackage, "roof.bmp", "ROOF.BMP"},
        {"package jpeg", "stone.jpg", "", kTextureFromPackage, "stone.jpg", "stone.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t position = list_.Count();
        ASSERT_TRUE(list_.Load(c.fileName, c.directory, 0, gfx::D3DFMT_A8R8G8B8, 0, 1, c.source,
                               &package_));
        EXPECT_EQ(TakeLog(),
                  Lines{Plain(std::string("Textura ") + c.reported + " carregada com sucesso.")});
        EXPECT_EQ(list_.Count(), position + 1);
        ASSERT_NE(list_.Get(uint32_t(position)), nullptr);
        EXPECT_EQ(list_.Entry(uint32_t(position))->name, c.listed);
        EXPECT_EQ(list_.Find(c.listed, true), list_.Get(uint32_t(position)));
    }
    // The resource is listed under the second argument only.
    EXPECT_EQ(list_.Find("res_picture", false), nullptr);
    const std::vector<uint32_t> wall = testing_images::ReadLevel(list_.Get(0), 0);
    EXPECT_EQ(wall, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
}

TEST_F(TextureListTest, FailedLoadsLogOnceAndTakeNoPosition) {
    ASSERT_TRUE(LoadFromPackage("roof.bmp"));
    TakeLog();
    struct Case {
        const char* what;
        const char* fileName;
        const char* directory;
        int32_t source;
        Call failingCall;  // kCount: none
        gfx::HResult failure;
        Lines log;
    };
    const Case cases[] = {
        {"missing file",
         "none.tga",
         "pics/",
         kTextureFromFile,
         Call::kCount,
         0,
         {Warning("Arquivo pics/none.tga não existe.")}},
        {"undecodable file",
         "broken.tga",
         "pics/",
         kTextureFromFile,
         Call::kCount,
         0,
         {Warning("Erro inesperado ao carregar textura broken.tga.")}},
        {"missing resource",
         "NO_SUCH",
         "nome",
         kTextureFromResource,
         Call::kCount,
         0,
         {Warning("Erro inesperado ao carregar textura nome.")}},
        {"missing entry",
         "absent.bmp",
         "",
         kTextureFromPackage,
         Call::kCount,
         0,
         {Warning("Arquivo absent.bmp não encontrado no pacote textures.zpf.")}},
        {"undecodable entry",
         "garbage.tga",
         "",
         kTextureFromPackage,
         Call::kCount,
         0,
         {Warning("Erro inesperado ao carregar textura garbage.tga.")}},
        {"unknown source",
         "roof.bmp",
         "",
         3,
         Call::kCount,
         0,
         {Warning("Erro inesperado ao carregar textura roof.bmp.")}},
        {"out of video memory",
         "roof.bmp",
         "",
         kTextureFromPackage,
         Call::CreateTexture,
         gfx::D3DERR_OUTOFVIDEOMEMORY,
         {Warning("Sem memoria de video suficiente para carregar textura roof.bmp.")}},
        {"out of memory",
         "Wall.TGA",
         "pics/",
         kTextureFromFile,
         Call::CreateTexture,
         gfx::E_OUTOFMEMORY,
         {Warning("Memoria insuficiente para carregar textura Wall.TGA.")}},
        {"lock refused",
         "roof.bmp",
         "",
         kTextureFromPackage,
         Call::TextureLockRect,
         gfx::E_FAIL,
         {Warning("Erro inesperado ao carregar textura roof.bmp.")}},
    };
    const int texturesBefore = gfx::record::Live().textures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failingCall != Call::kCount)
            device_.record()->FailCall(c.failingCall, c.failure, 1);
        EXPECT_FALSE(list_.Load(c.fileName, c.directory, 0, gfx::D3DFMT_A8R8G8B8, 0, 1, c.source,
                                &package_));
        device_.record()->ClearFailures();
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(list_.Count(), 1);
        EXPECT_EQ(gfx::record::Live().textures, texturesBefore);
    }
    // The next success takes the position the failures would have had.
    ASSERT_TRUE(LoadFromPackage("stone.jpg"));
    EXPECT_EQ(list_.Find("stone.jpg", false), list_.Get(1));
}

TEST_F(TextureListTest, WithoutADeviceNothingLoads) {
    SetTextureDevice(nullptr);
    EXPECT_FALSE(LoadFromPackage("roof.bmp"));
    EXPECT_EQ(TakeLog(),
              Lines{Warning("Tentativa de carregar textura sem setar direct3d device.")});
    EXPECT_EQ(list_.Count(), 0);
}

TEST_F(TextureListTest, EmptyEntriesAndClosedPackagesFailWithThePackagesMessage) {
    EXPECT_FALSE(LoadFromPackage("empty.tga"));
    for (const std::string& line : TakeLog()) EXPECT_EQ(line.find("textura"), std::string::npos);
    package_.Close();
    EXPECT_FALSE(LoadFromPackage("roof.bmp"));
    EXPECT_EQ(TakeLog(),
              Lines{Warning("Tentando ler roof.bmp em pacote não aberto ou inexistente.")});
    EXPECT_FALSE(list_.Load("roof.bmp", "", 0, 0, 0, 1, kTextureFromPackage, nullptr));
    EXPECT_EQ(TakeLog(), Lines{Warning("Erro inesperado ao carregar textura roof.bmp.")});
    EXPECT_EQ(list_.Count(), 0);
}

TEST_F(TextureListTest, FindIgnoresCaseAndFindsTheEarlierOfTwoNames) {
    EXPECT_EQ(list_.Find("roof.bmp", true), nullptr);  // empty list: no message at all
    EXPECT_TRUE(TakeLog().empty());

    ASSERT_TRUE(LoadFromPackage("roof.bmp"));
    ASSERT_TRUE(
        list_.Load("Wall.TGA", "pics/", 0, gfx::D3DFMT_A8R8G8B8, 0, 1, kTextureFromFile, nullptr));
    ASSERT_TRUE(LoadFromPackage("ROOF.bmp"));
    TakeLog();
    EXPECT_EQ(list_.Count(), 3);
    EXPECT_NE(list_.Get(0), list_.Get(2));

    struct Case {
        const char* name;
        gfx::Texture* want;
    };
    const Case cases[] = {
        {"ROOF.BMP", list_.Get(0)}, {"roof.bmp", list_.Get(0)}, {"wall.tga", list_.Get(1)},
        {"WALL.TGA", list_.Get(1)}, {"wall.tg", nullptr},       {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(list_.Find(c.name, false), c.want);
    }
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(list_.Find("Telhado.BMP", true), nullptr);
    EXPECT_EQ(TakeLog(),
              Lines{Warning("Textura Telhado.BMP não encontrada na lista de texturas.")});
    // A query longer than any name is cut, never read past its limit.
    const std::string longName(600, 'r');
    EXPECT_EQ(list_.Find(longName.c_str(), false), nullptr);
}

TEST_F(TextureListTest, GetStopsAtTheCountAndAfterRelease) {
    const int before = gfx::record::Live().textures;
    ASSERT_TRUE(LoadFromPackage("roof.bmp"));
    ASSERT_TRUE(LoadFromPackage("stone.jpg"));
    EXPECT_NE(list_.Get(0), nullptr);
    EXPECT_NE(list_.Get(1), nullptr);
    EXPECT_EQ(list_.Get(2), nullptr);
    EXPECT_EQ(list_.Get(UINT32_MAX), nullptr);
    EXPECT_EQ(gfx::record::Live().textures, before + 2);

    list_.Release();
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(list_.Get(0), nullptr);
    EXPECT_EQ(list_.Find("roof.bmp", true), nullptr);
    EXPECT_EQ(gfx::record::Live().textures, before);
    list_.Release();  // twice is harmless

    ASSERT_TRUE(LoadFromPackage("stone.jpg"));  // positions start again from 0
    EXPECT_EQ(list_.Find("stone.jpg", false), list_.Get(0));
}

TEST_F(TextureListTest, ZeroFilterAndLevelsMeanPointAndAFullChain) {
    struct Case {
        uint32_t mipLevels;
        uint32_t filter;
        uint32_t levels;
        uint32_t smallest;  // the 1x1 level, when there is one
    };
    const Case cases[] = {
        {0, 0, 2, 0xFFFF0000},  // point: the top-left texel
        {0, d3dx::D3DX_FILTER_BOX, 2, 0xFF808080},
        {1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        list_.Release();
        ASSERT_TRUE(LoadFromPackage("roof.bmp", c.mipLevels, c.filter));
        gfx::Texture* texture = list_.Get(0);
        ASSERT_EQ(texture->GetLevelCount(), c.levels);
        if (c.levels == 2) {
            EXPECT_EQ(testing_images::ReadLevel(texture, 1), std::vector<uint32_t>{c.smallest});
        }
    }
}

TEST_F(TextureListTest, LoadAllFromPackageTakesImageEndingsInTableOrder) {
    const std::vector<PackageSource> entries = {
        {"first.BMP", PictureBmp()}, {"notes.txt", "text"},   {"picjpg", PictureJpg()},
        {"broken.tga", "\x03\x01"},  {"shot.png", "png-ish"}, {"ga", "two"},
        {"last.tga", PictureTga()},
    };
    std::string error;
    ASSERT_TRUE(package_.Close());
    ASSERT_TRUE(WritePackage(kPackage, kPackagePlain, entries, error)) << error;
    ASSERT_TRUE(package_.Open(kPackage, ""));
    TakeLog();

    EXPECT_TRUE(list_.LoadAllFromPackage(package_, 0, gfx::D3DFMT_A8R8G8B8, 1, 0));
    ASSERT_EQ(list_.Count(), 3);
    EXPECT_EQ(list_.Entry(0)->name, "first.bmp");
    EXPECT_EQ(list_.Entry(1)->name, "picjpg");
    EXPECT_EQ(list_.Entry(2)->name, "last.tga");
    EXPECT_EQ(TakeLog(), (Lines{Plain("Textura first.bmp carregada com sucesso."),
                                Plain("Textura picjpg carregada com sucesso."),
                                Warning("Erro inesperado ao carregar textura broken.tga."),
                                Plain("Textura last.tga carregada com sucesso.")}));

    package_.Close();
    EXPECT_FALSE(list_.LoadAllFromPackage(package_, 0, gfx::D3DFMT_A8R8G8B8, 1, 0));
    EXPECT_EQ(TakeLog(), Lines{Warning("Tentativa de ler todas texturas do pacote sem abri-lo.")});
}

}  // namespace
