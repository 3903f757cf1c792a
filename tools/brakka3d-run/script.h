// The little language brakka3d-run plays: one command per line, '#' starts a
// comment, blank lines are skipped.
//
//   key down NAME | key up NAME | key tap NAME   a key by its SDL name: Q, W, C,
//                                                Space, Escape, Up, Down, Left,
//                                                Right, A, Return, F1, Left_Alt
//                                                ('_' for a space), ... (tap: down
//                                                for one frame, then up)
//   move DX DY                                   relative mouse motion, in mickeys
//   button down B | button up B                  B: left, right, middle, x1
//   wait N                                       render N frames
//   elapse SECONDS                               go on for SECONDS of real time
//                                                (1 to 3600): frames rendered
//                                                while the window is active, the
//                                                messages and the network
//                                                answered whatever it does
//   shot FILE.png                                the next frame, as a PNG
//   stats                                        one line of the game's state
//   startup                                      one line of the start-up's times:
//                                                the program's start to its first
//                                                frame on the screen, and its parts
//                                                (after at least one frame)
//   welcome                                      the run starts as a player's
//                                                first start does: with the
//                                                welcome card when there is no
//                                                brakka3d.ini (wherever it stands
//                                                in the script; without it a run
//                                                starts without the card)
//   focus lost | focus gained                    the window loses / gets the focus
//   minimize on | minimize off                   the window as if (un)minimised
//   seed N                                       reseed the game's generator and
//                                                draw a new wind from it
//   random N                                     N frames of a restless player's
//                                                input (see RandomPlayer); what it
//                                                holds is let go at the end
//   newcomer P                                   from here on the newcomer
//                                                stand-in (tools/newcomer) plays
//                                                player P (1 or 2) with the arrow
//                                                keys, the left button and Enter,
//                                                its roughness from --seed
//   type TEXT                                    TEXT typed (UTF-8; the words of
//                                                the line joined by one space)
//   option SECTION.KEY [VALUE]                   a setting of brakka3d.ini set as
//                                                the options screen sets it, e.g.
//                                                option window.stats false
//   net host [ADDRESS:]PORT                      host a network game on PORT (of
//                                                ADDRESS only, e.g. 127.0.0.1)
//   net join ADDRESS:PORT                        join the game hosted there
//   net leave                                    end the network game
//   net create ADDRESS:PORT [ws]                 open a room at the lobby server
//                                                there (over ENet, or WebSocket)
//   net enter ADDRESS:PORT CODE [ws]             join the room of CODE as its player
//   net watch ADDRESS:PORT CODE [ws]             watch the room of CODE
//   say TEXT                                     TEXT said to the room, as the
//                                                chat's entry says it (the run
//                                                fails when it cannot be said)
//   weapon NAME                                  the current player chooses the
//                                                weapon of that name (weapons.h:
//                                                grenade, strike, ...), as its
//                                                number key would
//   fuse N                                       the grenade's fuse, 1 to 5 s
//   mark X Z                                     the air strike's mark, on the
//                                                ground plane (kept on the city)
//   await connected|alone|over|room N            render frames until a network
//                                                game is on (connected), none is
//                                                (alone), the match is won
//                                                (over) or the room's code is
//                                                known (room); the run fails
//                                                when N frames pass first
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

enum class Op : uint8_t {
    KeyDown,
    KeyUp,
    KeyTap,
    Move,
    ButtonDown,
    ButtonUp,
    Wait,
    Elapse,
    Shot,
    Stats,
    Startup,
    Welcome,
    FocusLost,
    FocusGained,
    MinimizeOn,
    MinimizeOff,
    Seed,
    Random,
    Newcomer,
    Type,
    Option,
    Host,
    Join,
    Leave,
    CreateRoom,
    EnterRoom,
    WatchRoom,
    Say,
    Await,
    Weapon,
    Fuse,
    Mark,
};

struct Command {
    Op op = Op::Wait;
    int scancode = 0;        // keys: SDL_Scancode
    int button = 0;          // buttons: SDL_BUTTON_*
    int dx = 0, dy = 0;      // move
    uint32_t count = 0;      // wait, random, await: frames; elapse: seconds; seed: the seed;
                             // host, join, create, enter, watch: the port; weapon: its id;
                             // fuse: seconds; newcomer: the player
    float x = 0, z = 0;      // mark
    std::string path;        // shot: the file; option: SECTION.KEY; enter, watch: the code
    std::string text;        // type, say: the text; option: the value; host, join: the address;
                             // await: what is awaited
    bool websocket = false;  // create, enter, watch: over the server's WebSocket side
    int line = 0;            // where it was written
};

// Parses a whole script. On a bad line returns false with `error` naming the
// line and what was wrong; `commands` then holds the lines before it.
bool ParseScript(std::string_view text, std::vector<Command>* commands, std::string* error);

// A player who never sits still, for soak runs: from a seed it makes an endless,
// repeatable stream of the game's input -- charges long and short (some too weak
// to launch, some held to the limit), mouse motion, zooms with the right button,
// arrow keys, the aim view on C or Q, Space, W -- and never Escape. Each `random
// N` adds N frames to its budget; the stream goes on where the last one stopped,
// so a script can stop every so often for `stats`.
class RandomPlayer {
  public:
    explicit RandomPlayer(uint64_t seed) : state_(seed) {}

    void AddFrames(uint32_t frames) { framesLeft_ += frames; }
    uint64_t FramesLeft() const { return framesLeft_; }

    // Appends the next few commands, their waits (and taps) spending exactly the
    // budget over the whole stream. Once the budget is spent it appends the
    // releases of whatever is still held. False when there is nothing left to
    // add: budget spent and nothing held.
    bool Next(std::vector<Command>* out);

  private:
    uint32_t Below(uint32_t bound);  // uniform in [0, bound)
    int Between(int low, int high);  // uniform in [low, high]
    void Press(std::vector<Command>* out, Op op, int code);
    void Release(std::vector<Command>* out, Op op, int code);
    void Wait(std::vector<Command>* out, uint32_t frames);
    void Tap(std::vector<Command>* out, int scancode);
    // Waits `frames` in short steps with the mouse moving between them.
    void Wander(std::vector<Command>* out, uint32_t frames, int reach);

    uint64_t state_;
    uint64_t framesLeft_ = 0;
    // What is down now: buttons by bit (1 << SDL button), keys in a short list.
    uint32_t buttonsHeld_ = 0;
    std::vector<int> keysHeld_;
};

}  // namespace runner
