// Saves as the engine uses them: building the current snapshot, the snapshot stack, the
// slot files, applying a save text, and the return to an earlier message.
//
// Applying is all or nothing: every snapshot of a save text is parsed and checked, and its
// resume point and stack depth are checked against the running game, before anything of
// the running game changes.
#pragma once

#include <string_view>

#include "core/engine.h"
#include "persist/snapshot.h"

namespace tsumugi {

// makeSave's work: the snapshot text of the game as it stands (offset 0 or 1 is added to
// the resume line), without the Comment line.
EString buildSnapshot(Engine& engine, int offset);
// The "Comment=" line of the current comment.
EString commentLine(const Engine& engine);
// The whole text saveSave writes: the stack, a separator, the current snapshot, the comment.
EString saveFileText(const Engine& engine);

// How a save text is applied: from a file (resume at File), or by popSave (resume at File2
// when there is one snapshot).
enum class ApplyMode { Load, Return };

// Parses and checks every snapshot of `text`, then applies the last one and keeps the
// earlier ones as the stack. False (and nothing changed) with a description of the fault.
bool applySaveText(Engine& engine, std::string_view text, ApplyMode mode, EString& problem);
// Applies a snapshot that has been checked; `file` chooses the resume key.
void applySnapshot(Engine& engine, const SnapshotData& data, ApplyMode mode);
// The resume point of a checked snapshot names a script that still exists.
bool resumePointExists(const Engine& engine, const SnapshotData& data, ApplyMode mode);

// popSave: -1 applies the stack; back >= 0 returns to the message `back` entries before the
// current one by applying its snapshot and replaying unseen up to it.
bool popSnapshot(Engine& engine, int back, EString& problem);
// The end of the replay to an earlier message (called when jump mode ends): the sprites
// placed while jumping were only recorded; they are loaded now.
void finishSaveReplay(Engine& engine);

// Slot files. The path of the slot's file ("save%03d." + "dat" or "txt").
EString saveSlotPath(const Engine& engine, int slot, bool compressed);
bool validSaveSlot(int slot);
// Writes atomically (temporary file, fsync, rename); false after a report.
bool writeSaveFile(Engine& engine, int slot, bool compressed, std::string_view text);
// Reads a slot file whole (unpacked). False when missing or unreadable; `damaged` tells a
// file that is there but not a save container.
bool readSaveFile(Engine& engine, int slot, bool compressed, std::string& text, bool& damaged);
// The raw value of the last snapshot's Comment line; false when it has none.
bool commentOfSaveText(std::string_view text, EString& comment);

// The movie player's hooks for the ImageF lines: fill `movie` for a sprite that plays one
// (false when none), and open a saved sprite's movie again as its picture (false after a
// reported failure; the sprite is then not made).
bool movieSaveEntry(Engine& engine, int n, SavedMovie& movie);
bool restoreMovieEntry(Engine& engine, int n, const SavedSprite& sprite);

void registerSaveCommands(Engine& engine);

}  // namespace tsumugi
