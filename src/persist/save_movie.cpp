// The movie entries of saves (ImageF lines): what the movie player keeps of a sprite's
// movie animation, and the movie opened again when the save is applied.
#include "movie/animation.h"
#include "persist/save.h"

namespace tsumugi {

bool movieSaveEntry(Engine& engine, int n, SavedMovie& movie) {
    AnimationSaveEntry e;
    if (!animationSaveEntry(engine, n, e)) return false;
    movie = SavedMovie{e.loops, e.variant, e.frames, e.durationMs, e.soundLength, e.fps,
                       e.restartFrame};
    return true;
}

bool restoreMovieEntry(Engine& engine, int n, const SavedSprite& sprite) {
    if (!sprite.movie) return false;
    const SavedMovie& m = *sprite.movie;
    const AnimationSaveEntry e{m.loops, m.variant, m.frames, m.durationMs, m.soundLength, m.fps,
                               m.restartFrame};
    return resumeAnimation(engine, n, sprite.fileName, sprite.loadFlags, e);
}

}  // namespace tsumugi
