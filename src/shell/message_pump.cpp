#include "shell/message_pump.h"

#include "core/interpreter.h"
#include "input/cursor.h"
#include "input/scripted_input.h"
#include "shell/find_box.h"
#include "shell/overlay.h"
#include "shell/shell_state.h"

namespace tsumugi {
namespace {

// Arguments of later starts arrive on the instance channel; they join the queue as the
// WM_COPYDATA they stand for.
void collectInstanceMessages(ShellState& shell) {
    if (!shell.instance) return;
    platform::InstanceMessage received;
    while (shell.instance->receive(received)) {
        platform::Message m;
        m.message = platform::WM_COPYDATA;
        m.wParam = static_cast<uintptr_t>(received.count);
        m.text = std::move(received.text);
        shell.messages.postMessage(std::move(m));
    }
}

}  // namespace

bool pumpMessage(Engine& engine, platform::Message& out) {
    // Every wait loop pumps, so this is where they all notice a stop signal.
    checkStopSignal(engine);
    ShellState& shell = *engine.shell;
    collectInstanceMessages(shell);
    feedScriptedInput(engine);  // scripted actions whose time has come join the queue
    if (!shell.messages.peekMessage(out)) return false;
    if (out.message == platform::WM_QUIT) {
        engine.exitCode = static_cast<int>(out.wParam);
        requestQuit(engine);
        return true;
    }
    if (findBoxMessage(engine, out)) {  // the find box has the keyboard while it is open
        out.message = platform::WM_NULL;
        return true;
    }
    if (overlayMessage(engine, out)) {  // a click on the menu bar is not the game's
        out.message = platform::WM_NULL;
        return true;
    }
    noteInputMessage(engine, out);  // the cursor and keys as the game sees them
    windowProc(engine, out);
    return true;
}

bool pumpOneMessage(Engine& engine) {
    platform::Message m;
    pumpMessage(engine, m);
    return engine.quitRequested;
}

bool pumpAllMessages(Engine& engine) {
    platform::Message m;
    while (!engine.quitRequested && pumpMessage(engine, m)) {
    }
    return engine.quitRequested;
}

void postMessage(Engine& engine, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    engine.shell->messages.postMessage(message, wParam, lParam);
}

}  // namespace tsumugi
