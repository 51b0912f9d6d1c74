// The launcher dialog ("起動設定" / "Launch setting") that `screen` shows before the game's
// first frame when StartingSetUp asks for it: window or full screen, the aspect (for games
// with two), the screen resolution from the size presets, fitting the window to it, and
// whether to show the dialog again. It is drawn by the overlay over the opened window.
//
// It is shown only for games whose settings were loaded (loadSetting ran), so the choice
// is kept; headless runs show it only with --launcher, their scripted input then playing
// the player's part (otherwise they start with the stored settings).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"

namespace tsumugi {

struct LauncherResolution {
    int width = 0;
    int height = 0;
    bool enabled = true;  // not larger than the desktop
    bool dbd = false;     // exactly the desktop: one picture pixel on one display dot
    bool operator==(const LauncherResolution&) const = default;
};

// One entry per size preset of the game at the given logical size, for a desktop of
// desktopWidth x desktopHeight.
std::vector<LauncherResolution> launcherResolutions(int gameWidth, int logicalHeight,
                                                    int desktopWidth, int desktopHeight);
// The width to select in `list` for a width chosen in another list: the same width when
// it is enabled there, else the widest enabled one below it, else the first enabled one.
int counterpartWidth(int width, const std::vector<LauncherResolution>& list);

struct LauncherDialog {
    int fullScreen = 0;
    int aspect = 0;
    int resolution = 0;  // a preset width
    int resolutionWindow = 0;
    int startingSetUp = 0;
    bool settingTool = false;  // "Setting.exe" lies beside the game
    enum Result { Open, Start, End, Setting } result = Open;
    std::map<std::string, std::pair<int, int>> centres;  // where controls were drawn
};

// Runs the dialog when it is due (see above); false when the player ended the engine from
// it (the quit flag is then set). The window and the device must exist.
bool runLauncherIfDue(Engine& engine);

// Stores what the player chose with "Start" and applies it to the window.
void applyLauncherChoice(Engine& engine, const LauncherDialog& dialog);

// Draws the open dialog (called by the overlay's painter); nothing when none is open.
void drawLauncher(Engine& engine);
// Every label the dialog may show in Japanese, for the overlay's font.
std::string launcherGlyphs();
// Where the last frame drew a launcher control, by label id ("start", "end", "full",
// "window", "wide", "narrow", or a width as text): the centre as a picture position.
bool launcherControlCentre(const Engine& engine, const std::string& control, int& x, int& y);

}  // namespace tsumugi
