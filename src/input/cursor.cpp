/*
 * Turns window messages into the input state that scripts and buttons read: held keys, and a
 * cursor position in design pixels. noteInputMessage maps client coordinates to design pixels, and
 * moveCursorTo goes the other way to place the system cursor; both rely on the same picture area,
 * so the two mappings stay in step. Cursor hiding and the keep-awake call depend on elapsed clock
 * time, so updateCursorHiding and keepSystemAwake have to be called repeatedly.
 */
#include "input/cursor.h"

#include <cmath>

#include "platform/cursor.h"
#include "platform/window.h"
#include "render/renderer_state.h"
#include "shell/shell_state.h"

namespace tsumugi {
namespace {

using namespace platform;

constexpr uint32_t kKeepAwakeMs = 30000;

struct Area {
    double left = 0, top = 0, width = 0, height = 0;
};

// Where the picture lies in the client area.
Area pictureArea(const Engine& engine, int designW, int designH) {
    // The rectangle last presented is preferred, since the picture may not fill the client area.
    // An empty one is passed over, as its size is a divisor in clientToDesign.
    const RendererState& r = *engine.renderer;
    if (r.hasPresentRects && r.presentDest.right > r.presentDest.left &&
        r.presentDest.bottom > r.presentDest.top)
        return {double(r.presentDest.left), double(r.presentDest.top),
                double(r.presentDest.right - r.presentDest.left),
                double(r.presentDest.bottom - r.presentDest.top)};
    if (const Window* w = engine.shell->window.get(); w && w->clientWidth() > 0)
        return {0, 0, double(w->clientWidth()), double(w->clientHeight())};
    // With neither a rectangle nor a window, the area equals the design size and both mappings
    // leave coordinates unchanged.
    return {0, 0, double(designW), double(designH)};
}

// The range from WM_LBUTTONDOWN to WM_MBUTTONUP also takes in the double-click messages. Wheel
// messages lie outside it, which matters because their lParam holds screen, not client,
// coordinates.
bool isMouseMessage(uint32_t m) {
    return m == WM_MOUSEMOVE || (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONUP) || m == WM_XBUTTONDOWN ||
           m == WM_XBUTTONUP;
}

// The virtual key a button message is about, with whether it goes down; 0 for others.
int buttonKey(const Message& m, bool& down) {
    down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
           m.message == WM_MBUTTONDOWN || m.message == WM_XBUTTONDOWN;
    switch (m.message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            return VK_LBUTTON;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return VK_RBUTTON;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            return VK_MBUTTON;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            // The high word of wParam tells which X button it is; 2 is the second, and any other
            // value counts as the first.
            return highSigned(m.wParam) == 2 ? VK_XBUTTON2 : VK_XBUTTON1;
        default:
            return 0;
    }
}

void noteKeys(InputState& in, const Message& m) {
    // The mask keeps the index within 0 to 255. For mouse messages this value goes unused, and
    // buttonKey supplies the key instead.
    const int vk = int(m.wParam & 0xFF);
    switch (m.message) {
        case WM_KEYDOWN:
            in.arrowNavigation = true;  // keyboard use turns arrow-key navigation on
            [[fallthrough]];
        // System keys, such as those pressed with Alt, are recorded as held but do not turn arrow
        // navigation on.
        case WM_SYSKEYDOWN:
            in.heldKeys[size_t(vk)] = true;
            return;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            in.heldKeys[size_t(vk)] = false;
            return;
        default:
            break;
    }
    bool down = false;
    if (const int button = buttonKey(m, down)) in.heldKeys[size_t(button)] = down;
}

// Restarts the idle time even when the cursor is visible; showCursor is called only if it was
// hidden.
void showAgain(Engine& engine) {
    InputState& in = engine.input;
    in.lastCursorMove = engine.clock.timeGetTime();
    if (!in.cursorHidden) return;
    in.cursorHidden = false;
    showCursor(true);
}

}  // namespace

// The renderer's screen once `screen` ran, else the game size the shell knows.
void designScreenSize(const Engine& engine, int& w, int& h) {
    const ScreenGeometry& g = engine.renderer->screen;
    w = g.width > 0 ? g.width : engine.shell->gameWidth;
    h = g.height > 0 ? g.height : engine.shell->gameHeight;
}

void clientToDesign(const Engine& engine, int cx, int cy, int& x, int& y) {
    int w, h;
    designScreenSize(engine, w, h);
    const Area a = pictureArea(engine, w, h);
    // floor rather than a plain cast, so that points just left of the picture stay outside it.
    // With the picture at 100, 1600 wide, for a design width of 800, client 901 gives 400 and
    // client 99 gives -1, where a cast would give 0.
    x = a.width > 0 && w > 0 ? int(std::floor((cx - a.left) * w / a.width)) : cx;
    y = a.height > 0 && h > 0 ? int(std::floor((cy - a.top) * h / a.height)) : cy;
}

// Inverse of clientToDesign: with the picture at 100 and doubled in size, design 400 gives client
// 901, which maps back to 400.
void designToClient(const Engine& engine, int x, int y, int& cx, int& cy) {
    int w, h;
    designScreenSize(engine, w, h);
    const Area a = pictureArea(engine, w, h);
    // The client pixel whose span holds the design pixel's centre.
    cx = a.width > 0 && w > 0 ? int(std::floor(a.left + (x + 0.5) * a.width / w)) : x;
    cy = a.height > 0 && h > 0 ? int(std::floor(a.top + (y + 0.5) * a.height / h)) : y;
}

// Keys are noted before the mouse test, since keyboard messages return there.
void noteInputMessage(Engine& engine, const Message& m) {
    InputState& in = engine.input;
    noteKeys(in, m);
    if (!isMouseMessage(m.message)) return;
    int x, y;
    // The two halves of lParam are read as signed, because a captured mouse can report positions
    // left of or above the client area.
    clientToDesign(engine, lowSigned(uintptr_t(m.lParam)), highSigned(uintptr_t(m.lParam)), x, y);
    const bool moved = x != in.cursorX || y != in.cursorY;
    in.cursorX = x;
    in.cursorY = y;
    // A click without movement does not bring a hidden cursor back, but a WM_MOUSEMOVE does, even
    // within the same design pixel.
    if (moved || m.message == WM_MOUSEMOVE) showAgain(engine);
}

// The stored position changes at once, even without a window, so a script reading it back need not
// wait for a mouse message.
void moveCursorTo(Engine& engine, int x, int y) {
    engine.input.cursorX = x;
    engine.input.cursorY = y;
    if (const Window* w = engine.shell->window.get()) {
        int cx, cy;
        designToClient(engine, x, y, cx, cy);
        warpCursor(*w, cx, cy);
    }
}

void updateCursorHiding(Engine& engine) {
    InputState& in = engine.input;
    const int after = engine.settings.CursorClear;
    // Zero or less turns hiding off, and a cursor hidden under the earlier setting is shown again.
    if (after <= 0) {
        if (in.cursorHidden) showCursor(true);
        in.cursorHidden = false;
        return;
    }
    if (in.cursorHidden || !engine.shell->window) return;
    if (engine.clock.timeGetTime() - in.lastCursorMove < uint32_t(after)) return;
    in.cursorHidden = true;
    showCursor(false);
}

void keepSystemAwake(Engine& engine) {
    InputState& in = engine.input;
    if (engine.settings.PowerSaver == 0 || !engine.shell->window) return;
    const uint32_t now = engine.clock.timeGetTime();
    // The time is stamped only when the call below is made, so calls are at least 30000 ms apart
    // however often this runs.
    if (now - in.lastKeepAwake < kKeepAwakeMs) return;
    in.lastKeepAwake = now;
    allowScreenSaver(false);
}

// Either source is enough: the keys noted here from messages, or the state kept by the shell's
// message input. The mask keeps any script value a valid index.
bool keyHeld(const Engine& engine, int vk) {
    vk &= 0xFF;
    return engine.input.heldKeys[size_t(vk)] || engine.shell->messages.input().isKeyHeld(vk);
}

}  // namespace tsumugi
