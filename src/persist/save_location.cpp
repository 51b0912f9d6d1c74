// Where a player's data lives: the user data folder ($XDG_DATA_HOME, else
// ~/.local/share) followed by the game's folder names, or "save/" in the game folder when
// the player chose it there and the folder is writable; --user-dir overrides both for one
// run. The choice is asked once and kept in the marker save/save.dat.
#include "core/report.h"
#include "persist/persist_messages.h"
#include "persist/settings_files.h"
#include "platform/fs.h"

namespace tsumugi {
namespace {

enum class Place { Documents, GameFolder, Cancelled };

EString withSlash(std::string_view path) {
    EString out(path);
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
    return out;
}

// The user data folder followed by the game's folder and subfolder names; "" when the
// system gives no user data folder.
EString documentsFolder(std::string_view folder, std::string_view subfolder) {
    EString path = platform::userDataFolder();
    if (path.empty()) return path;
    if (!folder.empty()) path += withSlash(folder);
    if (!subfolder.empty()) path += withSlash(subfolder);
    return path;
}

// The Yes/No/Cancel question, then the confirmation of the answer; a "no" to the
// confirmation asks again. Headless boxes give the same answer every time, so there a
// "no" to the confirmation ends the run rather than asking for ever.
Place askPlace(Engine& engine, const EString& documents) {
    using platform::BoxResult;
    for (;;) {
        const BoxResult where =
            confirmBox(engine, persistmsg::kLocationQuestion, persistmsg::kYesLabel,
                       persistmsg::kNoLabel, persistmsg::kCancelLabel, true);
        if (where == BoxResult::Cancel) return Place::Cancelled;
        const bool documentsChosen = where == BoxResult::Yes;
        const EString confirm = documentsChosen ? EString(persistmsg::kConfirmDocuments) + documents
                                                : EString(persistmsg::kConfirmGameFolder);
        if (confirmBox(engine, confirm, persistmsg::kYesLabel, persistmsg::kNoLabel) ==
            BoxResult::Yes)
            return documentsChosen ? Place::Documents : Place::GameFolder;
        if (engine.dialogs.headless) return Place::Cancelled;
    }
}

// Keeps the answer for the next start; a read-only game folder just asks again then.
void rememberPlace(Engine& engine, Place place) {
    const EString marker = engine.dataDirectory + kLocationMarker;
    if (!platform::createFolders(engine.dataDirectory + "save/")) return;
    platform::writeFileAtomic(marker, place == Place::Documents ? "1" : "");
}

}  // namespace

bool chooseSaveDirectory(Engine& engine, std::string_view folder, std::string_view subfolder) {
    PersistState& p = engine.persist;
    if (!engine.options.userDirectory.empty()) {
        p.saveDirectory = engine.userFolder = engine.options.userDirectory;
        p.saveDirectoryKnown = true;
        return true;
    }
    const EString documents = documentsFolder(folder, subfolder);
    const EString marker = engine.dataDirectory + kLocationMarker;
    Place place;
    std::string content;
    if (!platform::fileExists(engine.dataDirectory + "save.dat") && platform::fileExists(marker) &&
        platform::readWholeFile(marker, content)) {
        place = content.empty() ? Place::GameFolder : Place::Documents;
    } else {
        place = askPlace(engine, documents);
        if (place == Place::Cancelled) {
            requestQuit(engine);
            return false;
        }
        rememberPlace(engine, place);
    }
    const EString gameSave = engine.dataDirectory + "save/";
    // The game folder only when it can take the files (an installed game's folder is
    // usually read-only); the user data folder otherwise.
    const bool inGameFolder =
        documents.empty() || (place == Place::GameFolder && platform::createFolders(gameSave) &&
                              platform::folderWritable(gameSave));
    if (inGameFolder) {
        p.saveDirectory = gameSave;
    } else {
        p.saveDirectory = documents;
        engine.userFolder = documents;
    }
    p.saveDirectoryKnown = true;
    return true;
}

}  // namespace tsumugi
