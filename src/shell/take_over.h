// The settings take-over ("設定引継" / "Setting take over"): other games of the same maker
// whose settings lie in the maker's folder of the user data folder ($XDG_DATA_HOME/<maker>/
// .../save/setting.dat). When a game keeps its data there and has no settings of its own
// yet, `screen` shows the list over the new window before the launcher; the player picks a
// game (and confirms) or ends (and confirms going on with the defaults).
//
// Headless runs skip it unless --launcher is given; scripted input then plays the player.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/estring.h"

namespace tsumugi {

struct TakeOverGame {
    EString name;          // the folder above "save", relative to the maker's folder
    EString settingsPath;  // .../save/setting.dat
};

// Every file named like "*setting.dat" below makerFolder (engine path ending in "/") whose
// path ends in a folder "save" and the file "setting.dat" names a game; `ownSettings` (the
// new game's own file) is left out. Sorted by name; nested at most a few folders deep, so
// a stray deep tree costs nothing.
std::vector<TakeOverGame> findTakeOverGames(const EString& makerFolder, const EString& ownSettings);

// The maker's folder of a save directory in the user data folder: the user data folder and
// the first folder below it ("" when the saves live elsewhere: the game folder, --user-dir).
EString makerFolderOf(const EString& saveDirectory, const EString& userDataFolder);

// The games to offer now: none when loadSetting did not put the saves in the user data
// folder or the game already has settings of its own.
std::vector<TakeOverGame> takeOverCandidates(const Engine& engine);

struct TakeOverDialog {
    std::vector<TakeOverGame> games;
    // The list, or a question: take over the chosen row's settings, or go on without.
    enum Stage { List, AskTake, AskNone } stage = List;
    int chosen = -1;  // the row asked about
    enum Result { Open, Taken, None } result = Open;
    std::map<std::string, std::pair<int, int>> centres;  // where controls were drawn
};

// Shows the list when due (see above); false when the quit flag ended it. The window and
// the device must exist.
bool runTakeOverIfDue(Engine& engine);
// What the player chose: the other game's settings read and applied to the window, and
// kept in this game's settings file so that the list is not offered again.
void finishTakeOver(Engine& engine, const TakeOverDialog& dialog);

// Draws the open list (called by the overlay's painter); nothing when none is open.
void drawTakeOver(Engine& engine);
// Where the last frame drew a control ("row0", "row1", ..., "end", "yes", "no"): the centre
// as a picture position (as messages carry it).
bool takeOverControlCentre(const Engine& engine, const std::string& control, int& x, int& y);
// Every label the list may show, for the overlay's font.
std::string takeOverGlyphs();

}  // namespace tsumugi
