// The slot files: their names, the packed container, and writing that never leaves half a
// file (a temporary file, fsync and a rename).
#include <cstdio>

#include "core/report.h"
#include "persist/persist_messages.h"
#include "persist/save.h"
#include "persist/save_messages.h"
#include "persist/settings_text.h"
#include "platform/fs.h"

namespace tsumugi {

bool validSaveSlot(int slot) {
    return slot >= 0 && slot <= 999;
}

// The number is padded to three digits so names sort in slot order: slot 7 gives save007.dat when
// packed and save007.txt when plain. The range is the caller's to check with validSaveSlot.
EString saveSlotPath(const Engine& engine, int slot, bool compressed) {
    char name[32];
    std::snprintf(name, sizeof name, "save%03d.%s", slot, compressed ? "dat" : "txt");
    return engine.persist.saveDirectory + name;
}

bool writeSaveFile(Engine& engine, int slot, bool compressed, std::string_view text) {
    PersistState& p = engine.persist;
    // Before loadSetting has chosen a folder the saves live in the game's current folder.
    if (!p.saveDirectory.empty() && !platform::createFolders(p.saveDirectory)) {
        errorc(engine, p.saveDirectory + savemsg::kFolderFailed, true);
        return false;
    }
    const EString path = saveSlotPath(engine, slot, compressed);
    const std::string stored = compressed ? packData(text) : std::string(text);
    // Packed data holds at least its four length bytes, even for empty text, so an empty result
    // here means that packing failed. An empty plain text is a valid file and is written.
    if ((compressed && stored.empty()) || !platform::writeFileAtomic(path, stored)) {
        errorc(engine, path + persistmsg::kSaveFailed + " " + platform::lastErrorText(), true);
        return false;
    }
    return true;
}

bool readSaveFile(Engine& engine, int slot, bool compressed, std::string& text, bool& damaged) {
    damaged = false;
    const EString path = saveSlotPath(engine, slot, compressed);
    if (!platform::fileExists(path)) return false;
    std::string stored;
    bool tooLarge = false;
    // Only an oversized file counts as damaged here; one that exists but can't be read returns
    // false with damaged still false, so the caller can tell the two apart.
    if (!platform::readFileUpTo(path, kSaveTextLimit, stored, tooLarge) || tooLarge) {
        damaged = tooLarge;
        return false;
    }
    if (!compressed) {
        text = std::move(stored);
        return true;
    }
    if (!unpackData(stored, kSaveTextLimit, text)) {
        damaged = true;
        return false;
    }
    return true;
}

bool commentOfSaveText(std::string_view text, EString& comment) {
    // Only the last part of the save text is searched. If Comment occurs twice the later value
    // wins, and comment is left as it was when there is none.
    const std::vector<std::string_view> parts = splitSaveText(text);
    bool found = false;
    forEachKeyValue(parts.back(), [&](std::string_view key, std::string_view value) {
        if (key != "Comment") return;
        found = true;
        comment = EString(value);
    });
    return found;
}

}  // namespace tsumugi
