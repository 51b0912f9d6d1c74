// The main window's life: creation (with the single-instance rule), showing it, and the
// display modes (window, full screen) and aspect the player and the scripts switch between.
// The window itself and its modes live in engine.shell; the renderer creates its GL context
// on the window's native handle between createMainWindow and showMainWindow.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// Starts the video system, applies the single-instance rule, and creates the main window
// hidden with the given client size (kept in engine.shell). The game screen size is taken
// from engine.shell when the caller set it, else from the client size. False when the
// window cannot be made, and also when another instance took over this start's arguments:
// then engine.shell->handedOver is set, the quit flag is raised and the run should end
// normally.
bool createMainWindow(Engine& engine, int clientWidth, int clientHeight);
// Shows the window once the device and its targets exist, in the mode the settings ask.
void showMainWindow(Engine& engine);

// The client area's size in pixels (0, 0 before the window exists).
int mainClientWidth(const Engine& engine);
int mainClientHeight(const Engine& engine);

// Enters (true) or leaves (false) full screen; nothing when already in that state or when
// there is no window. Records the switch for the event wait when `byPlayer`.
void setMainFullScreen(Engine& engine, bool fullScreen, bool byPlayer = false);
bool isMainFullScreen(const Engine& engine);
// Sets the full-screen mode (0..4); in full screen the mode is entered again at once.
void setMainFullMode(Engine& engine, int mode);
// Switches the screen aspect (0 wide, 1 narrow) and resizes the window to match; records
// the change for the event wait when `byPlayer`.
void setMainScreenAspect(Engine& engine, int aspect, bool byPlayer = false);

// The height of the fixed menu bar's band above the picture.
inline constexpr int kMenuBandHeight = 20;
// Puts the fixed menu bar's band above the picture, or takes it away, as the settings and
// the mode ask: a band in window mode with the bar shown and fixed (WindowMenu, MenuLock1),
// none in full screen, where the bar pops up over the picture. Headless windows have no
// band (see ShellState::fixedBarHeadless).
void updateMenuBand(Engine& engine);

// Tells the renderer (onClientResized) when the client size differs from the last size it
// was told, or always when `force`.
void notifyClientResized(Engine& engine, bool force = false);
// Recomputes the resize range for the monitor the window is on (after a display change).
void updateWindowLimits(Engine& engine);

// Writes a screenshot of the current frame as "image/image<local time>.png" under the user
// folder. False (reported on the console) when there is nothing to capture or the file
// cannot be written.
bool takeScreenshot(Engine& engine);

}  // namespace tsumugi
