// The settings take-over: other games of the same maker whose settings lie in the maker's
// folder of the user data folder ($XDG_DATA_HOME/<maker>/...). The list and its window are
// offered by loadSetting for a new save folder; this finds the candidates.
#pragma once

#include <string>
#include <vector>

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

}  // namespace tsumugi
