#include "game/app/app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/resources/startup_times.h"
#include "game/app/input_poll.h"
#include "game/app/log_sink.h"
#include "game/app/net_screen.h"
#include "game/app/wall_clock.h"
#include "game/lobby/lobby_wire.h"
#include "game/sim/new_game.h"
#include "game/view/character_looks.h"
#include "game/view/hud.h"
#include "game/view/startup_states.h"
#include "game/view/texture_slots.h"
#include "platform/d3dx/image.h"
#include "platform/os/clock.h"
#include "platform/os/message_box.h"

namespace {

constexpr const char* kWindowClass = "ZOR Brakka 3D";
constexpr const char* kWindowTitle = "ZOR Brakka 3D BETA";
constexpr float kFarDistance = 2000.0f;
constexpr const char* kNoDisplayText =
    "ZOR Brakka 3D needs a display to open its window on, and none could be used: start it "
    "in a desktop session (DISPLAY or WAYLAND_DISPLAY set).";
constexpr int kNoDisplayExitCode = 1;
constexpr int kMuteKey = 0x32;  // M
// T opens the chat's entry in a room (Enter is the banners' between rounds).
constexpr uintptr_t kChatKey = 'T';

// Who said a chat line, as a player reads it, in the font's code page.
namespace chattext {
constexpr const char* kYou = "You";
constexpr const char* kPlayer = "Player";
constexpr const char* kSpectator = "Spectator";
constexpr const char* kTooFast = "Not sent: one line every two seconds at most";
}  // namespace chattext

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

// The line that tells a new player about the options screen: shown for a few
// seconds of the run, then faded out; gone for good once the screen opened.
constexpr double kHintShown = 5.0;
constexpr double kHintFading = 2.0;

}  // namespace

App::GameLogToDebugLog::GameLogToDebugLog() {
    SetLogSink(WriteToDebugLog);
}

App::App() = default;

// The window outlives the App (the platform keeps every window it made): its
// procedure must find nothing here any more.
App::~App() {
    if (window_ != nullptr)
        os::SetWindowUserData(window_, nullptr);
}

void App::ReadPackagesAhead() {
    PackageReadAhead::Package first{"dados.zpf", {}};
    for (const TextureLoad& load : kPackageTextures) first.pictures.emplace_back(load.name);
    PackageReadAhead::Package sky{"skybox6.zpf",
                                  {std::begin(kSkyTextures), std::end(kSkyTextures)}};
    packagesAhead_.Start({std::move(first), std::move(sky)});
    package_.SetReadAhead(&packagesAhead_);
}

bool App::LoadTexture(const char* name, uint32_t mipLevels) {
    return textures_.Load(name, "", 0, static_cast<uint32_t>(textureFormat_),
                          static_cast<uint32_t>(textureFilter_), mipLevels, 2, &package_);
}

void App::ShowLoadingPicture() {
    LoadTexture(kPackageTextures[0].name, kPackageTextures[0].mipLevels);
    const StartupTimer timer(StartupPart::Frames);
    hudSprites_.SetTexture(0, textures_.Find("loading.tga", true), 1, 4, 0, 0);
    graphics_.BeginScene();
    graphics_.Clear(0xFFFFFFFF);
    graphics_.SetLighting(false);
    camera_.Set2D(1.0f);
    hudSprites_.Begin();
    hudSprites_.Draw(0, 320, 240, 1, 1, 0xFFFFFFFF, 0, 255, 0.5f, 0.5f);
    camera_.Set3D();
    graphics_.SetLighting(true);
    graphics_.EndScene();
    graphics_.Present();
}

// The window's icon from the first package, read and decoded as any outside
// picture. It is no part of what the game draws or logs: a package without
// it, or with one that cannot be read, leaves the window as it was and the
// log as it always was.
void App::ShowWindowIcon() {
    constexpr const char* kIconEntry = "icone.tga";
    const int32_t index = package_.IsOpen() ? package_.Find(kIconEntry, false) : -1;
    uint8_t* bytes = nullptr;
    const int32_t length = index >= 0 ? package_.Read(index, bytes, false) : 0;
    d3dx::DecodedImage icon;
    const bool decoded = length > 0 && d3dx::DecodeImage(bytes, static_cast<size_t>(length),
                                                         &icon) == d3dx::DecodeStatus::Ok;
    std::free(bytes);
    if (decoded) {
        os::SetWindowIcon(window_, icon.image.texels.data(), static_cast<int>(icon.image.width),
                          static_cast<int>(icon.image.height));
    }
}

// White boxes 2 x 4 x 2, then coloured through their material: pure red for
// the first thrower, pure green for the second (and the projectile), as they
// always were, and each further one in its player's colour.
void App::MakeThrowerBodies() {
    constexpr PlayerColour kFirstTwo[] = {{1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < kMaxPlayers; ++i) {
        throwerBodies_[i].CreateBox(2.0f, 4.0f, 2.0f, 1, 1, 1, nullptr);
        const PlayerColour& c = i < 2 ? kFirstTwo[i] : PlayerColourOf(i);
        gfx::Material material;
        Graphics::MakeMaterial(&material, c.r, c.g, c.b, 1, 1, 1, 0.1f, 0.1f, 0.1f, 0, 0, 0, 1.0f);
        throwerBodies_[i].SetMaterial(-1, material);
    }
}

// A reset brings back only the device's defaults: everything start-up set on top
// of them goes back on, and the wireframe view if the player had it on. The
// lights are the light set's to put back (OnSceneFailed).
void App::ReapplyStartupStates() {
    ApplyStartupStates(graphics_, static_cast<uint32_t>(textureFilter_));
    if (viewState_.wireframe != 0)
        graphics_.SetWireframe(true);
}

// The back buffer's size, as the camera, the cursor anchor and the drawing
// take it; after start-up and after every reset.
void App::FitToBackBuffer() {
    screenWidth_ = graphics_.Width();
    screenHeight_ = graphics_.Height();
    SetCameraBackBuffer(screenWidth_, screenHeight_);
    view_.screenWidth = screenWidth_;
    view_.screenHeight = screenHeight_;
    input_.SetScreen(640, 480);
    // The statistics grow with a tall window, so that they stay readable.
    const int32_t statsHeight = StatsTextHeight(screenHeight_);
    if (statsHeight != statsFontHeight_ &&
        statsFont_.Create(statsHeight, 1, 0, 0, 1, "Courier New")) {
        statsFontHeight_ = statsHeight;
    }
    cursorAnchor_ = {screenWidth_ / 2, screenHeight_ / 2};
    os::ClientToScreen(window_, &cursorAnchor_);
}

// After a window change: config.cfg gets what the device gave (a refused mode
// taken back, a full screen the display lacks at the desktop's size), so the
// next start has it again; the settings keep the window's size to come back to
// from a full screen.
void App::SettleWindowChange() {
    windowChangePending_ = false;
    Settings& settings = settings_.settings;
    const Settings chosen = settings;
    settings.fullScreen = graphics_.FullScreen();
    settings.width = graphics_.Width();
    settings.height = graphics_.Height();
    settings_.SaveWindowConfig(kConfigFileName);
    if (settings.fullScreen && chosen.fullScreen) {
        settings.width = chosen.width;
        settings.height = chosen.height;
    }
    if (options_.IsOpen())
        options_.Refresh(settings);
    settings_.Save();
}

void App::ApplyWindowSettings() {
    const Settings& settings = settings_.settings;
    windowChangePending_ =
        graphics_.ChangeMode(settings.fullScreen, settings.width, settings.height);
}

void App::ToggleFullScreen() {
    settings_.settings.fullScreen = !settings_.settings.fullScreen;
    if (options_.IsOpen())
        options_.Refresh(settings_.settings);
    ApplyWindowSettings();
}

std::vector<OptionsSize> App::WindowSizes() {
    std::vector<OptionsSize> sizes;
    for (const DisplaySize& size : graphics_.DisplaySizes()) {
        if (size.width >= 640 && size.height >= 480)
            sizes.push_back({size.width, size.height});
    }
    return sizes;
}

void App::OpenOptions() {
    if (welcome_)
        DismissWelcome(false);
    options_.Open(settings_.settings, WindowSizes(), audio_.IsOpen());
    input_.FreeMouse(true);
    os::ShowCursor();
    hintSeconds_ = kHintShown + kHintFading;
}

// The names of the game being played follow the settings at once; an empty
// one keeps the random name the thrower has.
void App::ShowPlayerNames() {
    for (int i = 0; i < game_.throwers.count; ++i) {
        const std::string& name = settings_.settings.players[i].name;
        if (name.empty())
            continue;
        char* placed = game_.throwers.records[i].name;
        const size_t length = std::min(name.size(), size_t{ThrowerRecord::kNameLength});
        std::memcpy(placed, name.data(), length);
        placed[length] = '\0';
    }
}

// New game as the network entry says: here, or hosted, or joined, directly or
// in a room of the lobby server (the game here goes on until the other player
// is there; without a whole code there is no room to join).
void App::StartChosenGame() {
    const Settings& settings = settings_.settings;
    const uint16_t port = static_cast<uint16_t>(settings.port);
    const auto server = static_cast<uint16_t>(settings.serverPort);
#if defined(__EMSCRIPTEN__)
    // A page reaches the server through the browser's WebSocket alone.
    const Carrier carrier = Carrier::WebSocket;
#else
    const Carrier carrier = settings.websocket ? Carrier::WebSocket : Carrier::Enet;
#endif
    switch (settings.network) {
        case NetworkMode::Off:
            network_.Leave();
            NewGame(game_, settings);
            break;
        case NetworkMode::Host:
            if (!network_.Hosting() || !network_.Restart(game_, settings))
                network_.Host(settings.address.c_str(), port);
            break;
        case NetworkMode::Join:
            network_.Join(settings.address.c_str(), port);
            break;
        case NetworkMode::CreateRoom:
            if (!network_.Hosting() || !network_.Restart(game_, settings))
                network_.CreateRoom(settings.server.c_str(), server, carrier);
            break;
        case NetworkMode::EnterRoom:
        case NetworkMode::WatchRoom: {
            lobbywire::Code code;
            if (!lobbywire::ReadCode(settings.room, &code)) {
                network_.Leave();
                break;
            }
            if (settings.network == NetworkMode::EnterRoom)
                network_.JoinRoom(settings.server.c_str(), server, carrier, code);
            else
                network_.WatchRoom(settings.server.c_str(), server, carrier, code);
            break;
        }
    }
}

void App::CarryOut(const Settings& next, const OptionsRequest& request) {
    settings_.settings = next;
    viewState_.aimingAids = next.aimAids;
    // Every input the screen takes clicks.
    if (options_.IsOpen() || request.closed)
        sounds_.Play(SoundCue::click);
    if (options_.IsOpen())
        options_.Refresh(next);
    if (request.soundChanged)
        sounds_.SetVolume(settings_.settings.volume, settings_.settings.mute);
    if (request.nameChanged)
        ShowPlayerNames();
    if (request.statsChanged)
        showStats_ = settings_.settings.stats ? 1.0f : 0.0f;
    if (request.windowChanged)
        ApplyWindowSettings();
    if (request.settingsChanged)
        settings_.Save();
    if (request.newGame)
        StartChosenGame();
    if (request.closed) {
        input_.FreeMouse(false);
        os::HideCursor();
        dropNextPoll_ = true;
    }
    if (request.quit)
        os::PostMessage(window_, os::WM_CLOSE, 0, 0);
}

// The frame's input: the devices', with the throw and the aim from the computer
// on the turns of a thrower it plays. Called once the frame time is set.
FrameInput App::PlayersInput() {
    FrameInput devices = PollFrameInput(&input_);
    // The keys go to the chat's entry while it is open.
    if (chatOpen_ || chatClosed_) {
        devices.held = {};
        devices.pressed = {};
        chatClosed_ = false;
    }
    if (buttonsHeldBack_) {
        buttonsHeldBack_ = devices.buttons != 0;
        devices.buttons = 0;
    }
    // Any key or click takes the welcome away, and does nothing else (the
    // poll may see it before the window's message does).
    if (welcome_ && (devices.buttons != 0 || AnyKeyPressed())) {
        DismissWelcome(devices.buttons != 0);
        devices = FrameInput{};
    }
    const int32_t current = game_.throwers.current;
    ComputerLevel level;
    // The match's display names the computers playing here; over the network
    // the other side's are not known.
    for (int i = 0; i < game_.throwers.count; ++i) {
        viewState_.match.computer[i] =
            !network_.Playing() && ComputerLevelOf(settings_.settings.players[i].control, &level);
    }
    // The other machine decides the frame; the devices keep the look about.
    if (network_.Watching())
        return devices;
    if (current < 0 || current >= game_.throwers.count ||
        !ComputerLevelOf(settings_.settings.players[current].control, &level)) {
        return devices;
    }
    ComputerPlayer& computer = computers_[current];
    computer.SetLevel(level);
    const RulesMode rules = game_.match.Active() ? RulesMode::Match : RulesMode::FreePlay;
    const FrameInput played = WithComputerPlay(devices, computer.Play(game_, rules));
    if (game_.match.phase == MatchPhase::Playing || !game_.match.Active())
        return played;
    // Between rounds a person's click goes on as well as the computer's Enter.
    FrameInput banner = played;
    banner.buttons = devices.buttons;
    return banner;
}

// A point of the client area in pixels of the 640 x 480 screen.
os::Point App::ScreenPoint(intptr_t lParam) {
    os::Rect client;
    const gfx::Viewport fitted = Camera2DViewport();
    if (!os::GetClientRect(window_, &client) || client.right <= 0 || client.bottom <= 0 ||
        fitted.width == 0 || fitted.height == 0) {
        return {os::MouseX(lParam), os::MouseY(lParam)};
    }
    // The back buffer fills the client area, the screen lies where the camera fits it.
    const double x = os::MouseX(lParam) * static_cast<double>(screenWidth_) / client.right;
    const double y = os::MouseY(lParam) * static_cast<double>(screenHeight_) / client.bottom;
    return {static_cast<int32_t>(std::floor((x - fitted.x) * 640.0 / fitted.width)),
            static_cast<int32_t>(std::floor((y - fitted.y) * 480.0 / fitted.height))};
}

// The welcome goes for good: the settings file whose absence showed it is
// written. A click that took it away is held back until let go.
void App::DismissWelcome(bool click) {
    welcome_ = false;
    settings_.Save();
    buttonsHeldBack_ = click;
}

bool App::AnyKeyPressed() const {
    for (int key = 0; key < 256; ++key) {
        if (input_.KeyPressed(key) != 0)
            return true;
    }
    return false;
}

// Enter or Y leaves the match as Escape always left the game; Escape or N
// goes back to it. Read from the poll, as the Escape that asked was: a press
// is an answer only from the frame after the question.
void App::AnswerLeave() {
    constexpr int kEscapeKey = 0x01, kReturnKey = 0x1C, kPadEnterKey = 0x9C, kYesKey = 0x15,
                  kNoKey = 0x31;  // Y, N
    const auto pressed = [this](int key) { return input_.KeyPressed(key) != 0; };
    if (pressed(kReturnKey) || pressed(kPadEnterKey) || pressed(kYesKey)) {
        leaveAsked_ = false;
        Quit();
    } else if (pressed(kEscapeKey) || pressed(kNoKey)) {
        leaveAsked_ = false;
    }
}

// Keys the shell itself answers: F1 and the options screen, Alt+Enter, and the
// question before leaving a match.
void App::OnKey(uint32_t message, uintptr_t key, intptr_t lParam) {
    const bool repeat = (lParam & os::kKeyWasDown) != 0;
    // The question before leaving takes its answer from the poll.
    if (leaveAsked_)
        return;
    if (message == os::WM_SYSKEYDOWN) {
        if (key == os::VK_RETURN && !repeat)
            ToggleFullScreen();
        return;
    }
    if (chatOpen_) {
        if (!repeat || key == os::VK_BACK)
            ChatKey(key);
        return;
    }
    if (options_.IsOpen()) {
        if (!repeat || key == os::VK_UP || key == os::VK_DOWN || key == os::VK_LEFT ||
            key == os::VK_RIGHT || key == os::VK_BACK) {
            const OptionsRequest request = options_.Key(static_cast<uint32_t>(key));
            CarryOut(options_.settings(), request);
        }
    } else if (key == os::VK_F1 && !repeat) {
        OpenOptions();
    } else if (key == kChatKey && !repeat && InRoom()) {
        chatOpen_ = true;
        chatOpening_ = true;
        chatEntry_.clear();
    }
}

// The chat's entry: Enter says the line, Escape drops it, Backspace takes the
// last letter back.
void App::ChatKey(uintptr_t key) {
    switch (key) {
        case os::VK_RETURN:
            if (!chatEntry_.empty() && !Say(chatEntry_.c_str()) && InRoom())
                chat_.Add("", chattext::kTooFast);
            [[fallthrough]];
        case os::VK_ESCAPE:
            chatOpen_ = false;
            chatClosed_ = true;
            chatEntry_.clear();
            break;
        case os::VK_BACK:
            // A whole letter of UTF-8: its continuation bytes and its lead.
            while (!chatEntry_.empty() && (static_cast<uint8_t>(chatEntry_.back()) & 0xC0) == 0x80)
                chatEntry_.pop_back();
            if (!chatEntry_.empty())
                chatEntry_.pop_back();
            break;
        default:
            break;
    }
}

// A typed letter, in UTF-8, while the line has room for it.
void App::TypeInChat(uint32_t codePoint) {
    if (std::exchange(chatOpening_, false) && (codePoint == 't' || codePoint == 'T'))
        return;
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0) || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return;
    char bytes[4];
    size_t n = 0;
    if (codePoint < 0x80) {
        bytes[n++] = static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | codePoint >> 6);
        bytes[n++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | codePoint >> 12);
        bytes[n++] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        bytes[n++] = static_cast<char>(0xF0 | codePoint >> 18);
        bytes[n++] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    if (chatEntry_.size() + n <= lobbywire::kMaxChat)
        chatEntry_.append(bytes, n);
}

bool App::InRoom() const {
    return network_.Status().online && network_.State() != NetState::Off &&
           network_.Relay().HasCode();
}

bool App::Say(const char* text) {
    return InRoom() && network_.Relay().Say(text, chatSeconds_);
}

// Who said `line`: this side, a spectator, or one of the two players by name.
const char* App::Speaker(const ChatLine& line) const {
    const RelayLink& relay = network_.Relay();
    const NetStatus& status = network_.Status();
    if (line.member == relay.Member())
        return chattext::kYou;
    if (line.role == lobbywire::Role::Spectator)
        return chattext::kSpectator;
    const char* name = line.member == relay.Partner() ? status.peer : status.other;
    return name[0] != '\0' ? name : chattext::kPlayer;
}

// Every rendered frame: the room's new lines to the overlay, and the time that
// ages them. Out of a room the entry closes; the lines fade as they would.
void App::TakeChat(double frameSeconds) {
    const auto seconds =
        static_cast<float>(std::clamp(frameSeconds, 0.0, double{GameClock::kLongestFrame}));
    chatOpening_ = false;
    if (chatOpen_ && !InRoom()) {
        chatOpen_ = false;
        chatClosed_ = true;
    }
    chat_.Advance(seconds);
    chatSeconds_ += seconds;
    RelayLink& relay = network_.Relay();
    const std::vector<ChatLine>& lines = relay.Lines();
    const size_t fresh = std::min<size_t>(relay.TakeNewLines(), lines.size());
    for (size_t i = lines.size() - fresh; i < lines.size(); ++i)
        chat_.Add(Speaker(lines[i]), lines[i].text);
}

void App::OnPointer(uint32_t message, intptr_t lParam) {
    if (!options_.IsOpen())
        return;
    const os::Point at = ScreenPoint(lParam);
    switch (message) {
        case os::WM_MOUSEMOVE:
            options_.PointerMove(at.x, at.y);
            break;
        case os::WM_LBUTTONDOWN:
            options_.PointerDown(at.x, at.y);
            break;
        case os::WM_LBUTTONUP: {
            const OptionsRequest request = options_.PointerUp(at.x, at.y);
            CarryOut(options_.settings(), request);
            break;
        }
        default:
            break;
    }
}

// The overlays over the game: the options screen, the line that tells of it,
// and the network's line.
void App::DrawScreenOverlays(double frameSeconds) {
    const double hintEnd = kHintShown + kHintFading;
    const bool hint = hintSeconds_ < hintEnd;
    if (hint)
        hintSeconds_ += std::clamp(frameSeconds, 0.0, double{GameClock::kLongestFrame});
    const bool netLine = network_.Status().Shown();
    const bool chat = chatOpen_ || chat_.Showing();
    if (!hint && !options_.IsOpen() && !netLine && !chat && !welcome_ && !leaveAsked_)
        return;
    bool spritesReady = false;
    if (!BeginScreen2D(view_, &spritesReady))
        return;
    if (hint) {
        const double left = hintEnd - hintSeconds_;
        DrawOptionsHint(view_, static_cast<float>(std::min(1.0, left / kHintFading)));
    }
    if (netLine)
        DrawNetStatus(view_, network_.Status());
    if (chat)
        DrawChat(view_, chat_, chatOpen_ ? chatEntry_.c_str() : nullptr, spritesReady);
    if (spritesReady) {
        options_.Draw(view_, &screenLines_);
        if (welcome_)
            DrawWelcomeCard(view_, &screenLines_);
        if (leaveAsked_)
            DrawLeaveCard(view_, &screenLines_);
    }
    EndScreen2D(view_);
}

// Through the close path, so that the window goes and the loop ends exactly as
// when the player closes it.
void App::Quit() {
    if (window_ != nullptr && os::IsWindow(window_) && os::PostMessage(window_, os::WM_CLOSE, 0, 0))
        return;
    os::PostQuitMessage(0);
}

// The frame once the game has advanced (by one AdvanceGame, or by the frames a
// network game played): the effects carried out, the picture drawn, the cursor
// back to the anchor.
void App::FinishFrame(const FrameEffects& effects) {
    ShowFrame(game_, viewState_, view_, effects);
    os::SetCursorPos(cursorAnchor_.x, cursorAnchor_.y);
    // The game as it always was ends at once; a match asks first.
    if (effects.quit && ClassicGame(game_))
        Quit();
    else if (effects.quit)
        leaveAsked_ = true;
}

// After each frame of play: the frame's sounds, and M turning the sound off
// and on as the options screen does.
void App::StepSound() {
    sounds_.Step(game_, camera_);
    if (!chatOpen_ && input_.KeyPressed(kMuteKey) != 0) {
        Settings next = settings_.settings;
        next.mute = !next.mute;
        ChangeSettings(next);
    }
}

bool App::ChangeSetting(const char* section, const char* name, const char* value,
                        std::string* why) {
    Settings next = settings_.settings;
    if (!SetSetting(next, section, name, value, why))
        return false;
    ChangeSettings(next);
    return true;
}

void App::ChangeSettings(const Settings& next) {
    const Settings& now = settings_.settings;
    OptionsRequest request;
    request.settingsChanged = !(next == now);
    for (int i = 0; i < kMaxPlayers; ++i)
        request.nameChanged = request.nameChanged || next.players[i].name != now.players[i].name;
    request.statsChanged = next.stats != now.stats;
    request.soundChanged = next.volume != now.volume || next.mute != now.mute;
    request.windowChanged =
        next.fullScreen != now.fullScreen || next.width != now.width || next.height != now.height;
    CarryOut(Settings(next), request);
}

intptr_t App::WindowProc(os::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (auto* app = static_cast<App*>(os::WindowUserData(window)))
        return app->OnMessage(window, message, wParam, lParam);
    return os::DefWindowProc(window, message, wParam, lParam);
}

intptr_t App::OnMessage(os::Window* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case os::WM_DESTROY:
            os::PostQuitMessage(0);
            break;
        case os::WM_ACTIVATE:
            appActive_ = static_cast<int32_t>(wParam & os::kLowWordMask);
            input_.Reacquire();
            audio_.SetPaused(appActive_ == 0);
            break;
        case os::WM_SETCURSOR:
            if (options_.IsOpen())
                os::ShowCursor();
            else
                os::HideCursor();
            break;
        case os::WM_KEYDOWN:
        case os::WM_SYSKEYDOWN:
            // A press too short for the poll still takes the welcome away; the
            // poll after it is dropped so that the key does nothing else. F1
            // and Alt+Enter go on to do what they do.
            if (welcome_ && (lParam & os::kKeyWasDown) == 0) {
                DismissWelcome(false);
                dropNextPoll_ = true;
                if (wParam != os::VK_F1 && message != os::WM_SYSKEYDOWN)
                    break;
            }
            OnKey(message, wParam, lParam);
            break;
        case os::WM_CHAR:
            if (chatOpen_)
                TypeInChat(static_cast<uint32_t>(wParam));
            else if (options_.IsOpen())
                options_.Char(static_cast<uint32_t>(wParam));
            break;
        case os::WM_LBUTTONDOWN:
            if (welcome_) {
                DismissWelcome(true);
                break;
            }
            OnPointer(message, lParam);
            break;
        case os::WM_MOUSEMOVE:
        case os::WM_LBUTTONUP:
            OnPointer(message, lParam);
            break;
        default:
            break;
    }
    return os::DefWindowProc(hwnd, message, wParam, lParam);
}

bool App::CreateMainWindow() {
    os::WindowClass windowClass;
    windowClass.style = 0;
    windowClass.procedure = WindowProc;
    // The program carries no arrow-cursor resource, so the class has no cursor.
    windowClass.arrowCursor = false;
    windowClass.className = kWindowClass;
    os::RegisterWindowClass(windowClass);

    window_ = os::CreateWindowEx(os::WS_EX_OVERLAPPEDWINDOW, kWindowClass, kWindowTitle,
                                 os::WS_SYSMENU | os::WS_MINIMIZEBOX, 10, 10, 640, 480);
    os::SetWindowUserData(window_, this);
    return window_ != nullptr;
}

bool App::Start(InstanceHandle instance, int showCommand) {
    ReadPackagesAhead();
    const bool firstStart = settings_.Load() == SettingsRead::NoFile;
    welcome_ = firstStart && welcomeAllowed_;
    showStats_ = settings_.settings.stats ? 1.0f : 0.0f;
    viewState_.aimingAids = settings_.settings.aimAids;
    game_.clock.SeedRandom(WallClockSeconds());
    {
        const StartupTimer timer(StartupPart::Window);
        if (!CreateMainWindow())
            return false;
        os::ShowWindow(window_, showCommand);
        os::UpdateWindow(window_);
    }

    screenWidth_ = 640;
    screenHeight_ = 480;
    {
        const StartupTimer timer(StartupPart::Device);
        if (!graphics_.Create(window_, false, screenWidth_, screenHeight_, 0, kFarDistance, true)) {
            return false;
        }
    }
    gfx::Device* device = graphics_.GetDevice();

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

    gfx::DisplayMode display;
    if (gfx::Succeeded(device->GetDisplayMode(&display)))
        displayRate_ = static_cast<int>(display.refreshRate);

    gfx::Caps caps;
    device->GetDeviceCaps(&caps);
    if ((caps.rasterCaps & gfx::D3DPRASTERCAPS_ANISOTROPY) == 0) {
        textureFilter_ = gfx::D3DTEXF_LINEAR;
    }

    {
        const StartupTimer timer(StartupPart::Input);
        input_.Init(window_, instance);
        input_.SetScreen(640, 480);
    }
    {
        const StartupTimer timer(StartupPart::Fonts);
        statsFont_.Create(statsFontHeight_, 1, 0, 0, 1, "Courier New");
    }

    ApplyStageFilters(graphics_, static_cast<uint32_t>(textureFilter_));
    SetSceneLights(lights_);
    ApplyRenderStates(graphics_);
    ApplyAlphaStage(graphics_);

    hudSprites_.CreateVertices();
    hudSprites_.Allocate(10);
    effectSprites_.CreateVertices();
    effectSprites_.Allocate(2);
    // The screens' frames and outlines: How to play's pictures are the most.
    screenLines_.Create(48);
    trailLines_.Create(FlightTrail::kMostPoints + 16);

    package_.OpenGamePackage("dados.zpf");
    ShowWindowIcon();
    ShowLoadingPicture();
    for (size_t i = 1; i < std::size(kPackageTextures); ++i) {
        LoadTexture(kPackageTextures[i].name, kPackageTextures[i].mipLevels);
    }

    effectSprites_.SetBillboardTexture(0, textures_.Find("explosao.tga", true), 1.0f, 1.0f, 1, 1);
    effectSprites_.SetBillboardTexture(1, textures_.Find("particulas01.tga", true), 1.0f, 1.0f, 2,
                                       2);
    hudSprites_.SetTexture(1, nullptr, 1, 1, 0, 0);
    hudSprites_.SetTexture(2, textures_.Find("barras.tga", true), 1, 2, 0, 0);
    hudSprites_.SetTexture(3, textures_.Find("setas.tga", true), 2, 2, 0, 0);
    hudSprites_.SetTexture(6, textures_.Find("mac_01.tga", true), 1, 1, 0, 0);

    {
        const StartupTimer timer(StartupPart::Textures);
        PaintHudMarks(paintTextures_);
    }
    hudSprites_.SetTexture(hudslots::kCrosshair, paintTextures_.GetTexture(0), 1, 1, 0, 0);
    hudSprites_.SetTexture(hudslots::kForceWedge, paintTextures_.GetTexture(1), 1, 1, 0, 0);

    {
        const StartupTimer timer(StartupPart::Fonts);
        font_.CreateVertices();
        font_.SetTexture(textures_.Find("fonte03.tga", true));
        font_.LoadSizes("fonte03.dat", "", 2, &package_);
        font_.SetCentering(true, false);
    }

    {
        const StartupTimer timer(StartupPart::Meshes);
        MakeThrowerBodies();
        windSock_.SetSkinningMethod(true, false);
        windSock_.Load("birutas.x", "", &textures_, 2, &package_, 0, nullptr, 0, 2, 0);
    }

    {
        const StartupTimer timer(StartupPart::Sound);
        audio_.Create();
        sounds_.Load(&audio_, &package_);
        sounds_.SetVolume(settings_.settings.volume, settings_.settings.mute);
    }

    package_.Close();
    package_.OpenGamePackage("skybox6.zpf");
    for (const char* name : kSkyTextures) LoadTexture(name, 1);
    {
        const StartupTimer timer(StartupPart::Meshes);
        skyBox_.Load("skybox.x", "", &textures_, 2, &package_, 0, nullptr, 0, 2, 0);
        skyBox_.FitToSize(100.0f, 1);
    }
    package_.Close();
    package_.SetReadAhead(nullptr);
    packagesAhead_.Stop();

    ApplyFog(graphics_);

    {
        const StartupTimer timer(StartupPart::City);
        SetCityDevice(device);
        cityMesh_.PrepareScratch();
        cityMesh_.SetTextureList(&textures_);
        cityMesh_.SetTextures(texslot::kWalls, texslot::kUndersides, texslot::kRoofs, 0);
        CreateGameCity(game_);
        game_.city.Generate(kCitySeed);
        cityMesh_.Follow(game_.city);
    }

    SetUpGameWorld(game_);
    // The city is the same in every run; what the game draws afterwards must not be.
    StartFirstGame(game_, settings_.settings, WallClockSeconds());

    viewState_.particles.SetScene({&graphics_, &camera_, &effectSprites_, &textures_, &cityMesh_});
    viewState_.particles.Init();
    viewState_.sock.period = windSock_.period;
    // A match begins on a city of its own; free play stays as it was set up.
    if (settings_.settings.rules == RulesMode::Match) {
        const StartupTimer timer(StartupPart::City);
        NewGame(game_, settings_.settings);
    }

    view_.graphics = &graphics_;
    view_.camera = &camera_;
    view_.lights = &lights_;
    view_.textures = &textures_;
    view_.city = &cityMesh_;
    network_.SetWatcher(&gameFrame_);
    view_.effectSprites = &effectSprites_;
    view_.hudSprites = &hudSprites_;
    view_.font = &font_;
    view_.skyBox = &skyBox_;
    for (int i = 0; i < kMaxPlayers; ++i) view_.bodies[i] = &throwerBodies_[i];
    view_.windSock = &windSock_;
    characterModels_.SetSources(&textures_, &hudSprites_, static_cast<uint32_t>(textureFormat_),
                                static_cast<uint32_t>(textureFilter_));
    view_.characters = &characterModels_;
    view_.trailLines = &trailLines_;
    view_.textureFilter = static_cast<uint32_t>(textureFilter_);
    FitToBackBuffer();
    // The window is what config.cfg made it; the settings show it so.
    settings_.settings.fullScreen = graphics_.FullScreen();
    settings_.settings.width = graphics_.Width();
    settings_.settings.height = graphics_.Height();
    resetsSeen_ = graphics_.ResetCount();
    // What comes until the first frame is on the screen is that frame's.
    ChargeStartupTo(StartupPart::Frames);
    return true;
}

void App::RenderFrame() {
    if (!graphics_.BeginScene()) {
        OnSceneFailed();
        return;
    }
    graphics_.GetDevice()->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER,
                                 0x00000000, 1.0f, 0);
    const double frameSeconds = graphics_.GetFrameDuration();
    network_.Service(game_, settings_.settings, static_cast<float>(frameSeconds));
    TakeChat(frameSeconds);
    if (options_.IsOpen() || leaveAsked_ || dropNextPoll_) {
        // Paused: no game time passes, and the poll only keeps the keys' edges current.
        dropNextPoll_ = false;
        PollFrameInput(&input_);
        if (leaveAsked_)
            AnswerLeave();
        sounds_.Hold();
        DrawGame(game_, viewState_, view_);
    } else {
        game_.clock.SetFrameTime(static_cast<float>(frameSeconds));
        const FrameInput input = PlayersInput();
        FinishFrame(network_.Playing() ? network_.Play(game_, input)
                                       : AdvanceGame(game_, input, &gameFrame_));
        StepSound();
    }
    DrawScreenOverlays(frameSeconds);
    if (showStats_ != 0) {
        graphics_.EnableFog(false);
        const int32_t h = statsFontHeight_;
        statsFont_.Print(1, StatsLineY(0, h), 0xFFFFFFFF, "%d", graphics_.GetFps());
        statsFont_.Print(1, StatsLineY(1, h), 0xFFFFFFFF, "Tris : %d", Graphics::TriangleCount());
        statsFont_.Print(1, StatsLineY(2, h), 0xFFFFFFFF, "Calls: %d", Graphics::DrawCallCount());
        statsFont_.Print(1, StatsLineY(3, h), 0xFFFFFFFF, "Texs : %d",
                         Graphics::TextureChangeCount());
        graphics_.EnableFog(true);
    }
    graphics_.EndScene();
    // The wait goes where a display's refresh would hold the present: inside
    // the frame's time, which is the game's clock.
    if (pacing_ == LoopPacing::Paced)
        pacer_.Wait(FramePeriod());
    graphics_.Present();
    MarkFirstFramePresented();
}

void App::OnSceneFailed() {
    // A reset drops the lights along with every other state.
    statsFont_.RefreshDevice();
    lights_.Reapply();
    if (graphics_.ResetCount() != resetsSeen_) {
        resetsSeen_ = graphics_.ResetCount();
        ReapplyStartupStates();
        FitToBackBuffer();
        if (windowChangePending_)
            SettleWindowChange();
    }
}

void App::Shutdown() {
    network_.Leave();
    audio_.Release();
    if (gfx::Device* device = graphics_.GetDevice()) {
        device->SetTexture(0, nullptr);
        device->SetVertexShader(0);
        device->SetStreamSource(0, nullptr, 0);
    }
    graphics_.LogFrameStats();
}

// A window in the background draws nothing, but the other game must go on
// hearing from this one or it parts: the connection is answered, and what
// comes waits to be played once the window is back.
void App::ServiceNetworkInBackground() {
    const int64_t now = os::QueryPerformanceCounter();
    const double seconds = backgroundSince_ != 0 ? static_cast<double>(now - backgroundSince_) /
                                                       os::QueryPerformanceFrequency()
                                                 : 0.0;
    backgroundSince_ = now;
    network_.Service(game_, settings_.settings, static_cast<float>(seconds));
}

bool App::Pass(const LoopHooks& hooks) {
    if (ended_)
        return false;
    os::Message message;
    while (os::PeekMessage(&message, true)) {
        os::TranslateMessage(message);
        os::DispatchMessage(message);
        if (message.message == os::WM_QUIT) {
            ended_ = true;
            return false;
        }
    }
    if (hooks.beforeFrame && !hooks.beforeFrame()) {
        ended_ = true;
        return false;
    }
    if (appActive_ != 0) {
        RenderFrame();
        backgroundSince_ = 0;
    } else {
        ServiceNetworkInBackground();
        if (pacing_ == LoopPacing::Paced)
            pacer_.Wait(FramePeriod());
    }
    if (hooks.afterFrame)
        hooks.afterFrame();
    return true;
}

double App::FramePeriod() const {
    const bool idle = options_.IsOpen() || leaveAsked_ || appActive_ == 0;
    return ::FramePeriod(settings_.settings.frameRate, displayRate_, idle);
}

void RunMessageLoop(App& app, const LoopHooks& hooks, LoopPacing pacing) {
    app.SetPacing(pacing);
    while (app.Pass(hooks)) {
    }
}

int WinMain(InstanceHandle instance, InstanceHandle, const char*, int showCommand) {
    if (!os::InitVideo()) {
        // Started over ssh or on a text console: a game nobody can see would
        // only burn the processor, so it says why it cannot run and fails.
        std::fprintf(stderr, "brakka3d: %s\n", kNoDisplayText);
        DebugLog().Error("Nenhum display disponível para a janela do jogo; o jogo foi encerrado.");
        os::ShowMessageBox(nullptr, kNoDisplayText, kWindowTitle, os::MB_ICONERROR);
        return kNoDisplayExitCode;
    }
    // Large (the city, its mesh, the packages' tables): on the heap, not the stack.
    const auto app = std::make_unique<App>();
    if (!app->Start(instance, showCommand))
        return 0;
    RunMessageLoop(*app, {}, LoopPacing::Paced);
    app->Shutdown();
    return 0;
}
