// The main window's procedure: what each message does to the shell's state. Records for
// the event wait are only set here; the event wait consumes them.
#include <string_view>

#include "shell/main_window.h"
#include "shell/message_pump.h"
#include "shell/screen_menu.h"
#include "shell/shell_state.h"
#include "shell/window_geometry.h"

namespace tsumugi {
namespace {

using namespace platform;

constexpr intptr_t kAltContextBit = intptr_t{1} << 29;

// Splits a later start's arguments at "," onto the argument list.
void appendArguments(Engine& engine, std::string_view text) {
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        engine.arguments.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    engine.shell->newArguments = true;
}

// The player dragged the frame: bring the client area back to the game's aspect and range.
void keepWindowAspect(Engine& engine, ClientSize size) {
    ShellState& s = *engine.shell;
    const ClientSize previous{s.notifiedWidth, s.notifiedHeight};
    const int h =
        logicalScreenHeight(s.gameWidth, s.gameHeight, s.dualAspect, engine.settings.ScreenAspect);
    const ClientSize kept = keepAspect(previous, size, s.gameWidth, h, s.limits);
    if (kept != size) s.window->setClientSize(kept.width, kept.height);
}

void onSize(Engine& engine, const Message& m) {
    ShellState& s = *engine.shell;
    s.minimised = m.wParam == SIZE_MINIMIZED;
    s.maximised = m.wParam == SIZE_MAXIMIZED;
    // The task-tray icon will take the minimised window here when it is built.
    if (s.minimised || !s.window) return;
    // The window's size now, not the message's: a correction made for an earlier message
    // may already have superseded it.
    const ClientSize size{s.window->clientWidth(), s.window->clientHeight()};
    if (!s.fullScreen && !s.maximised) {
        if (size.width > 0 && size.height > 0) keepWindowAspect(engine, size);
        engine.settings.WindowWidth = s.window->clientWidth();
        engine.settings.WindowHeight = s.window->clientHeight();
    }
    notifyClientResized(engine);
}

void onMove(Engine& engine, const Message& m) {
    const ShellState& s = *engine.shell;
    if (s.fullScreen || s.minimised || s.maximised) return;
    engine.settings.ClientLeft = lowSigned(m.lParam);
    engine.settings.ClientTop = highSigned(m.lParam);
}

// Monitors came, went or changed mode: refit the window and follow the refresh rate.
void onDisplayChange(Engine& engine) {
    ShellState& s = *engine.shell;
    if (!s.window) return;
    s.frameInterval = frameIntervalFor(s.window->refreshRate());
    if (s.fullScreen) return;
    updateWindowLimits(engine);
    const int w = s.window->clientWidth(), h = s.window->clientHeight();
    if (w > s.limits.max.width || h > s.limits.max.height)
        s.window->setClientSize(s.limits.max.width, s.limits.max.height);
}

void onSysKeyDown(Engine& engine, const Message& m) {
    const ShellState& s = *engine.shell;
    if (m.wParam == VK_RETURN && (m.lParam & kAltContextBit) && !s.fullScreenForbidden)
        setMainFullScreen(engine, !s.fullScreen, true);
    // F10 stops here: no system menu opens.
}

void onCopyData(Engine& engine, const Message& m) {
    appendArguments(engine, m.text);
    if (engine.shell->window) engine.shell->window->restoreAndRaise();
}

void onDropFiles(Engine& engine, const Message& m) {
    if (m.files.empty()) return;
    engine.shell->fileDropped = true;
    engine.shell->droppedFile = m.files.front();
}

}  // namespace

void windowProc(Engine& engine, const Message& m) {
    ShellState& s = *engine.shell;
    switch (m.message) {
        case WM_ACTIVATE:
            s.active = m.wParam != WA_INACTIVE;
            break;
        case WM_CLOSE:
            // Not closed here: the game decides through the event wait.
            s.closeRequested = true;
            s.closeWhileMinimised = s.minimised;
            break;
        case WM_DESTROY:
            requestQuit(engine);
            s.messages.postMessage(WM_QUIT);
            break;
        case WM_SIZE:
            onSize(engine, m);
            break;
        case WM_MOVE:
            onMove(engine, m);
            break;
        case WM_PAINT:
            if (s.onPaint) s.onPaint(engine);
            break;
        case WM_DISPLAYCHANGE:
            onDisplayChange(engine);
            break;
        case WM_COPYDATA:
            onCopyData(engine, m);
            break;
        case WM_DROPFILES:
            onDropFiles(engine, m);
            break;
        case WM_KEYDOWN:
            if (m.wParam == VK_F6) takeScreenshot(engine);
            break;
        case WM_SYSKEYDOWN:
            onSysKeyDown(engine, m);
            break;
        case WM_COMMAND:
            screenMenuCommand(engine, int(m.wParam & 0xFFFF));
            break;
        // Shift and Tab releases (skip and auto keys) are the event wait's; Alt releases and
        // pointer moves (the pop-up menu bar) are the overlay's, before this procedure.
        case kMsgShellValue:
            s.postedValues.push_back(static_cast<int32_t>(m.wParam));
            break;
        default:
            break;
    }
}

}  // namespace tsumugi
