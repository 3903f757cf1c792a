#include "tools/brakka3d-run/script.h"

#include <SDL2/SDL.h>

#include <charconv>
#include <limits>

namespace runner {

namespace {

// The longest wait one line may ask for: about four days at 60 frames a second.
constexpr uint32_t kMaxWait = 20'000'000;
constexpr int kMaxMotion = 100'000;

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

int ScancodeOf(std::string_view name) {
    const std::string text(name);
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
    if (verb == "stats") {
        c->op = Op::Stats;
        return n == 1 ? std::string() : "stats takes nothing";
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

}  // namespace runner
