#include "game/app/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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
#include "engine/resources/startup_times.h"
#include "engine/resources/texture_list.h"
#include "engine/resources/x_mesh.h"
#include "game/ai/computer_player.h"
#include "game/app/input_poll.h"
#include "game/app/log_sink.h"
#include "game/app/net_screen.h"
#include "game/app/options_screen.h"
#include "game/app/settings.h"
#include "game/app/wall_clock.h"
#include "game/net/session.h"
#include "game/sim/game_state.h"
#include "game/sim/new_game.h"
#include "game/view/city_mesh.h"
#include "game/view/game_frame.h"
#include "game/view/game_view.h"
#include "game/view/hud.h"
#include "game/view/sound_cues.h"
#include "game/view/startup_states.h"
#include "game/view/texture_slots.h"
#include "game/view/view_state.h"
#include "platform/d3dx/image.h"
#include "platform/gfx/device.h"
#include "platform/os/clock.h"
#include "platform/os/message_box.h"
#include "platform/os/window.h"

namespace {

// Global objects, constructed in this order before the entry point runs and
// destroyed in the reverse order after it returns: the device wrapper is made
// first so that it is released last, after everything holding device resources.
Graphics graphicsDevice;
InputDevices inputDevices;
GdiText statsFont;
LightSet lights;
Camera camera;
DebugLog debugLog;
// The game's own lines go to the same log, from the first one on.
const struct GameLogToDebugLog {
    GameLogToDebugLog() { SetLogSink(WriteToDebugLog); }
} gameLogToDebugLog;
PackageFile package;
Audio gameAudio;
SoundCues gameSounds;
SpriteList hudSprites;
BitmapFont bitmapFont;
PaintTex paintTextures;
// What start-up reads from the packages, read (the pictures decoded) ahead while
// the window and the device are made; the package takes it from here.
PackageReadAhead packagesAhead;
TextureList textures;
XMesh throwerBodies[2];
XMesh skyBox;
AnimatedXMesh windSock;
SpriteList effectSprites;
LineList screenLines;
// The game itself, and what the view keeps of it: the city's mesh goes before
// the device.
GameState gameState;
CityMesh cityMesh;
GameView gameView;
ViewState viewState;
GameFrame gameFrame{viewState, gameView};
// The player's settings and the screen that changes them.
SettingsFile settingsFile;
OptionsScreen optionsScreen;
// Who plays a thrower the settings give to the computer.
ComputerPlayer computers[Throwers::kCount];
// A game with another machine, when there is one.
NetSession network;

os::Window* window = nullptr;
int32_t screenWidthValue = 0;
int32_t screenHeightValue = 0;
int32_t textureFormatValue = gfx::D3DFMT_A8R8G8B8;
// 3 is anisotropic as a stage filter (and linear as a load filter); 2 is linear
// as a stage filter (and point as a load filter).
int32_t textureFilterValue = gfx::D3DTEXF_ANISOTROPIC;
int32_t appActiveValue = 1;
float showStatsValue = 1.0f;

constexpr const char* kWindowClass = "ZOR Brakka 3D";
constexpr const char* kWindowTitle = "ZOR Brakka 3D BETA";
constexpr float kFarDistance = 2000.0f;
constexpr const char* kNoDisplayText =
    "ZOR Brakka 3D needs a display to open its window on, and none could be used: start it "
    "in a desktop session (DISPLAY or WAYLAND_DISPLAY set).";
constexpr int kNoDisplayExitCode = 1;
constexpr int kMuteKey = 0x32;  // M

// The pictures of the first package, in load order: their positions in the
// texture list are the slots the game draws by.
struct TextureLoad {
    const char* name;
    uint32_t mipLevels;
};
constexpr TextureLoad kPackageTextures[] = {
    {"loading.tga", 1},      {"barras.tga", 1}, {"setas.tga", 1},      {"direcao.tga", 1},
    {"fonte03.tga", 1},      {"agua.bmp", 3},   {"circagua.tga", 1},   {"explosao.tga", 2},
    {"particulas01.tga", 2}, {"predio.bmp", 3}, {"ladrilho01.bmp", 3}, {"pedra02.bmp", 3},
    {"mac_01.tga", 1},
};
static_assert(std::size(kPackageTextures) == texslot::kFirstSky);
static_assert(kPackageTextures[texslot::kWater].name[0] == 'a');
static_assert(kPackageTextures[texslot::kWalls].name[0] == 'p' &&
              kPackageTextures[texslot::kRoofs].name[0] == 'l' &&
              kPackageTextures[texslot::kUndersides].name[1] == 'e');
constexpr const char* kSkyTextures[] = {"back.bmp",  "front.bmp", "left.bmp",
                                        "right.bmp", "top.bmp",   "bottom.bmp"};

void ReadPackagesAhead() {
    PackageReadAhead::Package first{"dados.zpf", {}};
    for (const TextureLoad& load : kPackageTextures) first.pictures.emplace_back(load.name);
    PackageReadAhead::Package sky{"skybox6.zpf",
                                  {std::begin(kSkyTextures), std::end(kSkyTextures)}};
    packagesAhead.Start({std::move(first), std::move(sky)});
    package.SetReadAhead(&packagesAhead);
}

bool LoadTexture(const char* name, uint32_t mipLevels) {
    return textures.Load(name, "", 0, static_cast<uint32_t>(textureFormatValue),
                         static_cast<uint32_t>(textureFilterValue), mipLevels, 2, &package);
}

void ShowLoadingPicture() {
    LoadTexture(kPackageTextures[0].name, kPackageTextures[0].mipLevels);
    const StartupTimer timer(StartupPart::Frames);
    hudSprites.SetTexture(0, textures.Find("loading.tga", true), 1, 4, 0, 0);
    graphicsDevice.BeginScene();
    graphicsDevice.Clear(0xFFFFFFFF);
    graphicsDevice.SetLighting(false);
    camera.Set2D(1.0f);
    hudSprites.Begin();
    hudSprites.Draw(0, 320, 240, 1, 1, 0xFFFFFFFF, 0, 255, 0.5f, 0.5f);
    camera.Set3D();
    graphicsDevice.SetLighting(true);
    graphicsDevice.EndScene();
    graphicsDevice.Present();
}

// The window's icon from the first package, read and decoded as any outside
// picture. It is no part of what the game draws or logs: a package without
// it, or with one that cannot be read, leaves the window as it was and the
// log as it always was.
void ShowWindowIcon() {
    constexpr const char* kIconEntry = "icone.tga";
    const int32_t index = package.IsOpen() ? package.Find(kIconEntry, false) : -1;
    uint8_t* bytes = nullptr;
    const int32_t length = index >= 0 ? package.Read(index, bytes, false) : 0;
    d3dx::DecodedImage icon;
    const bool decoded = length > 0 && d3dx::DecodeImage(bytes, static_cast<size_t>(length),
                                                         &icon) == d3dx::DecodeStatus::Ok;
    std::free(bytes);
    if (decoded) {
        os::SetWindowIcon(window, icon.image.texels.data(), static_cast<int>(icon.image.width),
                          static_cast<int>(icon.image.height));
    }
}

// White boxes 2 x 4 x 2, then coloured through their material: red for the
// first thrower, green for the second (and the projectile).
void MakeThrowerBodies() {
    constexpr float kColours[2][3] = {{1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 2; ++i) {
        throwerBodies[i].CreateBox(2.0f, 4.0f, 2.0f, 1, 1, 1, nullptr);
        gfx::Material material;
        Graphics::MakeMaterial(&material, kColours[i][0], kColours[i][1], kColours[i][2], 1, 1, 1,
                               0.1f, 0.1f, 0.1f, 0, 0, 0, 1.0f);
        throwerBodies[i].SetMaterial(-1, material);
    }
}

// A reset brings back only the device's defaults: everything start-up set on top
// of them goes back on, and the wireframe view if the player had it on. The
// lights are the light set's to put back (OnSceneFailed).
void ReapplyStartupStates() {
    ApplyStartupStates(graphicsDevice, static_cast<uint32_t>(textureFilterValue));
    if (viewState.wireframe != 0)
        graphicsDevice.SetWireframe(true);
}

uint32_t resetsSeen = 0;

// The line that tells a new player about the options screen: shown for a few
// seconds of the run, then faded out; gone for good once the screen opened.
constexpr double kHintShown = 5.0;
constexpr double kHintFading = 2.0;
double hintSeconds = 0;
// The poll after the screen closes is dropped: the key that closed it must not
// also act in the game (Escape would quit).
bool dropNextPoll = false;
// A window change waits for the device's reset before it is written to the files.
bool windowChangePending = false;
// Screen coordinates of the client area's centre: the cursor goes back there
// after every frame, so the mouse's motion never runs into the screen's edge.
os::Point cursorAnchor;

// The back buffer's size, as the camera, the cursor anchor and the drawing
// take it; after start-up and after every reset.
void FitToBackBuffer() {
    screenWidthValue = graphicsDevice.Width();
    screenHeightValue = graphicsDevice.Height();
    SetCameraBackBuffer(screenWidthValue, screenHeightValue);
    gameView.screenWidth = screenWidthValue;
    gameView.screenHeight = screenHeightValue;
    inputDevices.SetScreen(640, 480);
    cursorAnchor = {screenWidthValue / 2, screenHeightValue / 2};
    os::ClientToScreen(window, &cursorAnchor);
}

// After a window change: config.cfg gets what the device gave (a refused mode
// taken back, a full screen the display lacks at the desktop's size), so the
// next start has it again; the settings keep the window's size to come back to
// from a full screen.
void SettleWindowChange() {
    windowChangePending = false;
    Settings& settings = settingsFile.settings;
    const Settings chosen = settings;
    settings.fullScreen = graphicsDevice.FullScreen();
    settings.width = graphicsDevice.Width();
    settings.height = graphicsDevice.Height();
    settingsFile.SaveWindowConfig(kConfigFileName);
    if (settings.fullScreen && chosen.fullScreen) {
        settings.width = chosen.width;
        settings.height = chosen.height;
    }
    if (optionsScreen.IsOpen())
        optionsScreen.Refresh(settings);
    settingsFile.Save();
}

void ApplyWindowSettings() {
    const Settings& settings = settingsFile.settings;
    windowChangePending =
        graphicsDevice.ChangeMode(settings.fullScreen, settings.width, settings.height);
}

void ToggleFullScreen() {
    settingsFile.settings.fullScreen = !settingsFile.settings.fullScreen;
    if (optionsScreen.IsOpen())
        optionsScreen.Refresh(settingsFile.settings);
    ApplyWindowSettings();
}

std::vector<OptionsSize> WindowSizes() {
    std::vector<OptionsSize> sizes;
    for (const DisplaySize& size : graphicsDevice.DisplaySizes()) {
        if (size.width >= 640 && size.height >= 480)
            sizes.push_back({size.width, size.height});
    }
    return sizes;
}

void OpenOptions() {
    optionsScreen.Open(settingsFile.settings, WindowSizes(), gameAudio.IsOpen());
    inputDevices.FreeMouse(true);
    os::ShowCursor();
    hintSeconds = kHintShown + kHintFading;
}

// The names of the game being played follow the settings at once; an empty
// one keeps the random name the thrower has.
void ShowPlayerNames() {
    for (int i = 0; i < Throwers::kCount; ++i) {
        const std::string& name = settingsFile.settings.players[i].name;
        if (name.empty())
            continue;
        char* placed = gameState.throwers.records[i].name;
        const size_t length = std::min(name.size(), size_t{ThrowerRecord::kNameLength});
        std::memcpy(placed, name.data(), length);
        placed[length] = '\0';
    }
}

// New game as the network entry says: here, or hosted, or joined (the game
// here goes on until the other player is there).
void StartChosenGame() {
    const Settings& settings = settingsFile.settings;
    const uint16_t port = static_cast<uint16_t>(settings.port);
    switch (settings.network) {
        case NetworkMode::Off:
            network.Leave();
            NewGame(gameState, settings);
            break;
        case NetworkMode::Host:
            if (!network.Hosting() || !network.Restart(gameState, settings))
                network.Host(settings.address.c_str(), port);
            break;
        case NetworkMode::Join:
            network.Join(settings.address.c_str(), port);
            break;
    }
}

void CarryOut(const Settings& next, const OptionsRequest& request) {
    settingsFile.settings = next;
    // Every input the screen takes clicks.
    if (optionsScreen.IsOpen() || request.closed)
        gameSounds.Play(SoundCue::click);
    if (optionsScreen.IsOpen())
        optionsScreen.Refresh(next);
    if (request.soundChanged)
        gameSounds.SetVolume(settingsFile.settings.volume, settingsFile.settings.mute);
    if (request.nameChanged)
        ShowPlayerNames();
    if (request.statsChanged)
        showStatsValue = settingsFile.settings.stats ? 1.0f : 0.0f;
    if (request.windowChanged)
        ApplyWindowSettings();
    if (request.settingsChanged)
        settingsFile.Save();
    if (request.newGame)
        StartChosenGame();
    if (request.closed) {
        inputDevices.FreeMouse(false);
        os::HideCursor();
        dropNextPoll = true;
    }
    if (request.quit)
        os::PostMessage(window, os::WM_CLOSE, 0, 0);
}

// The frame's input: the devices', with the throw and the aim from the computer
// on the turns of a thrower it plays. Called once the frame time is set.
FrameInput PlayersInput() {
    const FrameInput devices = PollFrameInput(&inputDevices);
    const int32_t current = gameState.throwers.current;
    ComputerLevel level;
    // The other machine decides the frame; the devices keep the look about.
    if (network.Watching())
        return devices;
    if (current < 0 || current >= Throwers::kCount ||
        !ComputerLevelOf(settingsFile.settings.players[current].control, &level)) {
        return devices;
    }
    ComputerPlayer& computer = computers[current];
    computer.SetLevel(level);
    const RulesMode rules = gameState.match.Active() ? RulesMode::Match : RulesMode::FreePlay;
    const FrameInput played = WithComputerPlay(devices, computer.Play(gameState, rules));
    if (gameState.match.phase == MatchPhase::Playing || !gameState.match.Active())
        return played;
    // Between rounds a person's click goes on as well as the computer's Enter.
    FrameInput banner = played;
    banner.buttons = devices.buttons;
    return banner;
}

// A point of the client area in pixels of the 640 x 480 screen.
os::Point ScreenPoint(intptr_t lParam) {
    os::Rect client;
    const gfx::Viewport fitted = Camera2DViewport();
    if (!os::GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0 ||
        fitted.width == 0 || fitted.height == 0) {
        return {os::MouseX(lParam), os::MouseY(lParam)};
    }
    // The back buffer fills the client area, the screen lies where the camera fits it.
    const double x = os::MouseX(lParam) * static_cast<double>(screenWidthValue) / client.right;
    const double y = os::MouseY(lParam) * static_cast<double>(screenHeightValue) / client.bottom;
    return {static_cast<int32_t>(std::floor((x - fitted.x) * 640.0 / fitted.width)),
            static_cast<int32_t>(std::floor((y - fitted.y) * 480.0 / fitted.height))};
}

// Keys the shell itself answers: F1 and the options screen, Alt+Enter.
void OnKey(uint32_t message, uintptr_t key, intptr_t lParam) {
    const bool repeat = (lParam & os::kKeyWasDown) != 0;
    if (message == os::WM_SYSKEYDOWN) {
        if (key == os::VK_RETURN && !repeat)
            ToggleFullScreen();
        return;
    }
    if (optionsScreen.IsOpen()) {
        if (!repeat || key == os::VK_UP || key == os::VK_DOWN || key == os::VK_LEFT ||
            key == os::VK_RIGHT || key == os::VK_BACK) {
            const OptionsRequest request = optionsScreen.Key(static_cast<uint32_t>(key));
            CarryOut(optionsScreen.settings(), request);
        }
    } else if (key == os::VK_F1 && !repeat) {
        OpenOptions();
    }
}

void OnPointer(uint32_t message, intptr_t lParam) {
    if (!optionsScreen.IsOpen())
        return;
    const os::Point at = ScreenPoint(lParam);
    switch (message) {
        case os::WM_MOUSEMOVE:
            optionsScreen.PointerMove(at.x, at.y);
            break;
        case os::WM_LBUTTONDOWN:
            optionsScreen.PointerDown(at.x, at.y);
            break;
        case os::WM_LBUTTONUP: {
            const OptionsRequest request = optionsScreen.PointerUp(at.x, at.y);
            CarryOut(optionsScreen.settings(), request);
            break;
        }
        default:
            break;
    }
}

// The overlays over the game: the options screen, the line that tells of it,
// and the network's line.
void DrawScreenOverlays(double frameSeconds) {
    const double hintEnd = kHintShown + kHintFading;
    const bool hint = hintSeconds < hintEnd;
    if (hint)
        hintSeconds += std::clamp(frameSeconds, 0.0, double{GameClock::kLongestFrame});
    const bool netLine = network.Status().Shown();
    if (!hint && !optionsScreen.IsOpen() && !netLine)
        return;
    bool spritesReady = false;
    if (!BeginScreen2D(gameView, &spritesReady))
        return;
    if (hint) {
        const double left = hintEnd - hintSeconds;
        DrawOptionsHint(gameView, static_cast<float>(std::min(1.0, left / kHintFading)));
    }
    if (netLine)
        DrawNetStatus(gameView, network.Status());
    if (spritesReady)
        optionsScreen.Draw(gameView, &screenLines);
    EndScreen2D(gameView);
}

// Through the close path, so that the window goes and the loop ends exactly as
// when the player closes it.
void Quit() {
    if (window != nullptr && os::IsWindow(window) && os::PostMessage(window, os::WM_CLOSE, 0, 0))
        return;
    os::PostQuitMessage(0);
}

// The frame once the game has advanced (by one AdvanceGame, or by the frames a
// network game played): the effects carried out, the picture drawn, the cursor
// back to the anchor.
void FinishFrame(const FrameEffects& effects) {
    ShowFrame(gameState, viewState, gameView, effects);
    os::SetCursorPos(cursorAnchor.x, cursorAnchor.y);
    if (effects.quit)
        Quit();
}

// After each frame of play: the frame's sounds, and M turning the sound off
// and on as the options screen does.
void StepSound() {
    gameSounds.Step(gameState, camera);
    if (inputDevices.KeyPressed(kMuteKey) != 0) {
        Settings next = settingsFile.settings;
        next.mute = !next.mute;
        shell::ChangeSettings(next);
    }
}

}  // namespace

namespace shell {
Graphics& graphics() {
    return graphicsDevice;
}
LightSet& lightSet() {
    return lights;
}
InputDevices& input() {
    return inputDevices;
}
TextureList& textureList() {
    return textures;
}
Camera& sceneCamera() {
    return camera;
}
SpriteList& hudSpriteList() {
    return hudSprites;
}
SpriteList& effectSpriteList() {
    return effectSprites;
}
BitmapFont& font() {
    return bitmapFont;
}
GameState& game() {
    return gameState;
}
ViewState& viewState() {
    return ::viewState;
}
CityMesh& cityMesh() {
    return ::cityMesh;
}
SettingsFile& settings() {
    return settingsFile;
}
OptionsScreen& options() {
    return optionsScreen;
}
NetSession& net() {
    return network;
}
void ChangeSettings(const Settings& next) {
    const Settings& now = settingsFile.settings;
    OptionsRequest request;
    request.settingsChanged = !(next == now);
    for (int i = 0; i < Throwers::kCount; ++i)
        request.nameChanged = request.nameChanged || next.players[i].name != now.players[i].name;
    request.statsChanged = next.stats != now.stats;
    request.soundChanged = next.volume != now.volume || next.mute != now.mute;
    request.windowChanged =
        next.fullScreen != now.fullScreen || next.width != now.width || next.height != now.height;
    CarryOut(Settings(next), request);
}
const GameView& view() {
    return gameView;
}
os::Window* mainWindow() {
    return window;
}
int32_t screenWidth() {
    return screenWidthValue;
}
int32_t screenHeight() {
    return screenHeightValue;
}
int32_t textureFormat() {
    return textureFormatValue;
}
int32_t textureFilter() {
    return textureFilterValue;
}
int32_t appActive() {
    return appActiveValue;
}
float showStats() {
    return showStatsValue;
}
}  // namespace shell

intptr_t WindowProc(os::Window* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case os::WM_DESTROY:
            os::PostQuitMessage(0);
            break;
        case os::WM_ACTIVATE:
            appActiveValue = static_cast<int32_t>(wParam & os::kLowWordMask);
            inputDevices.Reacquire();
            gameAudio.SetPaused(appActiveValue == 0);
            break;
        case os::WM_SETCURSOR:
            if (optionsScreen.IsOpen())
                os::ShowCursor();
            else
                os::HideCursor();
            break;
        case os::WM_KEYDOWN:
        case os::WM_SYSKEYDOWN:
            OnKey(message, wParam, lParam);
            break;
        case os::WM_CHAR:
            if (optionsScreen.IsOpen())
                optionsScreen.Char(static_cast<uint32_t>(wParam));
            break;
        case os::WM_MOUSEMOVE:
        case os::WM_LBUTTONDOWN:
        case os::WM_LBUTTONUP:
            OnPointer(message, lParam);
            break;
        default:
            break;
    }
    return os::DefWindowProc(hwnd, message, wParam, lParam);
}

bool CreateMainWindow(InstanceHandle, int) {
    os::WindowClass windowClass;
    windowClass.style = 0;
    windowClass.procedure = WindowProc;
    // The program carries no arrow-cursor resource, so the class has no cursor.
    windowClass.arrowCursor = false;
    windowClass.className = kWindowClass;
    os::RegisterWindowClass(windowClass);

    window = os::CreateWindowEx(os::WS_EX_OVERLAPPEDWINDOW, kWindowClass, kWindowTitle,
                                os::WS_SYSMENU | os::WS_MINIMIZEBOX, 10, 10, 640, 480);
    return window != nullptr;
}

bool InitGame(InstanceHandle instance, int showCommand) {
    ReadPackagesAhead();
    settingsFile.Load();
    showStatsValue = settingsFile.settings.stats ? 1.0f : 0.0f;
    gameState.clock.SeedRandom(WallClockSeconds());
    {
        const StartupTimer timer(StartupPart::Window);
        if (!CreateMainWindow(instance, showCommand))
            return false;
        os::ShowWindow(window, showCommand);
        os::UpdateWindow(window);
    }

    screenWidthValue = 640;
    screenHeightValue = 480;
    {
        const StartupTimer timer(StartupPart::Device);
        if (!graphicsDevice.Create(window, false, screenWidthValue, screenHeightValue, 0,
                                   kFarDistance, true)) {
            return false;
        }
    }
    gfx::Device* device = graphicsDevice.GetDevice();

    SetCameraDevice(device);
    SetCameraScreen(640, 480, kFarDistance);
    SetLightDevice(device);
    SetGdiTextDevice(device);
    SetTextureDevice(device);
    SetFontDevice(device);
    SetFontScreen(640, 480);
    SetSpriteDevice(device);
    SetSpriteScreen(640, 480);
    SetPaintTexDevice(device);
    SetLineListDevice(device);
    SetXMeshDevice(device);
    SetAnimatedXMeshDevice(device);

    gfx::Caps caps;
    device->GetDeviceCaps(&caps);
    if ((caps.rasterCaps & gfx::D3DPRASTERCAPS_ANISOTROPY) == 0) {
        textureFilterValue = gfx::D3DTEXF_LINEAR;
    }

    {
        const StartupTimer timer(StartupPart::Input);
        inputDevices.Init(window, instance);
        inputDevices.SetScreen(640, 480);
    }
    {
        const StartupTimer timer(StartupPart::Fonts);
        statsFont.Create(14, 1, 0, 0, 1, "Courier New");
    }

    ApplyStageFilters(graphicsDevice, static_cast<uint32_t>(textureFilterValue));
    SetSceneLights(lights);
    ApplyRenderStates(graphicsDevice);
    ApplyAlphaStage(graphicsDevice);

    hudSprites.CreateVertices();
    hudSprites.Allocate(10);
    effectSprites.CreateVertices();
    effectSprites.Allocate(2);
    screenLines.Create(16);

    package.OpenGamePackage("dados.zpf");
    ShowWindowIcon();
    ShowLoadingPicture();
    for (size_t i = 1; i < std::size(kPackageTextures); ++i) {
        LoadTexture(kPackageTextures[i].name, kPackageTextures[i].mipLevels);
    }

    effectSprites.SetBillboardTexture(0, textures.Find("explosao.tga", true), 1.0f, 1.0f, 1, 1);
    effectSprites.SetBillboardTexture(1, textures.Find("particulas01.tga", true), 1.0f, 1.0f, 2, 2);
    hudSprites.SetTexture(1, nullptr, 1, 1, 0, 0);
    hudSprites.SetTexture(2, textures.Find("barras.tga", true), 1, 2, 0, 0);
    hudSprites.SetTexture(3, textures.Find("setas.tga", true), 2, 2, 0, 0);
    hudSprites.SetTexture(6, textures.Find("mac_01.tga", true), 1, 1, 0, 0);

    {
        const StartupTimer timer(StartupPart::Textures);
        PaintHudMarks(paintTextures);
    }
    hudSprites.SetTexture(hudslots::kCrosshair, paintTextures.GetTexture(0), 1, 1, 0, 0);
    hudSprites.SetTexture(hudslots::kForceWedge, paintTextures.GetTexture(1), 1, 1, 0, 0);

    {
        const StartupTimer timer(StartupPart::Fonts);
        bitmapFont.CreateVertices();
        bitmapFont.SetTexture(textures.Find("fonte03.tga", true));
        bitmapFont.LoadSizes("fonte03.dat", "", 2, &package);
        bitmapFont.SetCentering(true, false);
    }

    {
        const StartupTimer timer(StartupPart::Meshes);
        MakeThrowerBodies();
        windSock.SetSkinningMethod(true, false);
        windSock.Load("birutas.x", "", &textures, 2, &package, 0, nullptr, 0, 2, 0);
    }

    {
        const StartupTimer timer(StartupPart::Sound);
        gameAudio.Create();
        gameSounds.Load(&gameAudio, &package);
        gameSounds.SetVolume(settingsFile.settings.volume, settingsFile.settings.mute);
    }

    package.Close();
    package.OpenGamePackage("skybox6.zpf");
    for (const char* name : kSkyTextures) LoadTexture(name, 1);
    {
        const StartupTimer timer(StartupPart::Meshes);
        skyBox.Load("skybox.x", "", &textures, 2, &package, 0, nullptr, 0, 2, 0);
        skyBox.FitToSize(100.0f, 1);
    }
    package.Close();
    package.SetReadAhead(nullptr);
    packagesAhead.Stop();

    ApplyFog(graphicsDevice);

    {
        const StartupTimer timer(StartupPart::City);
        SetCityDevice(device);
        cityMesh.PrepareScratch();
        cityMesh.SetTextureList(&textures);
        cityMesh.SetTextures(texslot::kWalls, texslot::kUndersides, texslot::kRoofs, 0);
        CreateGameCity(gameState);
        gameState.city.Generate(kCitySeed);
        cityMesh.Follow(gameState.city);
    }

    SetUpGameWorld(gameState);
    // The city is the same in every run; what the game draws afterwards must not be.
    StartFirstGame(gameState, settingsFile.settings, WallClockSeconds());

    viewState.particles.SetScene({&graphicsDevice, &camera, &effectSprites, &textures, &cityMesh});
    viewState.particles.Init();
    viewState.sock.period = windSock.period;
    // A match begins on a city of its own; free play stays as it was set up.
    if (settingsFile.settings.rules == RulesMode::Match) {
        const StartupTimer timer(StartupPart::City);
        NewGame(gameState, settingsFile.settings);
    }

    gameView.graphics = &graphicsDevice;
    gameView.camera = &camera;
    gameView.lights = &lights;
    gameView.textures = &textures;
    gameView.city = &cityMesh;
    network.SetWatcher(&gameFrame);
    gameView.effectSprites = &effectSprites;
    gameView.hudSprites = &hudSprites;
    gameView.font = &bitmapFont;
    gameView.skyBox = &skyBox;
    gameView.bodies[0] = &throwerBodies[0];
    gameView.bodies[1] = &throwerBodies[1];
    gameView.windSock = &windSock;
    gameView.textureFilter = static_cast<uint32_t>(textureFilterValue);
    FitToBackBuffer();
    // The window is what config.cfg made it; the settings show it so.
    settingsFile.settings.fullScreen = graphicsDevice.FullScreen();
    settingsFile.settings.width = graphicsDevice.Width();
    settingsFile.settings.height = graphicsDevice.Height();
    resetsSeen = graphicsDevice.ResetCount();
    // What comes until the first frame is on the screen is that frame's.
    ChargeStartupTo(StartupPart::Frames);
    return true;
}

void RenderFrame() {
    if (!graphicsDevice.BeginScene()) {
        OnSceneFailed();
        return;
    }
    graphicsDevice.GetDevice()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER,
                                      0x00000000, 1.0f, 0);
    const double frameSeconds = graphicsDevice.GetFrameDuration();
    network.Service(gameState, settingsFile.settings, static_cast<float>(frameSeconds));
    if (optionsScreen.IsOpen() || dropNextPoll) {
        // Paused: no game time passes, and the poll only keeps the keys' edges current.
        dropNextPoll = false;
        PollFrameInput(&inputDevices);
        gameSounds.Hold();
        DrawGame(gameState, viewState, gameView);
    } else {
        gameState.clock.SetFrameTime(static_cast<float>(frameSeconds));
        const FrameInput input = PlayersInput();
        FinishFrame(network.Playing() ? network.Play(gameState, input)
                                      : AdvanceGame(gameState, input, &gameFrame));
        StepSound();
    }
    DrawScreenOverlays(frameSeconds);
    if (showStatsValue != 0) {
        graphicsDevice.EnableFog(false);
        statsFont.Print(1, 1, 0xFFFFFFFF, "%d", graphicsDevice.GetFps());
        statsFont.Print(1, 14, 0xFFFFFFFF, "Tris : %d", Graphics::TriangleCount());
        statsFont.Print(1, 28, 0xFFFFFFFF, "Calls: %d", Graphics::DrawCallCount());
        statsFont.Print(1, 42, 0xFFFFFFFF, "Texs : %d", Graphics::TextureChangeCount());
        graphicsDevice.EnableFog(true);
    }
    graphicsDevice.EndScene();
    graphicsDevice.Present();
    MarkFirstFramePresented();
}

void OnSceneFailed() {
    // A reset drops the lights along with every other state.
    statsFont.RefreshDevice();
    lights.Reapply();
    if (graphicsDevice.ResetCount() != resetsSeen) {
        resetsSeen = graphicsDevice.ResetCount();
        ReapplyStartupStates();
        FitToBackBuffer();
        if (windowChangePending)
            SettleWindowChange();
    }
}

void ShutdownGame() {
    network.Leave();
    gameAudio.Release();
    if (gfx::Device* device = graphicsDevice.GetDevice()) {
        device->SetTexture(0, nullptr);
        device->SetVertexShader(0);
        device->SetStreamSource(0, nullptr, 0);
    }
    graphicsDevice.LogFrameStats();
}

namespace {

// The counter at the last pass in the background; 0 after a rendered frame.
int64_t backgroundSince = 0;

// A window in the background draws nothing, but the other game must go on
// hearing from this one or it parts: the connection is answered, and what
// comes waits to be played once the window is back.
void ServiceNetworkInBackground() {
    const int64_t now = os::QueryPerformanceCounter();
    const double seconds = backgroundSince != 0 ? static_cast<double>(now - backgroundSince) /
                                                      os::QueryPerformanceFrequency()
                                                : 0.0;
    backgroundSince = now;
    network.Service(gameState, settingsFile.settings, static_cast<float>(seconds));
}

}  // namespace

void RunMessageLoop(const LoopHooks& hooks) {
    os::Message message;
    os::PeekMessage(&message, false);
    while (message.message != os::WM_QUIT) {
        if (os::PeekMessage(&message, true)) {
            os::TranslateMessage(message);
            os::DispatchMessage(message);
            continue;
        }
        if (hooks.beforeFrame && !hooks.beforeFrame())
            break;
        if (appActiveValue != 0) {
            RenderFrame();
            backgroundSince = 0;
        } else {
            ServiceNetworkInBackground();
        }
        if (hooks.afterFrame)
            hooks.afterFrame();
    }
}

int WinMain(InstanceHandle instance, InstanceHandle, const char*, int showCommand) {
    if (!os::InitVideo()) {
        // Started over ssh or on a text console: a game nobody can see would
        // only burn the processor, so it says why it cannot run and fails.
        std::fprintf(stderr, "brakka3d: %s\n", kNoDisplayText);
        debugLog.Error("Nenhum display disponível para a janela do jogo; o jogo foi encerrado.");
        os::ShowMessageBox(nullptr, kNoDisplayText, kWindowTitle, os::MB_ICONERROR);
        return kNoDisplayExitCode;
    }
    if (!InitGame(instance, showCommand))
        return 0;
    RunMessageLoop({});
    ShutdownGame();
    return 0;
}
