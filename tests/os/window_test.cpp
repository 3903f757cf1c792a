#include "platform/os/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/message_box.h"
#include "platform/os/port.h"
#include "tests/support/offscreen.h"

namespace {

// Headless: every window here lives on SDL's offscreen driver.
class OffscreenVideo : public ::testing::Environment {
  public:
    void SetUp() override { os::UseHeadlessVideo(); }
};
const auto* const offscreenVideo = ::testing::AddGlobalTestEnvironment(new OffscreenVideo);

struct Seen {
    os::Window* window;
    uint32_t message;
    uintptr_t wParam;
    void* userData;  // what the window kept when the message came
};
std::vector<Seen> seen;
int quitCode = 0;

// Behaves like the game's shell: quits on WM_DESTROY and hands everything on
// to the default procedure.
intptr_t ShellLikeProcedure(os::Window* window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
    seen.push_back(Seen{window, message, wParam, os::WindowUserData(window)});
    if (message == os::WM_DESTROY) {
        os::PostQuitMessage(quitCode);
    }
    return os::DefWindowProc(window, message, wParam, lParam);
}

constexpr const char* kClass = "Test Window";

using test_support::ScriptedEvents;

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(os::InitVideo());
        os::WindowClass windowClass;
        windowClass.procedure = ShellLikeProcedure;
        windowClass.className = kClass;
        os::RegisterWindowClass(windowClass);  // already there after the first test
        os::SetEventSource(&script_);
        os::Message leftover;
        while (os::PeekMessage(&leftover, true)) {
        }
        seen.clear();
        quitCode = 0;
    }

    void TearDown() override {
        for (os::Window* window : windows_) {
            os::DestroyWindow(window);
        }
        os::Message leftover;
        while (os::PeekMessage(&leftover, true)) {
        }
        os::SetEventSource(nullptr);
    }

    os::Window* Create(uint32_t style = os::WS_SYSMENU | os::WS_MINIMIZEBOX,
                       uint32_t exStyle = os::WS_EX_OVERLAPPEDWINDOW) {
        os::Window* window = os::CreateWindowEx(exStyle, kClass, "Title", style, 10, 10, 640, 480);
        if (window != nullptr) {
            windows_.push_back(window);
        }
        return window;
    }

    void PushWindowEvent(os::Window* window, SDL_WindowEventID id) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(os::NativeWindow(window));
        event.window.event = static_cast<Uint8>(id);
        script_.events.push_back(event);
    }

    void PushEvent(uint32_t type) {
        SDL_Event event{};
        event.type = type;
        script_.events.push_back(event);
    }

    // A button on the window's frame, where it is no button message of ours.
    void PushFrameButton(uint32_t type) {
        SDL_Event event{};
        event.type = type;
        event.button.button = SDL_BUTTON_LEFT;
        script_.events.push_back(event);
    }

    void PushMotion(os::Window* window, int x = 0, int y = 0) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = SDL_GetWindowID(os::NativeWindow(window));
        event.motion.x = x;
        event.motion.y = y;
        script_.events.push_back(event);
    }

    void PushKey(os::Window* window, SDL_Keycode key, bool down, bool repeat = false) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(os::NativeWindow(window));
        event.key.keysym.sym = key;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        event.key.repeat = repeat ? 1 : 0;
        script_.events.push_back(event);
    }

    void PushText(os::Window* window, const char* utf8) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(os::NativeWindow(window));
        std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
        script_.events.push_back(event);
    }

    std::vector<os::Message> Drain() {
        std::vector<os::Message> messages;
        os::Message message;
        while (os::PeekMessage(&message, true)) {
            messages.push_back(message);
        }
        return messages;
    }

    ScriptedEvents script_;
    std::vector<os::Window*> windows_;
};

TEST_F(WindowTest, ClassesAreCheckedBeforeAWindowIsMade) {
    EXPECT_EQ(os::CreateWindowEx(0, "no such class", "x", 0, 0, 0, 100, 100), nullptr);
    EXPECT_EQ(os::CreateWindowEx(0, nullptr, "x", 0, 0, 0, 100, 100), nullptr);

    os::WindowClass again;
    again.procedure = ShellLikeProcedure;
    again.className = "TEST WINDOW";  // class names ignore case
    EXPECT_FALSE(os::RegisterWindowClass(again));
    os::WindowClass noProcedure;
    noProcedure.className = "no procedure";
    EXPECT_FALSE(os::RegisterWindowClass(noProcedure));
    EXPECT_EQ(os::CreateWindowEx(0, "no procedure", "x", 0, 0, 0, 100, 100), nullptr);

    os::Window* window = os::CreateWindowEx(0, "test window", "x", 0, 0, 0, 100, 100);
    EXPECT_NE(window, nullptr);
    os::DestroyWindow(window);
}

TEST_F(WindowTest, NewWindowIsHiddenGlCapableAndHasTheClientSizeAskedFor) {
    os::Window* window = Create();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(os::IsWindow(window));
    EXPECT_EQ(os::GetWindowStyle(window), os::WS_SYSMENU | os::WS_MINIMIZEBOX);
    EXPECT_EQ(os::GetWindowExStyle(window), os::WS_EX_OVERLAPPEDWINDOW);

    SDL_Window* native = os::NativeWindow(window);
    ASSERT_NE(native, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(native), "Title");
    uint32_t flags = SDL_GetWindowFlags(native);
    EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);

    os::Rect client;
    ASSERT_TRUE(os::GetClientRect(window, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);

    os::Point centre{320, 240};
    ASSERT_TRUE(os::ClientToScreen(window, &centre));
    EXPECT_EQ(centre.x, 330);
    EXPECT_EQ(centre.y, 250);

    EXPECT_TRUE(os::ShowWindow(window, os::SW_SHOWNORMAL));
    EXPECT_TRUE(os::UpdateWindow(window));
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN);
    EXPECT_FALSE(os::ShowWindow(window, 77));
    EXPECT_TRUE(os::ShowWindow(window, os::SW_SHOWMINIMIZED));
    EXPECT_TRUE(os::IsMinimized(window));
    EXPECT_TRUE(os::ShowWindow(window, os::SW_RESTORE));
    EXPECT_FALSE(os::IsMinimized(window));
}

TEST_F(WindowTest, FrameIsZeroSoAdjustLeavesTheRectangle) {
    os::Rect rect{0, 0, 640, 480};
    EXPECT_TRUE(os::AdjustWindowRectEx(&rect, os::WS_SYSMENU | os::WS_MINIMIZEBOX, false,
                                       os::WS_EX_OVERLAPPEDWINDOW));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);
    EXPECT_FALSE(os::AdjustWindowRectEx(nullptr, 0, false, 0));
}

TEST_F(WindowTest, SetWindowPosHonoursNoMoveAndNoSize) {
    struct Case {
        uint32_t flags;
        int x, y, width, height;
    };
    const Case cases[] = {
        {0, 50, 60, 800, 600},
        {os::SWP_NOMOVE | os::SWP_NOZORDER | os::SWP_NOACTIVATE, 10, 10, 800, 600},
        {os::SWP_NOSIZE, 50, 60, 640, 480},
        {os::SWP_NOMOVE | os::SWP_NOSIZE, 10, 10, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        os::Window* window = Create();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(os::SetWindowPos(window, 50, 60, 800, 600, c.flags));
        os::Rect client;
        ASSERT_TRUE(os::GetClientRect(window, &client));
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        int width = 0, height = 0, x = 0, y = 0;
        SDL_GetWindowSize(os::NativeWindow(window), &width, &height);
        SDL_GetWindowPosition(os::NativeWindow(window), &x, &y);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST_F(WindowTest, AbsurdSizeIsRecordedButTheNativeWindowGetsOneItCanTake) {
    struct Case {
        int width, height, nativeWidth, nativeHeight;
    };
    const Case cases[] = {
        {0, 0, 1, 1},
        {-640, 480, 1, 480},
        {100000, 70000, os::kMaxNativeSize, os::kMaxNativeSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        os::Window* window = Create();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(os::SetWindowPos(window, 0, 0, c.width, c.height, os::SWP_NOMOVE));
        os::Rect client;
        ASSERT_TRUE(os::GetClientRect(window, &client));
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        int width = 0, height = 0;
        SDL_GetWindowSize(os::NativeWindow(window), &width, &height);
        EXPECT_EQ(width, c.nativeWidth);
        EXPECT_EQ(height, c.nativeHeight);
    }
}

TEST_F(WindowTest, FullScreenFittingStylesAreKept) {
    os::Window* window = Create();
    ASSERT_NE(window, nullptr);
    os::SetWindowStyle(window, 0);
    os::SetWindowExStyle(window, os::WS_EX_TOPMOST);
    EXPECT_EQ(os::GetWindowStyle(window), 0u);
    EXPECT_EQ(os::GetWindowExStyle(window), os::WS_EX_TOPMOST);
    ASSERT_TRUE(os::SetWindowPos(window, 0, 0, 1024, 768, 0));
    os::Point origin;
    ASSERT_TRUE(os::ClientToScreen(window, &origin));
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
}

// The whole road of a click on the close button, as the shell's loop walks it.
TEST_F(WindowTest, CloseBecomesDestroyAndThenQuitWithTheCode) {
    os::Window* window = Create();
    ASSERT_NE(window, nullptr);
    SDL_Window* native = os::NativeWindow(window);
    uint32_t nativeId = SDL_GetWindowID(native);
    quitCode = 7;
    PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);

    os::Message message;
    ASSERT_TRUE(os::PeekMessage(&message, true));
    EXPECT_EQ(message.window, window);
    EXPECT_EQ(message.message, os::WM_CLOSE);
    EXPECT_FALSE(os::TranslateMessage(message));
    os::DispatchMessage(message);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, os::WM_CLOSE);
    EXPECT_EQ(seen[1].message, os::WM_DESTROY);
    EXPECT_EQ(seen[1].window, window);
    EXPECT_FALSE(os::IsWindow(window));
    EXPECT_EQ(os::NativeWindow(window), nullptr);
    // The SDL window outlives the destroyed one, hidden, for a GL device's sake.
    EXPECT_EQ(SDL_GetWindowFromID(nativeId), native);
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_HIDDEN);

    ASSERT_TRUE(os::PeekMessage(&message, true));
    EXPECT_EQ(message.message, os::WM_QUIT);
    EXPECT_EQ(message.window, nullptr);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(os::DispatchMessage(message), 0);
    EXPECT_EQ(seen.size(), 2u);  // WM_QUIT reaches no procedure
    EXPECT_FALSE(os::PeekMessage(&message, true));
}

TEST_F(WindowTest, DestroyedWindowGetsNoMoreMessages) {
    os::Window* window = Create();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(os::PostMessage(window, os::WM_SETCURSOR, 0, 0));
    PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
    os::Message message;
    ASSERT_TRUE(os::PeekMessage(&message, false));  // both now queued

    ASSERT_TRUE(os::DestroyWindow(window));
    EXPECT_FALSE(os::DestroyWindow(window));
    seen.clear();
    std::vector<os::Message> left = Drain();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].message, os::WM_QUIT);

    EXPECT_FALSE(os::PostMessage(window, os::WM_CLOSE, 0, 0));
    EXPECT_EQ(os::SendMessage(window, os::WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(os::DispatchMessage(os::Message{window, os::WM_CLOSE, 0, 0}), 0);
    EXPECT_TRUE(seen.empty());
}

// The procedure finds its owner through the window, up to the last message.
TEST_F(WindowTest, UserDataBelongsToOneWindowUntilItIsDestroyed) {
    os::Window* first = Create();
    os::Window* second = Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(os::WindowUserData(first), nullptr) << "nothing until set";
    int owners[2] = {};
    os::SetWindowUserData(first, &owners[0]);
    os::SetWindowUserData(second, &owners[1]);
    EXPECT_EQ(os::WindowUserData(first), &owners[0]);
    EXPECT_EQ(os::WindowUserData(second), &owners[1]);

    seen.clear();
    ASSERT_TRUE(os::DestroyWindow(first));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().message, os::WM_DESTROY);
    EXPECT_EQ(seen.back().userData, &owners[0]) << "WM_DESTROY still reaches the owner";
    EXPECT_EQ(os::WindowUserData(first), nullptr) << "a window that is gone keeps nothing";
    os::SetWindowUserData(first, &owners[1]);
    EXPECT_EQ(os::WindowUserData(first), nullptr);
    EXPECT_EQ(os::WindowUserData(second), &owners[1]);
}

TEST_F(WindowTest, FocusAndMinimiseBecomeActivate) {
    os::Window* window = Create();
    ASSERT_NE(window, nullptr);
    struct Step {
        bool buttonHeld;
        SDL_WindowEventID event;
        uintptr_t wParam;
        bool focused, minimized;
    };
    const Step steps[] = {
        {false, SDL_WINDOWEVENT_FOCUS_GAINED, os::WA_ACTIVE, true, false},
        {false, SDL_WINDOWEVENT_FOCUS_LOST, os::WA_INACTIVE, false, false},
        {true, SDL_WINDOWEVENT_FOCUS_GAINED, os::WA_CLICKACTIVE, true, false},
        {false, SDL_WINDOWEVENT_MINIMIZED, os::WA_INACTIVE | (1u << 16), true, true},
        {false, SDL_WINDOWEVENT_FOCUS_LOST, os::WA_INACTIVE, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.event));
        if (step.buttonHeld) {
            PushFrameButton(SDL_MOUSEBUTTONDOWN);
        }
        PushWindowEvent(window, step.event);
        if (step.buttonHeld) {
            PushFrameButton(SDL_MOUSEBUTTONUP);
        }
        std::vector<os::Message> messages = Drain();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].window, window);
        EXPECT_EQ(messages[0].message, os::WM_ACTIVATE);
        EXPECT_EQ(messages[0].wParam, step.wParam);
        EXPECT_EQ(os::HasFocus(window), step.focused);
        EXPECT_EQ(os::IsMinimized(window), step.minimized);
    }
    // Restoring brings no message of its own: focus follows separately.
    PushWindowEvent(window, SDL_WINDOWEVENT_RESTORED);
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(os::IsMinimized(window));
}

TEST_F(WindowTest, QuitRequestClosesEveryLiveWindowOnce) {
    os::Window* first = Create();
    os::Window* second = Create();
    os::Window* gone = Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(gone, nullptr);
    ASSERT_TRUE(os::DestroyWindow(gone));
    Drain();

    // Closing the last window gives SDL's close event and then SDL_QUIT.
    PushWindowEvent(second, SDL_WINDOWEVENT_CLOSE);
    PushEvent(SDL_QUIT);
    std::vector<os::Message> messages = Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].window, second);
    EXPECT_EQ(messages[0].message, os::WM_CLOSE);
    EXPECT_EQ(messages[1].window, first);
    EXPECT_EQ(messages[1].message, os::WM_CLOSE);
}

TEST_F(WindowTest, MouseMotionAsksForTheCursorAndMovesOnce) {
    os::Window* window = Create();
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 5; ++i) {
        PushMotion(window, 10 * i, 7 * i);
    }
    std::vector<os::Message> messages = Drain();
    ASSERT_EQ(messages.size(), 2u);  // a burst asks once and moves to where it ended
    EXPECT_EQ(messages[0].message, os::WM_SETCURSOR);
    EXPECT_EQ(messages[0].wParam, reinterpret_cast<uintptr_t>(window));
    EXPECT_EQ(static_cast<uint32_t>(messages[0].lParam) & os::kLowWordMask, os::HTCLIENT);
    EXPECT_EQ(messages[1].message, os::WM_MOUSEMOVE);
    EXPECT_EQ(os::MouseX(messages[1].lParam), 40);
    EXPECT_EQ(os::MouseY(messages[1].lParam), 28);

    os::HideCursor();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    os::ShowCursor();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    os::HideCursor();
}

TEST_F(WindowTest, KeysTextAndButtonsBecomeMessages) {
    os::Window* window = Create();
    ASSERT_NE(window, nullptr);
    PushKey(window, SDLK_F1, true);
    PushKey(window, SDLK_F1, true, true);
    PushKey(window, SDLK_F1, false);
    PushKey(window, SDLK_KP_ENTER, true);
    PushKey(window, SDLK_LALT, true);  // no virtual key of its own, but Alt is now held
    PushKey(window, SDLK_RETURN, true);
    PushKey(window, SDLK_LALT, false);
    PushKey(window, SDLK_m, true);
    PushKey(window, SDLK_CAPSLOCK, true);  // no virtual key: no message
    // Latin-1, a code point beyond it, then a malformed tail that ends the text.
    PushText(window, "a\xC3\xA9\xE2\x82\xAC\xC3");
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = SDL_GetWindowID(os::NativeWindow(window));
    button.button.button = SDL_BUTTON_LEFT;
    button.button.x = 300;
    button.button.y = 200;
    script_.events.push_back(button);
    button.type = SDL_MOUSEBUTTONUP;
    button.button.button = SDL_BUTTON_RIGHT;
    script_.events.push_back(button);

    struct Expected {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    const intptr_t at = 300 | 200 << 16;
    const Expected expected[] = {
        {os::WM_KEYDOWN, os::VK_F1, 1},
        {os::WM_KEYDOWN, os::VK_F1, 1 | os::kKeyWasDown},
        {os::WM_KEYUP, os::VK_F1, 1 | os::kKeyWasDown},
        {os::WM_KEYDOWN, os::VK_RETURN, 1},
        {os::WM_SYSKEYDOWN, os::VK_RETURN, 1 | os::kKeyAltHeld},
        {os::WM_KEYDOWN, 'M', 1},
        {os::WM_CHAR, 'a', 1},
        {os::WM_CHAR, 0xE9, 1},
        {os::WM_CHAR, 0x20AC, 1},
        {os::WM_LBUTTONDOWN, 0, at},
        {os::WM_RBUTTONUP, 0, at},
    };
    const std::vector<os::Message> messages = Drain();
    ASSERT_EQ(messages.size(), std::size(expected));
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].window, window);
        EXPECT_EQ(messages[i].message, expected[i].message);
        EXPECT_EQ(messages[i].wParam, expected[i].wParam);
        EXPECT_EQ(messages[i].lParam, expected[i].lParam);
    }
}

TEST_F(WindowTest, PeekWithoutRemoveLeavesTheMessage) {
    os::PostQuitMessage(2);
    os::Message message;
    ASSERT_TRUE(os::PeekMessage(&message, false));
    EXPECT_EQ(message.message, os::WM_QUIT);
    ASSERT_TRUE(os::PeekMessage(&message, false));
    EXPECT_EQ(message.message, os::WM_QUIT);
    ASSERT_TRUE(os::PeekMessage(&message, true));
    EXPECT_EQ(message.wParam, 2u);
    EXPECT_FALSE(os::PeekMessage(&message, true));
    EXPECT_FALSE(os::PeekMessage(nullptr, true));
}

TEST_F(WindowTest, UnknownPointersAreNotWindows) {
    int notAWindow = 0;
    os::Window* bogus = reinterpret_cast<os::Window*>(&notAWindow);
    os::Rect rect;
    os::Point point;
    EXPECT_FALSE(os::IsWindow(nullptr));
    EXPECT_FALSE(os::IsWindow(bogus));
    EXPECT_FALSE(os::GetClientRect(bogus, &rect));
    EXPECT_FALSE(os::ClientToScreen(bogus, &point));
    EXPECT_FALSE(os::SetWindowPos(bogus, 0, 0, 1, 1, 0));
    EXPECT_FALSE(os::ShowWindow(bogus, os::SW_SHOW));
    EXPECT_FALSE(os::DestroyWindow(bogus));
    EXPECT_EQ(os::NativeWindow(bogus), nullptr);
}

TEST_F(WindowTest, MessageBoxWithoutAScreenWritesToStderrAndReturnsAtOnce) {
    os::Window* window = Create();
    ASSERT_NE(window, nullptr);
    ::testing::internal::CaptureStderr();
    int answer = os::MessageBox(window, "Texto da caixa", "Erro", os::MB_OK | os::MB_ICONERROR);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, os::IDOK);
    EXPECT_NE(err.find("Erro: Texto da caixa"), std::string::npos);
    EXPECT_EQ(os::MessageBox(nullptr, nullptr, nullptr, os::MB_OK), os::IDOK);
}

// A GL device is a global released during static destruction, after the shell
// destroyed its window: the context must still become current then, and
// nothing may fail on the way out.
TEST(WindowExitDeathTest, ContextOnADestroyedWindowIsUsableDuringStaticDestruction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            os::WindowClass windowClass;
            windowClass.procedure = ShellLikeProcedure;
            windowClass.className = "exit";
            os::RegisterWindowClass(windowClass);
            os::Window* window = os::CreateWindowEx(0, "exit", "exit", 0, 0, 0, 64, 64);
            if (window == nullptr) {
                std::_Exit(2);
            }
            static SDL_Window* native = os::NativeWindow(window);
            static SDL_GLContext context = SDL_GL_CreateContext(native);
            if (context == nullptr) {
                std::_Exit(3);
            }
            struct LateDevice {
                ~LateDevice() {
                    if (SDL_GL_MakeCurrent(native, context) != 0) {
                        std::_Exit(4);
                    }
                    SDL_GL_DeleteContext(context);
                }
            };
            static LateDevice device;
            os::DestroyWindow(window);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
