// The platform shell's state: the main window, its modes and the message queue.
//
// Invariants: `window` is null until createMainWindow succeeded and then lives to the end of
// the run; the queue exists from the start, so messages may be posted (by tests or scripted
// input) before any window does. The event-wait records (close request, dropped file,
// switches) are set by the window procedure and consumed by the event wait.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/estring.h"
#include "image/image_buffer.h"
#include "platform/events.h"
#include "platform/instance.h"
#include "platform/window.h"
#include "shell/window_geometry.h"

namespace tsumugi {

struct Engine;
struct FindBox;
struct ShellOverlay;
struct ShellExtras;
struct LauncherDialog;
struct TakeOverDialog;

// The window's class name until a script renames it: the single-instance channel's name.
inline constexpr const char* kDefaultWindowClass = "Script Engine";

struct ShellState {
    std::unique_ptr<platform::Window> window;
    platform::MessageQueue messages;
    // Held by the first instance; later starts hand their arguments to it.
    std::unique_ptr<platform::InstanceServer> instance;

    EString windowClass = kDefaultWindowClass;
    // Start-up flag: skip the single-instance rule (headless runs skip it too).
    bool allowMultipleInstances = false;
    // Set when this start gave its arguments to a running instance and must end.
    bool handedOver = false;

    // The game's screen (set by `screen` before the window is made; the client size
    // otherwise) and whether it offers both a wide and a narrow aspect.
    int gameWidth = 0;
    int gameHeight = 0;
    bool dualAspect = false;
    // Render width / game width, set by the renderer (getScreenRate shows it × 100).
    double renderScale = 1.0;

    // --- window state the procedure keeps ---
    bool active = false;
    bool minimised = false;
    bool maximised = false;
    bool fullScreen = false;
    // Scripts may forbid the player's full-screen toggle (Alt+Enter, the menu entries).
    bool fullScreenForbidden = false;
    int notifiedWidth = 0;  // client size last reported to the renderer
    int notifiedHeight = 0;
    SizeLimits limits;        // the player's resizing range in window mode
    ClientSize windowedSize;  // the client size to return to from full screen
    // Pacing that follows the monitor's refresh rate (the renderer reads it unless
    // LimitFPS is set).
    FrameInterval frameInterval;

    // --- records for the event wait ---
    bool closeRequested = false;
    bool closeWhileMinimised = false;
    bool fileDropped = false;
    EString droppedFile;                // engine text, the first file of the last drop
    bool newArguments = false;          // a later start appended to engine.arguments
    int pendingFullScreen = -1;         // the new full-screen value after a player's toggle
    int pendingAspect = -1;             // the new aspect after a change from the window
    std::vector<int32_t> postedValues;  // values posted with kMsgShellValue

    // --- hooks the renderer sets ---
    // The client size changed (resize, full screen in or out): the renderer resets.
    std::function<void(Engine&)> onClientResized;
    // The logical screen changed aspect (getScreenHeight changed): sprites need redrawing.
    std::function<void(Engine&)> onAspectChanged;
    // The system asks for the window's content again (uncovered, restored).
    std::function<void(Engine&)> onPaint;
    // A 24-bit copy of the current frame, owned by the caller (freeImage); null on failure.
    std::function<ImageBuffer*(Engine&)> captureScreen;

    // The find box of findText (null until the first findText).
    std::shared_ptr<FindBox> findBox;

    // The menu's language, settled when the menu is (re)built: at start and by setMenuText.
    bool menuJapanese = true;
    // The program that opens the screenshot folder (tests name a harmless one).
    std::string folderOpener = "xdg-open";
    // The engine's own screens over the window (null until the device exists).
    std::shared_ptr<ShellOverlay> overlay;
    // Wallpaper, cursor and the external player (shell/shell_extras.h).
    std::shared_ptr<ShellExtras> extras;
    // The launcher dialog while it is open; headless runs show it only when asked.
    std::shared_ptr<LauncherDialog> launcher;
    // The settings take-over list while it is open (shown with the launcher's rule).
    std::shared_ptr<TakeOverDialog> takeOver;
    bool launcherHeadless = false;
    // The fixed menu bar is a band above the picture in real windows; headless runs keep
    // the window the picture's size unless a test asks for the band.
    bool fixedBarHeadless = false;
};

}  // namespace tsumugi
