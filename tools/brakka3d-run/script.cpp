#include "tools/brakka3d-run/script.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "game/lobby/lobby_wire.h"
#include "game/sim/arsenal.h"

namespace runner {

namespace {

// The longest wait one line may ask for: about four days at 60 frames a second.
constexpr uint32_t kMaxWait = 20'000'000;
constexpr int kMaxMotion = 100'000;
constexpr uint32_t kMaxElapse = 3600;

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
            ++end;
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

template <typename T>
bool Number(std::string_view word, T low, T high, T* value) {
    T parsed{};
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), parsed);
    if (ec != std::errc() || end != word.data() + word.size() || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

// SDL's name of the key; '_' stands for the space of names such as "Left Alt".
int ScancodeOf(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '_', ' ');
    return static_cast<int>(SDL_GetScancodeFromName(text.c_str()));
}

int ButtonOf(std::string_view name) {
    if (name == "left")
        return SDL_BUTTON_LEFT;
    if (name == "right")
        return SDL_BUTTON_RIGHT;
    if (name == "middle")
        return SDL_BUTTON_MIDDLE;
    if (name == "x1")
        return SDL_BUTTON_X1;
    return 0;
}

// [ADDRESS:]PORT into the command's text and count.
bool AddressAndPort(std::string_view word, Command* c) {
    const size_t colon = word.rfind(':');
    const std::string_view port = colon == std::string_view::npos ? word : word.substr(colon + 1);
    if (colon != std::string_view::npos)
        c->text = std::string(word.substr(0, colon));
    return Number(port, uint32_t{0}, uint32_t{65535}, &c->count);
}

// net create|enter|watch: the server, the room's code but for create, and "ws"
// for its WebSocket side.
std::string ParseRoom(const std::vector<std::string_view>& w, Command* c) {
    const size_t n = w.size();
    const bool create = w[1] == "create";
    c->op = create ? Op::CreateRoom : w[1] == "enter" ? Op::EnterRoom : Op::WatchRoom;
    const size_t fixed = create ? 3 : 4;
    c->websocket = n == fixed + 1 && w[fixed] == "ws";
    if ((n != fixed && !c->websocket) || !AddressAndPort(w[2], c) || c->text.empty())
        return create ? "expected: net create ADDRESS:PORT [ws]"
                      : "expected: net enter|watch ADDRESS:PORT CODE [ws]";
    if (!create) {
        lobbywire::Code code;
        if (!lobbywire::ReadCode(w[3], &code))
            return "expected: a room's code, as ACDE-FHJK";
        c->path = std::string(code.View());
    }
    return {};
}

// A finite decimal number, the whole word.
bool Decimal(std::string_view word, float* value) {
    float parsed = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), parsed);
    if (ec != std::errc{} || end != word.data() + word.size() || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

// One line into a command; an empty string when it is fine, else what is wrong.
std::string ParseLine(const std::vector<std::string_view>& w, Command* c) {
    const std::string_view verb = w[0];
    const size_t n = w.size();
    if (verb == "key") {
        if (n != 3 || (w[1] != "down" && w[1] != "up" && w[1] != "tap"))
            return "expected: key down|up|tap NAME";
        c->op = w[1] == "down" ? Op::KeyDown : w[1] == "up" ? Op::KeyUp : Op::KeyTap;
        c->scancode = ScancodeOf(w[2]);
        if (c->scancode == SDL_SCANCODE_UNKNOWN)
            return "unknown key name '" + std::string(w[2]) + "'";
        return {};
    }
    if (verb == "button") {
        if (n != 3 || (w[1] != "down" && w[1] != "up"))
            return "expected: button down|up left|right|middle|x1";
        c->op = w[1] == "down" ? Op::ButtonDown : Op::ButtonUp;
        c->button = ButtonOf(w[2]);
        if (c->button == 0)
            return "unknown button '" + std::string(w[2]) + "'";
        return {};
    }
    if (verb == "move") {
        c->op = Op::Move;
        if (n != 3 || !Number(w[1], -kMaxMotion, kMaxMotion, &c->dx) ||
            !Number(w[2], -kMaxMotion, kMaxMotion, &c->dy))
            return "expected: move DX DY (integers)";
        return {};
    }
    if (verb == "wait") {
        c->op = Op::Wait;
        if (n != 2 || !Number(w[1], uint32_t{0}, kMaxWait, &c->count))
            return "expected: wait FRAMES";
        return {};
    }
    if (verb == "elapse") {
        c->op = Op::Elapse;
        if (n != 2 || !Number(w[1], uint32_t{1}, kMaxElapse, &c->count))
            return "expected: elapse SECONDS (1 to 3600)";
        return {};
    }
    if (verb == "random") {
        c->op = Op::Random;
        if (n != 2 || !Number(w[1], uint32_t{0}, kMaxWait, &c->count))
            return "expected: random FRAMES";
        return {};
    }
    if (verb == "newcomer") {
        c->op = Op::Newcomer;
        if (n != 2 || !Number(w[1], uint32_t{1}, uint32_t{2}, &c->count))
            return "expected: newcomer 1|2";
        return {};
    }
    if (verb == "seed") {
        c->op = Op::Seed;
        if (n != 2 || !Number(w[1], uint32_t{0}, std::numeric_limits<uint32_t>::max(), &c->count))
            return "expected: seed NUMBER";
        return {};
    }
    if (verb == "shot") {
        if (n != 2)
            return "expected: shot FILE.png";
        c->op = Op::Shot;
        c->path = std::string(w[1]);
        return {};
    }
    if (verb == "type" || verb == "say" || verb == "option") {
        const bool option = verb == "option";
        if (option ? n < 2 || w[1].find('.') == std::string_view::npos : n < 2)
            return option ? "expected: option SECTION.KEY [VALUE]"
                          : "expected: " + std::string(verb) + " TEXT";
        c->op = option ? Op::Option : verb == "say" ? Op::Say : Op::Type;
        if (option)
            c->path = std::string(w[1]);
        for (size_t i = option ? 2 : 1; i < n; ++i) {
            if (!c->text.empty())
                c->text += ' ';
            c->text += w[i];
        }
        return {};
    }
    if (verb == "stats" || verb == "startup" || verb == "welcome") {
        c->op = verb == "stats" ? Op::Stats : verb == "startup" ? Op::Startup : Op::Welcome;
        return n == 1 ? std::string() : std::string(verb) + " takes nothing";
    }
    if (verb == "focus" || verb == "minimize") {
        const bool focus = verb == "focus";
        const std::string_view on = focus ? "gained" : "on";
        const std::string_view off = focus ? "lost" : "off";
        if (n != 2 || (w[1] != on && w[1] != off))
            return focus ? "expected: focus gained|lost" : "expected: minimize on|off";
        if (focus)
            c->op = w[1] == on ? Op::FocusGained : Op::FocusLost;
        else
            c->op = w[1] == on ? Op::MinimizeOn : Op::MinimizeOff;
        return {};
    }
    if (verb == "net") {
        if (n == 2 && w[1] == "leave") {
            c->op = Op::Leave;
            return {};
        }
        if (n >= 3 && (w[1] == "create" || w[1] == "enter" || w[1] == "watch"))
            return ParseRoom(w, c);
        if (n != 3 || (w[1] != "host" && w[1] != "join"))
            return "expected: net host [ADDRESS:]PORT, net join ADDRESS:PORT, net create "
                   "ADDRESS:PORT [ws], net enter|watch ADDRESS:PORT CODE [ws] or net leave";
        c->op = w[1] == "host" ? Op::Host : Op::Join;
        if (!AddressAndPort(w[2], c) || (c->op == Op::Join && c->text.empty()))
            return "expected: an address and a port, as 127.0.0.1:27215";
        return {};
    }
    if (verb == "weapon") {
        c->op = Op::Weapon;
        WeaponId weapon = WeaponId::projectile;
        const std::string name = n == 2 ? std::string(w[1]) : std::string();
        if (n != 2 || !WeaponByName(name.c_str(), &weapon))
            return "expected: weapon NAME (projectile, heavy, cluster, grenade, drill, roller, "
                   "strike, lance, fire, builder, teleport)";
        c->count = static_cast<uint32_t>(weapon);
        return {};
    }
    if (verb == "fuse") {
        c->op = Op::Fuse;
        if (n != 2 || !Number(w[1], static_cast<uint32_t>(kShortestFuse),
                              static_cast<uint32_t>(kLongestFuse), &c->count))
            return "expected: fuse SECONDS (1 to 5)";
        return {};
    }
    if (verb == "mark") {
        c->op = Op::Mark;
        if (n != 3 || !Decimal(w[1], &c->x) || !Decimal(w[2], &c->z))
            return "expected: mark X Z (numbers)";
        return {};
    }
    if (verb == "await") {
        c->op = Op::Await;
        if (n != 3 ||
            (w[1] != "connected" && w[1] != "alone" && w[1] != "over" && w[1] != "room") ||
            !Number(w[2], uint32_t{1}, kMaxWait, &c->count))
            return "expected: await connected|alone|over|room FRAMES";
        c->text = std::string(w[1]);
        return {};
    }
    return "unknown command '" + std::string(verb) + "'";
}

}  // namespace

bool ParseScript(std::string_view text, std::vector<Command>* commands, std::string* error) {
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const std::vector<std::string_view> words = Words(line);
        if (words.empty())
            continue;
        Command command;
        command.line = lineNumber;
        const std::string problem = ParseLine(words, &command);
        if (!problem.empty()) {
            *error = "line " + std::to_string(lineNumber) + ": " + problem;
            return false;
        }
        commands->push_back(std::move(command));
    }
    return true;
}

uint32_t RandomPlayer::Below(uint32_t bound) {
    // splitmix64: tiny, the same on every machine and compiler, unlike the
    // standard library's distributions.
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<uint32_t>(((z >> 32) * bound) >> 32);
}

int RandomPlayer::Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<uint32_t>(high - low + 1)));
}

void RandomPlayer::Press(std::vector<Command>* out, Op op, int code) {
    // Nothing new goes down once the budget is spent: it could never be let go
    // inside the frames asked for.
    if (framesLeft_ == 0)
        return;
    Command c;
    c.op = op;
    if (op == Op::ButtonDown) {
        if ((buttonsHeld_ & (1u << code)) != 0)
            return;
        buttonsHeld_ |= 1u << code;
        c.button = code;
    } else {
        if (std::find(keysHeld_.begin(), keysHeld_.end(), code) != keysHeld_.end())
            return;
        keysHeld_.push_back(code);
        c.scancode = code;
    }
    out->push_back(c);
}

void RandomPlayer::Release(std::vector<Command>* out, Op op, int code) {
    Command c;
    c.op = op;
    if (op == Op::ButtonUp) {
        if ((buttonsHeld_ & (1u << code)) == 0)
            return;
        buttonsHeld_ &= ~(1u << code);
        c.button = code;
    } else {
        const auto held = std::find(keysHeld_.begin(), keysHeld_.end(), code);
        if (held == keysHeld_.end())
            return;
        keysHeld_.erase(held);
        c.scancode = code;
    }
    out->push_back(c);
}

void RandomPlayer::Wait(std::vector<Command>* out, uint32_t frames) {
    const uint32_t spent = static_cast<uint32_t>(std::min<uint64_t>(frames, framesLeft_));
    if (spent == 0)
        return;
    framesLeft_ -= spent;
    Command c;
    c.op = Op::Wait;
    c.count = spent;
    out->push_back(c);
}

void RandomPlayer::Tap(std::vector<Command>* out, int scancode) {
    if (framesLeft_ == 0)
        return;
    --framesLeft_;  // the runner holds a tapped key for one frame
    Command c;
    c.op = Op::KeyTap;
    c.scancode = scancode;
    out->push_back(c);
}

void RandomPlayer::Wander(std::vector<Command>* out, uint32_t frames, int reach) {
    while (frames > 0 && framesLeft_ > 0) {
        Command move;
        move.op = Op::Move;
        move.dx = Between(-reach, reach);
        move.dy = Between(-reach, reach);
        out->push_back(move);
        const uint32_t step = std::min(frames, static_cast<uint32_t>(Between(1, 12)));
        Wait(out, step);
        frames -= step;
    }
}

bool RandomPlayer::Next(std::vector<Command>* out) {
    if (framesLeft_ == 0) {
        if (buttonsHeld_ == 0 && keysHeld_.empty())
            return false;
        for (int button = 0; button < 32; ++button) Release(out, Op::ButtonUp, button);
        while (!keysHeld_.empty()) Release(out, Op::KeyUp, keysHeld_.back());
        return true;
    }
    const uint32_t roll = Below(100);
    if (roll < 40) {
        // A charge: some too weak to launch (the next one goes on from them),
        // most launched on release, some held until the force launches itself.
        const uint32_t kind = Below(10);
        const int hold = kind < 2   ? Between(5, 30)
                         : kind < 8 ? Between(35, 160)
                                    : Between(200, 240);
        Press(out, Op::ButtonDown, SDL_BUTTON_LEFT);
        Wander(out, static_cast<uint32_t>(hold), 12);
        Release(out, Op::ButtonUp, SDL_BUTTON_LEFT);
        Wander(out, static_cast<uint32_t>(Between(30, 400)), 6);
    } else if (roll < 52) {
        Wander(out, static_cast<uint32_t>(Between(20, 200)), 40);
    } else if (roll < 60) {
        Press(out, Op::ButtonDown, SDL_BUTTON_RIGHT);
        Wander(out, static_cast<uint32_t>(Between(10, 120)), 30);
        Release(out, Op::ButtonUp, SDL_BUTTON_RIGHT);
    } else if (roll < 70) {
        constexpr int kArrows[] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
                                   SDL_SCANCODE_RIGHT};
        const int arrow = kArrows[Below(4)];
        Press(out, Op::KeyDown, arrow);
        Wait(out, static_cast<uint32_t>(Between(5, 150)));
        Release(out, Op::KeyUp, arrow);
    } else if (roll < 80) {
        // The aim view, sometimes with a charge thrown from it.
        const int key = Below(2) == 0 ? SDL_SCANCODE_C : SDL_SCANCODE_Q;
        Press(out, Op::KeyDown, key);
        Wander(out, static_cast<uint32_t>(Between(10, 120)), 25);
        if (Below(2) == 0) {
            Press(out, Op::ButtonDown, SDL_BUTTON_LEFT);
            Wander(out, static_cast<uint32_t>(Between(30, 150)), 8);
            Release(out, Op::ButtonUp, SDL_BUTTON_LEFT);
        }
        Wander(out, static_cast<uint32_t>(Between(1, 100)), 25);
        Release(out, Op::KeyUp, key);
    } else if (roll < 86) {
        Tap(out, SDL_SCANCODE_SPACE);
        Wait(out, static_cast<uint32_t>(Between(1, 30)));
    } else if (roll < 90) {
        Tap(out, SDL_SCANCODE_W);
        Wait(out, static_cast<uint32_t>(Between(1, 30)));
    } else {
        Wait(out, static_cast<uint32_t>(Between(30, 200)));
    }
    return true;
}

}  // namespace runner
