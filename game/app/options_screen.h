// The options screen: opened with F1 over the paused game, on its main menu
// (Play against the computer, Two players, Network, How to play, Options,
// Quit). Its options page shows the settings of both players, the rules, the
// sound, the window and the network, and the buttons New game (Host game or
// Join game when the network is on), Resume and Quit; How to play shows the
// controls in pictures. It is driven by the mouse (point and click) or by the
// keyboard (Up / Down choose a row, Left / Right or Enter change it, Escape or
// F1 close the screen) and drawn with the HUD's sprites, font and lines on the
// 640 x 480 screen.
//
// The screen edits a copy of the settings and says after each input what the
// shell must carry out (OptionsRequest); it never touches the game, the window
// or a file itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/app/settings.h"

class BitmapFont;
class LineList;
class SpriteList;
struct GameView;

enum class OptionsRow : uint8_t {
    Name1,
    Control1,
    Name2,
    Control2,
    Rules,
    Wins,
    TurnTime,
    Volume,
    Mute,
    FullScreen,
    Size,
    Stats,
    Network,
    Address,
    Port,
    NewGame,
    Resume,
    Quit,
};
constexpr int kOptionsRowCount = 18;

// The screen's pages: the menu it opens on, and the two it leads to.
enum class OptionsPage : uint8_t { Menu, Options, HowToPlay };

// The menu's entries, top to bottom.
enum class MenuItem : uint8_t { PlayComputer, TwoPlayers, Network, HowToPlay, Options, Quit };
constexpr int kMenuItemCount = 6;

// A window size the screen offers.
struct OptionsSize {
    int width = 0, height = 0;
    bool operator==(const OptionsSize&) const = default;
};

// What the last input asks of the shell. `settings` of the screen then holds
// the new values.
struct OptionsRequest {
    bool settingsChanged = false;  // write the settings file
    bool windowChanged = false;    // full screen, size: change the window, write config.cfg
    bool soundChanged = false;     // volume, mute
    bool statsChanged = false;     // the statistics overlay
    bool nameChanged = false;      // a player's name: shown at once
    bool newGame = false;
    bool quit = false;
    bool closed = false;  // the screen closed (Resume, Escape, F1, New game)
};

class OptionsScreen {
  public:
    // Opens on the menu over `settings`, with the sizes the display offers
    // (the current size is added when missing); the menu's focus on its first
    // entry. Without a sound device the volume row says so.
    void Open(const Settings& settings, const std::vector<OptionsSize>& sizes, bool soundDevice);
    // Goes to a page: the options page with the focus on Resume, the menu with
    // it on its first entry.
    void ShowPage(OptionsPage page);
    OptionsPage Page() const { return page_; }
    void Close();
    bool IsOpen() const { return open_; }
    // Takes settings changed from elsewhere (a key of the shell, a mode the
    // display could not give), keeping the focus.
    void Refresh(const Settings& settings);

    // Keyboard: a virtual key (os::VK_*) going down, repeats included.
    OptionsRequest Key(uint32_t virtualKey);
    // A typed character (a Unicode code point): only while a name, the
    // address or the port is edited.
    OptionsRequest Char(uint32_t codePoint);
    // The mouse, in 640 x 480 screen pixels: moving focuses the row under it;
    // a press and a release on the same row act on it.
    void PointerMove(int32_t x, int32_t y);
    void PointerDown(int32_t x, int32_t y);
    OptionsRequest PointerUp(int32_t x, int32_t y);

    // The screen over whatever was drawn before; nothing when closed.
    void Draw(const GameView& view, LineList* lines) const;

    const Settings& settings() const { return settings_; }
    OptionsRow Focus() const { return focus_; }
    MenuItem MenuFocus() const { return menuFocus_; }
    // The name, address or port being typed, or null when none is.
    const std::string* EditedName() const { return editing_ ? &edit_ : nullptr; }
    // The options page's row at a screen point, or -1.
    static int RowAt(int32_t x, int32_t y);
    // The menu's entry at a screen point, or -1.
    static int MenuItemAt(int32_t x, int32_t y);
    // Whether a screen point is on How to play's Back button.
    static bool OnBackButton(int32_t x, int32_t y);

  private:
    OptionsRequest MenuKey(uint32_t virtualKey);
    OptionsRequest ChooseMenuItem(MenuItem item);
    OptionsRequest HowToPlayKey(uint32_t virtualKey);
    void DrawMenu(const GameView& view, LineList* lines) const;
    void DrawHowToPlay(const GameView& view, LineList* lines) const;
    bool Changeable(OptionsRow row) const;
    OptionsRequest Activate(OptionsRow row, int step);
    OptionsRequest Change(OptionsRow row, int step);
    OptionsRequest CommitEdit();
    bool Typeable(uint32_t codePoint) const;
    void MoveFocus(int step);
    std::string ValueText(OptionsRow row) const;
    void DrawRow(const GameView& view, int row) const;

    bool open_ = false;
    OptionsPage page_ = OptionsPage::Menu;
    MenuItem menuFocus_ = MenuItem::PlayComputer;
    Settings settings_;
    bool soundDevice_ = false;
    std::vector<OptionsSize> sizes_;
    OptionsRow focus_ = OptionsRow::Resume;
    bool editing_ = false;
    std::string edit_;
    int pressedRow_ = -1;
    int32_t pressedX_ = 0;
};

// The small "F1 · options" line at the top right of the screen, at an opacity
// of 0 .. 1. The caller has the 2D mode on.
void DrawOptionsHint(const GameView& view, float opacity);

// The cards over the running game, on the options screen's panel: the welcome
// at a first start, and the question before leaving a match. The caller has
// the 2D mode on.
void DrawWelcomeCard(const GameView& view, LineList* lines);
void DrawLeaveCard(const GameView& view, LineList* lines);
