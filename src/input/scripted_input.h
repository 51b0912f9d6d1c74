// Scripted input for runs without a player (--input FILE): a UTF-8 text file with one
// action per line, posted into the window's message queue when its time has come, so that
// the game sees exactly what a player's mouse and keyboard would have sent.
//
//   # comment                      blank lines and lines starting with # are ignored
//   wait MS                        the following actions happen MS engine ms later
//   move X Y                       the cursor moves to design point (X, Y)
//   click X Y [left|right|middle]  move there, press, release (left by default)
//   down KEY / up KEY / key KEY    a key goes down, up, or both; KEY is a virtual-key code
//                                  (13, 0x0D) or a name (VK_RETURN, RETURN, SPACE, F10, A)
//   wheel N                        N wheel steps, positive away from the player
//   drop PATH                      a file dropped on the window (the rest of the line)
//   auto MS [X Y] / auto off       click (at X Y or at the cursor) whenever the game has
//                                  polled for MS engine ms with nothing to report
//   quit                           the player closes the window
//   wait button N                  hold the following actions until button N can be hit;
//                                  their times then count from that moment
//   click button N [left|...]      click the centre of button N
//   shot NAME                      the current frame as NAME.png in the --shots folder
//                                  (the game folder without one)
//   shot window NAME               the next picture of the window as the player sees it
//                                  (the engine's menu bar and margins included)
//   move menu ITEM / click menu ITEM
//                                  the pointer to (and a click on) an entry of the Screen
//                                  menu where the last frame drew it: a command id, or
//                                  screen, bar (the two menus of the bar), or a submenu:
//                                  mode, size, position, fullmode, filter, vsync
//
// Invariants: actions are in file order with non-decreasing due times, each counted from
// the last `wait button` gate (or the start); `next` indexes the first action not yet
// posted; `gateOpened` is when the last gate opened and `gateDue` that gate's own time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"

namespace tsumugi {

struct ScriptedAction {
    enum class Kind {
        Move,
        Click,
        ClickButton,
        Down,
        Up,
        Key,
        Wheel,
        Drop,
        Auto,
        AutoOff,
        Quit,
        WaitButton,
        Shot,
        WindowShot,
        MoveMenu,
        ClickMenu
    };
    Kind kind = Kind::Quit;
    uint32_t due = 0;  // engine milliseconds
    int x = 0, y = 0;
    bool hasPoint = false;
    int button = 0;  // 0 left, 1 right, 2 middle
    int key = 0;
    int amount = 0;  // wheel steps; auto: idle milliseconds; the button id; the menu item
    EString path;    // engine text; the shot's name
    int line = 0;    // of the input file, for reports
};

struct ScriptedInput {
    std::vector<ScriptedAction> actions;
    size_t next = 0;
    uint32_t gateOpened = 0, gateDue = 0;
    // Auto clicking.
    bool autoOn = false;
    uint32_t autoMs = 0;
    bool autoHasPoint = false;
    int autoX = 0, autoY = 0;
    // The game's polls have found nothing since `idleSince`.
    bool idle = false;
    uint32_t idleSince = 0;
};

// False with "line N: reason" in `error` at the first malformed line.
bool parseScriptedInput(std::string_view text, ScriptedInput& out, std::string& error);
// What is left unplayed when the game ends ("" when nothing), for standard error.
std::string pendingActionsReport(const ScriptedInput& input);
// Reads and parses the file at an OS path.
bool loadScriptedInput(const std::string& osPath, ScriptedInput& out, std::string& error);
// A key: a number (decimal or 0x hexadecimal, 1..255) or a name; 0 when unknown.
int scriptedKey(std::string_view text);

// Posts the actions that are due, and an auto click when the game has waited long
// enough. Called whenever messages are pumped.
void feedScriptedInput(Engine& engine);
// The event wait reports each poll: `nothing` when it found nothing to report.
void noteScriptedPoll(Engine& engine, bool nothing);

}  // namespace tsumugi
