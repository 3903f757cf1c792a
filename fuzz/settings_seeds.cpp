// Writes the seed corpus of settings_fuzz into the directory given: files of
// the game's own writer (the defaults, every value changed, unknown entries
// kept) and hand-cut files with what a person or a broken disk may leave:
// Windows line ends, repeated keys and sections, continuation lines, a line too
// long, a zero byte, words and numbers out of range, names in UTF-8.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/app/settings.h"

namespace {

bool WriteRaw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::string> WrittenFiles() {
    SettingsFile file;
    std::vector<std::string> texts = {file.Text()};

    file.settings.players[0] = {"Zo\xEB \xC2ngela", PlayerControl::ComputerHard};
    file.settings.players[1] = {"Rudrik", PlayerControl::ComputerEasy};
    file.settings.rules = RulesMode::Match;
    file.settings.volume = 0;
    file.settings.mute = true;
    file.settings.fullScreen = true;
    file.settings.width = 1920;
    file.settings.height = 1080;
    file.settings.stats = false;
    file.settings.aimAids = false;
    file.settings.weapons = RuleSet::custom;
    file.settings.counts[static_cast<int>(WeaponId::teleport)] = kUnlimited;
    file.settings.counts[static_cast<int>(WeaponId::drill)] = 0;
    texts.push_back(file.Text());

    const std::string withUnknown =
        "top=1\n[sound]\nreverb=hall\nvolume=20\n[network]\nport=4000\nhost = a:b=c ; note\n";
    file.Parse(withUnknown.data(), withUnknown.size());
    texts.push_back(file.Text());
    return texts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    std::vector<std::string> seeds = WrittenFiles();
    const std::vector<std::string> cut = {
        "",
        "; only a comment\n# and another\n",
        "\xEF\xBB\xBF[window]\r\nfullscreen=yes\r\nwidth=800\r\nheight=600\r\n",
        "[sound]\nvolume=10\nvolume=20\n[window]\nwidth=800\n[sound]\nmute=on\n",
        "[sound]\nvolume=10\n  20\n[sound]\nmute=off\n",
        "[player1]\nname=" + std::string(300, 'A') + "\ncontrol=normal\n",
        std::string("[player2]\nname=Bo") + '\0' + "b\ncontrol=easy\n",
        "[sound]\nvolume=101\n[window]\nwidth=319\nheight=99999999999\nstats=maybe\n",
        "[player1]\nname=Alexandria "
        "Ocasio\n[player2]\nname=a;b\ncontrol=robot\n[rules]\nmode=war\n",
        "[player1]\nname : Jos\xC3\xA9 ; a comment\n[rules]\nmode = MATCH\n",
        "[sound\nvolume=10\n[]\nk=v\n=5\n[net\x01work]\nport=1\n",
        "[aim]\naids=sometimes\naids=off\n[aim]\n",
    };
    seeds.insert(seeds.end(), cut.begin(), cut.end());
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string name = "seed_" + std::to_string(i) + ".ini";
        if (!WriteRaw(dir / name, seeds[i])) {
            std::fprintf(stderr, "settings_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    std::printf("settings_seeds: %zu files in %s\n", seeds.size(), dir.string().c_str());
    return 0;
}
