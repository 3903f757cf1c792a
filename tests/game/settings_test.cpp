// brakka3d.ini: every key read, hostile files read as far as they can be with one
// log line naming the first bad line, unknown entries written back in their
// order, the write that never leaves half a file (or a temporary one), and
// config.cfg rewritten with the window's values only.
#include "game/app/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/config_file.h"

namespace {

namespace fs = std::filesystem;

// Gives the lines of debug.log in the working directory, or none when the file does not exist, so
// a run that has logged nothing yet needs no special case.
std::vector<std::string> ReadLog() {
    std::vector<std::string> lines;
    std::ifstream in("debug.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads in binary so that line ends compare byte for byte. A file that cannot be opened gives an
// empty string.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The length comes from the string and not from a terminator, so the cases with a zero byte
    // reach the disk whole.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no set order, so the names are sorted to let two listings be
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

// What a file holds from its first section on, past the comment the writer
// puts on top.
std::string FromFirstSection(const std::string& text) {
    // The newline in the pattern means a header counts only at the start of a line that has
    // another before it, which the writer's comment provides. The + 1 then drops that newline.
    // Text without such a header comes back whole.
    const size_t start = text.find("\n[");
    return start == std::string::npos ? text : text.substr(start + 1);
}

// Gives each test an empty directory of its own and a view of the log that starts where the test
// did. Tests write a file at path_, load or save it through SettingsFile, and then check the
// settings, the bytes on disk, the names in the directory and the new log lines.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log is not emptied between tests, so its length now marks where this test's lines
        // begin.
        logStart_ = ReadLog().size();
        // Named after the running test, so no two tests of this class share files.
        dir_ = fs::current_path() / "scratch" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ignored;
        // Clears what an interrupted run may have left. With an error code the call does not throw
        // when there is nothing to remove.
        fs::remove_all(dir_, ignored);
        fs::create_directories(dir_);
        path_ = (dir_ / kSettingsFileName).string();
    }

    void TearDown() override {
        std::error_code ignored;
        // One test takes away the write permission of this directory, and without it the files
        // inside could not be removed.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::vector<std::string> NewLogLines() const {
        std::vector<std::string> lines = ReadLog();
        // The count is held to the lines there are, so a log that has become shorter gives an
        // empty list and not an iterator past the end.
        lines.erase(lines.begin(),
                    lines.begin() + static_cast<std::ptrdiff_t>(std::min(logStart_, lines.size())));
        return lines;
    }

    SettingsRead ParseText(SettingsFile& file, const std::string& text) {
        return file.Parse(text.data(), text.size());
    }

    // Loading path_ fails with the defaults and one log line.
    void ExpectUnreadable();

    // Saving to `path` fails and changes nothing in `dir`.
    static void ExpectFailedSave(const fs::path& dir, const fs::path& path) {
        // The names are taken before the save, so both a new file and a leftover temporary one
        // show as a difference.
        const std::vector<std::string> before = Names(dir);
        SettingsFile file;
        // The file on disk says 5, so a save that got through would change its bytes.
        file.settings.volume = 6;
        EXPECT_FALSE(file.Save(path.c_str()));
        EXPECT_EQ(Names(dir), before);
        // In some cases the name belongs to a directory or does not exist, and then there are no
        // old bytes to compare.
        if (fs::is_regular_file(dir / kSettingsFileName)) {
            EXPECT_EQ(Slurp(dir / kSettingsFileName), kOriginal);
        }
    }

    static constexpr const char* kOriginal = "[sound]\nvolume=5\n";

    size_t logStart_ = 0;
    fs::path dir_;
    std::string path_;
};

// Applies a change to the defaults, so each test states only what differs from them, and a setting
// changed by mistake fails the comparison too.
Settings Changed(const std::function<void(Settings&)>& change) {
    Settings settings;
    change(settings);
    return settings;
}

TEST_F(SettingsTest, MissingFileGivesTheGameAsItPlaysSilently) {
    SettingsFile file;
    // Set away from the default to show that Load resets the settings even when there is no file,
    // and does not leave the old values.
    file.settings.volume = 3;
    EXPECT_EQ(file.Load(path_.c_str()), SettingsRead::NoFile);
    const Settings& s = file.settings;
    for (const PlayerSetup& player : s.players) {
        EXPECT_EQ(player.name, "");  // a random name from the game's table
        EXPECT_EQ(player.control, PlayerControl::Human);
    }
    EXPECT_EQ(s.rules, RulesMode::FreePlay);
    EXPECT_EQ(s.volume, 80);
    EXPECT_FALSE(s.mute);
    EXPECT_FALSE(s.fullScreen);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_TRUE(s.stats);
    EXPECT_TRUE(s.aimAids);
    EXPECT_TRUE(file.kept().empty());
    // A missing file is a normal start and not an error, so nothing is logged.
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(SettingsTest, ReadsEveryKeyInAnyCaseOfItsWords) {
    // "Zoë Ângela" in UTF-8: the game keeps names in its font's code page.
    WriteBytes(path_,
               "[player1]\nname = Zo\xC3\xAB \xC3\x82ngela\ncontrol = HARD\n"
               "[player2]\nname=Rudrik\ncontrol=Easy\n"
               "[rules]\nmode=match\nwins=5\nturntime=30\nopponent=Normal\nweapons=Custom\n"
               "[sound]\nvolume=0\nmute=yes\n"
               "[window]\nfullscreen=On\nwidth=1920\nheight=1080\nstats=0\nframerate=UNLIMITED\n"
               "[network]\nmode=JOIN\naddress=192.168.0.7\nport=1\n"
               "[aim]\naids=OFF\n"
               "[arsenal]\ndrill=99\nteleport=UNLIMITED\nheavy=0\n");
    SettingsFile file;
    ASSERT_EQ(file.Load(path_.c_str()), SettingsRead::Read);
    // Almost every value differs from its default, so a key that was skipped would show in the
    // comparison.
    const Settings expected = Changed([](Settings& s) {
        s.weapons = RuleSet::custom;
        s.counts[static_cast<int>(WeaponId::drill)] = 99;
        s.counts[static_cast<int>(WeaponId::teleport)] = kUnlimited;
        s.counts[static_cast<int>(WeaponId::heavy)] = 0;
        // Each accented letter takes two bytes in the file and one in the settings: C3 AB becomes
        // EB and C3 82 becomes C2.
        s.players[0] = {"Zo\xEB \xC2ngela", PlayerControl::ComputerHard};
        s.players[1] = {"Rudrik", PlayerControl::ComputerEasy};
        s.rules = RulesMode::Match;
        s.wins = 5;
        s.turnSeconds = 30;
        s.opponent = PlayerControl::ComputerNormal;
        s.volume = 0;
        s.mute = true;
        s.fullScreen = true;
        s.width = 1920;
        s.height = 1080;
        s.stats = false;
        s.frameRate = FrameRate::Unlimited;
        s.network = NetworkMode::Join;
        s.address = "192.168.0.7";
        s.port = 1;
        s.aimAids = false;
    });
    EXPECT_EQ(file.settings, expected);
    EXPECT_TRUE(NewLogLines().empty());
}

// One bad or odd file and what loading it must give. Lines are counted from 1, and badLine names
// the first bad one even when later ones are bad too. kept counts the unknown entries that are
// held for writing back. An empty reason is found in any text, so a case without one checks the
// line number only.
struct HostileCase {
    const char* what;
    std::string bytes;
    std::function<void(Settings&)> expect;  // applied to the defaults
    int badLine;                            // 0: the file is read whole, nothing logged
    size_t kept = 0;
    const char* reason = "";  // part of what the log line says of the bad line
};

std::vector<HostileCase> HostileCases() {
    const auto unchanged = [](Settings&) {};
    std::string bigFile = "[sound]\nmute=true\n";
    // Grows the text until it is just past the limit, so the section added afterwards lies wholly
    // beyond what is read, and its width must not appear in the settings.
    while (bigFile.size() <= settingslimits::kMaxFileBytes)
        bigFile += "; a comment line to make the file larger than the reader takes\n";
    // Each line so far ends in a newline, so this count is also the number of the last comment
    // line, the one that takes the file over the limit and is expected in the log.
    const int bigLines = static_cast<int>(std::count(bigFile.begin(), bigFile.end(), '\n'));
    bigFile += "[window]\nwidth=800\n";
    std::string junk = "\x89PNG\r\n\x1A\n";
    // 131 is odd, so the 512 steps go through all 256 byte values twice, zero bytes and line ends
    // among them, and in the same order on each run.
    for (int i = 0; i < 512; ++i) junk += static_cast<char>((i * 131 + 7) % 256);
    // The two length cases sit on either side of the 200 byte buffer: "k=" and 196 letters are 198
    // bytes, and the newline and terminator fill it exactly, while 197 letters need 201. Entries
    // count as kept when their section or key is unknown, so top, reverb, port and host make 4. A
    // repeated key keeps its first value, while a repeated section still gives its new keys.
    return {
        {"empty file", "", unchanged, 0},
        {"byte-order mark and CR LF line ends",
         "\xEF\xBB\xBF[sound]\r\nvolume=30\r\n[window]\r\nstats=false\r\n",
         [](Settings& s) { s.volume = 30, s.stats = false; }, 0},
        {"unknown sections and keys are kept, not errors",
         "top=1\n[sound]\nreverb=hall\n[lobby]\nport=4000\nhost = a:b=c\n", unchanged, 0, 4},
        {"binary junk", junk, unchanged, 1},
        {"a zero byte", std::string("[sound]\nvolume=5") + '\0' + "0\nmute=true\n",
         [](Settings& s) { s.mute = true; }, 2},
        // inih would read a long line in pieces of its buffer, each as a line.
        {"a 1 MB line hiding a key at its end",
         "[sound]\nmute=true\nx=" + std::string(1 << 20, 'x') + "volume=5\n[window]\nwidth=800\n",
         [](Settings& s) { s.mute = true, s.width = 800; }, 3},
        // inih's buffer on Debian is 200 bytes, end of line and terminator included.
        {"the longest line inih takes", "[window]\nk=" + std::string(196, 'v') + "\nwidth=800\n",
         [](Settings& s) { s.width = 800; }, 0, 1},
        {"a line one byte too long for inih",
         "[window]\nwidth=800\nk=" + std::string(197, 'v') + "\nheight=600\n",
         [](Settings& s) { s.width = 800, s.height = 600; }, 3},
        {"a file past 4 MiB is read up to there", bigFile, [](Settings& s) { s.mute = true; },
         bigLines},
        {"values out of range or not numbers",
         "[sound]\nvolume=101\n[window]\nwidth=319\nheight=99999999999\nfullscreen=maybe\n"
         "stats=true\n",
         unchanged, 2},
        {"negative, signed and empty numbers",
         "[sound]\nvolume=-1\n[window]\nwidth=+800\nheight=\n", unchanged, 2},
        {"unknown words", "[player2]\ncontrol=robot\n[rules]\nmode=war\n", unchanged, 2},
        // A person is no opponent to start a match against the computer with.
        {"an opponent who is no computer", "[rules]\nopponent=human\n", unchanged, 2, 0,
         "adversário"},
        {"frame rates the game does not offer", "[window]\nframerate=59\nstats=false\n",
         [](Settings& s) { s.stats = false; }, 2, 0, "quadros"},
        {"wins and turn times not among the choices", "[rules]\nwins=4\nturntime=45\nmode=match\n",
         [](Settings& s) { s.rules = RulesMode::Match; }, 2},
        {"weapons of no rule set, counts past 99, below 0 or of no weapon",
         "[rules]\nweapons=all\n[arsenal]\nheavy=100\ndrill=-1\nlance=2\nprojectile=5\n",
         [](Settings& s) { s.counts[static_cast<int>(WeaponId::lance)] = 2; }, 2, 1},
        {"network values out of their ranges",
         "[network]\nmode=server\naddress=a b\nport=0\n[lobby]\nport=65536\n", unchanged, 2, 1},
        {"an address too long, or with a character no address has",
         "[network]\naddress=" + std::string(64, 'a') + "\n[network]\n", unchanged, 2},
        {"a port past 65535", "[network]\nport=65536\naddress=host_1\n", unchanged, 2},
        {"a room's code not whole, or with a letter no code has",
         "[online]\nroom=ACDE-FHJ\n[online]\nroom=ACDE-FHJ0\n", unchanged, 2},
        {"a room's code is kept as it is shown", "[online]\nroom=acde fhjk\nport=27300\n",
         [](Settings& s) {
             // Small letters and a space in the file come out as capitals and a hyphen, so a code
             // typed by hand compares equal to the one shown.
             s.room = "ACDE-FHJK";
             s.serverPort = 27300;
         },
         0},
        {"repeated key: the first stands", "[sound]\nvolume=10\nvolume=20\n",
         [](Settings& s) { s.volume = 10; }, 3, 0, "chave repetida"},
        {"a continuation line repeats its key", "[sound]\nvolume=10\n  20\n",
         [](Settings& s) { s.volume = 10; }, 3},
        {"repeated section: its new keys are still read",
         "[sound]\nvolume=10\n[window]\nwidth=800\n[sound]\nmute=true\n",
         [](Settings& s) { s.volume = 10, s.width = 800, s.mute = true; }, 5, 0, "seção repetida"},
        {"repeated section right after itself", "[sound]\nvolume=10\n\n[sound]\nmute=true\n",
         [](Settings& s) { s.volume = 10, s.mute = true; }, 4},
        {"a header without its bracket", "[sound\nvolume=10\n[window]\nwidth=800\n",
         [](Settings& s) { s.width = 800; }, 1, 1},
        {"a broken header of the section before", "[sound]\nvolume=10\n[sound\nmute=on\n",
         [](Settings& s) { s.volume = 10, s.mute = true; }, 3, 0, "não é [seção]"},
        {"a line that is no entry", "[window]\nwidth 800\nheight=600\n",
         [](Settings& s) { s.height = 600; }, 2},
        {"a name too long is cut at 10 letters", "[player1]\nname=Alexandria Ocasio\n",
         [](Settings& s) { s.players[0].name = "Alexandria"; }, 2, 0, "cortado"},
        {"a cut name loses its last space",
         "[player1]\nname=Zoë Smith\n[player2]\nname=Abcdefghi jk\n",
         [](Settings& s) { s.players[0].name = "Zo\xEB Smith", s.players[1].name = "Abcdefghi"; },
         4},
        {"names the font cannot draw",
         "[player1]\nname=Bo\x01"
         "b\n[player2]\nname=\xF0\x9F\x99\x82\n",
         unchanged, 2},
        {"a name with a semicolon", "[player1]\nname=a;b\n", unchanged, 2},
        {"a name that is not UTF-8", "[player1]\nname=Jos\xE9\n", unchanged, 2},
        {"unknown entries that are not text",
         "[sound]\nmute=on\n[net\x01work]\nport=1\nk=\xC0\xAF\n",
         [](Settings& s) { s.mute = true; }, 4},
        {"a long key cut by inih for its continuation line",
         "[net]\n" + std::string(48, 'k') + " and more=1\n  2\n", unchanged, 3, 1, "longa"},
        {"a continued value that would read as a comment after its key",
         "[net]\n" + std::string(50, 'k') + "=1\n  2 ; 3\n", unchanged, 3, 1},
        {"an unknown key without a name", "[sound]\n=5\nmute=on\n",
         [](Settings& s) { s.mute = true; }, 2},
    };
}

TEST_F(SettingsTest, HostileFilesKeepDefaultsForWhatCannotBeReadAndSayItOnce) {
    for (const HostileCase& test : HostileCases()) {
        SCOPED_TRACE(test.what);
        WriteBytes(path_, test.bytes);
        // All cases share one test and so one stretch of the log. Each must add to the count found
        // here and not to zero.
        const size_t logBefore = NewLogLines().size();
        SettingsFile file;
        const SettingsRead read = file.Load(path_.c_str());
        EXPECT_EQ(file.settings, Changed(test.expect));
        EXPECT_EQ(file.kept().size(), test.kept);
        const std::vector<std::string> log = NewLogLines();
        if (test.badLine == 0) {
            // Unknown entries and a byte-order mark are no faults, so these files count as fully
            // read and add nothing to the log.
            EXPECT_EQ(read, SettingsRead::Read);
            EXPECT_EQ(log.size(), logBefore);
            continue;
        }
        EXPECT_EQ(read, SettingsRead::Partial);
        // One line for the file, however many of its lines are bad. It has to be an ASSERT because
        // the checks below take the last line of the log.
        ASSERT_EQ(log.size(), logBefore + 1);
        EXPECT_NE(log.back().find(path_ + ", linha " + std::to_string(test.badLine) + ": "),
                  std::string::npos)
            << log.back();
        EXPECT_NE(log.back().find(test.reason), std::string::npos) << log.back();

        // What was read writes back into a file that reads without a fault.
        SettingsFile again;
        // The text is made from the settings and the kept entries, not from the old bytes, so the
        // bad parts are gone from it.
        const std::string text = file.Text();
        EXPECT_EQ(ParseText(again, text), SettingsRead::Read);
        EXPECT_EQ(again.settings, file.settings);
        // Writing what was just read gives the same text again, so repeated saves do not make the
        // file drift or grow.
        EXPECT_EQ(again.Text(), text);
    }
}

TEST_F(SettingsTest, UnknownEntriesAreWrittenBackInTheirOrder) {
    WriteBytes(path_,
               "; the player's own comment\n"
               "top = 1\n"
               "[lobby]\nport=4000\nhost = a:b=c ; comment\n"
               "[sound]\nreverb=hall\nvolume=20\nVolume=x\n"
               "[zzz]\nkey: value\n");
    SettingsFile file;
    // Key names are matched by case, so Volume is an unknown key beside volume: it is neither a
    // repeat nor a bad number, and the file reads without a fault.
    ASSERT_EQ(file.Load(path_.c_str()), SettingsRead::Read);
    // Changes one known value, to show that an edit leaves the unknown entries around it alone.
    file.settings.mute = true;
    ASSERT_TRUE(file.Save(path_.c_str()));
    const std::string text = Slurp(path_);
    // Unknown entries outside any section stay on top, those of a known section
    // follow its own keys, unknown sections come last in their first order.
    EXPECT_NE(text.find("\ntop=1\n"), std::string::npos);
    EXPECT_LT(text.find("top=1"), text.find("[player1]"));
    // Known keys are written in full with their defaults, even those the file never had. Unknown
    // ones come out as name=value, so the colon after key becomes an equals sign, and the comment
    // behind the host is dropped. That value keeps its own colon and equals sign, since only the
    // first separator splits a line.
    EXPECT_EQ(FromFirstSection(text),
              "[player1]\nname=\ncontrol=human\n\n"
              "[player2]\nname=\ncontrol=human\n\n"
              "[rules]\nmode=free\nwins=2\nturntime=0\nopponent=easy\nweapons=classic\n\n"
              "[sound]\nvolume=20\nmute=true\nreverb=hall\nVolume=x\n\n"
              "[window]\nfullscreen=false\nwidth=640\nheight=480\nstats=true\n"
              "framerate=display\n\n"
              "[network]\nmode=off\naddress=\nport=27215\n\n"
              "[aim]\naids=true\n\n"
              "[arsenal]\nheavy=2\ncluster=2\ngrenade=3\ndrill=2\nroller=2\nstrike=1\nlance=3\n"
              "fire=2\nbuilder=2\nteleport=1\n\n"
              "[online]\nserver=\nport=27216\nwebsocket=false\nroom=\n\n"
              "[lobby]\nport=4000\nhost=a:b=c\n\n"
              "[zzz]\nkey=value\n");

    SettingsFile again;
    ASSERT_EQ(again.Load(path_.c_str()), SettingsRead::Read);
    EXPECT_EQ(again.settings, file.settings);
    EXPECT_EQ(again.kept().size(), file.kept().size());
    // The order has settled after one save: loading and writing again moves nothing.
    EXPECT_EQ(again.Text(), text);
}

TEST_F(SettingsTest, RoundTripsDefaultsAndEveryValue) {
    // Where a setting is a number the values lean to the ends of the range, such as volume 100,
    // width 16384 and port 65535, so a limit that is off by one in the reader or the writer would
    // show.
    const Settings changed = Changed([](Settings& s) {
        s.players[0] = {"\xC2ngela #1", PlayerControl::ComputerNormal};
        // Made of the characters that mean something in the file format, which must come back as a
        // plain name and not as a header, a separator or quotes.
        s.players[1] = {"[x]=:\"y\"", PlayerControl::ComputerHard};
        s.rules = RulesMode::Match;
        s.wins = 1;
        s.turnSeconds = 60;
        s.opponent = PlayerControl::ComputerHard;
        s.volume = 100;
        s.mute = true;
        s.fullScreen = true;
        s.width = 16384;
        s.height = 240;
        s.stats = false;
        s.frameRate = FrameRate::Fps30;
        s.network = NetworkMode::Join;
        s.address = "game-host.example.org";
        s.port = 65535;
        s.aimAids = false;
        s.weapons = RuleSet::arsenal;
        // Unlimited is written as a word and not as a number, so it is tried on every weapon but
        // one, which gets the lowest count, 0.
        s.counts.fill(kUnlimited);
        s.counts[static_cast<int>(WeaponId::roller)] = 0;
        s.server = "lobby.example.org";
        s.serverPort = 4000;
        s.websocket = true;
        s.room = "ACDE-FHJK";
    });
    // The second round saves over the file of the first, so replacing a file is tested as well as
    // creating one.
    for (const Settings& settings : {Settings{}, changed}) {
        SettingsFile file;
        file.settings = settings;
        ASSERT_TRUE(file.Save(path_.c_str()));
        SettingsFile again;
        ASSERT_EQ(again.Load(path_.c_str()), SettingsRead::Read);
        EXPECT_EQ(again.settings, settings);
        // Only the settings file may remain, with no temporary one beside it.
        EXPECT_EQ(Names(dir_), std::vector<std::string>{kSettingsFileName});
    }
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(SettingsTest, SavesValuesBroughtIntoTheirRanges) {
    SettingsFile file;
    // The outer spaces, the semicolon and the tab are dropped first and the rest is cut to 10
    // letters: abcdefghijklm becomes abcdefghij.
    file.settings.players[0].name = "  a;b\tcdefghijklm ";
    // The length is passed along with the bytes. Of the three only A0 is kept, so a name can
    // shrink without becoming empty.
    file.settings.players[1].name = std::string("\x7F\x85\xA0", 3);
    // The number belongs to no enumerator, as do those for the rules and the frame rate below.
    // Each goes back to its default, as does the human opponent, so none of them appears in the
    // expected settings.
    file.settings.players[1].control = static_cast<PlayerControl>(9);
    file.settings.rules = static_cast<RulesMode>(7);
    file.settings.opponent = PlayerControl::Human;
    file.settings.frameRate = static_cast<FrameRate>(12);
    file.settings.volume = 150;
    file.settings.width = 10;
    file.settings.height = 1 << 30;
    ASSERT_TRUE(file.Save(path_.c_str()));

    SettingsFile again;
    ASSERT_EQ(again.Load(path_.c_str()), SettingsRead::Read);
    const Settings expected = Changed([](Settings& s) {
        s.players[0].name = "abcdefghij";
        s.players[1].name = "\xA0";
        s.volume = 100;
        // Numbers out of range move to the nearest end and not to the default: width 10 gives 320,
        // and a height of 1 << 30 gives 16384.
        s.width = 320;
        s.height = 16384;
    });
    EXPECT_EQ(again.settings, expected);
    // Normalised has to agree with what Save put on disk, or the game would run with other values
    // than it finds at its next start.
    EXPECT_EQ(Normalised(file.settings), expected);
}

// SetSetting takes one value under the same rules as a line of the file, but reports a fault
// through its result and the text in why.
TEST_F(SettingsTest, OneEntryIsSetAsTheFileWouldReadIt) {
    struct Case {
        const char *section, *name, *value;
        // A null function also sets the expected result: the test for it below gives false for the
        // call and leaves the defaults as the expected settings.
        std::function<void(Settings&)> expected;  // null: refused, nothing changed
        const char* why;
    };
    const Case cases[] = {
        {"player1", "name", "Z\xC3\xA9", [](Settings& s) { s.players[0].name = "Z\xE9"; }, ""},
        {"player2", "control", "Hard",
         [](Settings& s) { s.players[1].control = PlayerControl::ComputerHard; }, ""},
        {"rules", "mode", "match", [](Settings& s) { s.rules = RulesMode::Match; }, ""},
        {"sound", "mute", "yes", [](Settings& s) { s.mute = true; }, ""},
        {"window", "width", "800", [](Settings& s) { s.width = 800; }, ""},
        {"window", "width", "5", nullptr, "largura não é um número de 320 a 16384"},
        {"player1", "name", "abcdefghijkl", nullptr, "nome cortado em 10 letras"},
        {"sound", "volume", "loud", nullptr, "volume não é um número de 0 a 100"},
        {"window", "colour", "blue", nullptr, "chave desconhecida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "." + c.name + "=" + c.value);
        Settings settings;
        std::string why;
        // The name with 12 letters shows the difference from a file: there it would be cut and
        // used, here it is refused and the settings stay as they were.
        EXPECT_EQ(SetSetting(settings, c.section, c.name, c.value, &why), c.expected != nullptr);
        Settings expected;
        if (c.expected)
            c.expected(expected);
        EXPECT_EQ(settings, expected);
        EXPECT_EQ(why, c.why);
    }
}

void SettingsTest::ExpectUnreadable() {
    SettingsFile file;
    // Differs from the default, so the comparison below shows that a failed load resets the
    // settings too.
    file.settings.volume = 5;
    // Has to be told apart from NoFile, which gives the same defaults but logs nothing.
    EXPECT_EQ(file.Load(path_.c_str()), SettingsRead::Unreadable);
    EXPECT_EQ(file.settings, Settings{});
    const std::vector<std::string> log = NewLogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(path_ + " não pôde ser lido"), std::string::npos) << log[0];
}

TEST_F(SettingsTest, DirectoryInPlaceOfTheFileGivesTheDefaultsAndOneLine) {
    // Something exists under the name but cannot be read as a file, so it must not pass for a
    // missing one.
    fs::create_directory(path_);
    ExpectUnreadable();
}

TEST_F(SettingsTest, FileWithoutReadPermissionGivesTheDefaultsAndOneLine) {
    WriteBytes(path_, "[sound]\nvolume=5\n");
    // Removing the file later needs write permission on the directory and not on the file, so
    // TearDown can still clean up.
    fs::permissions(path_, fs::perms::none);
    // Root may read whatever the permission bits say, and then the load would succeed, so the test
    // is skipped.
    if (access(path_.c_str(), R_OK) == 0)
        GTEST_SKIP() << "permissions do not stop this user (root) from reading";
    ExpectUnreadable();
}

TEST_F(SettingsTest, SaveReplacesTheFileWhole) {
    // The long comment makes the old file over 4000 bytes, far more than the new text, so writing
    // over it in place would leave its tail behind.
    WriteBytes(path_, "[sound]\nvolume=5\nmute=true\n" + std::string(4000, ';') + "\n");
    SettingsFile file;
    ASSERT_EQ(file.Load(path_.c_str()), SettingsRead::Partial);  // the long comment line
    file.settings.volume = 6;
    ASSERT_TRUE(file.Save(path_.c_str()));
    // Equal bytes show that nothing of the old text remains, neither the long comment nor the old
    // volume.
    EXPECT_EQ(Slurp(path_), file.Text());
    EXPECT_EQ(Names(dir_), std::vector<std::string>{kSettingsFileName});
}

// Each way a save can fail leaves any old file as it was and no temporary file;
// none of them is stopped by permissions, so they fail as root too.
TEST_F(SettingsTest, FailedSaveLeavesTheOldFileAndNoTemporary) {
    // The limit holds for the whole process, so the old value is kept here for the undo step to
    // set again.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // make prepares the directory of its case, save is the path tried there, and undo takes back
    // what make changed in the process itself. Cases that only touch files have an empty undo,
    // since TearDown removes the whole tree.
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> make;
        fs::path save;  // under the case's directory
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"the parent is a file", [](const fs::path& dir) { WriteBytes(dir / "file", ""); },
         fs::path("file") / kSettingsFileName, [] {}},
        {"the path is a directory",
         [](const fs::path& dir) { fs::create_directory(dir / kSettingsFileName); },
         kSettingsFileName, [] {}},
        {"the disk takes only 8 bytes",
         [&](const fs::path& dir) {
             // Written before the limit drops, because its 17 bytes would not fit into 8 either.
             WriteBytes(dir / kSettingsFileName, kOriginal);
             // Going past the size limit raises this signal, which by default ends the process.
             // Ignored, it lets the write fail with an error that Save can handle.
             signal(SIGXFSZ, SIG_IGN);
             rlimit small = limit;
             // Only the soft limit is lowered. A process without privileges may raise it again up
             // to the hard one, but could not raise the hard one.
             small.rlim_cur = 8;
             setrlimit(RLIMIT_FSIZE, &small);
         },
         kSettingsFileName,
         [&] {
             // The limit goes back up before the signal regains its default action, so no write in
             // between can end the run.
             setrlimit(RLIMIT_FSIZE, &limit);
             signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.what);
        // A directory for each case, so the files one leaves cannot appear in the listing of the
        // next.
        const fs::path dir = dir_ / std::to_string(i);
        fs::create_directory(dir);
        test.make(dir);
        ExpectFailedSave(dir, dir / test.save);
        // ExpectFailedSave checks with EXPECT, so a failed check still gets here and the size
        // limit does not stay on for later tests.
        test.undo();
    }
}

TEST_F(SettingsTest, SaveInReadOnlyDirectoryLeavesTheOldFile) {
    WriteBytes(path_, kOriginal);
    // Read and execute still allow listing the directory and reading the old file, which the
    // checks need, but no name can be added or replaced.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write here all the same, and then the save would succeed, so the test is skipped.
    if (access(dir_.c_str(), W_OK) == 0)
        GTEST_SKIP() << "permissions do not stop this user (root) from writing";
    ExpectFailedSave(dir_, path_);
}

TEST_F(SettingsTest, SaveFailureIsLoggedOncePerRun) {
    // A plain file in the place of the parent directory makes the save fail for any user, root
    // included.
    WriteBytes(dir_ / "file", "");
    const std::string path = (dir_ / "file" / kSettingsFileName).string();
    SettingsFile file;
    EXPECT_FALSE(file.Save(path.c_str()));
    EXPECT_FALSE(file.Save(path.c_str()));
    // The window's configuration shares the single report with the settings: the third failure
    // concerns another file and still adds no line.
    EXPECT_FALSE(file.SaveWindowConfig((dir_ / "file" / kConfigFileName).c_str()));
    const std::vector<std::string> log = NewLogLines();
    ASSERT_EQ(log.size(), 1u);
    // The one line names the path of the first failure.
    EXPECT_NE(log[0].find("Configurações não salvas em " + path), std::string::npos) << log[0];
    // The game goes on: a later save where it can write works.
    EXPECT_TRUE(file.Save(path_.c_str()));
}

// config.cfg is a record of fixed size with fields the settings know nothing of. SaveWindowConfig
// must keep those when it finds a valid record and start from a default one when it does not.
TEST_F(SettingsTest, WindowConfigChangesOnlyTheWindowFields) {
    const std::string config = (dir_ / kConfigFileName).string();
    ConfigRecord existing;
    existing.width = 800;
    existing.height = 600;
    // This and the reserved fields get values of their own, so a save that rebuilt the record
    // instead of changing it would lose them visibly.
    existing.colourDepth = 32;
    existing.reserved0 = 7;
    existing.reserved2[3] = 9;
    existing.reserved3 = 5;
    struct Case {
        const char* what;
        std::function<void()> make;
        ConfigRecord kept;  // what the record keeps besides the window's fields
    };
    const Case cases[] = {
        {"an existing record", [&] { ASSERT_TRUE(WriteConfigFile(config.c_str(), existing)); },
         existing},
        {"no file", [&] { fs::remove(config); }, ConfigRecord{}},
        {"not a configuration file", [&] { WriteBytes(config, "[window]\nwidth=1\n"); },
         ConfigRecord{}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The cases share one path and run in order: the second removes the record left by the
        // first, and the third puts text where the second saved a new one.
        test.make();
        SettingsFile file;
        file.settings.width = 1280;
        file.settings.height = 100;  // brought into range
        file.settings.fullScreen = true;
        ASSERT_TRUE(file.SaveWindowConfig(config.c_str()));

        ConfigRecord read;
        ASSERT_EQ(ReadConfigFile(config.c_str(), &read), ConfigRead::Read);
        // Starts from what should survive and sets only the three fields of the window, so the
        // comparison covers the rest of the record as well.
        ConfigRecord expected = test.kept;
        expected.width = 1280;
        // The height of 100 lies below the least allowed, so the saved record holds that limit and
        // not the number asked for.
        expected.height = settingslimits::kMinHeight;
        expected.fullScreen = 1;
        // Compares the whole record at once, so the reserved fields are checked without being
        // named.
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0);
        // The exact size shows that the record replaced the old contents, with nothing of the text
        // file left after it.
        EXPECT_EQ(fs::file_size(config), static_cast<uintmax_t>(kConfigFileSize));
        EXPECT_EQ(Names(dir_), std::vector<std::string>{kConfigFileName});
    }
    // Starting from no file or from one that is no configuration is not a failure to save, so
    // neither adds a line to the log.
    EXPECT_TRUE(NewLogLines().empty());
}

}  // namespace
