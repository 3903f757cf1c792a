#include "tools/assetgen/catalogue.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "engine/audio/wave_file.h"
#include "engine/resources/package_writer.h"
#include "game/view/character_looks.h"
#include "tools/assetgen/font_picture.h"
#include "tools/assetgen/icon_picture.h"
#include "tools/assetgen/models.h"
#include "tools/assetgen/pictures.h"
#include "tools/assetgen/sky.h"
#include "tools/assetgen/sounds.h"

namespace assetgen {

namespace {

namespace fs = std::filesystem;

// Sky faces are the largest pictures: at 512 a face is close to one texel per
// pixel on a 640 x 480 screen with the game's field of view.
constexpr int kSkySize = 512;
// Input files beyond this are not assets of this game; refusing them keeps a
// stray file from ballooning a package past what the reader accepts.
constexpr uintmax_t kMaxInputFile = 64u * 1024u * 1024u;

// What a generator hands back: the entry's bytes, and the picture they encode
// when there is one (for the PNG preview).
struct Made {
    std::string bytes;
    Canvas picture;
    bool hasPicture = false;
};

using Maker = std::function<bool(const GenerateOptions&, Made&, std::string&)>;

struct Slot {
    const char* name;
    Maker make;  // empty: only an input file can fill the slot
};

struct PackagePlan {
    const char* fileName;
    const char* inputFolder;
    std::vector<Slot> slots;
};

bool EncodePicture(const std::string& name, const Canvas& canvas, std::string& bytes,
                   std::string& error);

// A picture drawn by `draw`, stored in the format its slot's name ends with.
Maker Picture(const char* name,
              std::function<bool(const GenerateOptions&, Canvas&, std::string&)> draw) {
    return [name, draw](const GenerateOptions& options, Made& made, std::string& error) {
        if (!draw(options, made.picture, error)) {
            return false;
        }
        made.hasPicture = true;
        return EncodePicture(name, made.picture, made.bytes, error);
    };
}

Maker Picture(const char* name, Canvas (*draw)()) {
    return Picture(name, [draw](const GenerateOptions&, Canvas& out, std::string&) {
        out = draw();
        return true;
    });
}

// One of the bitmap font's two entries: the glyph picture or its width table,
// which are rendered together so that they always match.
Maker FontEntry(bool picture) {
    return [picture](const GenerateOptions& options, Made& made, std::string& error) {
        FontPicture font;
        if (!MakeFontPicture(options.fontPath, font, error)) {
            return false;
        }
        const std::vector<uint8_t>& bytes = picture ? font.tga : font.widths;
        made.bytes.assign(bytes.begin(), bytes.end());
        return true;
    };
}

// A model written as .x text by `make`.
Maker Model(std::function<std::string()> make) {
    return [make](const GenerateOptions&, Made& made, std::string& error) {
        made.bytes = make();
        if (made.bytes.empty()) {
            error = "the model came out empty";
            return false;
        }
        return true;
    };
}

// A sound synthesised by its recipe, as a WAVE file.
Maker Sound(const SoundRecipe& recipe) {
    return [&recipe](const GenerateOptions&, Made& made, std::string&) {
        made.bytes = EncodeWave(MakeSound(recipe), kSoundRate);
        return true;
    };
}

std::vector<PackagePlan> Plans() {
    PackagePlan data{"dados.zpf", "dados", {}};
    data.slots = {
        {"loading.tga",
         Picture("loading.tga",
                 [](const GenerateOptions& options, Canvas& out, std::string& error) {
                     return MakeLoadingPicture(options.fontPath, out, error);
                 })},
        {"barras.tga", Picture("barras.tga", MakeHudPanel)},
        {"setas.tga", Picture("setas.tga", MakeTurnArrows)},
        {"direcao.tga", Picture("direcao.tga", MakeDirectionArrow)},
        {"fonte03.tga", FontEntry(true)},
        {"agua.bmp", Picture("agua.bmp", MakeWater)},
        {"circagua.tga", Picture("circagua.tga", MakeWaterRing)},
        {"explosao.tga", Picture("explosao.tga", MakeExplosion)},
        {"particulas01.tga", Picture("particulas01.tga", MakeSmokePuffs)},
        {"predio.bmp", Picture("predio.bmp", MakeBuildingWall)},
        {"ladrilho01.bmp", Picture("ladrilho01.bmp", MakeRoofTiles)},
        {"pedra02.bmp", Picture("pedra02.bmp", MakeStone)},
        {"mac_01.tga", Picture("mac_01.tga", MakePortrait)},
        {"fonte03.dat", FontEntry(false)},
        {"birutas.x", Model(MakeWindSockModel)},
    };
    for (const SoundRecipe& recipe : SoundRecipes())
        data.slots.push_back({recipe.name, Sound(recipe)});
    // The window's icon, after the older entries so that every one keeps its place.
    data.slots.push_back({kWindowIconName, Picture(kWindowIconName, [](const GenerateOptions&,
                                                                       Canvas& out, std::string&) {
                              out = MakeIcon(kWindowIconSize);
                              return true;
                          })});
    // What the games besides the classic one draw: their throwers, projectile
    // and portraits; after the icon, so every older entry keeps its place.
    data.slots.push_back({kCharacterModelEntry, Model(MakeCharacterModel)});
    data.slots.push_back({kProjectileModelEntry, Model(MakeProjectileModel)});
    data.slots.push_back(
        {kPortraitSheetEntry,
         Picture(kPortraitSheetEntry, [](const GenerateOptions&, Canvas& out, std::string&) {
             out = MakePortraitSheet();
             return true;
         })});
    PackagePlan sky{"skybox6.zpf", "skybox6", {}};
    for (const SkyFace& face : SkyFaces()) {
        sky.slots.push_back(
            {face.fileName,
             Picture(face.fileName, [&face](const GenerateOptions&, Canvas& out, std::string&) {
                 out = RenderSkyFace(face, kSkySize);
                 return true;
             })});
    }
    sky.slots.push_back({"skybox.x", Model([] { return MakeSkyBoxModel(kSkySize); })});
    return {data, sky};
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool ReadWholeFile(const fs::path& path, std::string& out, std::string& error) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = "cannot read " + path.string() + ": " + ec.message();
        return false;
    }
    if (size > kMaxInputFile) {
        error =
            path.string() + " is larger than an asset can be (" + std::to_string(size) + " bytes)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out.assign(static_cast<size_t>(size), '\0');
    if (!in || !in.read(out.data(), static_cast<std::streamsize>(size))) {
        error = "cannot read " + path.string();
        return false;
    }
    return true;
}

bool WriteWholeFile(const fs::path& path, const std::string& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
        !out.flush()) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The regular files of <input>/<folder>, keyed by lower-cased name, sorted.
bool ListInputs(const GenerateOptions& options, const char* folder,
                std::vector<std::pair<std::string, fs::path>>& files, GenerateResult& result,
                std::string& error) {
    files.clear();
    if (options.inputDirectory.empty()) {
        return true;
    }
    const fs::path dir = fs::path(options.inputDirectory) / folder;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        return true;
    }
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        if (name.empty() || name.size() > 127) {
            result.notes.push_back("skipped " + it->path().string() +
                                   ": an entry name holds 1 to 127 bytes");
            continue;
        }
        files.emplace_back(Lower(name), it->path());
    }
    if (ec) {
        error = "cannot list " + dir.string() + ": " + ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    // Names that differ only in case would shadow each other in the package.
    for (size_t i = 1; i < files.size(); ++i) {
        if (files[i].first == files[i - 1].first) {
            error = "two input files are both named " + files[i].first + " (ignoring case) in " +
                    dir.string();
            return false;
        }
    }
    return true;
}

bool EncodePicture(const std::string& name, const Canvas& canvas, std::string& bytes,
                   std::string& error) {
    if (EndsWith(name, ".tga")) {
        bytes = EncodeTga(canvas);
    } else if (EndsWith(name, ".bmp")) {
        bytes = EncodeBmp(canvas);
    } else {
        error = "no picture format for " + name;
        return false;
    }
    if (bytes.empty()) {
        error = "cannot encode " + name;
        return false;
    }
    return true;
}

bool BuildOne(const PackagePlan& plan, const GenerateOptions& options, GenerateResult& result,
              std::string& error) {
    std::vector<std::pair<std::string, fs::path>> inputs;
    if (!ListInputs(options, plan.inputFolder, inputs, result, error)) {
        return false;
    }
    std::vector<bool> used(inputs.size(), false);
    std::vector<PackageSource> entries;

    const auto addInput = [&](size_t i) {
        PackageSource source;
        source.name = inputs[i].first;
        if (!ReadWholeFile(inputs[i].second, source.bytes, error)) {
            return false;
        }
        used[i] = true;
        result.entries.push_back(
            {plan.fileName, source.name, inputs[i].second.string(), source.bytes.size()});
        entries.push_back(std::move(source));
        return true;
    };

    for (const Slot& slot : plan.slots) {
        const auto match = std::find_if(inputs.begin(), inputs.end(),
                                        [&](const auto& in) { return in.first == slot.name; });
        if (match != inputs.end()) {
            if (!addInput(static_cast<size_t>(match - inputs.begin()))) {
                return false;
            }
            continue;
        }
        if (!slot.make) {
            result.notes.push_back(std::string(plan.fileName) + ": no " + slot.name +
                                   " yet (nothing makes it and no input file has that name)");
            continue;
        }
        Made made;
        if (!slot.make(options, made, error)) {
            error = std::string(slot.name) + ": " + error;
            return false;
        }
        PackageSource source;
        source.name = slot.name;
        source.bytes = std::move(made.bytes);
        if (!options.picturesDirectory.empty()) {
            const fs::path dir(options.picturesDirectory);
            if (!WriteWholeFile(dir / source.name, source.bytes, error)) {
                return false;
            }
            if (options.previews && made.hasPicture &&
                !WriteWholeFile(dir / (source.name + ".png"), EncodePng(made.picture), error)) {
                return false;
            }
        }
        result.entries.push_back({plan.fileName, source.name, "generated", source.bytes.size()});
        entries.push_back(std::move(source));
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!used[i] && !addInput(i)) {
            return false;
        }
    }

    const fs::path target = fs::path(options.outputDirectory) / plan.fileName;
    std::string packError;
    if (!WritePackage(target.string(), kPackageCompressedScrambled, entries, packError)) {
        error = "cannot write " + target.string() + ": " + packError;
        return false;
    }
    return true;
}

bool WriteIcons(const GenerateOptions& options, std::string& error) {
    for (const int size : kIconSizes) {
        const std::string edge = std::to_string(size);
        const fs::path dir = fs::path(options.iconsDirectory) / (edge + "x" + edge) / "apps";
        std::error_code ec;
        if (!fs::create_directories(dir, ec) && ec) {
            error = "cannot create " + dir.string() + ": " + ec.message();
            return false;
        }
        const std::string png = EncodePng(MakeIcon(size));
        if (png.empty()) {
            error = "cannot encode the " + edge + " pixel icon";
            return false;
        }
        if (!WriteWholeFile(dir / "brakka3d.png", png, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool GenerateAssets(const GenerateOptions& options, GenerateResult& result, std::string& error) {
    result = {};
    std::error_code ec;
    for (const std::string& dir : {options.outputDirectory, options.picturesDirectory}) {
        if (!dir.empty() && !fs::create_directories(dir, ec) && ec) {
            error = "cannot create " + dir + ": " + ec.message();
            return false;
        }
    }
    if (options.outputDirectory.empty()) {
        error = "no output directory";
        return false;
    }
    for (const PackagePlan& plan : Plans()) {
        if (!BuildOne(plan, options, result, error)) {
            return false;
        }
    }
    return options.iconsDirectory.empty() || WriteIcons(options, error);
}

}  // namespace assetgen
