// Windows, the message queue and the cursor, over SDL2.
//
// The engine's shell is written as a classic message-driven program: it
// registers a window class with a window procedure, creates the window, and
// runs a loop that peeks the queue and dispatches messages, rendering when the
// queue is empty. This layer gives it exactly that shape. SDL events are turned
// into messages when the queue is peeked:
//
//   window close button, SDL_QUIT (also SIGINT/SIGTERM)  -> WM_CLOSE
//       (the default procedure answers WM_CLOSE by destroying the window,
//        which sends WM_DESTROY to the procedure)
//   focus gained                                          -> WM_ACTIVATE, WA_ACTIVE
//       (WA_CLICKACTIVE when a mouse button is held at that moment)
//   focus lost, minimised                                 -> WM_ACTIVATE, WA_INACTIVE
//       (minimised: high word of wParam 1)
//   mouse motion over the window                          -> WM_SETCURSOR, then
//                                                            WM_MOUSEMOVE (lParam:
//                                                            client x | y << 16)
//   left / right button over the window                   -> WM_LBUTTONDOWN / UP,
//                                                            WM_RBUTTONDOWN / UP
//   key down / up                                         -> WM_KEYDOWN / WM_KEYUP,
//       or WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is held; wParam the virtual key
//       (VK_* below, letters and digits as their capitals), lParam bit 29 Alt held,
//       bit 30 the key was already down (a repeat). Keys without a virtual key
//       here make no message.
//   text typed                                            -> WM_CHAR per character,
//       wParam its Unicode code point (the text arrives whole from SDL's text
//       input, so TranslateMessage has nothing left to make)
#pragma once

#include <cstdint>

struct SDL_Window;
union SDL_Event;

namespace os {

struct Window;

constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;

// Virtual keys of the key messages (letters 'A'..'Z' and digits '0'..'9' are
// their own codes).
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_DELETE = 0x2E;
constexpr uint32_t VK_F1 = 0x70;  // F1..F12 follow in order

// Bits of a key message's lParam.
constexpr intptr_t kKeyAltHeld = intptr_t{1} << 29;
constexpr intptr_t kKeyWasDown = intptr_t{1} << 30;

// The client coordinates of a mouse message's lParam.
inline int32_t MouseX(intptr_t lParam) {
    return static_cast<int16_t>(lParam & 0xFFFF);
}
inline int32_t MouseY(intptr_t lParam) {
    return static_cast<int16_t>((lParam >> 16) & 0xFFFF);
}

// Hit-test code in the low word of WM_SETCURSOR's lParam (the high word holds
// the mouse message that caused it).
constexpr uint32_t HTCLIENT = 1;

constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;
constexpr uint32_t WA_CLICKACTIVE = 2;

constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_OVERLAPPEDWINDOW = 0x00000300;

constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

constexpr uint32_t kLowWordMask = 0xFFFF;

using WindowProcedure = intptr_t (*)(Window* window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam);

struct Message {
    Window* window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Point {
    int32_t x = 0, y = 0;
};

struct WindowClass {
    uint32_t style = 0;
    WindowProcedure procedure = nullptr;
    bool arrowCursor = false;  // false: no class cursor
    const char* className = "";
};

// Starts SDL's video (and events) the first time it is needed; false when no
// display can be used. The drivers that show nothing (offscreen, dummy) count
// only when SDL_VIDEODRIVER names them, as tests and scripted runs do. Every
// call below that needs SDL calls it.
bool InitVideo();

bool RegisterWindowClass(const WindowClass& windowClass);

// Creates a hidden window of a registered class; x, y, width and height are the
// outer frame, as the shell asks for them. Null when the class is unknown or SDL
// cannot make a window.
Window* CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                       int x, int y, int width, int height);

// Sends WM_DESTROY to the window's procedure, then hides the SDL window (see
// NativeWindow) and drops the messages still queued for it.
bool DestroyWindow(Window* window);
bool IsWindow(Window* window);

// True when the window exists and the command is one of the SW_* values above.
bool ShowWindow(Window* window, int showCommand);
// Nothing is painted outside the renderer; true when the window exists.
bool UpdateWindow(Window* window);

// A pointer the window's owner keeps on it, as GWLP_USERDATA is kept: its
// procedure finds the program it belongs to there. Null until set, and for a
// window that is gone.
void SetWindowUserData(Window* window, void* data);
void* WindowUserData(Window* window);

uint32_t GetWindowStyle(Window* window);
uint32_t GetWindowExStyle(Window* window);
void SetWindowStyle(Window* window, uint32_t style);
void SetWindowExStyle(Window* window, uint32_t exStyle);

// Widens a client rectangle to the outer rectangle a window of that style has.
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool menu, uint32_t exStyle);
// Moves and/or resizes the outer frame (SWP_* flags).
// The requested size is what GetClientRect reports afterwards, even when the
// native window cannot take it (it gets the size clamped to 1..kMaxNativeSize):
// the device then refuses a back buffer of that size instead of silently
// rendering at another one. On SDL's offscreen driver, whose GL surfaces keep
// the size they were made with, a new size gets a new SDL window (the current
// GL context moves over to it).
bool SetWindowPos(Window* window, int x, int y, int width, int height, uint32_t flags);
constexpr int kMaxNativeSize = 16384;
bool GetClientRect(Window* window, Rect* rect);
bool ClientToScreen(Window* window, Point* point);
bool IsMinimized(Window* window);
bool HasFocus(Window* window);

// The queue. Peek turns pending SDL events into messages first.
bool PeekMessage(Message* message, bool remove);
bool TranslateMessage(const Message& message);
intptr_t DispatchMessage(const Message& message);
void PostQuitMessage(int exitCode);
bool PostMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window's procedure at once, as Windows' SendMessage does.
intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t DefWindowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The window's icon, from `width` x `height` texels R, G, B, A, row after
// row from the top (copied); false when the window or the picture is unusable.
bool SetWindowIcon(Window* window, const uint8_t* rgba, int width, int height);

// No cursor shows over our windows when it is hidden; the shell hides it on
// every WM_SETCURSOR unless a screen of its own wants the pointer.
void HideCursor();
void ShowCursor();
bool SetCursorPos(int x, int y);  // screen coordinates

// Null once the window is destroyed. The SDL window itself lives on, hidden,
// until the process exits, so a GL context made on it can still be made current
// by whoever releases GL objects during static destruction.
// A resize may replace the SDL window (where the driver cannot resize a GL
// surface, see SetWindowPos): ask for it each time rather than keep it.
SDL_Window* NativeWindow(Window* window);

// Where Peek takes its events from: SDL's own queue unless a test injects a
// source that hands out scripted events (and may also pump SDL).
class EventSource {
  public:
    virtual ~EventSource() = default;
    virtual bool Poll(SDL_Event* event) = 0;
};
void SetEventSource(EventSource* source);  // null: SDL's queue

}  // namespace os
