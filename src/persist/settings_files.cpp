/*
 * Moves the settings and the read record between the engine and packed files in the save
 * directory. Reading goes through readPacked, which unpacks the file and hands its text to the
 * parsers of settings_text; writing builds the text there and goes through writePacked. The save
 * directory must have been chosen first: the writers refuse to run before that, and the readers
 * build their paths from it. Flags in PersistState, shared by the calls, hold each kind of error
 * box to one a run.
 */
#include "persist/settings_files.h"

#include "core/report.h"
#include "persist/persist_messages.h"
#include "persist/settings_text.h"
#include "platform/fs.h"
#include "sound/sound.h"
#include "text/font_state.h"

namespace tsumugi {
namespace {

// setting.dat is a few kilobytes; the read record of a large game a few megabytes.
constexpr size_t kMaxSettingsBytes = size_t{4} << 20;
constexpr size_t kMaxRecordBytes = size_t{64} << 20;

// The caller owns the flag, so each file has its own single report, and a file that fails both in
// unpacking and in parsing still shows one box.
void reportDamage(Engine& engine, bool& reported, std::string_view path) {
    if (reported) return;
    reported = true;
    errorBox(engine, EString(path) + persistmsg::kDamaged);
}

// Reads and unpacks a packed file. Missing: false, silently. Present but unreadable or
// not a packed file: false, reported once.
bool readPacked(Engine& engine, std::string_view path, size_t maxBytes, bool& reported,
                std::string& text) {
    if (!platform::fileExists(path)) return false;
    std::string stored;
    bool tooLarge = false;
    // The same limit bounds the stored bytes and the unpacked text, so a small file can't unpack
    // into more than maxBytes.
    if (!platform::readFileUpTo(path, maxBytes, stored, tooLarge) ||
        !unpackData(stored, maxBytes, text)) {
        reportDamage(engine, reported, path);
        return false;
    }
    return true;
}

// The save directory exists afterwards, or the failure has been reported (once).
bool ensureSaveDirectory(Engine& engine) {
    PersistState& p = engine.persist;
    if (!p.saveDirectoryKnown) return false;
    if (platform::createFolders(p.saveDirectory)) return true;
    if (!p.folderFailureReported) {
        p.folderFailureReported = true;
        errorBox(engine, p.saveDirectory + "\nFailed to Create Folder");
    }
    return false;
}

// Shares one failure flag between setting.dat and already.dat: after a box for one of them, a
// failed write of the other only returns false.
bool writePacked(Engine& engine, std::string_view name, std::string_view text) {
    if (!ensureSaveDirectory(engine)) return false;
    const EString path = engine.persist.saveDirectory + EString(name);
    const std::string packed = packData(text);
    if (!packed.empty() && platform::writeFileAtomic(path, packed)) return true;
    if (!engine.persist.writeFailureReported) {
        engine.persist.writeFailureReported = true;
        errorBox(engine, path + persistmsg::kSaveFailed + " " + platform::lastErrorText());
    }
    return false;
}

}  // namespace

uint32_t totalPlaySeconds(const Engine& engine) {
    // The division drops the unfinished second: 2500 ms since start-up add 2.
    return engine.settings.TotalTime + (engine.clock.timeGetTime() - engine.startTime) / 1000u;
}

// Has to run again after engine.settings changes, or the message speed and auto wait in use stay
// at the old values. The font step is skipped while there is no font state.
void applyCurrentValues(Engine& engine) {
    engine.messages.speed = engine.settings.TextSpeed;
    engine.messages.autoWait = engine.settings.AutoWait;
    if (engine.fonts) takeFontSettings(*engine.fonts, engine.settings);
}

bool readSettingsFile(Engine& engine) {
    const EString path = engine.persist.saveDirectory + kSettingsFile;
    std::string text;
    if (!readPacked(engine, path, kMaxSettingsBytes, engine.persist.settingsDamageReported, text))
        return false;
    const SettingsReadOutcome out =
        applySettingsText(text, engine.settings, &engine.persist, &engine.variables);
    // Rejected values don't undo the good ones: the rest of the file is already applied, the
    // damage is reported, and the result is still true.
    if (out.rejected != 0) reportDamage(engine, engine.persist.settingsDamageReported, path);
    return true;
}

bool takeOverSettings(Engine& engine, std::string_view path) {
    std::string text;
    // A local flag, so a damaged file of another game doesn't use up the one report kept for this
    // game's own setting.dat.
    bool reported = false;
    if (!readPacked(engine, path, kMaxSettingsBytes, reported, text)) return false;
    applySettingsText(text, engine.settings, nullptr, nullptr);
    // Must come after the text is applied, since that also sets TotalTime from the other game's
    // file.
    engine.settings.TotalTime = 0;
    return true;
}

// The scripts must already be in loadedScripts, because flags are filled in place and a recorded
// script that isn't there is listed as missing.
void readReadRecord(Engine& engine) {
    const EString path = engine.persist.saveDirectory + kReadRecordFile;
    std::string text;
    if (!readPacked(engine, path, kMaxRecordBytes, engine.persist.readRecordDamageReported, text))
        return;
    const ReadRecordOutcome out = applyReadRecordText(text, engine.loadedScripts);
    if (out.damaged) reportDamage(engine, engine.persist.readRecordDamageReported, path);
    if (out.missing.empty()) return;
    // One box for all of them: a changed game may drop many scripts at once.
    EString message;
    // With eleven scripts missing, the box names the first eight and ends in "...".
    for (size_t i = 0; i < out.missing.size() && i < 8; ++i) {
        if (i) message += "\n";
        message += out.missing[i] + persistmsg::kNoLongerExists;
    }
    if (out.missing.size() > 8) message += "\n...";
    errorBox(engine, message);
}

void readInitializationFile(Engine& engine) {
    const EString path = engine.dataDirectory + kInitializationFile;
    std::string text;
    bool tooLarge = false;
    if (!platform::fileExists(path) ||
        !platform::readFileUpTo(path, kMaxSettingsBytes, text, tooLarge))
        return;
    applyInitializationText(text, engine.settings);
}

// The settings come first because applyCurrentValues takes its values from them. The result of
// reading is ignored on purpose: without a file, the defaults in engine.settings are applied in
// the same way.
void loadSettingsAndRecord(Engine& engine) {
    readSettingsFile(engine);
    applyCurrentValues(engine);
    readReadRecord(engine);
    applySoundCategories(engine);
}

bool writeSettingsFile(Engine& engine) {
    if (!engine.persist.saveDirectoryKnown) return false;
    // The play time is passed in rather than stored in settings.TotalTime, so writing several
    // times in one run doesn't add the same seconds again.
    const EString text = buildSettingsText(engine.settings, engine.persist, engine.variables,
                                           totalPlaySeconds(engine));
    return writePacked(engine, kSettingsFile, text);
}

bool writeReadRecord(Engine& engine) {
    if (!engine.persist.saveDirectoryKnown) return false;
    return writePacked(engine, kReadRecordFile, buildReadRecordText(engine.loadedScripts));
}

}  // namespace tsumugi
