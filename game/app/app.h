// The program: one App holds everything the game runs with (the device wrapper,
// the packages, the sound, the game and its view, the settings and the screens),
// starts it up, runs one pass of the loop at a time and shuts it down. A
// platform's loop calls Pass once per turn of its own loop: the desktop's
// message loop (RunMessageLoop) is one such caller; a loop that calls back once
// per displayed frame is another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/camera.h"
#include "engine/core/debug_log.h"
#include "engine/core/graphics.h"
#include "engine/core/input_devices.h"
#include "engine/core/light_set.h"
#include "engine/draw2d/bitmap_font.h"
#include "engine/draw2d/gdi_text.h"
#include "engine/draw2d/line_list.h"
#include "engine/draw2d/sprite_list.h"
#include "engine/resources/animated_x_mesh.h"
#include "engine/resources/package_file.h"
#include "engine/resources/package_read_ahead.h"
#include "engine/resources/paint_tex.h"
#include "engine/resources/texture_list.h"
#include "engine/resources/x_mesh.h"
#include "game/ai/computer_player.h"
#include "game/app/frame_pacer.h"
#include "game/app/options_screen.h"
#include "game/app/settings.h"
#include "game/net/session.h"
#include "game/sim/game_state.h"
#include "game/view/characters.h"
#include "game/view/chat_overlay.h"
#include "game/view/city_mesh.h"
#include "game/view/game_frame.h"
#include "game/view/game_view.h"
#include "game/view/sound_cues.h"
#include "game/view/view_state.h"
#include "platform/gfx/device.h"
#include "platform/os/window.h"

// The program instance handle of the classic entry point; our platform has
// none to give, and nothing reads it.
using InstanceHandle = void*;

// Whether a frame waits out its period (FramePeriod) before it is presented:
// the desktop's loop does; a loop that the display calls back, a scripted run
// and the benchmarks do not.
enum class LoopPacing : uint8_t { Paced, Unpaced };

// What a program driving the game adds to each pass: brakka3d adds nothing;
// brakka3d-run feeds its script and counts its frames.
struct LoopHooks {
    // Once the messages waiting are dispatched, before the frame; false ends
    // the loop as the quit message does.
    std::function<bool()> beforeFrame;
    // After that pass, whether a frame was rendered (the window active) or not.
    std::function<void()> afterFrame;
};

class App {
  public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The window, the device, the packages and the first game. False when the
    // window or the device cannot be made.
    bool Start(InstanceHandle instance, int showCommand);
    // One pass of the loop: every message waiting is dispatched, then one frame
    // is rendered while the window is active (in the background the network is
    // still answered). False once the quit message came or beforeFrame said
    // stop, and on every call after that; nothing inside waits or loops on.
    bool Pass(const LoopHooks& hooks);
    void Shutdown();

    // One frame alone, the messages left waiting: the benchmarks and the tests.
    void RenderFrame();
    // The welcome card of a first start (no settings file): before Start,
    // whether it may show at all (a scripted run starts without it); after,
    // whether it shows now.
    void AllowWelcome(bool allowed) { welcomeAllowed_ = allowed; }
    bool WelcomeShown() const { return welcome_; }
    // The question before leaving a match, asked by Escape.
    bool LeaveAsked() const { return leaveAsked_; }
    // The shortest time a paced frame lasts now, in seconds (0: none): the
    // settings' frame rate, capped while the game only waits.
    double FramePeriod() const;
    void SetPacing(LoopPacing pacing) { pacing_ = pacing; }

    // Takes new settings as if the player had made them on the options screen:
    // shown, applied and written at once (names, statistics, sound, window).
    void ChangeSettings(const Settings& next);
    // One entry of the settings (section "player2", name "control", value
    // "hard") changed that way; false, with the reason in `why`, for one the
    // settings cannot take.
    bool ChangeSetting(const char* section, const char* name, const char* value, std::string* why);

    // The window's procedure: it finds its App through the window's user data.
    static intptr_t WindowProc(os::Window* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

    // For the tools and the tests that drive the real game.
    Graphics& graphics() { return graphics_; }
    TextureList& textures() { return textures_; }
    GameState& game() { return game_; }
    // What the view keeps of the game, and the city as it is drawn.
    ViewState& viewState() { return viewState_; }
    CityMesh& cityMesh() { return cityMesh_; }
    const GameView& view() const { return view_; }
    const BitmapFont& font() const { return font_; }
    SettingsFile& settings() { return settings_; }
    const OptionsScreen& options() const { return options_; }
    // The game with another machine, when there is one.
    NetSession& net() { return network_; }
    // Says a line to the room, as the chat's entry does; false when the session
    // is in no room, nothing is left of the line or lines come too fast.
    bool Say(const char* text);
    // Whether the session is in a room of a lobby server (playing, watching or
    // waiting there): the chat is open to it.
    bool InRoom() const;
    const ChatOverlay& chat() const { return chat_; }
    os::Window* window() const { return window_; }
    int32_t screenWidth() const { return screenWidth_; }
    int32_t screenHeight() const { return screenHeight_; }
    int32_t textureFilter() const { return textureFilter_; }

  private:
    // The game's own lines go to the same log, from the first one on.
    struct GameLogToDebugLog {
        GameLogToDebugLog();
    };

    bool CreateMainWindow();
    intptr_t OnMessage(os::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void ReadPackagesAhead();
    bool LoadTexture(const char* name, uint32_t mipLevels);
    void ShowLoadingPicture();
    void ShowWindowIcon();
    void MakeThrowerBodies();
    void ReapplyStartupStates();
    void FitToBackBuffer();
    void SettleWindowChange();
    void ApplyWindowSettings();
    void ToggleFullScreen();
    std::vector<OptionsSize> WindowSizes();
    void OpenOptions();
    void ShowPlayerNames();
    void StartChosenGame();
    void CarryOut(const Settings& next, const OptionsRequest& request);
    FrameInput PlayersInput();
    os::Point ScreenPoint(intptr_t lParam);
    void OnKey(uint32_t message, uintptr_t key, intptr_t lParam);
    void DismissWelcome(bool click);
    bool AnyKeyPressed() const;
    void AnswerLeave();
    void OnPointer(uint32_t message, intptr_t lParam);
    void ChatKey(uintptr_t key);
    void TypeInChat(uint32_t codePoint);
    void TakeChat(double frameSeconds);
    const char* Speaker(const ChatLine& line) const;
    void DrawScreenOverlays(double frameSeconds);
    void Quit();
    void FinishFrame(const FrameEffects& effects);
    void StepSound();
    void OnSceneFailed();
    void ServiceNetworkInBackground();

    // Made in this order and destroyed in the reverse: the device wrapper first
    // so that it is released last, after everything holding device resources.
    Graphics graphics_;
    InputDevices input_;
    GdiText statsFont_;
    int32_t statsFontHeight_ = 14;
    LightSet lights_;
    Camera camera_;
    DebugLog debugLog_;
    GameLogToDebugLog gameLogToDebugLog_;
    PackageFile package_;
    Audio audio_;
    SoundCues sounds_;
    SpriteList hudSprites_;
    BitmapFont font_;
    PaintTex paintTextures_;
    // What start-up reads from the packages, read (the pictures decoded) ahead
    // while the window and the device are made; the package takes it from there.
    PackageReadAhead packagesAhead_;
    TextureList textures_;
    XMesh throwerBodies_[kMaxPlayers];
    XMesh skyBox_;
    AnimatedXMesh windSock_;
    CharacterModels characterModels_;
    SpriteList effectSprites_;
    LineList screenLines_;
    LineList trailLines_;
    // The game itself, and what the view keeps of it: the city's mesh goes
    // before the device.
    GameState game_;
    CityMesh cityMesh_;
    GameView view_;
    ViewState viewState_;
    GameFrame gameFrame_{viewState_, view_};
    // The player's settings and the screen that changes them.
    SettingsFile settings_;
    OptionsScreen options_;
    // Who plays a thrower the settings give to the computer.
    ComputerPlayer computers_[kMaxPlayers];
    // A game with another machine, when there is one.
    NetSession network_;
    // The room's chat: what shows over the game, and the line typed (UTF-8)
    // while the entry is open.
    ChatOverlay chat_;
    bool chatOpen_ = false;
    std::string chatEntry_;
    // The T that opened the entry comes as a character too, and is not typed.
    bool chatOpening_ = false;
    // The key that closed the entry is still down at the next poll: the game
    // takes none of that poll's keys (Escape would quit).
    bool chatClosed_ = false;
    // Seconds of frames in a room: the clock of the chat's rate.
    double chatSeconds_ = 0;

    os::Window* window_ = nullptr;
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    int32_t textureFormat_ = gfx::D3DFMT_A8R8G8B8;
    // 3 is anisotropic as a stage filter (and linear as a load filter); 2 is
    // linear as a stage filter (and point as a load filter).
    int32_t textureFilter_ = gfx::D3DTEXF_ANISOTROPIC;
    int32_t appActive_ = 1;
    float showStats_ = 1.0f;
    uint32_t resetsSeen_ = 0;
    // The line that tells a new player about the options screen: seconds it
    // has been shown (see DrawScreenOverlays).
    double hintSeconds_ = 0;
    // The poll after the screen closes is dropped: the key that closed it must
    // not also act in the game (Escape would quit).
    bool dropNextPoll_ = false;
    // A window change waits for the device's reset before it is written to the
    // files.
    bool windowChangePending_ = false;
    // Screen coordinates of the client area's centre: the cursor goes back
    // there after every frame, so the mouse's motion never runs into the
    // screen's edge.
    os::Point cursorAnchor_;
    // The counter at the last pass in the background; 0 after a rendered frame.
    int64_t backgroundSince_ = 0;
    // The quit message came (or a hook ended the loop): no pass runs again.
    bool ended_ = false;
    bool welcomeAllowed_ = true;
    bool welcome_ = false;
    // The welcome went with a click: the game takes no button until every one
    // is let go, so the click throws nothing.
    bool buttonsHeldBack_ = false;
    bool leaveAsked_ = false;
    // The display's refresh in hertz, 0 when it does not say.
    int displayRate_ = 0;
    LoopPacing pacing_ = LoopPacing::Unpaced;
    FramePacer pacer_;
};

// The desktop's loop: passes until the quit message (or beforeFrame) ends it,
// paced or not (a scripted run drives its frames itself).
void RunMessageLoop(App& app, const LoopHooks& hooks, LoopPacing pacing);

int WinMain(InstanceHandle instance, InstanceHandle previous, const char* commandLine,
            int showCommand);
