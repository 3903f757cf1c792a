#include "platform/input/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/input_devices.h"
#include "platform/os/port.h"
#include "platform/os/window.h"
#include "tests/support/offscreen.h"

namespace {

class OffscreenVideo : public ::testing::Environment {
  public:
    void SetUp() override { os::UseHeadlessVideo(); }
};
const auto* const offscreenVideo = ::testing::AddGlobalTestEnvironment(new OffscreenVideo);

std::vector<std::string> ReadLog() {
    std::vector<std::string> lines;
    std::ifstream in("debug.log");
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The window procedure does what the game's shell does on activation.
InputDevices* activeDevices = nullptr;
intptr_t ShellLikeProcedure(os::Window* window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
    if (message == os::WM_ACTIVATE && activeDevices != nullptr) {
        activeDevices->Reacquire();
    }
    return os::DefWindowProc(window, message, wParam, lParam);
}

using test_support::ScriptedEvents;

constexpr uint8_t kEscape = 0x01, kQ = 0x10, kW = 0x11, kC = 0x2E, kSpace = 0x39;
constexpr uint8_t kUp = 0xC8, kLeft = 0xCB, kRight = 0xCD, kDown = 0xD0;

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(os::InitVideo());
        os::WindowClass windowClass;
        windowClass.procedure = ShellLikeProcedure;
        windowClass.className = "input test";
        os::RegisterWindowClass(windowClass);
        os::SetEventSource(&script_);
        Drain();
        logStart_ = ReadLog().size();
    }

    void TearDown() override {
        // The keyboard and mouse state outlive a test; leave nothing held.
        for (SDL_Scancode scancode : std::set<SDL_Scancode>(held_)) {
            Key(scancode, false);
        }
        for (uint8_t button : std::set<uint8_t>(buttonsHeld_)) {
            Button(button, false);
        }
        activeDevices = nullptr;
        devices_.reset();
        for (os::Window* window : windows_) {
            os::DestroyWindow(window);
        }
        Drain();
        os::SetEventSource(nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    os::Window* MakeWindow(int width, int height) {
        os::Window* window =
            os::CreateWindowEx(0, "input test", "input test", 0, 30, 40, width, height);
        windows_.push_back(window);
        return window;
    }

    // The game's start-up: a window, then Init and SetScreen with 640 x 480.
    InputDevices& Start(int clientWidth = 640, int clientHeight = 480) {
        window_ = MakeWindow(clientWidth, clientHeight);
        EXPECT_NE(window_, nullptr);
        devices_ = std::make_unique<InputDevices>();
        activeDevices = devices_.get();
        EXPECT_TRUE(devices_->Init(window_, nullptr));
        devices_->SetScreen(640, 480);
        return *devices_;
    }

    void Drain() {
        os::Message message;
        while (os::PeekMessage(&message, true)) {
            os::DispatchMessage(message);
        }
    }

    // Focus changes arrive the way the window system sends them, and reach
    // the procedure as WM_ACTIVATE.
    void Focus(bool gained) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(os::NativeWindow(window_));
        event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        script_.events.push_back(event);
        Drain();
    }

    void Key(SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        if (down) {
            held_.insert(scancode);
        } else {
            held_.erase(scancode);
        }
    }

    void Button(uint8_t sdlButton, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = sdlButton;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        if (down) {
            buttonsHeld_.insert(sdlButton);
        } else {
            buttonsHeld_.erase(sdlButton);
        }
    }

    // x, y: where the cursor is in the window's client area afterwards.
    void Motion(int xrel, int yrel, int x = 320, int y = 240) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = SDL_GetWindowID(os::NativeWindow(window_));
        event.motion.xrel = xrel;
        event.motion.yrel = yrel;
        event.motion.x = x;
        event.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    std::vector<std::string> NewLogLines() const {
        std::vector<std::string> lines = ReadLog();
        return {lines.begin() + static_cast<long>(std::min(logStart_, lines.size())), lines.end()};
    }

    ScriptedEvents script_;
    os::Window* window_ = nullptr;
    std::unique_ptr<InputDevices> devices_;
    std::vector<os::Window*> windows_;
    std::set<SDL_Scancode> held_;
    std::set<uint8_t> buttonsHeld_;
    size_t logStart_ = 0;
};

TEST(KeyCodeTable, MapsSdlScancodesToKeyboardCodes) {
    const struct {
        SDL_Scancode scancode;
        uint8_t code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},
        {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_W, 0x11},
        {SDL_SCANCODE_C, 0x2E},
        {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_UP, 0xC8},
        {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD},
        {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_1, 0x02},
        {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_KP_5, 0x4C},
        {SDL_SCANCODE_KP_9, 0x49},
        {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_KP_MINUS, 0x4A},
        {SDL_SCANCODE_KP_PLUS, 0x4E},
        {SDL_SCANCODE_KP_PERIOD, 0x53},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
        {SDL_SCANCODE_LSHIFT, 0x2A},
        {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_RCTRL, 0x9D},
        {SDL_SCANCODE_LALT, 0x38},
        {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_LGUI, 0xDB},
        {SDL_SCANCODE_RGUI, 0xDC},
        {SDL_SCANCODE_APPLICATION, 0xDD},
        {SDL_SCANCODE_F1, 0x3B},
        {SDL_SCANCODE_F10, 0x44},
        {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_PRINTSCREEN, 0xB7},
        {SDL_SCANCODE_SCROLLLOCK, 0x46},
        {SDL_SCANCODE_PAUSE, 0xC5},
        {SDL_SCANCODE_INSERT, 0xD2},
        {SDL_SCANCODE_DELETE, 0xD3},
        {SDL_SCANCODE_HOME, 0xC7},
        {SDL_SCANCODE_END, 0xCF},
        {SDL_SCANCODE_PAGEUP, 0xC9},
        {SDL_SCANCODE_PAGEDOWN, 0xD1},
        {SDL_SCANCODE_GRAVE, 0x29},
        {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
        {SDL_SCANCODE_VOLUMEUP, 0xB0},
        {SDL_SCANCODE_MUTE, 0xA0},
        {SDL_SCANCODE_AUDIOPLAY, 0xA2},
        {SDL_SCANCODE_AUDIONEXT, 0x99},
        // No code: unknown, keys the classic keyboard lacks, out of range.
        {SDL_SCANCODE_UNKNOWN, 0},
        {SDL_SCANCODE_F24, 0},
        {static_cast<SDL_Scancode>(1000), 0},
        {SDL_NUM_SCANCODES, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(input::KeyCodeFromScancode(c.scancode), c.code)
            << SDL_GetScancodeName(c.scancode) << " (" << c.scancode << ")";
    }
}

// Every key of a 104-key board has its own code: a key left out of the table
// or two keys sharing a code would make one key unreadable.
TEST(KeyCodeTable, EveryKeyOfAFullKeyboardHasItsOwnCode) {
    std::vector<int> board;
    for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_KP_PERIOD; ++s) {
        board.push_back(s);  // letters, digits, punctuation, F1-F12, editing, keypad
    }
    for (int s = SDL_SCANCODE_LCTRL; s <= SDL_SCANCODE_RGUI; ++s) {
        board.push_back(s);
    }
    board.push_back(SDL_SCANCODE_APPLICATION);
    board.push_back(SDL_SCANCODE_NONUSBACKSLASH);
    std::set<uint8_t> codes;
    for (int s : board) {
        if (s == SDL_SCANCODE_NONUSHASH) {
            continue;  // shares its position, and so its code, with the backslash
        }
        const uint8_t code = input::KeyCodeFromScancode(s);
        EXPECT_NE(code, 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
        EXPECT_TRUE(codes.insert(code).second)
            << SDL_GetScancodeName(static_cast<SDL_Scancode>(s)) << " reuses code " << int{code};
    }
}

TEST_F(InputTest, InjectedKeysReadAsTheirCodesAndNothingElse) {
    InputDevices& in = Start();
    Focus(true);
    const struct {
        SDL_Scancode scancode;
        uint8_t code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, kEscape}, {SDL_SCANCODE_Q, kQ},         {SDL_SCANCODE_W, kW},
        {SDL_SCANCODE_C, kC},           {SDL_SCANCODE_SPACE, kSpace}, {SDL_SCANCODE_UP, kUp},
        {SDL_SCANCODE_LEFT, kLeft},     {SDL_SCANCODE_RIGHT, kRight}, {SDL_SCANCODE_DOWN, kDown},
        {SDL_SCANCODE_RCTRL, 0x9D},     {SDL_SCANCODE_KP_ENTER, 0x9C}};
    for (const auto& c : cases) {
        Key(c.scancode, true);
        in.Poll();
        for (int code = 0; code < 256; ++code) {
            EXPECT_EQ(in.KeyDown(code) != 0, code == c.code)
                << SDL_GetScancodeName(c.scancode) << " held, code " << code;
        }
        EXPECT_EQ(in.KeyDown(c.code), 0x80);
        Key(c.scancode, false);
        in.Poll();
        EXPECT_EQ(in.KeyDown(c.code), 0);
    }
    EXPECT_EQ(in.KeyDown(-1), 0);
    EXPECT_EQ(in.KeyDown(256), 0);
    EXPECT_EQ(in.KeyPressed(1000), 0);
}

// The same edge rule serves keys and buttons: one poll flagged, and the poll
// that clears the flag does not look at the state.
TEST_F(InputTest, EdgesLastOnePollAndNeedAPollUpBetweenThem) {
    InputDevices& in = Start();
    Focus(true);
    const struct {
        const char* name;
        std::vector<bool> held;    // per poll
        std::vector<int> flagged;  // pressed / clicked per poll
    } cases[] = {
        {"held for many polls", {true, true, true, true, true}, {1, 0, 0, 0, 0}},
        {"up for one poll only", {true, false, true, false, true}, {1, 0, 0, 0, 1}},
        {"up for two polls", {true, false, false, true, true}, {1, 0, 0, 1, 0}},
        {"tapped every other poll", {false, true, false, true, false}, {0, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Start each case from a state the last edge test saw as up.
        Key(SDL_SCANCODE_SPACE, false);
        Button(SDL_BUTTON_LEFT, false);
        in.Poll();
        in.Poll();
        for (size_t poll = 0; poll < c.held.size(); ++poll) {
            Key(SDL_SCANCODE_SPACE, c.held[poll]);
            Button(SDL_BUTTON_LEFT, c.held[poll]);
            in.Poll();
            EXPECT_EQ(in.KeyPressed(kSpace), c.flagged[poll]) << c.name << ", poll " << poll + 1;
            EXPECT_EQ(in.ButtonClicked(0), c.flagged[poll]) << c.name << ", poll " << poll + 1;
            EXPECT_EQ(in.KeyDown(kSpace) != 0, c.held[poll]) << c.name << ", poll " << poll + 1;
            EXPECT_EQ(in.ButtonDown(0) != 0, c.held[poll]) << c.name << ", poll " << poll + 1;
        }
    }
}

TEST_F(InputTest, MouseButtonsAreNumberedLeftRightMiddleX1) {
    InputDevices& in = Start();
    Focus(true);
    const struct {
        uint8_t sdlButton;
        int button;  // -1: not one of the four
    } cases[] = {{SDL_BUTTON_LEFT, 0},
                 {SDL_BUTTON_RIGHT, 1},
                 {SDL_BUTTON_MIDDLE, 2},
                 {SDL_BUTTON_X1, 3},
                 {SDL_BUTTON_X2, -1}};
    for (const auto& c : cases) {
        Button(c.sdlButton, true);
        in.Poll();
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(in.ButtonDown(b) != 0, b == c.button) << "SDL button " << int{c.sdlButton};
            EXPECT_EQ(in.ButtonClicked(b), b == c.button ? 1 : 0);
        }
        Button(c.sdlButton, false);
        in.Poll();
    }
    EXPECT_EQ(in.ButtonDown(4), 0);
    EXPECT_EQ(in.ButtonClicked(-1), 0);
}

// The game puts the cursor back at the window's centre every frame. Only the
// mouse's own motion may count, however far the cursor jumps.
TEST_F(InputTest, MouseMotionIsRelativeAndRecentringAddsNone) {
    InputDevices& in = Start();
    Focus(true);
    os::Point anchor{320, 240};
    ASSERT_TRUE(os::ClientToScreen(window_, &anchor));

    const struct {
        const char* name;
        std::vector<std::array<int, 4>> motions;  // xrel, yrel, x, y
        int dx, dy;
    } cases[] = {
        {"one motion", {{5, -3, 325, 237}}, 5, -3},
        {"motions add up", {{3, 4, 323, 244}, {2, -1, 325, 243}, {-10, 0, 315, 243}}, -5, 3},
        {"cursor thrown back to the centre", {{0, 0, 320, 240}}, 0, 0},
        {"cursor jumps from a corner to the centre", {{7, 7, 639, 479}, {0, 0, 320, 240}}, 7, 7},
        {"no motion at all", {}, 0, 0},
    };
    for (const auto& c : cases) {
        for (const auto& m : c.motions) {
            Motion(m[0], m[1], m[2], m[3]);
        }
        os::SetCursorPos(anchor.x, anchor.y);
        in.Poll();
        EXPECT_EQ(in.mouseDX, c.dx) << c.name;
        EXPECT_EQ(in.mouseDY, c.dy) << c.name;
        EXPECT_EQ(in.mouse.x, c.dx) << c.name;
        in.Poll();
        EXPECT_EQ(in.mouseDX, 0) << c.name << ": motion is not read twice";
        EXPECT_EQ(in.mouseDY, 0) << c.name << ": motion is not read twice";
    }
}

TEST_F(InputTest, WheelCountsNotchesOf120) {
    InputDevices& in = Start();
    Focus(true);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    wheel.wheel.y = 1;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    in.Poll();
    EXPECT_EQ(in.mouse.z, 120);
}

class CursorTest : public InputTest {};

TEST_F(CursorTest, ClientPointsScaleToTheVirtualScreen) {
    InputDevices& in = Start(1280, 960);
    Focus(true);
    EXPECT_EQ(in.clientWidth, 1280);
    EXPECT_EQ(in.clientHeight, 960);
    const struct {
        int x, y;
        int32_t cursorX, cursorY;
    } cases[] = {
        {0, 0, 0, 0},          {1279, 959, 639, 479},
        {-10, 5, -5, 2},  // left of the window: negative, truncated toward zero
        {-3, -3, -1, -1},      {2000, 1200, 640, 480},  // past the far edges: held there
        {1281, 961, 640, 480},
    };
    for (const auto& c : cases) {
        Motion(0, 0, c.x, c.y);
        in.Poll();
        EXPECT_EQ(in.cursorX, c.cursorX) << "client " << c.x << ", " << c.y;
        EXPECT_EQ(in.cursorY, c.cursorY) << "client " << c.x << ", " << c.y;
    }
}

TEST_F(CursorTest, UnmeasuredClientAreaKeepsTheCursor) {
    window_ = MakeWindow(640, 480);
    devices_ = std::make_unique<InputDevices>();
    activeDevices = devices_.get();
    ASSERT_TRUE(devices_->Init(window_, nullptr));
    // No SetScreen: no client size to scale by.
    Motion(0, 0, 100, 100);
    devices_->Poll();
    EXPECT_EQ(devices_->cursorX, 0);
    EXPECT_EQ(devices_->cursorY, 0);
    devices_->SetScreen(640, 480);
    devices_->Poll();
    EXPECT_EQ(devices_->cursorX, 100);
}

// Devices work for the focused window only; the activation that brings the
// focus back re-acquires them.
TEST_F(InputTest, NothingIsReadWithoutFocusAndAllOfItAfterReacquire) {
    InputDevices& in = Start();
    ASSERT_FALSE(os::HasFocus(window_));  // the offscreen driver never gives it

    Key(SDL_SCANCODE_W, true);
    Button(SDL_BUTTON_LEFT, true);
    Motion(4, 4);
    in.Poll();
    EXPECT_EQ(in.KeyDown(kW), 0);
    EXPECT_EQ(in.KeyPressed(kW), 0);
    EXPECT_EQ(in.ButtonDown(0), 0);
    EXPECT_EQ(in.mouseDX, 0);

    Focus(true);  // WM_ACTIVATE -> Reacquire
    in.Poll();
    EXPECT_NE(in.KeyDown(kW), 0);
    EXPECT_EQ(in.KeyPressed(kW), 1);
    EXPECT_NE(in.ButtonDown(0), 0);
    EXPECT_EQ(in.mouseDX, 0) << "motion made while unfocused is not kept";
    Motion(6, 1);
    in.Poll();
    EXPECT_EQ(in.mouseDX, 6);

    Focus(false);
    Motion(9, 9);
    in.Poll();
    EXPECT_EQ(in.KeyDown(kW), 0) << "a key held while the focus left is not stuck down";
    EXPECT_EQ(in.ButtonDown(0), 0);
    EXPECT_EQ(in.mouseDX, 0);

    // Focus without the activation's Reacquire: the device stays lost.
    activeDevices = nullptr;
    Focus(true);
    in.Poll();
    EXPECT_EQ(in.KeyDown(kW), 0);
    in.Reacquire();
    in.Poll();
    EXPECT_NE(in.KeyDown(kW), 0);
    EXPECT_EQ(in.KeyPressed(kW), 1);
}

TEST_F(InputTest, InitLogsEachStepAndFailsOnAWindowlessKeyboard) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
        const int attached = SDL_NumJoysticks();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        if (attached > 0) {
            GTEST_SKIP() << "a real joystick is attached";
        }
    }
    InputDevices& in = Start();
    EXPECT_FALSE(in.joystickPresent);
    std::vector<std::string> lines = NewLogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "> Joystick não encontrado no sistema.");
    EXPECT_EQ(lines.back(), "> DirectInput iniciado com sucesso.");
    Focus(true);
    in.Poll();
    EXPECT_EQ(in.joystickX, 0);
    EXPECT_EQ(in.joystickY, 0);
    for (uint8_t button : in.joystickButtons) {
        EXPECT_EQ(button, 0);
    }

    logStart_ = ReadLog().size();
    InputDevices windowless;
    EXPECT_FALSE(windowless.Init(nullptr, nullptr));
    lines = NewLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], ">WARNING: Erro ao setar modo cooperativo para o teclado em DirectInput.");
    windowless.SetScreen(640, 480);
    windowless.Poll();  // a failed start-up leaves a harmless object
    EXPECT_EQ(windowless.KeyDown(kW), 0);
}

class JoystickTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        if (SDL_NumJoysticks() > 0) {
            GTEST_SKIP() << "a real joystick is attached";
        }
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 130, 0);
        ASSERT_GE(index_, 0) << SDL_GetError();
        stick_ = SDL_JoystickOpen(index_);
        ASSERT_NE(stick_, nullptr);
    }
    void TearDown() override {
        InputTest::TearDown();
        if (stick_ != nullptr) {
            SDL_JoystickClose(stick_);
        }
        if (index_ >= 0) {
            SDL_JoystickDetachVirtual(index_);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    int index_ = -1;
    SDL_Joystick* stick_ = nullptr;
};

TEST_F(JoystickTest, AxesReadAsADirectionOnlyAtTheEndsOfTheRange) {
    InputDevices& in = Start();
    EXPECT_TRUE(in.joystickPresent);
    const std::vector<std::string> lines = NewLogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "> Encontrado dispositivo de Joystick no sistema.");
    Focus(true);

    const struct {
        int16_t raw;
        int direction;
    } cases[] = {
        {32767, 1},  {-32768, -1}, {32734, 0},  // 32734 reads +999
        {-32735, 0},                            // reads -999
        {0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick_, 0, c.raw), 0);
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick_, 1, c.raw), 0);
        in.Poll();
        EXPECT_EQ(in.joystickX, c.direction) << "raw " << c.raw;
        EXPECT_EQ(in.joystickY, c.direction) << "raw " << c.raw;
    }

    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick_, 5, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick_, 127, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick_, 129, SDL_PRESSED), 0);
    in.Poll();
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(in.joystickButtons[i], (i == 5 || i == 127) ? 1 : 0) << "button " << i;
    }

    // Without the focus the joystick is neither read nor re-acquired.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick_, 0, 32767), 0);
    Focus(false);
    in.Poll();
    EXPECT_EQ(in.joystickX, 0);
    EXPECT_EQ(in.joystickButtons[5], 0);
}

// The device scales SDL's full range onto the range it was given, ends exact.
TEST_F(JoystickTest, DeviceScalesAxesOntoTheirRange) {
    window_ = MakeWindow(640, 480);
    std::unique_ptr<input::System> system = input::System::Create();
    ASSERT_NE(system, nullptr);
    ASSERT_GE(system->JoystickCount(), 1);
    std::unique_ptr<input::Device> joystick = system->CreateJoystick(index_);
    ASSERT_NE(joystick, nullptr);
    ASSERT_EQ(joystick->AxisCount(), 2);
    EXPECT_EQ(joystick->SetAxisRange(0, -1000, 1000), input::Result::Ok);
    EXPECT_EQ(joystick->SetAxisRange(1, 5, 5), input::Result::InvalidParam);
    EXPECT_EQ(joystick->SetAxisRange(2, -1000, 1000), input::Result::InvalidParam);
    ASSERT_EQ(joystick->SetCooperativeLevel(window_, input::kExclusive | input::kBackground),
              input::Result::Ok);
    ASSERT_EQ(joystick->Acquire(), input::Result::Ok);

    const struct {
        int16_t raw;
        int32_t x;  // range -1000..1000
        int32_t y;  // default range 0..65535
    } cases[] = {{-32768, -1000, 0},
                 {32767, 1000, 65535},
                 {0, 0, 32768},
                 {32734, 999, 65502},
                 {-32735, -999, 33}};
    for (const auto& c : cases) {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick_, 0, c.raw), 0);
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick_, 1, c.raw), 0);
        ASSERT_EQ(joystick->Poll(), input::Result::Ok);
        input::JoystickState state;
        ASSERT_EQ(joystick->GetDeviceState(sizeof state, &state), input::Result::Ok);
        EXPECT_EQ(state.x, c.x) << "raw " << c.raw;
        EXPECT_EQ(state.y, c.y) << "raw " << c.raw;
    }
    input::MouseState wrongBlock;
    EXPECT_EQ(joystick->GetDeviceState(sizeof wrongBlock, &wrongBlock),
              input::Result::InvalidParam);
    EXPECT_EQ(joystick->GetDeviceState(sizeof(input::JoystickState), nullptr),
              input::Result::InvalidParam);
}

}  // namespace
