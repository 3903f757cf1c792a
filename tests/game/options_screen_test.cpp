// The options screen's answers to keys, typed characters and the mouse: where the
// focus goes, what each entry changes, what the shell is asked to do, and that
// the entries of a match and of network play stay fixed until those are chosen;
// the menu it opens on, and the games its choices start.
#include "game/app/options_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/window.h"

namespace {

const std::vector<OptionsSize> kSizes = {{800, 600}, {1920, 1080}, {1280, 720}};

class OptionsScreenTest : public ::testing::Test {
  protected:
    // The options page, as the menu's Options entry shows it.
    void Open() {
        screen_.Open(settings_, kSizes, true);
        screen_.ShowPage(OptionsPage::Options);
    }

    // A point inside a row (or button) on the 640 x 480 screen, a few pixels
    // in from its top-left corner.
    static os::Point Spot(OptionsRow row) {
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                if (OptionsScreen::RowAt(x, y) == static_cast<int>(row))
                    return {x + 5, y + 5};
            }
        }
        return {-1, -1};
    }
    static int32_t RowY(OptionsRow row) { return Spot(row).y; }
    OptionsRequest Click(int32_t x, int32_t y) {
        screen_.PointerMove(x, y);
        screen_.PointerDown(x, y);
        return screen_.PointerUp(x, y);
    }

    Settings settings_;
    OptionsScreen screen_;
};

TEST_F(OptionsScreenTest, KeysWalkTheEntriesAndChangeThem) {
    Open();
    EXPECT_TRUE(screen_.IsOpen());
    EXPECT_EQ(screen_.Focus(), OptionsRow::Resume);

    struct Step {
        uint32_t key;
        OptionsRow focus;
        bool settingsChanged, windowChanged, soundChanged, statsChanged;
    };
    // In free play without the network, the match's entries, the address and
    // the port cannot change, so the walk passes them by.
    const Step steps[] = {
        {os::VK_UP, OptionsRow::NewGame, false, false, false, false},
        {os::VK_UP, OptionsRow::Network, false, false, false, false},
        {os::VK_UP, OptionsRow::Stats, false, false, false, false},
        {os::VK_LEFT, OptionsRow::Stats, true, false, false, true},
        {os::VK_UP, OptionsRow::Size, false, false, false, false},
        {os::VK_RIGHT, OptionsRow::Size, true, true, false, false},
        {os::VK_UP, OptionsRow::FullScreen, false, false, false, false},
        {os::VK_RETURN, OptionsRow::FullScreen, true, true, false, false},
        {os::VK_UP, OptionsRow::Mute, false, false, false, false},
        {os::VK_SPACE, OptionsRow::Mute, true, false, true, false},
        {os::VK_UP, OptionsRow::Volume, false, false, false, false},
        {os::VK_RIGHT, OptionsRow::Volume, true, false, true, false},
        {os::VK_RIGHT, OptionsRow::Volume, true, false, true, false},
        {os::VK_RIGHT, OptionsRow::Volume, true, false, true, false},  // held at 100
        {os::VK_UP, OptionsRow::Rules, false, false, false, false},
        {os::VK_UP, OptionsRow::Control2, false, false, false, false},
        {os::VK_UP, OptionsRow::Name2, false, false, false, false},
        {os::VK_UP, OptionsRow::Control1, false, false, false, false},
        {os::VK_UP, OptionsRow::Name1, false, false, false, false},
        {os::VK_UP, OptionsRow::Quit, false, false, false, false},
        {os::VK_DOWN, OptionsRow::Name1, false, false, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.focus));
        const OptionsRequest request = screen_.Key(step.key);
        EXPECT_EQ(screen_.Focus(), step.focus);
        EXPECT_EQ(request.settingsChanged, step.settingsChanged);
        EXPECT_EQ(request.windowChanged, step.windowChanged);
        EXPECT_EQ(request.soundChanged, step.soundChanged);
        EXPECT_EQ(request.statsChanged, step.statsChanged);
        EXPECT_FALSE(request.closed);
    }
    const Settings& s = screen_.settings();
    EXPECT_FALSE(s.stats);
    EXPECT_TRUE(s.fullScreen);
    EXPECT_TRUE(s.mute);
    EXPECT_EQ(s.volume, 100);
    // 640 x 480 joined the display's sizes, the smallest; a step right from it
    // wraps round to the largest.
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    EXPECT_EQ(settings_, Settings{});  // the screen works on its own copy
}

TEST_F(OptionsScreenTest, EscapeF1ResumeNewGameAndQuitCloseIt) {
    struct Case {
        std::vector<uint32_t> keys;
        bool newGame, quit;
    };
    const Case cases[] = {
        {{os::VK_ESCAPE}, false, false},
        {{os::VK_F1}, false, false},
        {{os::VK_RETURN}, false, false},  // Resume has the focus
        {{os::VK_LEFT, os::VK_RETURN}, true, false},
        {{os::VK_RIGHT, os::VK_SPACE}, false, true},
    };
    for (const Case& c : cases) {
        Open();
        OptionsRequest request;
        for (uint32_t key : c.keys) request = screen_.Key(key);
        EXPECT_TRUE(request.closed);
        EXPECT_EQ(request.newGame, c.newGame);
        EXPECT_EQ(request.quit, c.quit);
        EXPECT_FALSE(screen_.IsOpen());
        EXPECT_FALSE(screen_.Key(os::VK_RETURN).closed);  // a closed screen answers nothing
    }
}

TEST_F(OptionsScreenTest, ANameIsTypedInTheGamesLettersAndKeptOnEnter) {
    Open();
    screen_.Key(os::VK_DOWN);  // Quit
    screen_.Key(os::VK_DOWN);  // Name1
    ASSERT_EQ(screen_.Focus(), OptionsRow::Name1);
    EXPECT_EQ(screen_.EditedName(), nullptr);
    screen_.Key(os::VK_RETURN);
    ASSERT_NE(screen_.EditedName(), nullptr);
    EXPECT_EQ(*screen_.EditedName(), "");

    // A space first, letters of Latin-1, and what the game cannot write: ';',
    // a control character, a letter beyond Latin-1; then the tenth letter is
    // the last one taken.
    for (uint32_t c : {uint32_t{' '}, uint32_t{'Z'}, uint32_t{0xE9}, uint32_t{';'}, uint32_t{0x07},
                       uint32_t{0x20AC}, uint32_t{'B'}, uint32_t{'o'}}) {
        screen_.Char(c);
    }
    EXPECT_EQ(*screen_.EditedName(),
              " Z\xE9"
              "Bo");
    screen_.Key(os::VK_BACK);
    for (const char c : std::string("rlakXYZW")) screen_.Char(static_cast<unsigned char>(c));
    EXPECT_EQ(*screen_.EditedName(),
              " Z\xE9"
              "BrlakXY");
    // Keys walk nothing while a name is typed.
    screen_.Key(os::VK_DOWN);
    EXPECT_EQ(screen_.Focus(), OptionsRow::Name1);

    const OptionsRequest request = screen_.Key(os::VK_RETURN);
    EXPECT_EQ(screen_.EditedName(), nullptr);
    EXPECT_TRUE(request.settingsChanged);
    EXPECT_TRUE(request.nameChanged);
    EXPECT_FALSE(request.closed);
    EXPECT_EQ(screen_.settings().players[0].name,
              "Z\xE9"
              "BrlakXY");  // no space at either end

    // Escape gives the typing up; emptied and kept, the name is random again.
    screen_.Key(os::VK_RETURN);
    screen_.Char('Q');
    screen_.Key(os::VK_ESCAPE);
    EXPECT_TRUE(screen_.IsOpen());
    EXPECT_EQ(screen_.settings().players[0].name,
              "Z\xE9"
              "BrlakXY");
    screen_.Key(os::VK_RETURN);
    for (int i = 0; i < 12; ++i) screen_.Key(os::VK_BACK);
    EXPECT_TRUE(screen_.Key(os::VK_RETURN).nameChanged);
    EXPECT_EQ(screen_.settings().players[0].name, "");
    // Kept unchanged, nothing is asked.
    screen_.Key(os::VK_RETURN);
    EXPECT_FALSE(screen_.Key(os::VK_RETURN).settingsChanged);
}

TEST_F(OptionsScreenTest, TheMouseFocusesAndClicksWhatIsUnderIt) {
    Open();
    const int32_t sizeY = RowY(OptionsRow::Size);
    ASSERT_GT(sizeY, 0);
    screen_.PointerMove(200, sizeY);
    EXPECT_EQ(screen_.Focus(), OptionsRow::Size);
    // Right of the value's first quarter a click steps forward, left of it back.
    EXPECT_TRUE(Click(500, sizeY).windowChanged);
    EXPECT_EQ(screen_.settings().width, 1920);
    EXPECT_TRUE(Click(340, sizeY).windowChanged);
    EXPECT_EQ(screen_.settings().width, 640);

    // A press on one row and a release on another is no click.
    screen_.PointerDown(400, sizeY);
    EXPECT_FALSE(screen_.PointerUp(400, RowY(OptionsRow::Stats)).settingsChanged);
    // The rounds to win are a match's: in free play no focus, no change.
    const OptionsRow before = screen_.Focus();
    screen_.PointerMove(400, RowY(OptionsRow::Wins));
    EXPECT_EQ(screen_.Focus(), before);
    EXPECT_FALSE(Click(400, RowY(OptionsRow::Wins)).settingsChanged);
    EXPECT_EQ(screen_.settings().wins, Settings{}.wins);

    // The volume bar's cells set the volume; its tenth is full.
    const int32_t volumeY = RowY(OptionsRow::Volume);
    EXPECT_TRUE(Click(355, volumeY).soundChanged);
    EXPECT_EQ(screen_.settings().volume, 10);
    EXPECT_TRUE(Click(515, volumeY).soundChanged);
    EXPECT_EQ(screen_.settings().volume, 100);

    // Outside every entry nothing happens; on Quit the game ends.
    EXPECT_FALSE(Click(5, 5).closed);
    const os::Point quit = Spot(OptionsRow::Quit);
    const OptionsRequest request = Click(quit.x, quit.y);
    EXPECT_TRUE(request.quit);
    EXPECT_TRUE(request.closed);
}

TEST_F(OptionsScreenTest, WhoPlaysAndTheRulesChangeAndAMatchOpensItsEntries) {
    Open();
    const PlayerControl expected[] = {PlayerControl::ComputerBeginner, PlayerControl::ComputerEasy,
                                      PlayerControl::ComputerNormal,   PlayerControl::ComputerHard,
                                      PlayerControl::ComputerExpert,   PlayerControl::Human};
    const int32_t y = RowY(OptionsRow::Control2);
    for (PlayerControl control : expected) {
        EXPECT_TRUE(Click(500, y).settingsChanged);
        EXPECT_EQ(screen_.settings().players[1].control, control);
    }
    screen_.Key(os::VK_UP);
    EXPECT_EQ(screen_.Focus(), OptionsRow::Name2);
    screen_.Key(os::VK_DOWN);
    screen_.Key(os::VK_DOWN);
    EXPECT_EQ(screen_.Focus(), OptionsRow::Rules);
    // In free play the match's own entries are passed by.
    screen_.Key(os::VK_DOWN);
    EXPECT_EQ(screen_.Focus(), OptionsRow::Volume);
    screen_.Key(os::VK_UP);
    screen_.Key(os::VK_LEFT);
    EXPECT_EQ(screen_.settings().rules, RulesMode::Match);
    struct Step {
        uint32_t key;
        OptionsRow focus;
        int wins, turnSeconds;
    };
    const Step steps[] = {
        {os::VK_DOWN, OptionsRow::Wins, 2, 0},       {os::VK_RIGHT, OptionsRow::Wins, 3, 0},
        {os::VK_RIGHT, OptionsRow::Wins, 5, 0},      {os::VK_RIGHT, OptionsRow::Wins, 1, 0},
        {os::VK_DOWN, OptionsRow::TurnTime, 1, 0},   {os::VK_LEFT, OptionsRow::TurnTime, 1, 60},
        {os::VK_RETURN, OptionsRow::TurnTime, 1, 0}, {os::VK_RIGHT, OptionsRow::TurnTime, 1, 20},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(screen_.Key(step.key).settingsChanged, step.key != os::VK_DOWN);
        EXPECT_EQ(screen_.Focus(), step.focus);
        EXPECT_EQ(screen_.settings().wins, step.wins);
        EXPECT_EQ(screen_.settings().turnSeconds, step.turnSeconds);
    }
}

TEST_F(OptionsScreenTest, SettingsFromElsewhereShowWithTheFocusKept) {
    Open();
    screen_.Key(os::VK_UP);
    Settings changed = settings_;
    changed.fullScreen = true;
    changed.width = 1024;
    changed.height = 768;
    screen_.Refresh(changed);
    EXPECT_EQ(screen_.Focus(), OptionsRow::NewGame);
    EXPECT_EQ(screen_.settings(), changed);
    // The new size is among those offered now, between its neighbours.
    for (int i = 0; i < 3; ++i) screen_.Key(os::VK_UP);
    ASSERT_EQ(screen_.Focus(), OptionsRow::Size);
    screen_.Key(os::VK_RIGHT);
    EXPECT_EQ(screen_.settings().width, 800);
}

TEST_F(OptionsScreenTest, OnlineTheAddressRowTakesTheRoomsCodeAndThePortRowShowsTheServer) {
    Open();
    screen_.Key(os::VK_UP);
    screen_.Key(os::VK_UP);
    ASSERT_EQ(screen_.Focus(), OptionsRow::Network);
    screen_.Key(os::VK_LEFT);  // round to watching a room
    screen_.Key(os::VK_LEFT);  // joining one
    ASSERT_EQ(screen_.settings().network, NetworkMode::EnterRoom);
    struct {
        std::string typed;
        std::string room;  // as kept: whole, or nothing
    } const cases[] = {
        {"acde fhjk", "ACDE-FHJK"},
        {"3467-9xyw", "3467-9XYW"},
        {"ACDE", ""},
        {"ACDE-FHJ0K", "ACDE-FHJK"},  // what no code holds is not taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const os::Point at = Spot(OptionsRow::Address);
        screen_.PointerMove(at.x, at.y);
        ASSERT_EQ(screen_.Focus(), OptionsRow::Address);
        screen_.Key(os::VK_RETURN);
        ASSERT_NE(screen_.EditedName(), nullptr);
        while (!screen_.EditedName()->empty()) screen_.Key(os::VK_BACK);
        for (const char ch : c.typed) screen_.Char(static_cast<unsigned char>(ch));
        screen_.Key(os::VK_RETURN);
        EXPECT_EQ(screen_.settings().room, c.room);
        EXPECT_EQ(screen_.settings().address, "") << "the direct game's address stays";
    }
    // The server is brakka3d.ini's: its row is not for typing.
    const os::Point port = Spot(OptionsRow::Port);
    screen_.PointerMove(port.x, port.y);
    EXPECT_NE(screen_.Focus(), OptionsRow::Port);
}

TEST_F(OptionsScreenTest, TheNetworkRowsChooseHostOrJoinAndTakeATypedAddressAndPort) {
    Open();
    screen_.Key(os::VK_UP);
    screen_.Key(os::VK_UP);
    ASSERT_EQ(screen_.Focus(), OptionsRow::Network);
    // Off, the address and the port cannot be reached; Host, then round to the
    // last (watching a room online), and on to Join.
    screen_.Key(os::VK_UP);
    EXPECT_EQ(screen_.Focus(), OptionsRow::Stats);
    screen_.Key(os::VK_DOWN);
    EXPECT_TRUE(screen_.Key(os::VK_RIGHT).settingsChanged);
    EXPECT_EQ(screen_.settings().network, NetworkMode::Host);
    screen_.Key(os::VK_LEFT);
    screen_.Key(os::VK_LEFT);
    EXPECT_EQ(screen_.settings().network, NetworkMode::WatchRoom);
    for (int i = 0; i < 3; ++i) screen_.Key(os::VK_RIGHT);
    EXPECT_EQ(screen_.settings().network, NetworkMode::Join);

    struct Typed {
        OptionsRow row;
        std::string typed;
        bool changed;
        std::string address;
        int port;
    };
    // What an address cannot hold is not taken; a port keeps five digits, and
    // one out of 1..65535 leaves the port as it was.
    const Typed cases[] = {
        {OptionsRow::Address, "host_1.example.org", true, "host1.example.org", kDefaultPort},
        {OptionsRow::Address, "10.0.0.9", true, "10.0.0.9", kDefaultPort},
        {OptionsRow::Port, "4000x7", true, "10.0.0.9", 40007},
        {OptionsRow::Port, "999999", false, "10.0.0.9", 40007},
        {OptionsRow::Port, "0", false, "10.0.0.9", 40007},
        {OptionsRow::Port, "65535", true, "10.0.0.9", 65535},
    };
    for (const Typed& t : cases) {
        SCOPED_TRACE(t.typed);
        const os::Point at = Spot(t.row);
        screen_.PointerMove(at.x, at.y);
        ASSERT_EQ(screen_.Focus(), t.row);
        screen_.Key(os::VK_RETURN);
        ASSERT_NE(screen_.EditedName(), nullptr);
        while (!screen_.EditedName()->empty()) screen_.Key(os::VK_BACK);
        for (const char c : t.typed) screen_.Char(static_cast<unsigned char>(c));
        const OptionsRequest request = screen_.Key(os::VK_RETURN);
        EXPECT_EQ(request.settingsChanged, t.changed);
        EXPECT_FALSE(request.nameChanged);
        EXPECT_EQ(screen_.settings().address, t.address);
        EXPECT_EQ(screen_.settings().port, t.port);
    }
    // New game is what starts the network game: the shell reads the mode.
    screen_.Key(os::VK_DOWN);
    EXPECT_EQ(screen_.Focus(), OptionsRow::NewGame);
    EXPECT_TRUE(screen_.Key(os::VK_RETURN).newGame);
}

// The menu's choices, by key and by click: the match each one starts (the
// names kept, the network left), or the page it leads to.
TEST_F(OptionsScreenTest, TheMenuStartsTheGameItNamesOrGoesToItsPage) {
    settings_.players[0] = {"Ana", PlayerControl::ComputerHard};
    settings_.players[1] = {"Bo", PlayerControl::Human};
    settings_.opponent = PlayerControl::ComputerNormal;
    settings_.network = NetworkMode::Join;
    struct Case {
        MenuItem item;
        bool closed, newGame, quit;
        OptionsPage page;      // where an open screen is
        PlayerControl second;  // who plays thrower 2 in the game started
        RulesMode rules;
        NetworkMode network;
    };
    const Case cases[] = {
        {MenuItem::PlayComputer, true, true, false, OptionsPage::Menu,
         PlayerControl::ComputerNormal, RulesMode::Match, NetworkMode::Off},
        {MenuItem::TwoPlayers, true, true, false, OptionsPage::Menu, PlayerControl::Human,
         RulesMode::Match, NetworkMode::Off},
        {MenuItem::Network, false, false, false, OptionsPage::Options, PlayerControl::Human,
         RulesMode::FreePlay, NetworkMode::Join},
        {MenuItem::HowToPlay, false, false, false, OptionsPage::HowToPlay, PlayerControl::Human,
         RulesMode::FreePlay, NetworkMode::Join},
        {MenuItem::Options, false, false, false, OptionsPage::Options, PlayerControl::Human,
         RulesMode::FreePlay, NetworkMode::Join},
        {MenuItem::Quit, true, false, true, OptionsPage::Menu, PlayerControl::Human,
         RulesMode::FreePlay, NetworkMode::Join},
    };
    for (const bool byMouse : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << static_cast<int>(c.item) << (byMouse ? " click" : " keys"));
            screen_.Open(settings_, kSizes, true);
            ASSERT_EQ(screen_.Page(), OptionsPage::Menu);
            ASSERT_EQ(screen_.MenuFocus(), MenuItem::PlayComputer);
            OptionsRequest request;
            if (byMouse) {
                os::Point at{-1, -1};
                for (int32_t y = 0; y < 480 && at.x < 0; ++y) {
                    if (OptionsScreen::MenuItemAt(320, y) == static_cast<int>(c.item))
                        at = {320, y + 5};
                }
                request = Click(at.x, at.y);
            } else {
                for (int i = 0; i < static_cast<int>(c.item); ++i) screen_.Key(os::VK_DOWN);
                EXPECT_EQ(screen_.MenuFocus(), c.item);
                request = screen_.Key(os::VK_RETURN);
            }
            EXPECT_EQ(request.closed, c.closed);
            EXPECT_EQ(screen_.IsOpen(), !c.closed);
            EXPECT_EQ(request.newGame, c.newGame);
            EXPECT_EQ(request.settingsChanged, c.newGame);
            EXPECT_EQ(request.quit, c.quit);
            if (!c.closed) {
                EXPECT_EQ(screen_.Page(), c.page);
            }
            const Settings& s = screen_.settings();
            if (c.newGame) {
                EXPECT_EQ(s.players[0].control, PlayerControl::Human);
                EXPECT_EQ(s.players[1].control, c.second);
                EXPECT_EQ(s.players[0].name, "Ana");
                EXPECT_EQ(s.players[1].name, "Bo");
                EXPECT_EQ(s.rules, c.rules);
                EXPECT_EQ(s.network, c.network);
            } else {
                EXPECT_EQ(s, settings_);
            }
        }
    }
    // Network opens the options page on the network's row; How to play goes
    // back to the menu, on its own entry.
    screen_.Open(settings_, kSizes, true);
    for (int i = 0; i < static_cast<int>(MenuItem::Network); ++i) screen_.Key(os::VK_DOWN);
    screen_.Key(os::VK_RETURN);
    EXPECT_EQ(screen_.Focus(), OptionsRow::Network);
    screen_.Open(settings_, kSizes, true);
    screen_.Key(os::VK_UP);  // wraps round to Quit
    EXPECT_EQ(screen_.MenuFocus(), MenuItem::Quit);
    screen_.Key(os::VK_UP);
    screen_.Key(os::VK_UP);
    screen_.Key(os::VK_RETURN);
    ASSERT_EQ(screen_.Page(), OptionsPage::HowToPlay);
    screen_.Key(os::VK_BACK);
    EXPECT_EQ(screen_.Page(), OptionsPage::Menu);
    EXPECT_EQ(screen_.MenuFocus(), MenuItem::HowToPlay);
    EXPECT_TRUE(screen_.Key(os::VK_ESCAPE).closed) << "Escape resumes from any page";
}

// The level "Play against the computer" starts is the last one chosen for
// either thrower; choosing a person for one keeps it.
TEST_F(OptionsScreenTest, TheComputerLevelLastChosenIsTheMenusOpponent) {
    Open();
    EXPECT_EQ(screen_.settings().opponent, PlayerControl::ComputerEasy);
    const os::Point control2 = Spot(OptionsRow::Control2);
    const os::Point control1 = Spot(OptionsRow::Control1);
    const struct {
        os::Point at;
        PlayerControl control, opponent;
    } steps[] = {
        {control2, PlayerControl::ComputerBeginner, PlayerControl::ComputerBeginner},
        {control2, PlayerControl::ComputerEasy, PlayerControl::ComputerEasy},
        {control2, PlayerControl::ComputerNormal, PlayerControl::ComputerNormal},
        {control2, PlayerControl::ComputerHard, PlayerControl::ComputerHard},
        {control2, PlayerControl::ComputerExpert, PlayerControl::ComputerExpert},
        {control2, PlayerControl::Human, PlayerControl::ComputerExpert},
        {control1, PlayerControl::ComputerBeginner, PlayerControl::ComputerBeginner},
    };
    for (const auto& step : steps) {
        screen_.PointerMove(step.at.x, step.at.y);
        screen_.Key(os::VK_RIGHT);
        EXPECT_EQ(
            screen_.settings().players[screen_.Focus() == OptionsRow::Control1 ? 0 : 1].control,
            step.control);
        EXPECT_EQ(screen_.settings().opponent, step.opponent);
    }
}

}  // namespace
