// The message window's state: the window parameters set by the message commands, the
// layout cursor shared by consecutive text lines, and the reveal bookkeeping that is not
// kept by the two text layers themselves.
//
// Invariants: rubyAppear holds one entry per character of the ruby layer, each the main
// layer index at which that ruby character starts to appear; cursor.lineStart is the byte
// of the current source line from which text is not yet logged.
#pragma once

#include <cstdint>
#include <vector>

namespace tsumugi {

// Outcome of laying out a line; the same codes come from setMessLine.
enum WaitKind : int { kWaitNone = 0, kWaitClick = 1, kWaitPage = 2, kWaitClickNoPage = 5 };

struct MessageWindow {
    int x = 8, y = 16;
    int offsetY = 0;
    int columns = 23;  // full-width characters per line
    int rows = 16;
    int fontSize = 26, fontSize2 = 26;
    int pitch = 0;
    int lineSpacing = 2;
    int eolWait = 0, blankLineWait = 0;
    int quoteIndent = 0, messageIndent = 0;
};

struct LayoutCursor {
    int lineStart = 0;
    int column = 0;  // half-width units
    int x = 0, y = 0;
    int indent = 0;  // hanging indent of continuation lines, half-width units
};

struct MessageState {
    MessageWindow window;
    LayoutCursor cursor;
    int speed = 20;             // milliseconds per character
    int autoWait = 500;         // milliseconds after a wait in auto mode
    uint32_t autoDeadline = 0;  // 0 none
    uint32_t revealStartTime = 0;
    int pageCount = 0;
    std::vector<int> rubyAppear;
    // Set by the read record when the shown line was read before (instant reveal).
    bool lineAlreadyRead = false;
    // Set by skip mode: the reveal reports it is done so the wait loop moves on.
    bool skipHold = false;
    int windowVisible = 1;  // setWindowVisible; auto and skip start only while non-zero
};

// The characters that may hang past the right margin (、 。 ） 」 』).
constexpr bool isHangingCode(uint16_t code) {
    return code == 0x8141 || code == 0x8142 || code == 0x816A || code == 0x8176 || code == 0x8178;
}

}  // namespace tsumugi

namespace tsumugi {

struct Engine;
void registerMessageCommands(Engine& engine);

}  // namespace tsumugi

namespace tsumugi {

// formatMessDraw: the reveal starts now from each layer's revealStart.
void startReveal(Engine& engine);
// setMessDraw: shows the characters due by now; 1 while characters are still appearing.
int advanceReveal(Engine& engine);
// endMessDraw: everything shown; the next reveal starts after this text at a click wait.
void finishReveal(Engine& engine);

}  // namespace tsumugi
