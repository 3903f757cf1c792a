/*
 * Runs and draws the menu laid over the game: a page of main entries, a page of settings, a page
 * of help, and a few stand-alone cards and hints. Open copies the settings in, and input then
 * changes that copy and returns an OptionsRequest whose flags tell the caller what to act on. The
 * shown page picks which handler gets a key or click, and typed text waits in edit_ until
 * CommitEdit turns it into a setting. Drawing reads the same state and the same layout constants
 * as the hit tests, so what is seen and what is clicked stay in step. A closed screen ignores
 * input and draws nothing.
 */
#include "game/app/options_screen.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "engine/core/graphics.h"
#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/line_list.h"
#include "engine/draw2d/sprite_list.h"
#include "game/lobby/lobby_wire.h"
#include "game/view/game_view.h"
#include "game/view/hud.h"
#include "platform/os/window.h"

namespace {

// Every text a player reads here, in the font's code page (Latin-1).
namespace text {
constexpr const char* kTitle = "OPTIONS";
// DrawRow picks a label by row number, so the order here has to follow OptionsRow. The assertion
// further down checks the count, not the order.
constexpr const char* kLabels[] = {
    "Player 1 name", "Player 1 is", "Player 2 name", "Player 2 is", "Rules",
    "Rounds to win", "Turn time",   "Volume",        "Mute",        "Full screen",
    "Window size",   "Statistics",  "Network game",  "Address",     "Port",
};
// Indexed by row - kSettingRows, so the order is that of the rows from NewGame on.
constexpr const char* kButtons[] = {"New game", "Resume", "Quit"};
// The first button as the network row has it.
constexpr const char* kNewGameButtons[] = {"New game",    "Host game", "Join game",
                                           "Create room", "Join room", "Watch room"};
// Both this table and kNewGameButtons are indexed by the NetworkMode value; a new mode needs an
// entry at the same place in each.
constexpr const char* kNetworks[] = {"Off",          "Host",         "Join", "Online: new room",
                                     "Online: join", "Online: watch"};
// Online, the address and port rows are the room's code and the server.
constexpr const char* kRoomLabel = "Room code";
constexpr const char* kServerLabel = "Server";
constexpr const char* kNewRoom = "(a new room)";
constexpr const char* kTypeTheCode = "(type the code)";
constexpr const char* kNoServer = "(none: [online] in brakka3d.ini)";
constexpr const char* kNetworkOnly = "(network only)";
constexpr const char* kEveryAddress = "(every address)";
constexpr const char* kNoAddress = "(type it)";
// Indexed by the PlayerControl value, as kLevels is.
constexpr const char* kControls[] = {"Human",          "Computer: Beginner",
                                     "Computer: Easy", "Computer: Normal",
                                     "Computer: Hard", "Computer: Expert"};
constexpr const char* kRules[] = {"Free play", "Match"};
constexpr const char* kMatchOnly = "(in a match)";
constexpr const char* kSecondsFormat = "%d s";
constexpr const char* kOn = "On";
constexpr const char* kOff = "Off";
constexpr const char* kRandomName = "(random)";
// Goes to snprintf as the format itself, so it must keep its two %d, width first and height
// second.
constexpr const char* kSizeFormat = "%d \xD7 %d";
// The space after each \xB7 also ends the hex escape. Written as \xB7Enter, the E would be read as
// one more hex digit.
constexpr const char* kHint = "Up/Down choose \xB7 Left/Right, Enter change \xB7 Esc resume";
constexpr const char* kEditHint = "Type a name \xB7 Enter keeps it \xB7 Esc cancels";
constexpr const char* kEditAddressHint = "Type it \xB7 Enter keeps it \xB7 Esc cancels";
constexpr const char* kNoSound = "(no sound device)";
constexpr const char* kOptionsHint = "F1 \xB7 options";

constexpr const char* kMenuTitle = "ZOR BRAKKA 3D";
constexpr const char* kMenuItems[] = {
    "Play against the computer", "Two players", "Network game", "How to play", "Options", "Quit"};
// Used as a format with two strings, the entry's text and then the level, giving "Play against the
// computer (Normal)".
constexpr const char* kMenuLevelFormat = "%s (%s)";
// The first entry is empty because index 0 is the human player; it keeps the other levels at their
// PlayerControl index.
constexpr const char* kLevels[] = {"", "Beginner", "Easy", "Normal", "Hard", "Expert"};
constexpr const char* kMenuHint = "Up/Down choose \xB7 Enter select \xB7 Esc resume";

constexpr const char* kHowTitle = "HOW TO PLAY";
// DrawHowToPlay ties its pictures to these lines by index: mice for 0 to 2, keys for 3 to 6.
// Moving a line means moving its picture too.
constexpr const char* kHowLines[] = {
    "Mouse: look around, and aim",
    "Hold left: charge; let go: throw",
    "Right button + mouse: zoom",
    "Hold C or Q: the aim view",
    "Arrow keys: aim",
    "Space: a new wind (free play)",
    "F1: this menu    Esc: leave",
};
constexpr const char* kHowMore = "M sound \xB7 W wireframe \xB7 Alt+Enter full screen";
constexpr const char* kBack = "Back";
constexpr const char* kHowHint = "Enter or Backspace: back \xB7 Esc resume";

constexpr const char* kWelcomeTitle = "WELCOME TO ZOR BRAKKA 3D";
// DrawWelcomeCard splits this list after its fourth entry, the blank one included, and prints the
// two parts in different colours.
constexpr const char* kWelcomeLines[] = {
    "Two throwers on the roofs of a city:",
    "throw at the other one before it hits you.",
    "",
    "Press F1 for the menu:",
    "Play against the computer",
    "Two players here, taking turns",
    "A network game",
    "How to play",
};
constexpr const char* kWelcomeHint = "Any key or click to start";

constexpr const char* kLeaveTitle = "LEAVE THE MATCH?";
constexpr const char* kLeaveLines[] = {"Enter or Y: leave", "Esc or N: stay"};
}  // namespace text
// These tables are read with an enum value as index and no range check, so a missing entry would
// be read past the end. The assertions stop the build instead.
static_assert(std::size(text::kControls) == kPlayerControlCount);
static_assert(std::size(text::kRules) == kRulesModeCount);
static_assert(std::size(text::kNetworks) == kNetworkModeCount);
static_assert(std::size(text::kNewGameButtons) == kNetworkModeCount);
static_assert(std::size(text::kMenuItems) == kMenuItemCount);
static_assert(std::size(text::kLevels) == kPlayerControlCount);

// Rows before NewGame are settings laid out in a column; NewGame and the rows after it are buttons
// side by side. The value works out as 15, the number of labels.
constexpr int kSettingRows = static_cast<int>(OptionsRow::NewGame);
static_assert(std::size(text::kLabels) == kSettingRows);
static_assert(std::size(text::kButtons) == kOptionsRowCount - kSettingRows);

// Layout, in pixels of the 640 x 480 screen counted from its top-left corner.
// The panel starts below a match's score and turn time, which stay readable.
constexpr int32_t kPanelLeft = 90, kPanelRight = 550, kPanelTop = 54, kPanelBottom = 462;
constexpr int32_t kTitleY = 66;
constexpr int32_t kFirstRowY = 94;  // the first row's top
constexpr int32_t kRowHeight = 19;
constexpr int32_t kLabelX = 116;
constexpr int32_t kValueLeft = 330, kValueRight = 524;
// Works out as 427, the x that DrawRow centres a value's text on.
constexpr int32_t kValueCentre = (kValueLeft + kValueRight) / 2;
constexpr int32_t kButtonTop = 394, kButtonHeight = 30, kButtonWidth = 124;
// With a width of 124 the buttons cover x from 132 to 255, 258 to 381 and 384 to 507, leaving two
// pixels between neighbours that belong to neither.
constexpr int32_t kButtonCentres[] = {194, 320, 446};
constexpr int32_t kHintY = 436;
// The menu's entries, one under the other; How to play's rows of pictures.
constexpr int32_t kMenuTop = 104, kMenuItemHeight = 34, kMenuItemGap = 10, kMenuItemWidth = 300;
// Centres the entries on the 640 pixel screen: 320 - 150 = 170.
constexpr int32_t kMenuLeft = 320 - kMenuItemWidth / 2;
constexpr int32_t kHowTop = 92, kHowRowHeight = 40, kHowPictureX = 166, kHowTextX = 250;
constexpr int32_t kHowMoreY = 372;
constexpr int32_t kKeyHeight = 22;
// The cards over the game.
constexpr int32_t kWelcomeLeft = 120, kWelcomeRight = 520, kWelcomeTop = 100, kWelcomeBottom = 380;
constexpr int32_t kLeaveLeft = 190, kLeaveRight = 450, kLeaveTop = 180, kLeaveBottom = 290;
constexpr int32_t kCardLineHeight = 22;
// The volume bar: ten cells.
constexpr int32_t kBarLeft = 352, kBarCellWidth = 14, kBarCellGap = 3, kBarCells = 10;
// The last cell has no gap after it, hence the subtraction: 352 + 10 * 17 - 3 = 519, the first x
// past the bar.
constexpr int32_t kBarRight = kBarLeft + kBarCells * (kBarCellWidth + kBarCellGap) - kBarCellGap;
// One cell of the bar stands for one step, so ten cells reach 100. PointerUp and DrawRow both
// convert between cells and volume with this number.
constexpr int kVolumeStep = 10;
// Five digits hold any 16-bit port, and the largest number they can spell, 99999, still fits the
// int that CommitEdit parses into.
constexpr size_t kPortDigits = 5;

// Colours are 0xAARRGGBB with the opacity in the top byte, so masking that byte alone makes a
// colour more transparent.
constexpr uint32_t kPanelColour = 0xD0101822u;
constexpr uint32_t kFrameColour = 0xFFE0B040u;
constexpr uint32_t kFocusColour = 0x60E0B040u;
constexpr uint32_t kButtonColour = 0xA0304058u;
constexpr uint32_t kLabelColour = 0xFFFFFFFFu;
constexpr uint32_t kValueColour = 0xFFFFFF00u;
constexpr uint32_t kFixedColour = 0xFF909090u;
constexpr uint32_t kHintColour = 0xFFB0C0D0u;
constexpr uint32_t kBarEmptyColour = 0xFF404858u;

int32_t RowTop(int row) {
    return kFirstRowY + row * kRowHeight;
}

bool IsButton(int row) {
    return row >= kSettingRows;
}

OptionsRow RowOf(int index) {
    return static_cast<OptionsRow>(index);
}

int IndexOf(OptionsRow row) {
    return static_cast<int>(row);
}

// Any row other than the two of player 1 gives 1, so ask this just for name and control rows.
int PlayerOf(OptionsRow row) {
    return row == OptionsRow::Name1 || row == OptionsRow::Control1 ? 0 : 1;
}

bool IsName(OptionsRow row) {
    return row == OptionsRow::Name1 || row == OptionsRow::Name2;
}

// The rows whose value is typed.
bool IsTyped(OptionsRow row) {
    return IsName(row) || row == OptionsRow::Address || row == OptionsRow::Port;
}

// Steps through `count` values, wrapping at both ends.
int Cycle(int value, int step, int count) {
    // The remainder of a negative number is negative in C++, so count is added before a second
    // remainder. Stepping back from 0 of 3: -1 % 3 = -1, then (-1 + 3) % 3 = 2.
    return ((value + step) % count + count) % count;
}

// The choice `step` places from `value` (the first one when `value` is none).
template <size_t N>
int StepChoice(const int32_t (&choices)[N], int value, int step) {
    const auto at = std::find(std::begin(choices), std::end(choices), value);
    // A value that is not in the list counts as standing on the first choice, and the step still
    // applies: with three choices, a step of 1 gives the second and a step of -1 the third.
    const int index = at == std::end(choices) ? 0 : static_cast<int>(at - std::begin(choices));
    return choices[Cycle(index, step, static_cast<int>(N))];
}

void Rectangle(SpriteList& sprites, int32_t left, int32_t top, int32_t width, int32_t height,
               uint32_t colour) {
    // A filled rectangle is the health bar's sprite slot tinted with a colour. The slot takes its
    // size before the draw, and it keeps that size after the call, so code that draws with this
    // slot has to set the size it needs first.
    sprites.SetFrameSize(hudslots::kHealthBar, width, height);
    sprites.Draw(hudslots::kHealthBar, left, top, 0, 0, colour, 0, 255, 0, 0);
}

// A rectangle's outline; the lines count y up from the bottom of the screen.
void Outline(LineList& lines, int32_t left, int32_t top, int32_t right, int32_t bottom,
             uint32_t colour) {
    const auto x0 = static_cast<float>(left), x1 = static_cast<float>(right);
    // Flips the layout's y, which counts down from the top: a top of 54 becomes 426.
    const auto y0 = static_cast<float>(480 - top), y1 = static_cast<float>(480 - bottom);
    lines.AddLine(x0, y0, 0, x1, y0, 0, colour);
    lines.AddLine(x1, y0, 0, x1, y1, 0, colour);
    lines.AddLine(x1, y1, 0, x0, y1, 0, colour);
    lines.AddLine(x0, y1, 0, x0, y0, 0, colour);
}

// The font centres lines horizontally; a label starts at x.
void PrintLeft(BitmapFont& font, int32_t x, int32_t y, uint32_t colour, const char* line) {
    // Print takes the middle of the text, so half its width is added: a label 60 wide at x 116 is
    // printed at 146. Passing the text through "%s" keeps a percent sign in it from being read as
    // a format.
    font.Print(x + font.TextWidth("%s", line) / 2, y, colour, 0, "%s", line);
}

int32_t MenuItemTop(int item) {
    return kMenuTop + item * (kMenuItemHeight + kMenuItemGap);
}

// A panel's ground, and its gold double frame.
void Panel(SpriteList& sprites, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Rectangle(sprites, left, top, right - left, bottom - top, kPanelColour);
}
void PanelFrame(LineList& lines, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Outline(lines, left, top, right, bottom, kFrameColour);
    // The mask cuts the opacity of the inner line from 0xFF to 0x60 and leaves red, green and blue
    // as they are: 0xFFE0B040 becomes 0x60E0B040.
    Outline(lines, left + 3, top + 3, right - 3, bottom - 3, kFrameColour & 0x60FFFFFFu);
}

// Resets the world transform the font leaves behind, for the lines after it.
void BeginLines(const GameView& view, LineList& lines) {
    if (view.graphics != nullptr)
        view.graphics->SetWorldTranslation(0, 0, 0);
    lines.Begin(0);
}

int32_t KeyWidth(BitmapFont& font, const char* label) {
    // Short labels get a square key; longer ones get five pixels on each side.
    return std::max(kKeyHeight, font.TextWidth("%s", label) + 10);
}

// A key of the keyboard with its label, from `left`; its right edge.
int32_t KeyCap(const GameView& view, LineList& lines, int32_t left, int32_t top,
               const char* label) {
    // Reads the font and the sprites through the view without a check; DrawHowToPlay gets here
    // after both are known to be there.
    const int32_t width = KeyWidth(*view.font, label);
    Rectangle(*view.hudSprites, left, top, width, kKeyHeight, kButtonColour);
    view.font->Print(left + width / 2, top + (kKeyHeight - view.font->GetHeight()) / 2,
                     kLabelColour, 0, "%s", label);
    // The run starts after the label is printed, because printing leaves a world transform that
    // would shift the lines.
    BeginLines(view, lines);
    Outline(lines, left, top, left + width, top + kKeyHeight, kLabelColour);
    lines.End();
    return left + width;
}

// What a How to play picture of the mouse shows held.
enum class MouseHeld : uint8_t { None, Left, Right };

// A mouse seen from above, its two buttons at the top, with arrows beside it
// when it is moved; MouseButtonHeld lights a button under it.
constexpr int32_t kMouseWidth = 22, kMouseHeight = 32, kMouseButtons = 12;

// Takes the same centre and top as MousePicture, so the lit half lies exactly under the outlined
// button. Left starts at centre - 11, right at the centre itself.
void MouseButtonHeld(SpriteList& sprites, int32_t centre, int32_t top, MouseHeld held) {
    if (held == MouseHeld::None)
        return;
    Rectangle(sprites, held == MouseHeld::Left ? centre - kMouseWidth / 2 : centre, top,
              kMouseWidth / 2, kMouseButtons, kValueColour);
}

void MousePicture(LineList& lines, int32_t centre, int32_t top, bool moved) {
    const int32_t left = centre - kMouseWidth / 2;
    Outline(lines, left, top, left + kMouseWidth, top + kMouseHeight, kLabelColour);
    const auto x0 = static_cast<float>(left), x1 = static_cast<float>(left + kMouseWidth);
    const auto yButtons = static_cast<float>(480 - (top + kMouseButtons));
    // The line under the buttons, and after it the short one from the top edge that parts them.
    lines.AddLine(x0, yButtons, 0, x1, yButtons, 0, kLabelColour);
    lines.AddLine(static_cast<float>(centre), static_cast<float>(480 - top), 0,
                  static_cast<float>(centre), yButtons, 0, kLabelColour);
    if (!moved)
        return;
    // A double-headed arrow on each side.
    const auto y = static_cast<float>(480 - (top + kMouseHeight / 2));
    // The side mirrors one arrow into two. Around a centre of 166, the right one runs from 183 to
    // 203 and the left one from 149 to 129; each pair of short strokes leads back towards the
    // mouse.
    for (const float side : {-1.0f, 1.0f}) {
        const float near = static_cast<float>(centre) + side * (kMouseWidth / 2 + 6);
        const float far = near + side * 20;
        lines.AddLine(near, y, 0, far, y, 0, kValueColour);
        lines.AddLine(far, y, 0, far - side * 5, y + 4, 0, kValueColour);
        lines.AddLine(far, y, 0, far - side * 5, y - 4, 0, kValueColour);
    }
}

void PrintCardLines(BitmapFont& font, int32_t top, const char* const* lines, size_t count,
                    uint32_t colour) {
    for (size_t i = 0; i < count; ++i) {
        // An empty line prints nothing but still takes its height, since y comes from the index;
        // that is how a card gets a blank line.
        if (lines[i][0] != '\0')
            font.Print(320, top + static_cast<int32_t>(i) * kCardLineHeight, colour, 0, "%s",
                       lines[i]);
    }
}

// The network entries a player may choose. A page can neither listen nor send
// UDP, so it offers no direct game: it plays online, through a lobby server's
// WebSocket side.
bool Offered([[maybe_unused]] NetworkMode mode) {
#if defined(__EMSCRIPTEN__)
    return mode != NetworkMode::Host && mode != NetworkMode::Join;
#else
    return true;
#endif
}

}  // namespace

// Which entry lies under a point, or -1. Entries are 34 high and start 44 apart (104, 148, 192 and
// so on), so the ten pixels between two of them hit nothing.
int OptionsScreen::MenuItemAt(int32_t x, int32_t y) {
    if (x < kMenuLeft || x >= kMenuLeft + kMenuItemWidth)
        return -1;
    for (int item = 0; item < kMenuItemCount; ++item) {
        if (y >= MenuItemTop(item) && y < MenuItemTop(item) + kMenuItemHeight)
            return item;
    }
    return -1;
}

// The button spans x from 258 to 381, the same place DrawHowToPlay paints it.
bool OptionsScreen::OnBackButton(int32_t x, int32_t y) {
    return y >= kButtonTop && y < kButtonTop + kButtonHeight && x >= 320 - kButtonWidth / 2 &&
           x < 320 + kButtonWidth / 2;
}

// Turns a point into a row number, or -1 when it hits none. A setting row answers across the whole
// width of the panel, label included, and whether or not it can be changed; callers ask Changeable
// themselves.
int OptionsScreen::RowAt(int32_t x, int32_t y) {
    // Rows touch, so a division finds the one hit: y = 140 gives (140 - 94) / 19 = 2. The bound
    // RowTop(15) = 379 keeps the result below kSettingRows.
    if (x >= kPanelLeft && x < kPanelRight && y >= kFirstRowY && y < RowTop(kSettingRows))
        return (y - kFirstRowY) / kRowHeight;
    if (y >= kButtonTop && y < kButtonTop + kButtonHeight) {
        for (int i = 0; i < kOptionsRowCount - kSettingRows; ++i) {
            if (x >= kButtonCentres[i] - kButtonWidth / 2 &&
                x < kButtonCentres[i] + kButtonWidth / 2) {
                return kSettingRows + i;
            }
        }
    }
    return -1;
}

// Each opening starts on the menu page. The sizes have to be stored before Refresh, which adds the
// current window size to them and sorts them.
void OptionsScreen::Open(const Settings& settings, const std::vector<OptionsSize>& sizes,
                         bool soundDevice) {
    open_ = true;
    soundDevice_ = soundDevice;
    sizes_ = sizes;
    Refresh(settings);
    ShowPage(OptionsPage::Menu);
}

// Puts focus and editing back to their starting state, so a caller that wants another row or entry
// focused sets it after this call. Clearing the pressed row keeps a press made on one page from
// being completed on the next.
void OptionsScreen::ShowPage(OptionsPage page) {
    page_ = page;
    focus_ = OptionsRow::Resume;
    menuFocus_ = MenuItem::PlayComputer;
    editing_ = false;
    edit_.clear();
    pressedRow_ = -1;
}

// Takes new settings without touching the page, the focus or any text being typed.
void OptionsScreen::Refresh(const Settings& settings) {
    settings_ = settings;
    const OptionsSize current{settings.width, settings.height};
    // A window size that is not on offer joins the list, so the Size row has a place to step from
    // and sizes_ holds at least one entry.
    if (std::find(sizes_.begin(), sizes_.end(), current) == sizes_.end())
        sizes_.push_back(current);
    // Widest first, and the taller first among equal widths: 1024 x 768, then 800 x 600, then 800
    // x 500. The height has to take part, or sizes of equal width would have no fixed order.
    std::sort(sizes_.begin(), sizes_.end(), [](const OptionsSize& a, const OptionsSize& b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
}

// Drops an unfinished edit without storing it. The page and settings_ stay as they are, so the
// settings can still be read after closing.
void OptionsScreen::Close() {
    open_ = false;
    editing_ = false;
    pressedRow_ = -1;
}

// Tells whether a row has a use under the present rules and network mode. Focus movement, clicks,
// changes and the grey colour all ask here, so a row's condition is kept in this one place.
bool OptionsScreen::Changeable(OptionsRow row) const {
    switch (row) {
        case OptionsRow::Wins:
        case OptionsRow::TurnTime:
            return settings_.rules == RulesMode::Match;
        case OptionsRow::Address:
            // Online: the code of the room to join or watch.
            return settings_.network != NetworkMode::Off &&
                   settings_.network != NetworkMode::CreateRoom;
        case OptionsRow::Port:
            // Online: the server, which brakka3d.ini names.
            return settings_.network != NetworkMode::Off && !OnlineMode(settings_.network);
        default:
            return true;
    }
}

void OptionsScreen::MoveFocus(int step) {
    int index = IndexOf(focus_);
    // Steps over rows that cannot be changed now: in free play, going down from Rules passes
    // Rounds to win and Turn time and lands on Volume. The count bounds the search to one round of
    // all rows.
    for (int tried = 0; tried < kOptionsRowCount; ++tried) {
        index = Cycle(index, step, kOptionsRowCount);
        if (Changeable(RowOf(index)))
            break;
    }
    focus_ = RowOf(index);
}

// Steps a setting's value in settings_ and flags which part of the program has to follow. Typed
// rows and buttons come back with an empty request, so Left and Right do nothing on a name.
OptionsRequest OptionsScreen::Change(OptionsRow row, int step) {
    OptionsRequest request;
    if (!Changeable(row))
        return request;
    Settings& s = settings_;
    switch (row) {
        case OptionsRow::Control1:
        case OptionsRow::Control2: {
            PlayerControl& control = s.players[PlayerOf(row)].control;
            control = static_cast<PlayerControl>(
                Cycle(static_cast<int>(control), step, kPlayerControlCount));
            // Remembers the last computer level chosen for either player, which the menu's first
            // entry then plays against. Choosing Human leaves the remembered level alone.
            if (control != PlayerControl::Human)
                s.opponent = control;
            break;
        }
        case OptionsRow::Rules:
            s.rules =
                static_cast<RulesMode>(Cycle(static_cast<int>(s.rules), step, kRulesModeCount));
            break;
        case OptionsRow::Wins:
            s.wins = StepChoice(matchrules::kWinsChoices, s.wins, step);
            break;
        case OptionsRow::TurnTime:
            s.turnSeconds = StepChoice(matchrules::kTurnSecondsChoices, s.turnSeconds, step);
            break;
        case OptionsRow::Volume:
            // Volume stops at its limits, where the other rows wrap round. At a limit the value
            // stays the same, yet the request still reports a change.
            s.volume = std::clamp(s.volume + step * kVolumeStep, settingslimits::kMinVolume,
                                  settingslimits::kMaxVolume);
            request.soundChanged = true;
            break;
        case OptionsRow::Mute:
            s.mute = !s.mute;
            request.soundChanged = true;
            break;
        case OptionsRow::FullScreen:
            s.fullScreen = !s.fullScreen;
            request.windowChanged = true;
            break;
        case OptionsRow::Size: {
            const auto at = std::find(sizes_.begin(), sizes_.end(), OptionsSize{s.width, s.height});
            // A size missing from the list counts as the first. The list must not be empty here,
            // as its size is the divisor in Cycle; Refresh sees to that.
            const int index = at == sizes_.end() ? 0 : static_cast<int>(at - sizes_.begin());
            // Largest first: a step to the right is a smaller window.
            const OptionsSize next =
                sizes_[static_cast<size_t>(Cycle(index, step, static_cast<int>(sizes_.size())))];
            s.width = next.width;
            s.height = next.height;
            request.windowChanged = true;
            break;
        }
        case OptionsRow::Stats:
            s.stats = !s.stats;
            request.statsChanged = true;
            break;
        case OptionsRow::Network:
            // Steps at least once and goes on past modes that are not offered. Off is offered on
            // every platform, so the loop ends.
            do {
                s.network = static_cast<NetworkMode>(
                    Cycle(static_cast<int>(s.network), step, kNetworkModeCount));
            } while (!Offered(s.network));
            break;
        default:
            return request;
    }
    request.settingsChanged = true;
    return request;
}

// What Enter, Space or a click does to a row: typed rows start an edit, buttons close the screen,
// the rest take a step. The row has to be the focused one when an edit starts, because Typeable
// and CommitEdit look at focus_ to know what is being typed.
OptionsRequest OptionsScreen::Activate(OptionsRow row, int step) {
    OptionsRequest request;
    if (IsTyped(row) && Changeable(row)) {
        editing_ = true;
        const bool online = OnlineMode(settings_.network);
        // The edit starts from the present value, so Enter without typing keeps it. The Address
        // row stands for the room code online and the address otherwise, and CommitEdit makes the
        // same distinction.
        edit_ = row == OptionsRow::Address ? (online ? settings_.room : settings_.address)
                : row == OptionsRow::Port  ? std::to_string(settings_.port)
                                           : settings_.players[PlayerOf(row)].name;
        return request;
    }
    switch (row) {
        case OptionsRow::NewGame:
            request.newGame = true;
            request.closed = true;
            Close();
            return request;
        case OptionsRow::Resume:
            request.closed = true;
            Close();
            return request;
        case OptionsRow::Quit:
            request.quit = true;
            request.closed = true;
            Close();
            return request;
        default:
            // A typed row that cannot be changed now also ends up here, and Change turns it away
            // with an empty request.
            return Change(row, step);
    }
}

OptionsRequest OptionsScreen::CommitEdit() {
    editing_ = false;
    OptionsRequest request;
    // Works on a copy, so the result can be compared with the old settings before it replaces
    // them.
    Settings tidied = settings_;
    if (focus_ == OptionsRow::Address && OnlineMode(settings_.network)) {
        // A code that is not whole is no code.
        tidied.room = RoomText(edit_);
    } else if (focus_ == OptionsRow::Address) {
        tidied.address = edit_;
    } else if (focus_ == OptionsRow::Port) {
        // A number out of range keeps the port there was.
        int port = 0;
        // Empty text leaves port at 0, and that goes through the same range check as a number that
        // was typed.
        std::from_chars(edit_.data(), edit_.data() + edit_.size(), port);
        if (port >= settingslimits::kMinPort && port <= settingslimits::kMaxPort)
            tidied.port = port;
    } else {
        tidied.players[PlayerOf(focus_)].name = edit_;
    }
    tidied = Normalised(tidied);
    // Compared after normalising, so an edit that comes out the same as before reports no change
    // and the caller has nothing to do.
    if (!(tidied == settings_)) {
        request.settingsChanged = true;
        request.nameChanged = IsName(focus_);
        settings_ = tidied;
    }
    return request;
}

// Decides whether a character may join the text being typed, by the focused row. Lengths are
// checked before the character is added, so "less than the limit" lets the text grow up to the
// limit itself.
bool OptionsScreen::Typeable(uint32_t codePoint) const {
    switch (focus_) {
        case OptionsRow::Address:
            if (OnlineMode(settings_.network)) {
                // Small letters are tested as capitals, but Char stores them as typed. Code points
                // from 128 up become '\0' before toupper, which accepts just the values of an
                // unsigned char; the test below then refuses '\0'.
                const char c = codePoint < 128
                                   ? static_cast<char>(std::toupper(static_cast<int>(codePoint)))
                                   : '\0';
                // The <= lets the text grow to one character more than a code has, which leaves
                // room for a separator: with a code of six, "ABC-DEF" would fit.
                return (c == '-' || c == ' ' ||
                        (c != '\0' &&
                         lobbywire::kCodeAlphabet.find(c) != std::string_view::npos)) &&
                       edit_.size() <= lobbywire::kCodeLength;
            }
            return AddressCharacter(codePoint) && edit_.size() < settingslimits::kAddressLength;
        case OptionsRow::Port:
            return codePoint >= '0' && codePoint <= '9' && edit_.size() < kPortDigits;
        default:
            return NameCharacter(codePoint) && edit_.size() < settingslimits::kNameLength;
    }
}

// Carries out a menu entry. The two play entries change the settings, ask for a new game and close
// the screen in one request; the others change page or quit.
OptionsRequest OptionsScreen::ChooseMenuItem(MenuItem item) {
    menuFocus_ = item;
    OptionsRequest request;
    Settings& s = settings_;
    switch (item) {
        case MenuItem::PlayComputer:
        case MenuItem::TwoPlayers:
            // A match at this machine, the names as they are.
            s.players[0].control = PlayerControl::Human;
            // The opponent is the last computer level picked on the options page, so starting from
            // the menu does not reset the difficulty.
            s.players[1].control =
                item == MenuItem::PlayComputer ? s.opponent : PlayerControl::Human;
            s.rules = RulesMode::Match;
            s.network = NetworkMode::Off;
            request.settingsChanged = true;
            request.newGame = true;
            request.closed = true;
            Close();
            return request;
        case MenuItem::Network:
            ShowPage(OptionsPage::Options);
            // Has to come after ShowPage, which puts the focus on Resume.
            focus_ = OptionsRow::Network;
            return request;
        case MenuItem::HowToPlay:
            ShowPage(OptionsPage::HowToPlay);
            return request;
        case MenuItem::Options:
            ShowPage(OptionsPage::Options);
            return request;
        case MenuItem::Quit:
            request.quit = true;
            request.closed = true;
            Close();
            return request;
    }
    return request;
}

OptionsRequest OptionsScreen::MenuKey(uint32_t virtualKey) {
    const int focus = static_cast<int>(menuFocus_);
    switch (virtualKey) {
        case os::VK_ESCAPE:
        case os::VK_F1:
            // Leaving the menu goes through the Resume button's own path, so the request is the
            // same whichever way the player resumes.
            return Activate(OptionsRow::Resume, 1);
        case os::VK_UP:
        case os::VK_LEFT:
            menuFocus_ = static_cast<MenuItem>(Cycle(focus, -1, kMenuItemCount));
            return {};
        case os::VK_DOWN:
        case os::VK_RIGHT:
        case os::VK_TAB:
            menuFocus_ = static_cast<MenuItem>(Cycle(focus, 1, kMenuItemCount));
            return {};
        case os::VK_RETURN:
        case os::VK_SPACE:
            return ChooseMenuItem(menuFocus_);
        default:
            return {};
    }
}

OptionsRequest OptionsScreen::HowToPlayKey(uint32_t virtualKey) {
    switch (virtualKey) {
        case os::VK_ESCAPE:
        case os::VK_F1:
            return Activate(OptionsRow::Resume, 1);
        case os::VK_RETURN:
        case os::VK_SPACE:
        case os::VK_BACK:
            ShowPage(OptionsPage::Menu);
            // Set after ShowPage, which would otherwise leave the first entry focused; the player
            // comes back to the entry they left.
            menuFocus_ = MenuItem::HowToPlay;
            return {};
        default:
            return {};
    }
}

// While text is typed, Enter, Escape and Backspace are the keys that act. The rest are swallowed
// here, so Space, F1 and the arrows neither move the focus nor close the screen, and the
// characters themselves arrive through Char.
OptionsRequest OptionsScreen::Key(uint32_t virtualKey) {
    if (!open_)
        return {};
    if (page_ == OptionsPage::Menu)
        return MenuKey(virtualKey);
    if (page_ == OptionsPage::HowToPlay)
        return HowToPlayKey(virtualKey);
    if (editing_) {
        switch (virtualKey) {
            case os::VK_RETURN:
                return CommitEdit();
            case os::VK_ESCAPE:
                // Forgets the typed text: settings_ was not touched during the edit, so there is
                // nothing to restore.
                editing_ = false;
                return {};
            case os::VK_BACK:
                if (!edit_.empty())
                    edit_.pop_back();
                return {};
            default:
                return {};
        }
    }
    const bool onButtons = IsButton(IndexOf(focus_));
    switch (virtualKey) {
        case os::VK_ESCAPE:
        case os::VK_F1:
            return Activate(OptionsRow::Resume, 1);
        case os::VK_UP:
            MoveFocus(-1);
            return {};
        case os::VK_DOWN:
        case os::VK_TAB:
            MoveFocus(1);
            return {};
        case os::VK_LEFT:
            // The buttons sit side by side, so Left and Right move between them; on a setting the
            // same keys change its value.
            if (onButtons) {
                MoveFocus(-1);
                return {};
            }
            return Change(focus_, -1);
        case os::VK_RIGHT:
            if (onButtons) {
                MoveFocus(1);
                return {};
            }
            return Change(focus_, 1);
        case os::VK_RETURN:
        case os::VK_SPACE:
            return Activate(focus_, 1);
        default:
            return {};
    }
}

OptionsRequest OptionsScreen::Char(uint32_t codePoint) {
    // Each character is stored as one byte in the font's code page, which is why Backspace can
    // drop one with pop_back. The request stays empty, since settings change when the edit is
    // committed.
    if (open_ && editing_ && Typeable(codePoint))
        edit_ += static_cast<char>(codePoint);
    return {};
}

void OptionsScreen::PointerMove(int32_t x, int32_t y) {
    if (open_ && page_ == OptionsPage::Menu) {
        const int item = MenuItemAt(x, y);
        // Off the entries the focus stays where it was, so the keyboard has an entry to go on
        // from.
        if (item >= 0)
            menuFocus_ = static_cast<MenuItem>(item);
        return;
    }
    if (page_ != OptionsPage::Options)
        return;
    const int row = RowAt(x, y);
    // The focus must not move during an edit, because it names the row the typed text belongs to.
    if (open_ && !editing_ && row >= 0 && Changeable(RowOf(row)))
        focus_ = RowOf(row);
}

// Remembers what was pressed and leaves acting to PointerUp. The number's meaning depends on the
// page: a menu entry, 0 for the Back button, or a row; -1 stands for nothing.
void OptionsScreen::PointerDown(int32_t x, int32_t y) {
    switch (page_) {
        case OptionsPage::Menu:
            pressedRow_ = open_ ? MenuItemAt(x, y) : -1;
            break;
        case OptionsPage::HowToPlay:
            pressedRow_ = open_ && OnBackButton(x, y) ? 0 : -1;
            break;
        case OptionsPage::Options:
            pressedRow_ = open_ ? RowAt(x, y) : -1;
            break;
    }
    // The volume bar is set from where the press began, not from where the button was let go.
    pressedX_ = x;
}

// Acts when the button is let go over the same thing it was pressed on, so a player can slide off
// to change their mind.
OptionsRequest OptionsScreen::PointerUp(int32_t x, int32_t y) {
    const int pressed = pressedRow_;
    // Cleared before anything else, so each press is answered by at most one release, whichever
    // way the function returns.
    pressedRow_ = -1;
    if (open_ && page_ == OptionsPage::Menu) {
        const int item = MenuItemAt(x, y);
        return item >= 0 && item == pressed ? ChooseMenuItem(static_cast<MenuItem>(item))
                                            : OptionsRequest{};
    }
    if (open_ && page_ == OptionsPage::HowToPlay) {
        if (pressed == 0 && OnBackButton(x, y))
            return HowToPlayKey(os::VK_BACK);
        return {};
    }
    const int row = RowAt(x, y);
    if (!open_ || row < 0 || row != pressed)
        return {};
    // A click elsewhere ends the name being typed as Enter does.
    OptionsRequest request;
    if (editing_) {
        request = CommitEdit();
        // A click on the row being typed just ends the edit; going on would call Activate and
        // start it again.
        if (RowOf(row) == focus_)
            return request;
    }
    // The edit may have been committed by now, so its request is returned even though the clicked
    // row itself cannot be changed.
    if (!Changeable(RowOf(row)))
        return request;
    focus_ = RowOf(row);
    OptionsRequest acted;
    if (focus_ == OptionsRow::Volume && pressedX_ >= kBarLeft && pressedX_ < kBarRight) {
        // A gap counts with the cell to its left. A press at x 400 gives (400 - 352) / 17 = 2, the
        // third cell, so the volume becomes 30. The first cell gives 10.
        const int cell = (pressedX_ - kBarLeft) / (kBarCellWidth + kBarCellGap);
        settings_.volume = (cell + 1) * kVolumeStep;
        acted.settingsChanged = acted.soundChanged = true;
    } else {
        // Left of the value's middle steps back, right of it forward.
        const bool back = !IsButton(row) && x < kValueLeft + (kValueRight - kValueLeft) / 4;
        // The dividing line lies at x = 330 + 194 / 4 = 378, so a click on a row's label steps
        // back as well. Buttons and typed rows ignore the direction.
        acted = Activate(focus_, back ? -1 : 1);
    }
    // Adds what the commit reported to what the click did, so one click can both store a name and
    // press a button. These are the two flags CommitEdit can set.
    acted.settingsChanged = acted.settingsChanged || request.settingsChanged;
    acted.nameChanged = acted.nameChanged || request.nameChanged;
    return acted;
}

// The text shown as a row's value, with a bracketed note in place of one that is empty or does not
// apply. Volume and the buttons give an empty string: DrawRow paints those itself.
std::string OptionsScreen::ValueText(OptionsRow row) const {
    const Settings& s = settings_;
    char line[64];
    switch (row) {
        case OptionsRow::Name1:
        case OptionsRow::Name2: {
            const std::string& name = s.players[PlayerOf(row)].name;
            return name.empty() ? text::kRandomName : name;
        }
        case OptionsRow::Control1:
        case OptionsRow::Control2:
            return text::kControls[static_cast<int>(s.players[PlayerOf(row)].control)];
        case OptionsRow::Rules:
            return text::kRules[static_cast<int>(s.rules)];
        case OptionsRow::Wins:
            if (!Changeable(row))
                return text::kMatchOnly;
            std::snprintf(line, sizeof line, "%d", s.wins);
            return line;
        case OptionsRow::TurnTime:
            if (!Changeable(row))
                return text::kMatchOnly;
            // Zero seconds means that turns have no time limit, so it reads Off instead of "0 s".
            if (s.turnSeconds == 0)
                return text::kOff;
            std::snprintf(line, sizeof line, text::kSecondsFormat, s.turnSeconds);
            return line;
        case OptionsRow::Mute:
            return s.mute ? text::kOn : text::kOff;
        case OptionsRow::FullScreen:
            return s.fullScreen ? text::kOn : text::kOff;
        case OptionsRow::Size:
            std::snprintf(line, sizeof line, text::kSizeFormat, s.width, s.height);
            return line;
        case OptionsRow::Stats:
            return s.stats ? text::kOn : text::kOff;
        case OptionsRow::Network:
            return text::kNetworks[static_cast<int>(s.network)];
        case OptionsRow::Address:
            if (s.network == NetworkMode::CreateRoom)
                return text::kNewRoom;
            if (OnlineMode(s.network))
                return s.room.empty() ? text::kTypeTheCode : s.room;
            if (!Changeable(row))
                return text::kNetworkOnly;
            if (s.address.empty())
                return s.network == NetworkMode::Host ? text::kEveryAddress : text::kNoAddress;
            return s.address;
        case OptionsRow::Port:
            // Online, this row shows the server and its port, which cannot be edited here. This
            // has to be asked before Changeable, which refuses the row in online modes too and
            // would put the network note in its place.
            if (OnlineMode(s.network))
                return s.server.empty() ? text::kNoServer
                                        : s.server + ":" + std::to_string(s.serverPort) +
                                              (s.websocket ? " (WebSocket)" : "");
            if (!Changeable(row))
                return text::kNetworkOnly;
            return std::to_string(s.port);
        default:
            return {};
    }
}

// Draws one row or button. The sprites must be there, as Draw has checked; without a font the
// coloured bars are still drawn and the text is left out.
void OptionsScreen::DrawRow(const GameView& view, int row) const {
    SpriteList& sprites = *view.hudSprites;
    BitmapFont* font = view.font;
    const OptionsRow which = RowOf(row);
    const bool focused = which == focus_;
    const bool fixed = !Changeable(which);
    if (IsButton(row)) {
        const int32_t centre = kButtonCentres[row - kSettingRows];
        Rectangle(sprites, centre - kButtonWidth / 2, kButtonTop, kButtonWidth, kButtonHeight,
                  focused ? kFocusColour : kButtonColour);
        if (font != nullptr) {
            // The first button says what it will do in the chosen network mode, such as "Host
            // game".
            const char* label = which == OptionsRow::NewGame
                                    ? text::kNewGameButtons[static_cast<int>(settings_.network)]
                                    : text::kButtons[row - kSettingRows];
            font->Print(centre, kButtonTop + (kButtonHeight - font->GetHeight()) / 2,
                        focused ? kValueColour : kLabelColour, 0, "%s", label);
        }
        return;
    }
    const int32_t top = RowTop(row);
    if (focused)
        Rectangle(sprites, kPanelLeft + 8, top, kPanelRight - kPanelLeft - 16, kRowHeight - 2,
                  kFocusColour);
    const int32_t textY = top + (kRowHeight - 2 - (font != nullptr ? font->GetHeight() : 0)) / 2;
    if (which == OptionsRow::Volume) {
        // Rounds down to whole cells: a volume of 35 lights three of the ten.
        const int filled = settings_.volume / kVolumeStep;
        for (int cell = 0; cell < kBarCells; ++cell) {
            const int32_t left = kBarLeft + cell * (kBarCellWidth + kBarCellGap);
            const int32_t height = 6 + cell;  // rising, like a volume wedge
            Rectangle(sprites, left, top + kRowHeight - 6 - height, kBarCellWidth, height,
                      cell < filled ? kValueColour : kBarEmptyColour);
        }
    }
    if (font == nullptr)
        return;
    const bool online = OnlineMode(settings_.network);
    const char* label = online && which == OptionsRow::Address ? text::kRoomLabel
                        : online && which == OptionsRow::Port  ? text::kServerLabel
                                                               : text::kLabels[row];
    PrintLeft(*font, kLabelX, textY, kLabelColour, label);
    if (which == OptionsRow::Volume) {
        // The note goes beside the label, since the bar takes up the place of the value.
        if (!soundDevice_)
            PrintLeft(*font, kLabelX + 86, textY, kFixedColour, text::kNoSound);
        return;
    }
    std::string value = ValueText(which);
    const bool typing = editing_ && focused;
    // The underscore serves as the cursor. It is added for drawing and is not part of edit_.
    if (typing)
        value = edit_ + "_";
    // Notes that stand in for empty text are grey, to tell them from a real name, code or address.
    // While typing, the text has the normal colour even if it is still empty.
    const bool placeholder =
        !typing && ((IsName(which) && settings_.players[PlayerOf(which)].name.empty()) ||
                    (which == OptionsRow::Address &&
                     (online ? settings_.room.empty() : settings_.address.empty())));
    font->Print(kValueCentre, textY, fixed || placeholder ? kFixedColour : kValueColour, 0, "%s",
                value.c_str());
    // The arrows show that Left and Right change the row, so typed rows and rows that cannot be
    // changed go without.
    if (focused && !fixed && !typing && !IsTyped(which)) {
        font->Print(kValueLeft + 6, textY, kValueColour, 0, "<");
        font->Print(kValueRight - 6, textY, kValueColour, 0, ">");
    }
}

// Draws fills, then text, then lines, in that order because BeginLines undoes the transform that
// printing leaves. Font and lines may each be null, and their part is then skipped.
void OptionsScreen::DrawMenu(const GameView& view, LineList* lines) const {
    SpriteList& sprites = *view.hudSprites;
    Panel(sprites, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom);
    for (int item = 0; item < kMenuItemCount; ++item) {
        const bool focused = item == static_cast<int>(menuFocus_);
        Rectangle(sprites, kMenuLeft, MenuItemTop(item), kMenuItemWidth, kMenuItemHeight,
                  focused ? kFocusColour : kButtonColour);
    }
    if (view.font != nullptr) {
        BitmapFont& font = *view.font;
        font.Print(320, kTitleY, kValueColour, 0, "%s", text::kMenuTitle);
        for (int item = 0; item < kMenuItemCount; ++item) {
            const bool focused = item == static_cast<int>(menuFocus_);
            const int32_t y = MenuItemTop(item) + (kMenuItemHeight - font.GetHeight()) / 2;
            const uint32_t colour = focused ? kValueColour : kLabelColour;
            if (static_cast<MenuItem>(item) == MenuItem::PlayComputer) {
                font.Print(320, y, colour, 0, text::kMenuLevelFormat, text::kMenuItems[item],
                           text::kLevels[static_cast<int>(settings_.opponent)]);
            } else {
                font.Print(320, y, colour, 0, "%s", text::kMenuItems[item]);
            }
        }
        font.Print(320, kHintY, kHintColour, 0, "%s", text::kMenuHint);
    }
    if (lines != nullptr) {
        BeginLines(view, *lines);
        PanelFrame(*lines, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom);
        const int32_t top = MenuItemTop(static_cast<int>(menuFocus_));
        Outline(*lines, kMenuLeft, top, kMenuLeft + kMenuItemWidth, top + kMenuItemHeight,
                kFrameColour);
        lines->End();
    }
}

void OptionsScreen::DrawHowToPlay(const GameView& view, LineList* lines) const {
    SpriteList& sprites = *view.hudSprites;
    Panel(sprites, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom);
    Rectangle(sprites, 320 - kButtonWidth / 2, kButtonTop, kButtonWidth, kButtonHeight,
              kFocusColour);
    // The pictures mix text and lines, so without either one the page stays at its panel and Back
    // button.
    if (view.font == nullptr || lines == nullptr)
        return;
    BitmapFont& font = *view.font;
    font.Print(320, kTitleY, kValueColour, 0, "%s", text::kHowTitle);
    for (size_t row = 0; row < std::size(text::kHowLines); ++row) {
        const int32_t top = kHowTop + static_cast<int32_t>(row) * kHowRowHeight;
        PrintLeft(font, kHowTextX, top + (kKeyHeight - font.GetHeight()) / 2 + 4, kLabelColour,
                  text::kHowLines[row]);
    }
    font.Print(320, kHowMoreY, kFixedColour, 0, "%s", text::kHowMore);
    font.Print(320, kButtonTop + (kButtonHeight - font.GetHeight()) / 2, kValueColour, 0, "%s",
               text::kBack);
    font.Print(320, kHintY, kHintColour, 0, "%s", text::kHowHint);

    // The pictures, row by row as the lines above: what is filled first, then
    // the lines over it (sprites drawn between a run's start and its end would
    // move its lines); each key prints its label, so it has a run of its own.
    const auto rowTop = [](int row) { return kHowTop + row * kHowRowHeight; };
    MouseButtonHeld(sprites, kHowPictureX, rowTop(1) - 2, MouseHeld::Left);
    MouseButtonHeld(sprites, kHowPictureX, rowTop(2) - 2, MouseHeld::Right);
    BeginLines(view, *lines);
    PanelFrame(*lines, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom);
    Outline(*lines, 320 - kButtonWidth / 2, kButtonTop, 320 + kButtonWidth / 2,
            kButtonTop + kButtonHeight, kFrameColour);
    // The three mice: moved; its left button held; its right one held and moved.
    for (int row = 0; row < 3; ++row) MousePicture(*lines, kHowPictureX, rowTop(row) - 2, row != 1);
    lines->End();
    // Each entry's row is an index into kHowLines; keys are drawn from left to right as listed.
    const struct {
        int row;
        std::initializer_list<const char*> keys;
    } keyRows[] = {{3, {"C", "Q"}}, {4, {"<", ">", "^", "v"}}, {5, {"Space"}}, {6, {"F1", "Esc"}}};
    for (const auto& keys : keyRows) {
        int32_t width = 0;
        for (const char* key : keys.keys) width += KeyWidth(font, key) + 4;
        // Centres the keys on the column of pictures. The width counts a gap after the last key
        // too: two keys 22 wide make 52, so they start at 166 - 26 = 140 and the second at 166.
        int32_t left = kHowPictureX - width / 2;
        for (const char* key : keys.keys)
            left = KeyCap(view, *lines, left, rowTop(keys.row), key) + 4;
    }
}

// Picks the drawing for the shown page. It changes nothing in the screen, so it can be called once
// a frame or more often.
void OptionsScreen::Draw(const GameView& view, LineList* lines) const {
    if (!open_ || view.hudSprites == nullptr)
        return;
    if (page_ == OptionsPage::Menu) {
        DrawMenu(view, lines);
        return;
    }
    if (page_ == OptionsPage::HowToPlay) {
        DrawHowToPlay(view, lines);
        return;
    }
    Panel(*view.hudSprites, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom);
    for (int row = 0; row < kOptionsRowCount; ++row) DrawRow(view, row);
    if (view.font != nullptr) {
        view.font->Print(320, kTitleY, kValueColour, 0, "%s", text::kTitle);
        // Enter and Esc mean something else during an edit, so the hint changes with it; names
        // have their own wording.
        const char* hint = !editing_        ? text::kHint
                           : IsName(focus_) ? text::kEditHint
                                            : text::kEditAddressHint;
        view.font->Print(320, kHintY, kHintColour, 0, "%s", hint);
    }
    if (lines != nullptr) {
        BeginLines(view, *lines);
        PanelFrame(*lines, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom);
        // A line between the settings and the buttons: the rows end at 379 and the buttons start
        // at 394, so it lies at 387, which is 93 counted from the bottom.
        const auto ruleY = static_cast<float>(480 - (RowTop(kSettingRows) + 8));
        lines->AddLine(kPanelLeft + 20, ruleY, 0, kPanelRight - 20, ruleY, 0,
                       kFrameColour & 0x80FFFFFFu);
        const int focused = IndexOf(focus_);
        // A focused button gets an outline on top of its colour; a focused setting row has just
        // its coloured bar.
        if (IsButton(focused)) {
            const int32_t centre = kButtonCentres[focused - kSettingRows];
            Outline(*lines, centre - kButtonWidth / 2, kButtonTop, centre + kButtonWidth / 2,
                    kButtonTop + kButtonHeight, kFrameColour);
        }
        lines->End();
    }
}

void DrawOptionsHint(const GameView& view, float opacity) {
    // Written as a negated comparison so that a NaN opacity returns here too, before it could
    // reach the conversion to an integer.
    if (view.font == nullptr || !(opacity > 0))
        return;
    // Capped at 1 so that the result fits in one byte; a larger value would lose its top bits in
    // the shift below. An opacity of 0.5 gives 127.
    const auto alpha = static_cast<uint32_t>(std::min(opacity, 1.0f) * 255.0f);
    // Puts the computed opacity in the top byte in place of the hint colour's own, keeping its
    // red, green and blue.
    view.font->Print(578, 8, alpha << 24 | (kHintColour & 0xFFFFFFu), 0, "%s", text::kOptionsHint);
}

// Draws the card and nothing more; showing it and putting it away are up to the caller. Sprites
// are required, while font and lines may be null.
void DrawWelcomeCard(const GameView& view, LineList* lines) {
    if (view.hudSprites == nullptr)
        return;
    Panel(*view.hudSprites, kWelcomeLeft, kWelcomeTop, kWelcomeRight, kWelcomeBottom);
    if (view.font != nullptr) {
        BitmapFont& font = *view.font;
        font.Print(320, kWelcomeTop + 14, kValueColour, 0, "%s", text::kWelcomeTitle);
        // The story, then the ways in, which stand out as the menu's entries.
        constexpr size_t kStory = 4;
        PrintCardLines(font, kWelcomeTop + 46, text::kWelcomeLines, kStory, kLabelColour);
        // Starts four line heights below the first part, at 146 + 88 = 234, so both parts read as
        // one evenly spaced list.
        PrintCardLines(font, kWelcomeTop + 46 + kStory * kCardLineHeight,
                       text::kWelcomeLines + kStory, std::size(text::kWelcomeLines) - kStory,
                       kValueColour);
        font.Print(320, kWelcomeBottom - 30, kHintColour, 0, "%s", text::kWelcomeHint);
    }
    if (lines != nullptr) {
        BeginLines(view, *lines);
        PanelFrame(*lines, kWelcomeLeft, kWelcomeTop, kWelcomeRight, kWelcomeBottom);
        lines->End();
    }
}

// Like the welcome card, this just draws. The keys its text names are not handled here, so a
// change of keys has to be made in both places.
void DrawLeaveCard(const GameView& view, LineList* lines) {
    if (view.hudSprites == nullptr)
        return;
    Panel(*view.hudSprites, kLeaveLeft, kLeaveTop, kLeaveRight, kLeaveBottom);
    if (view.font != nullptr) {
        view.font->Print(320, kLeaveTop + 16, kValueColour, 0, "%s", text::kLeaveTitle);
        // The first line lies at 180 + 50 = 230 and the second at 252, inside a card that ends at
        // 290; a third would nearly touch the frame.
        PrintCardLines(*view.font, kLeaveTop + 50, text::kLeaveLines, std::size(text::kLeaveLines),
                       kLabelColour);
    }
    if (lines != nullptr) {
        BeginLines(view, *lines);
        PanelFrame(*lines, kLeaveLeft, kLeaveTop, kLeaveRight, kLeaveBottom);
        lines->End();
    }
}
