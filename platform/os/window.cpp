#include "platform/os/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/display_loss.h"

namespace os {

struct Window {
    SDL_Window* native = nullptr;
    uint32_t nativeId = 0;
    WindowProcedure procedure = nullptr;
    void* userData = nullptr;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int width = 0;
    int height = 0;
    bool destroying = false;  // inside DestroyWindow, WM_DESTROY being sent
    bool destroyed = false;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
};

namespace {

struct RegisteredClass {
    std::string name;
    WindowProcedure procedure = nullptr;
};

struct State {
    bool videoStarted = false;
    bool shutDown = false;  // past the exit cleanup: every call is a harmless no-op
    std::vector<RegisteredClass> classes;
    // Destroyed windows stay listed (only marked) so a stale pointer is still
    // recognised as "no longer a window" and never mistaken for a new one.
    std::vector<std::unique_ptr<Window>> windows;
    std::deque<Message> queue;
    EventSource* source = nullptr;
    uint32_t buttonsSeen = 0;  // mouse buttons held, as told by the events we translated
    bool altHeld = false;      // either Alt key, as told by the key events we translated
};

// Never destroyed: a global object of the game may call into this layer from
// its destructor in any order, and must find the state still there.
State& S() {
    static State* state = new State();
    return *state;
}

// Destroys the SDL windows and quits SDL after every ordinary global object is
// gone. The GL device is such a global, released at static destruction with its
// context made current on our window, so the window must outlive it.
void Shutdown() {
    State& s = S();
    if (s.shutDown) {
        return;
    }
    s.shutDown = true;
    for (auto& window : s.windows) {
        if (window->native != nullptr) {
            SDL_DestroyWindow(window->native);
            window->native = nullptr;
        }
    }
    s.windows.clear();
    s.queue.clear();
    s.source = nullptr;
    if (s.videoStarted) {
        SDL_Quit();
        s.videoStarted = false;
    }
}

struct ExitOwner {
    ~ExitOwner() { Shutdown(); }
};

// The lowest user priority is constructed first and therefore destroyed last,
// after the default-priority globals of every translation unit.
#if defined(__GNUC__)
ExitOwner exitOwner __attribute__((init_priority(101)));
#else
ExitOwner exitOwner;
#endif

bool SameClassName(const std::string& a, const char* b) {
    size_t length = std::char_traits<char>::length(b);
    if (a.size() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

const RegisteredClass* FindClass(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const auto& registered : S().classes) {
        if (SameClassName(registered.name, name)) {
            return &registered;
        }
    }
    return nullptr;
}

// Only pointers we handed out and that are not destroyed yet are windows; any
// other value (stale, null, garbage) is answered without touching it.
Window* Live(Window* window) {
    if (window == nullptr) {
        return nullptr;
    }
    for (const auto& owned : S().windows) {
        if (owned.get() == window) {
            return owned->destroyed ? nullptr : owned.get();
        }
    }
    return nullptr;
}

Window* LiveByNativeId(uint32_t id) {
    for (const auto& owned : S().windows) {
        if (!owned->destroyed && owned->nativeId == id) {
            return owned.get();
        }
    }
    return nullptr;
}

int NativeSize(int size) {
    return std::clamp(size, 1, kMaxNativeSize);
}

// SDL's offscreen driver gives a GL window a drawing surface of the size the
// window was created with and never resizes it, while it reports the new size
// to everyone who asks (SDL_GetWindowSize, SDL_GL_GetDrawableSize): a resized
// window would draw only the bottom-left corner of what it claims to show.
bool SurfaceFollowsResize() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "offscreen") != 0;
}

// Style 0 with "topmost" is how the device asks for a window that covers the
// screen: no frame, above everything else.
void ApplyStyle(Window* window) {
    bool topmost = (window->exStyle & WS_EX_TOPMOST) != 0;
    bool frameless = window->style == 0 && topmost;
    SDL_SetWindowBordered(window->native, frameless ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowAlwaysOnTop(window->native, topmost ? SDL_TRUE : SDL_FALSE);
}

// Replaces the native window by one of the given size, where resizing the old
// one would leave its surface behind (see SurfaceFollowsResize). A GL context
// current on the old window moves to the new one; whoever draws on it asks for
// the native window through NativeWindow rather than keeping it. False, with
// the old window kept, when SDL cannot make the new one.
bool RenewNative(Window* window, int width, int height) {
    int oldWidth = 0;
    int oldHeight = 0;
    SDL_GetWindowSize(window->native, &oldWidth, &oldHeight);
    if (oldWidth == width && oldHeight == height) {
        return true;  // the surface already has that size
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window->native, &x, &y);
    SDL_Window* renewed = SDL_CreateWindow(window->title.c_str(), x, y, width, height,
                                           SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (renewed == nullptr) {
        std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
        return false;
    }
    SDL_Window* old = window->native;
    SDL_GLContext current = SDL_GL_GetCurrentWindow() == old ? SDL_GL_GetCurrentContext() : nullptr;
    window->native = renewed;
    window->nativeId = SDL_GetWindowID(renewed);
    ApplyStyle(window);
    if (window->visible) {
        SDL_ShowWindow(renewed);
    }
    if (window->minimized) {
        SDL_MinimizeWindow(renewed);
    }
    if (current != nullptr) {
        SDL_GL_MakeCurrent(renewed, current);
    }
    SDL_DestroyWindow(old);
    return true;
}

void Post(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    S().queue.push_back(Message{window, message, wParam, lParam});
}

bool ClosePending(Window* window) {
    for (const auto& queued : S().queue) {
        if (queued.window == window && queued.message == WM_CLOSE) {
            return true;
        }
    }
    return false;
}

uint32_t ButtonsHeld() {
    uint32_t held = S().buttonsSeen;
    if (S().videoStarted) {
        held |= SDL_GetMouseState(nullptr, nullptr);
    }
    return held;
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
    Window* window = LiveByNativeId(event.windowID);
    if (window == nullptr) {
        return;
    }
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (!ClosePending(window)) {
                Post(window, WM_CLOSE, 0, 0);
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            window->focused = true;
            Post(window, WM_ACTIVATE, ButtonsHeld() != 0 ? WA_CLICKACTIVE : WA_ACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            window->focused = false;
            // A release that happens elsewhere may never reach us.
            S().buttonsSeen = 0;
            Post(window, WM_ACTIVATE, WA_INACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            window->minimized = true;
            Post(window, WM_ACTIVATE, WA_INACTIVE | (uintptr_t{1} << 16), 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            // Activation comes with the focus event that follows.
            window->minimized = false;
            break;
        default:
            break;
    }
}

// The virtual key of an SDL key, 0 for one the messages do not carry.
uint32_t VirtualKey(const SDL_Keysym& key) {
    const SDL_Keycode code = key.sym;
    if (code >= SDLK_a && code <= SDLK_z) {
        return static_cast<uint32_t>(code - SDLK_a) + 'A';
    }
    if (code >= SDLK_0 && code <= SDLK_9) {
        return static_cast<uint32_t>(code - SDLK_0) + '0';
    }
    if (code >= SDLK_F1 && code <= SDLK_F12) {
        return static_cast<uint32_t>(code - SDLK_F1) + VK_F1;
    }
    switch (code) {
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_END:
            return VK_END;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_DELETE:
            return VK_DELETE;
        default:
            return 0;
    }
}

void TranslateKey(const SDL_KeyboardEvent& event) {
    State& s = S();
    const bool down = event.type == SDL_KEYDOWN;
    const SDL_Scancode scancode = event.keysym.scancode;
    if (scancode == SDL_SCANCODE_LALT || scancode == SDL_SCANCODE_RALT) {
        s.altHeld = down;
    }
    Window* window = LiveByNativeId(event.windowID);
    const uint32_t key = VirtualKey(event.keysym);
    if (window == nullptr || key == 0) {
        return;
    }
    const bool alt = s.altHeld || (event.keysym.mod & KMOD_ALT) != 0;
    intptr_t lParam = 1;
    if (alt) {
        lParam |= kKeyAltHeld;
    }
    if (!down || event.repeat != 0) {
        lParam |= kKeyWasDown;
    }
    const uint32_t message =
        alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    Post(window, message, key, lParam);
}

// One WM_CHAR per code point of the typed UTF-8 text; a malformed sequence
// ends the text there.
void TranslateText(const SDL_TextInputEvent& event) {
    Window* window = LiveByNativeId(event.windowID);
    if (window == nullptr) {
        return;
    }
    const auto* text = reinterpret_cast<const unsigned char*>(event.text);
    const size_t size = strnlen(event.text, sizeof event.text);
    for (size_t i = 0; i < size;) {
        const unsigned char lead = text[i];
        size_t length = 1;
        uint32_t point = lead;
        if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            point = lead & 0x07u;
        } else if (lead >= 0xE0) {
            length = lead < 0xF0 ? 3 : 0;
            point = lead & 0x0Fu;
        } else if (lead >= 0xC2) {
            length = 2;
            point = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            length = 0;
        }
        if (length == 0 || i + length > size) {
            return;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((text[i + k] & 0xC0u) != 0x80u) {
                return;
            }
            point = point << 6 | (text[i + k] & 0x3Fu);
        }
        Post(window, WM_CHAR, point, 1);
        i += length;
    }
}

intptr_t PackPoint(int32_t x, int32_t y) {
    return static_cast<intptr_t>(static_cast<uint16_t>(x) |
                                 static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}

// A burst of motion makes one set-cursor and one mouse-move message: the
// move queued last takes the newest position.
void TranslateMotion(const SDL_MouseMotionEvent& event) {
    State& s = S();
    Window* window = LiveByNativeId(event.windowID);
    if (window == nullptr) {
        return;
    }
    const intptr_t position = PackPoint(event.x, event.y);
    if (!s.queue.empty()) {
        Message& last = s.queue.back();
        if (last.window == window && last.message == WM_MOUSEMOVE) {
            last.lParam = position;
            return;
        }
    }
    const intptr_t hit = static_cast<intptr_t>((WM_MOUSEMOVE << 16) | HTCLIENT);
    Post(window, WM_SETCURSOR, reinterpret_cast<uintptr_t>(window), hit);
    Post(window, WM_MOUSEMOVE, 0, position);
}

void TranslateButton(const SDL_MouseButtonEvent& event) {
    State& s = S();
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    if (event.button >= 1 && event.button <= 32) {
        if (down) {
            s.buttonsSeen |= SDL_BUTTON(event.button);
        } else {
            s.buttonsSeen &= ~SDL_BUTTON(event.button);
        }
    }
    Window* window = LiveByNativeId(event.windowID);
    if (window == nullptr) {
        return;
    }
    uint32_t message = 0;
    if (event.button == SDL_BUTTON_LEFT) {
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    } else if (event.button == SDL_BUTTON_RIGHT) {
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    } else {
        return;
    }
    Post(window, message, 0, PackPoint(event.x, event.y));
}

void Translate(const SDL_Event& event) {
    State& s = S();
    switch (event.type) {
        case SDL_QUIT:
            // The last window closed, or SIGINT/SIGTERM: every window is asked
            // to close, so the program leaves the way a click on close does.
            for (const auto& owned : s.windows) {
                if (!owned->destroyed && !ClosePending(owned.get())) {
                    Post(owned.get(), WM_CLOSE, 0, 0);
                }
            }
            break;
        case SDL_WINDOWEVENT:
            TranslateWindowEvent(event.window);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            TranslateButton(event.button);
            break;
        case SDL_MOUSEMOTION:
            TranslateMotion(event.motion);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKey(event.key);
            break;
        case SDL_TEXTINPUT:
            TranslateText(event.text);
            break;
        default:
            break;
    }
}

void Pump() {
    State& s = S();
    if (s.shutDown) {
        return;
    }
    SDL_Event event;
    if (s.source != nullptr) {
        while (s.source->Poll(&event)) {
            Translate(event);
        }
        return;
    }
    if (!s.videoStarted) {
        return;
    }
    while (SDL_PollEvent(&event) != 0) {
        Translate(event);
    }
}

bool DriverShowsPictures(const char* driver) {
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 &&
           std::strcmp(driver, "dummy") != 0;
}

// SDL_VIDEODRIVER (or its hint) names one driver or a comma-separated list.
bool DriverAskedFor(const char* driver) {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver == nullptr || asked == nullptr) {
        return false;
    }
    const size_t length = std::strlen(driver);
    for (const char* at = asked;; ++at) {
        const char* end = std::strchr(at, ',');
        const size_t size = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        if (size == length && SDL_strncasecmp(at, driver, length) == 0) {
            return true;
        }
        if (end == nullptr) {
            return false;
        }
        at = end;
    }
}

}  // namespace

bool InitVideo() {
    State& s = S();
    if (s.shutDown) {
        return false;
    }
    if (s.videoStarted) {
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
        return false;
    }
    // With no display SDL settles for a driver that shows nothing, and a game
    // would then play on unseen. Those drivers serve only whoever names them.
    if (!DriverShowsPictures(SDL_GetCurrentVideoDriver()) &&
        !DriverAskedFor(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    WatchDisplayLoss();
    // On X11 the visual is fixed when the window is made, so the renderer's
    // framebuffer has to be asked for before the first window exists.
#if defined(BRAKKA_GLES)
    // OpenGL ES 3.0: WebGL2 in a page.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s.videoStarted = true;
    return true;
}

bool RegisterWindowClass(const WindowClass& windowClass) {
    if (S().shutDown || windowClass.procedure == nullptr || windowClass.className == nullptr ||
        windowClass.className[0] == '\0' || FindClass(windowClass.className) != nullptr) {
        return false;
    }
    S().classes.push_back(RegisteredClass{windowClass.className, windowClass.procedure});
    return true;
}

Window* CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                       int x, int y, int width, int height) {
    const RegisteredClass* registered = FindClass(className);
    if (registered == nullptr || !InitVideo()) {
        return nullptr;
    }
    auto window = std::make_unique<Window>();
    window->procedure = registered->procedure;
    window->title = title != nullptr ? title : "";
    window->style = style;
    window->exStyle = exStyle;
    // The window manager draws the frame outside the SDL window, so the outer
    // size the caller asks for is the client size.
    window->width = width;
    window->height = height;
    window->native = SDL_CreateWindow(window->title.c_str(), x, y, NativeSize(width),
                                      NativeSize(height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window->native == nullptr) {
        std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
        return nullptr;
    }
    window->nativeId = SDL_GetWindowID(window->native);
    ApplyStyle(window.get());
    S().windows.push_back(std::move(window));
    return S().windows.back().get();
}

bool DestroyWindow(Window* window) {
    window = Live(window);
    if (window == nullptr || window->destroying) {
        return false;
    }
    window->destroying = true;
    SendMessage(window, WM_DESTROY, 0, 0);
    window->destroyed = true;
    window->visible = false;
    window->focused = false;
    SDL_HideWindow(window->native);
    std::deque<Message>& queue = S().queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [window](const Message& m) { return m.window == window; }),
                queue.end());
    return true;
}

bool IsWindow(Window* window) {
    return Live(window) != nullptr;
}

bool ShowWindow(Window* window, int showCommand) {
    window = Live(window);
    if (window == nullptr) {
        return false;
    }
    switch (showCommand) {
        case SW_HIDE:
            SDL_HideWindow(window->native);
            window->visible = false;
            return true;
        case SW_SHOWMINIMIZED:
            SDL_ShowWindow(window->native);
            SDL_MinimizeWindow(window->native);
            window->visible = true;
            window->minimized = true;
            return true;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            SDL_ShowWindow(window->native);
            if (window->minimized) {
                SDL_RestoreWindow(window->native);
                window->minimized = false;
            }
            window->visible = true;
            return true;
        case SW_SHOW:
            SDL_ShowWindow(window->native);
            window->visible = true;
            return true;
        default:
            return false;
    }
}

bool UpdateWindow(Window* window) {
    return Live(window) != nullptr;
}

uint32_t GetWindowStyle(Window* window) {
    window = Live(window);
    return window != nullptr ? window->style : 0;
}

uint32_t GetWindowExStyle(Window* window) {
    window = Live(window);
    return window != nullptr ? window->exStyle : 0;
}

void SetWindowUserData(Window* window, void* data) {
    window = Live(window);
    if (window != nullptr)
        window->userData = data;
}

void* WindowUserData(Window* window) {
    window = Live(window);
    return window != nullptr ? window->userData : nullptr;
}

void SetWindowStyle(Window* window, uint32_t style) {
    window = Live(window);
    if (window != nullptr) {
        window->style = style;
        ApplyStyle(window);
    }
}

void SetWindowExStyle(Window* window, uint32_t exStyle) {
    window = Live(window);
    if (window != nullptr) {
        window->exStyle = exStyle;
        ApplyStyle(window);
    }
}

bool AdjustWindowRectEx(Rect* rect, uint32_t, bool, uint32_t) {
    // Zero frame: decorations are the window manager's and lie outside.
    return rect != nullptr;
}

bool SetWindowPos(Window* window, int x, int y, int width, int height, uint32_t flags) {
    window = Live(window);
    if (window == nullptr) {
        return false;
    }
    if ((flags & SWP_NOMOVE) == 0) {
        SDL_SetWindowPosition(window->native, x, y);
    }
    if ((flags & SWP_NOSIZE) == 0) {
        window->width = width;
        window->height = height;
        const int nativeWidth = NativeSize(width);
        const int nativeHeight = NativeSize(height);
        if (SurfaceFollowsResize() || !RenewNative(window, nativeWidth, nativeHeight)) {
            SDL_SetWindowSize(window->native, nativeWidth, nativeHeight);
        }
    }
    // SDL cannot raise a window without giving it the input focus, so a change
    // of z-order happens only when activation is allowed too.
    if ((flags & SWP_NOACTIVATE) == 0 && (flags & SWP_NOZORDER) == 0 && window->visible) {
        SDL_RaiseWindow(window->native);
    }
    return true;
}

bool GetClientRect(Window* window, Rect* rect) {
    window = Live(window);
    if (window == nullptr || rect == nullptr) {
        return false;
    }
    *rect = Rect{0, 0, window->width, window->height};
    return true;
}

bool ClientToScreen(Window* window, Point* point) {
    window = Live(window);
    if (window == nullptr || point == nullptr) {
        return false;
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window->native, &x, &y);
    point->x += x;
    point->y += y;
    return true;
}

bool IsMinimized(Window* window) {
    window = Live(window);
    return window != nullptr && window->minimized;
}

bool HasFocus(Window* window) {
    window = Live(window);
    return window != nullptr && window->focused;
}

bool PeekMessage(Message* message, bool remove) {
    if (message == nullptr) {
        return false;
    }
    Pump();
    std::deque<Message>& queue = S().queue;
    if (queue.empty()) {
        return false;
    }
    *message = queue.front();
    if (remove) {
        queue.pop_front();
    }
    return true;
}

bool TranslateMessage(const Message&) {
    // Characters come from SDL's text input as WM_CHAR already.
    return false;
}

intptr_t DispatchMessage(const Message& message) {
    if (message.message == WM_QUIT) {
        return 0;
    }
    Window* window = Live(message.window);
    if (window == nullptr) {
        return 0;
    }
    return window->procedure(window, message.message, message.wParam, message.lParam);
}

void PostQuitMessage(int exitCode) {
    if (S().shutDown) {
        return;
    }
    Post(nullptr, WM_QUIT, static_cast<uintptr_t>(static_cast<intptr_t>(exitCode)), 0);
}

bool PostMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (S().shutDown || (window != nullptr && Live(window) == nullptr)) {
        return false;
    }
    Post(window, message, wParam, lParam);
    return true;
}

intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    window = Live(window);
    if (window == nullptr) {
        return 0;
    }
    return window->procedure(window, message, wParam, lParam);
}

intptr_t DefWindowProc(Window* window, uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_CLOSE) {
        DestroyWindow(window);
    }
    return 0;
}

void HideCursor() {
    if (InitVideo()) {
        SDL_ShowCursor(SDL_DISABLE);
    }
}

void ShowCursor() {
    if (InitVideo()) {
        SDL_ShowCursor(SDL_ENABLE);
    }
}

bool SetCursorPos(int x, int y) {
    return InitVideo() && SDL_WarpMouseGlobal(x, y) == 0;
}

bool SetWindowIcon(Window* window, const uint8_t* rgba, int width, int height) {
    window = Live(window);
    if (window == nullptr || rgba == nullptr || width <= 0 || height <= 0 ||
        width > kMaxNativeSize || height > kMaxNativeSize) {
        return false;
    }
    // SDL copies the texels; the surface only lends them for the call.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(rgba), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        return false;
    }
    SDL_SetWindowIcon(window->native, surface);
    SDL_FreeSurface(surface);
    return true;
}

SDL_Window* NativeWindow(Window* window) {
    window = Live(window);
    return window != nullptr ? window->native : nullptr;
}

void SetEventSource(EventSource* source) {
    if (!S().shutDown) {
        S().source = source;
    }
}

}  // namespace os
