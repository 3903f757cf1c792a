// libFuzzer target: any bytes as a bitmap font's width table, loaded from a
// file and from a package entry, then put to use on a recording device with a
// 256 x 256 glyph picture (16-pixel cells): texts are measured, lines are laid
// out with every kind of centring and with a rotation, and the font is
// rescaled up and back down. The first 256 bytes are the table; the bytes
// after them, which the loader never reads, choose one more size for the
// font, so odd sizes meet odd tables too.
//
// The layout of every line is checked against a model written here from the
// font's rules alone: where each glyph lands, which cell it shows, and where
// the line stops. Besides the sanitizers it aborts on a table that loads into
// other widths than its bytes, a package entry that reads differently from the
// same bytes in a file, a width sum that disagrees with the table, a glyph out
// of place, or a rescale that does not come back.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/draw2d/bitmap_font.h"
#include "engine/resources/package_file.h"
#include "engine/resources/package_writer.h"
#include "fuzz/record_device.h"
#include "platform/gfx/record/record.h"

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPicture = 256;

using Widths = std::array<int, 256>;

struct Scratch {
    std::string directory;  // with its trailing slash, as the loader joins it
    std::string table = "width_table_fuzz_" + std::to_string(::getpid()) + ".dat";
    std::string package = "width_table_fuzz_" + std::to_string(::getpid()) + ".zpf";
};

// One pair of files per process, so parallel jobs do not share them.
// Memory-backed /dev/shm when there is one: on a disk every input costs a
// real write.
const Scratch& ScratchFiles() {
    static const Scratch scratch = [] {
        Scratch made;
        const char* dir = std::getenv("TMPDIR");
        made.directory = dir != nullptr && *dir != '\0' ? dir : "/tmp";
        if (dir == nullptr && ::access("/dev/shm", W_OK) == 0)
            made.directory = "/dev/shm";
        made.directory += "/";
        return made;
    }();
    return scratch;
}

gfx::record::Device* Device() {
    static gfx::record::Device* device = [] {
        gfx::Device* made = fuzzing::MakeRecordDevice(gfx::record::Options(), true);
        SetFontDevice(made);
        SetFontScreen(kScreenWidth, kScreenHeight);
        return static_cast<gfx::record::Device*>(made);
    }();
    return device;
}

gfx::Texture* GlyphPicture() {
    static gfx::Texture* texture = [] {
        gfx::Texture* made = nullptr;
        if (Device()->CreateTexture(kPicture, kPicture, 1, 0, gfx::D3DFMT_A8R8G8B8,
                                    gfx::D3DPOOL_MANAGED, &made) != gfx::D3D_OK)
            std::abort();
        return made;
    }();
    return texture;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void ReadyFont(BitmapFont& font) {
    gfx::Texture* picture = GlyphPicture();  // sets the font module's device first
    font.CreateVertices();
    font.SetTexture(picture);
    if (!font.HasVertices() || font.CellWidth() != kPicture / 16)
        std::abort();
}

void ExpectWidths(const BitmapFont& font, const Widths& widths) {
    for (int code = 0; code < 256; ++code) {
        if (font.Width(static_cast<uint8_t>(code)) != widths[code] ||
            font.PreciseWidth(static_cast<uint8_t>(code)) != static_cast<float>(widths[code]))
            std::abort();
    }
}

int Sum(const std::string& text, const Widths& widths) {
    int sum = 0;
    for (const char c : text) sum += widths[static_cast<uint8_t>(c)];
    return sum;
}

// Doubling a signed byte width holds it at the byte's ends.
Widths Doubled(const Widths& widths) {
    Widths doubled;
    for (int code = 0; code < 256; ++code) {
        const int value = widths[code] * 2;
        doubled[code] = value > 127 ? 127 : value < -128 ? -128 : value;
    }
    return doubled;
}

struct Line {
    int32_t x, y;
    bool centreX, centreY;
    float rotation;
};

// Lays `text` out by the font's rules and compares with the draws the device
// logged: one quad per glyph that is not a blank and not wholly left of the
// screen, at the pen, in the glyph's cell; the pen moves by the signed width
// and the line stops once the pen is past the right edge by a cell.
void ExpectLayout(BitmapFont& font, const Line& line, const std::string& text,
                  const Widths& widths) {
    gfx::record::Device* device = Device();
    device->ClearLogs();
    font.SetCentering(line.centreX, line.centreY);
    if (!font.Print(line.x, line.y, 0xFFFFFFFF, line.rotation, "%s", text.c_str()))
        std::abort();

    const int64_t cell = font.CellWidth();
    const int64_t height = font.CellHeight();
    int64_t pen = line.x;
    if (line.centreX)
        pen -= Sum(text, widths) >> 1;
    const int64_t offset = kScreenHeight - height - line.y + (line.centreY ? (height >> 1) : 0);

    const std::vector<gfx::record::DrawRecord>& draws = device->Draws();
    size_t drawn = 0;
    for (const char c : text) {
        const uint8_t code = static_cast<uint8_t>(c);
        if (code != ' ' && pen > -cell) {
            if (drawn >= draws.size())
                std::abort();
            const gfx::record::DrawRecord& draw = draws[drawn++];
            ScreenVertex topLeft;
            const uint8_t* bytes = draw.Vertex(1);
            if (bytes == nullptr || draw.primitiveCount != 2)
                std::abort();
            std::memcpy(&topLeft, bytes, sizeof topLeft);
            if (draw.world(3, 0) != static_cast<float>(pen) ||
                draw.world(3, 1) != static_cast<float>(offset) ||
                topLeft.u != static_cast<float>(code % 16) / 16.0f ||
                topLeft.v != static_cast<float>(code / 16) / 16.0f)
                std::abort();
        }
        pen += widths[code];
        if (pen > kScreenWidth + cell)
            break;
    }
    if (drawn != draws.size())
        std::abort();
    device->ClearLogs();
}

void ExpectMeasures(BitmapFont& font, const std::vector<std::string>& texts, const Widths& widths) {
    for (const std::string& text : texts) {
        if (font.TextWidth("%s", text.c_str()) != Sum(text, widths))
            std::abort();
    }
    if (font.TextWidth(nullptr) != widths['H'])
        std::abort();

    const Line lines[] = {
        {320, 10, true, false, 0.0f},
        {-40, 470, false, false, 0.3f},
        {600, 240, true, true, -1.0f},
        {0, -8, false, true, 0.0f},
    };
    for (const Line& line : lines)
        for (const std::string& text : texts) ExpectLayout(font, line, text, widths);
}

int32_t Int32At(const uint8_t* data, size_t size, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(at + i < size ? data[at + i] : 0) << (8 * i);
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Scratch& scratch = ScratchFiles();
    const std::string tablePath = scratch.directory + scratch.table;
    if (!WriteFile(tablePath, data, size))
        return 0;

    // A table sets the widths it holds; the rest keep the 16 of a new font.
    Widths widths;
    widths.fill(16);
    for (size_t i = 0; i < size && i < widths.size(); ++i) widths[i] = static_cast<int8_t>(data[i]);

    BitmapFont font;
    ReadyFont(font);
    if (!font.LoadSizes(scratch.table.c_str(), scratch.directory.c_str(), 0, nullptr))
        std::abort();
    ExpectWidths(font, widths);

    {
        // The same bytes as a package entry, in a version picked by the
        // input, found under another case of its name.
        const char version = "defg"[size % 4];
        const std::string packagePath = scratch.directory + scratch.package;
        const PackageSource entries[] = {
            {"fonte03.tga", "glyphs"},
            {"Fonte03.DAT", std::string(reinterpret_cast<const char*>(data), size)},
        };
        std::string error;
        PackageFile package;
        if (!WritePackage(packagePath, version, entries, error) ||
            !package.Open(packagePath.c_str(), ""))
            std::abort();
        BitmapFont packed;
        ReadyFont(packed);
        const bool loaded = packed.LoadSizes("fonte03.dat", "", 2, &package);
        // An empty entry is no table: the load fails and the widths stay.
        if (loaded != (size > 0))
            std::abort();
        if (loaded) {
            ExpectWidths(packed, widths);
        } else {
            Widths untouched;
            untouched.fill(16);
            ExpectWidths(packed, untouched);
        }
        package.Close();
        std::remove(packagePath.c_str());
    }

    std::string all;
    for (int code = 1; code < 256; ++code) all.push_back(static_cast<char>(code));
    std::string own;
    for (size_t i = 0; i < size && i < 255 && data[i] != 0; ++i)
        own.push_back(static_cast<char>(data[i]));
    const std::vector<std::string> texts = {"Jogador 1", "45", "", all, own};
    ExpectMeasures(font, texts, widths);

    // Twice the cell, which becomes the reference; back to the reference
    // changes nothing; half of it and back to the reference doubles again;
    // the old size as the new reference restores the table exactly.
    const Widths doubled = Doubled(widths);
    const int cell = kPicture / 16;
    struct Step {
        int32_t width, height, mode;
        const Widths* expected;
    };
    const Step steps[] = {
        {2 * cell, 2 * cell, 1, &doubled}, {0, 0, 2, &doubled},
        {cell, cell, 0, &widths},          {0, 0, 2, &doubled},
        {cell, cell, 1, &widths},
    };
    for (const Step& step : steps) {
        if (!font.SetSize(step.width, step.height, step.mode))
            std::abort();
        for (int code = 0; code < 256; ++code) {
            if (font.Width(static_cast<uint8_t>(code)) != (*step.expected)[code])
                std::abort();
        }
    }
    if (!font.SetSize(2 * cell, 2 * cell, 1))
        std::abort();
    ExpectLayout(font, {100, 200, true, false, 0.0f}, all, doubled);

    // Whatever size the tail asks for: only the sanitizers judge this.
    const int32_t width = Int32At(data, size, 256);
    const int32_t height = Int32At(data, size, 260);
    const int32_t mode = size > 264 ? data[264] % 3 : 0;
    font.SetSize(width, height, mode);
    font.SetSize(width / 3, height, (mode + 1) % 3);
    font.TextWidth("%s", own.c_str());
    font.SetCentering(true, true);
    Device()->ClearLogs();
    font.Print(Int32At(data, size, 265), Int32At(data, size, 269), 0xFF000000, 0.5f, "%s%s",
               all.c_str(), own.c_str());
    Device()->ClearLogs();

    std::remove(tablePath.c_str());
    return 0;
}
