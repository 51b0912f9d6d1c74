/*
 * Opens the main window and switches it between windowed and full-screen mode, updating settings
 * and shell state along with the platform window. createMainWindow has to succeed before
 * showMainWindow can place the window or take it full screen. The mode and aspect setters also
 * work earlier: with no window they just store the setting. Once they have changed an open window
 * they finish with notifyClientResized, which compares the client size with the last one reported
 * and runs the shell's callback.
 */
#include "shell/main_window.h"

#include <ctime>

#include "core/report.h"
#include "image/codec.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "shell/shell_state.h"
#include "shell/window_geometry.h"

namespace tsumugi {
namespace {

using platform::FullScreenKind;

// The mode size a display switch asks for ("Full1"), by aspect.
constexpr ClientSize kModeSizeWide{1280, 720};
constexpr ClientSize kModeSizeNarrow{800, 600};
// With no monitor to measure (an offscreen run) the player's resizing is left unbounded.
constexpr int kUnboundedSide = 16384;

// The argument count is sent beside this text, which keeps no arguments apart from a single empty
// one: both join to an empty text.
EString joinedArguments(const std::vector<EString>& arguments) {
    EString text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) text += ',';
        text += arguments[i];
    }
    return text;
}

// True to go on opening a window; false when a running instance took this start over.
// A channel that cannot be set up costs only the rule, never the game.
bool applySingleInstance(Engine& engine) {
    ShellState& shell = *engine.shell;
    if (shell.allowMultipleInstances || platform::videoIsHeadless()) return true;
    EString error;
    const std::string folder = platform::instanceRuntimeFolder(error);
    if (folder.empty()) {
        errord(engine, "single instance: " + error, false);
        return true;
    }
    const platform::InstanceMessage message{static_cast<int32_t>(engine.arguments.size()),
                                            joinedArguments(engine.arguments)};
    // The window class is part of what the path is made from, so it takes a start with the same
    // class and folder to meet a running instance here.
    const std::string path = platform::instanceSocketPath(folder, shell.windowClass);
    switch (platform::InstanceServer::claim(path, message, shell.instance, error)) {
        case platform::InstanceRole::First:
            return true;
        case platform::InstanceRole::HandedOver:
            // Without a word the start would look like a crash on a terminal.
            platform::consoleWriteError(
                "tsumugi: this game is already running; the arguments went to its window\n");
            // createMainWindow returns false for this as it does for a failure; the flag is what
            // tells the two apart.
            shell.handedOver = true;
            requestQuit(engine);
            return false;
        case platform::InstanceRole::Failed:
            break;
    }
    errord(engine, "single instance: " + error, false);
    return true;
}

int logicalHeight(const Engine& engine) {
    const ShellState& s = *engine.shell;
    return logicalScreenHeight(s.gameWidth, s.gameHeight, s.dualAspect,
                               engine.settings.ScreenAspect);
}

// The resize range of the window mode for the monitor the window is on now.
void updateLimits(Engine& engine) {
    // The limits depend on the aspect, the monitor's work area and the frame, so this has to run
    // again when one of them changes.
    ShellState& s = *engine.shell;
    const platform::Rect area = s.window->workArea();
    const platform::FrameSize frame = s.window->frame();
    const int h = logicalHeight(engine);
    if (area.width <= 0 || area.height <= 0) {
        s.limits = {windowPresets(s.gameWidth, h)[0], {kUnboundedSide, kUnboundedSide}};
    } else {
        s.limits =
            resizeLimits(s.gameWidth, h, area.width, area.height, frame.width(), frame.height());
    }
    s.window->setClientSizeLimits(s.limits.min.width, s.limits.min.height, s.limits.max.width,
                                  s.limits.max.height);
    s.window->setResizable(engine.settings.WindowChange == 0);
}

// Places a framed window as the settings ask: centred on its monitor, or at the kept spot.
void placeWindow(Engine& engine) {
    ShellState& s = *engine.shell;
    if (engine.settings.WindowPos == 1) {
        s.window->setPosition(engine.settings.ClientLeft, engine.settings.ClientTop);
        return;
    }
    const platform::Rect b = s.window->displayBounds();
    // With no display to measure, the window stays where it is.
    if (b.width <= 0) return;
    // The display's origin is added so that the window is centred on its own monitor. On a
    // 1920x1080 display at 0,0 a 1280x720 client with a band of 20 goes to 320,170.
    s.window->setPosition(b.x + (b.width - s.window->clientWidth()) / 2,
                          b.y + (b.height - s.window->clientHeight() - s.window->topBand()) / 2);
}

int wantedBand(const Engine& engine, bool fullScreen) {
    const ShellState& s = *engine.shell;
    const bool allowed = !platform::videoIsHeadless() || s.fixedBarHeadless;
    // The band needs both settings and window mode; in any other case its height is 0, which takes
    // an existing band away.
    return allowed && !fullScreen && engine.settings.WindowMenu && engine.settings.MenuLock1
               ? kMenuBandHeight
               : 0;
}

void enterFullScreen(Engine& engine) {
    ShellState& s = *engine.shell;
    // Saved only on the way in from window mode. setMainFullMode and setMainScreenAspect call this
    // while already full screen, and saving then would replace the size to return to with the
    // full-screen one.
    if (!s.fullScreen) s.windowedSize = {s.window->clientWidth(), s.window->clientHeight()};
    s.window->setTopBand(0);  // the whole display is the picture's
    // The window-mode resize range must not hold the full-screen window back from the
    // display's size (leaving full screen sets it again).
    s.window->setClientSizeLimits(1, 1, kUnboundedSide, kUnboundedSide);
    EString error;
    bool done = false;
    if (engine.settings.FullMode == 0) {
        const ClientSize mode = engine.settings.ScreenAspect == 0 ? kModeSizeWide : kModeSizeNarrow;
        done = s.window->setFullScreen(FullScreenKind::Mode, mode.width, mode.height, error);
        // A refused mode change leaves the window covering the monitor at its mode.
        if (!done) errorBox(engine, "ChangeDisplaySettings FULLSCREEN " + error);
    }
    // Reached directly for a FullMode other than 0, and as the fallback when the display refused
    // the mode.
    if (!done && !s.window->setFullScreen(FullScreenKind::Desktop, 0, 0, error)) {
        errorBox(engine, "SetWindowFullscreen " + error);
        return;
    }
    s.window->setAlwaysOnTop(engine.settings.WindowMost != 0);
    // Set only after a switch that worked; setMainFullScreen reads this flag to learn the outcome.
    s.fullScreen = true;
    engine.settings.FullScreen = 1;
}

void leaveFullScreen(Engine& engine) {
    ShellState& s = *engine.shell;
    EString error;
    // A failure returns before any state is touched, so the window still counts as full screen.
    if (!s.window->setFullScreen(FullScreenKind::Off, 0, 0, error)) {
        errorBox(engine, "SetWindowFullscreen " + error);
        return;
    }
    s.fullScreen = false;
    s.window->setTopBand(wantedBand(engine, false));
    engine.settings.FullScreen = 0;
    updateLimits(engine);
    if (s.windowedSize.width > 0)
        s.window->setClientSize(s.windowedSize.width, s.windowedSize.height);
    // Centring uses the client size and the band, so both are restored before the window is
    // placed.
    placeWindow(engine);
    s.window->setAlwaysOnTop(engine.settings.WindowMost != 0);
}

}  // namespace

void notifyClientResized(Engine& engine, bool force) {
    ShellState& s = *engine.shell;
    if (!s.window) return;
    const int w = s.window->clientWidth();
    const int h = s.window->clientHeight();
    if (!force && w == s.notifiedWidth && h == s.notifiedHeight) return;
    // Recorded before the callback runs, so an unforced call made from within it at the same size
    // returns at once.
    s.notifiedWidth = w;
    s.notifiedHeight = h;
    if (s.onClientResized) s.onClientResized(engine);
}

void updateMenuBand(Engine& engine) {
    ShellState& s = *engine.shell;
    if (s.window) s.window->setTopBand(wantedBand(engine, s.fullScreen));
}

void updateWindowLimits(Engine& engine) {
    if (engine.shell->window) updateLimits(engine);
}

bool createMainWindow(Engine& engine, int clientWidth, int clientHeight) {
    ShellState& s = *engine.shell;
    // A second call succeeds without doing anything, and its size arguments are ignored.
    if (s.window) return true;
    EString error;
    if (!platform::initVideo(engine.dialogs.headless, error)) {
        errorBox(engine, "RegisterClass g_hWnd " + error);
        return false;
    }
    // Checked before the window is created, so a start that is handed over never shows one.
    if (!applySingleInstance(engine)) return false;
    // The first requested size becomes the game size if none was set. It has to be known before
    // updateLimits, which derives the presets from it.
    if (s.gameWidth <= 0 || s.gameHeight <= 0) {
        s.gameWidth = clientWidth;
        s.gameHeight = clientHeight;
    }
    platform::WindowConfig config;
    config.title = s.windowClass;
    config.clientWidth = clientWidth;
    config.clientHeight = clientHeight;
    config.resizable = engine.settings.WindowChange == 0;
    s.window = platform::Window::create(config, error);
    if (!s.window) {
        errorBox(engine, "CreateWindow Main " + error);
        return false;
    }
    platform::allowScreenSaver(engine.settings.PowerSaver == 0);
    s.frameInterval = frameIntervalFor(s.window->refreshRate());
    // Counts the opening size as already reported, so showMainWindow runs the callback only if
    // showing the window changed that size.
    s.notifiedWidth = s.window->clientWidth();
    s.notifiedHeight = s.window->clientHeight();
    updateLimits(engine);
    return true;
}

void showMainWindow(Engine& engine) {
    ShellState& s = *engine.shell;
    if (!s.window) return;
    if (engine.settings.FullScreen != 0) {
        // Full screen is entered from a window already shown, whereas a framed window is placed
        // first so that it does not appear in one spot and jump to another.
        s.window->show();
        enterFullScreen(engine);
    } else {
        // Comes before placeWindow, which takes the band's height into account.
        s.window->setTopBand(wantedBand(engine, false));
        placeWindow(engine);
        s.window->setAlwaysOnTop(engine.settings.WindowMost != 0);
        s.window->show();
    }
    s.active = true;
    notifyClientResized(engine);
}

int mainClientWidth(const Engine& engine) {
    return engine.shell->window ? engine.shell->window->clientWidth() : 0;
}

int mainClientHeight(const Engine& engine) {
    return engine.shell->window ? engine.shell->window->clientHeight() : 0;
}

void setMainFullScreen(Engine& engine, bool fullScreen, bool byPlayer) {
    ShellState& s = *engine.shell;
    if (!s.window) {
        engine.settings.FullScreen = fullScreen ? 1 : 0;  // applied when the window opens
        return;
    }
    if (s.fullScreen == fullScreen) return;
    if (fullScreen) {
        enterFullScreen(engine);
    } else {
        leaveFullScreen(engine);
    }
    // Reported only when the switch took place, since a failed one leaves s.fullScreen as it was.
    // Zero is a real value here: the player went back to window mode.
    if (byPlayer && s.fullScreen == fullScreen) s.pendingFullScreen = fullScreen ? 1 : 0;
    // The picture's placement depends on the mode even when the size happens to stay.
    notifyClientResized(engine, true);
}

void setMainFullMode(Engine& engine, int mode) {
    ShellState& s = *engine.shell;
    // A mode outside 0 to 4 is ignored, not clamped.
    if (mode < 0 || mode > 4 || engine.settings.FullMode == mode) return;
    engine.settings.FullMode = mode;
    if (!s.window || !s.fullScreen) return;
    // Entering again while full screen applies the new mode and keeps the remembered windowed
    // size.
    enterFullScreen(engine);
    notifyClientResized(engine, true);
}

// Before the window opens the setting answers, because that is where setMainFullScreen keeps the
// wish.
bool isMainFullScreen(const Engine& engine) {
    return engine.shell->window ? engine.shell->fullScreen : engine.settings.FullScreen != 0;
}

void setMainScreenAspect(Engine& engine, int aspect, bool byPlayer) {
    ShellState& s = *engine.shell;
    aspect = aspect != 0 ? 1 : 0;
    if (engine.settings.ScreenAspect == aspect) return;
    engine.settings.ScreenAspect = aspect;
    // The setting is stored even for a game with one aspect, but the window and the callbacks are
    // then left alone.
    if (!s.window || !s.dualAspect) return;
    if (!s.fullScreen) {
        const ClientSize now{s.window->clientWidth(), s.window->clientHeight()};
        // Worked out from the size read before updateLimits, so that the new range cannot alter
        // the starting point.
        const ClientSize next = sizeForAspect(now, aspect, s.maximised);
        updateLimits(engine);
        s.window->setClientSize(next.width, next.height);
    } else if (engine.settings.FullMode == 0) {
        enterFullScreen(engine);  // the display mode follows the aspect
    }
    if (byPlayer) s.pendingAspect = aspect;
    // Runs for every aspect change of an open window, while the call after it is dropped when the
    // client size stayed the same.
    if (s.onAspectChanged) s.onAspectChanged(engine);
    notifyClientResized(engine);
}

// The image from captureScreen belongs to this function, which frees it whether or not saving
// worked. False means that there was no picture or that it could not be written.
bool takeScreenshot(Engine& engine) {
    ShellState& s = *engine.shell;
    ImageBuffer* image = s.captureScreen ? s.captureScreen(engine) : nullptr;
    if (!image) {
        errord(engine, "screenshot: nothing to capture", false);
        return false;
    }
    const EString folder = engine.userFolder + "image/";
    platform::createFolders(folder);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const EString path = folder + screenshotFileName(local);
    const bool saved = saveImage(path.c_str(), image, kSavePng, 24, 1, 0) != 0;
    freeImage(&image);
    return saved;
}

}  // namespace tsumugi
