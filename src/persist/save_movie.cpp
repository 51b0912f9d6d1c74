// The movie entries of saves (ImageF lines). Movie animation of sprites is played by the
// movie subsystem; until it provides its entries a save carries none, and a saved entry is
// read, checked and handed here, where the player will open the movie again.
#include "persist/save.h"

namespace tsumugi {

bool movieSaveEntry(Engine&, int, SavedMovie&) {
    return false;
}

void restoreMovieEntry(Engine&, int, const SavedMovie&) {}

}  // namespace tsumugi
