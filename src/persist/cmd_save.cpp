// The save commands: snapshots, the stack, the slot files and their facts, the comment,
// protection and save flags, and the screenshot kept for save thumbnails.
#include <cstdio>

#include "core/report.h"
#include "graphics/sprite_messages.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "persist/save.h"
#include "persist/save_messages.h"
#include "platform/fs.h"
#include "render/capture.h"
#include "script/arguments.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/control_flow.h"

namespace tsumugi {
namespace {

SaveState& saves(Engine& engine) { return engine.persist.saves; }

EString itosSlot(int slot) { return EString(std::to_string(slot)); }

// Reads argument i into slot and reports a number that validSaveSlot refuses. On false the caller
// has to return at once, since slot then still holds the refused number.
bool slotArgument(Engine& engine, ArgumentInterface& args, int i, int& slot) {
    slot = args.getInt(i);
    if (validSaveSlot(slot)) return true;
    errorc(engine, itosSlot(slot) + savemsg::kBadSlot, true);
    return false;
}

void cmdMakeSave(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "makeSave", 0, 0, 1)) return;
    const int offset = optionalInt(args, 1, 0);
    // While locked, the call ends with the earlier snapshot untouched; without this test a
    // replayed makeSave would overwrite it with the state of an intermediate message.
    if (saves(engine).locked) return;
    saves(engine).currentSnapshot = buildSnapshot(engine, offset);
}

// Empties the snapshot and lifts the lock together, so the next makeSave builds a new one even if
// a replay had locked it.
void cmdClearSave(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "clearSave", 0, 0, 0)) return;
    saves(engine).currentSnapshot.clear();
    saves(engine).locked = false;
}

// Puts a freshly built snapshot on the stack, not the one makeSave left, so the lock has no effect
// here. The text is put together in a fixed order: the snapshot, an optional File2 line, then the
// comment line.
void cmdPushSave(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "pushSave", 0, 0, 2)) return;
    const int append = optionalInt(args, 1, 0);
    const EString label = args.count() >= 2 ? EString(args.getString(2)) : EString();
    SaveState& s = saves(engine);
    EString snapshot = buildSnapshot(engine, 0);
    if (!label.empty()) {
        // The hash is taken without the leading asterisk, so "*start" and "start" find the same
        // label.
        const std::string_view name = label[0] == '*' ? std::string_view(label).substr(1) : label;
        if (const LabelRecord* l = findLabel(engine, crc32(name))) {
            const EString id = l->file == engine.slots[0].id ? EString("0") : fileIdText(l->file);
            snapshot += "File2=" + id + "," + std::to_string(l->line - 1) + "\n";
        } else {
            // An unknown label is reported, but the push still goes ahead, only without a File2
            // line.
            errorc(engine, label + savemsg::kNoLabel, true);
        }
    }
    snapshot += commentLine(engine);
    // Without append, or with nothing to append to, the new snapshot replaces the whole stack and
    // becomes index 0. Three pushes with append 0, 1 and 1 leave pushDepth at 2.
    if (append == 0 || s.stack.empty()) {
        s.stack = snapshot;
        s.pushDepth = 0;
    } else {
        // The separator has to start on a line of its own, so a missing line end is added first.
        if (s.stack.back() != '\n') s.stack += '\n';
        s.stack += kSnapshotSeparator;
        s.stack += snapshot;
        ++s.pushDepth;
    }
    // The pushed state now lives in the stack; the single snapshot stays empty until makeSave runs
    // again.
    s.currentSnapshot.clear();
}

// Writes the stack and current snapshot as one text. An omitted second argument selects the
// compressed file, the same default as in loadSave, so the two commands agree on the path.
void cmdSaveSave(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "saveSave", 0, 1, 2)) return;
    int slot;
    if (!slotArgument(engine, args, 1, slot)) return;
    writeSaveFile(engine, slot, optionalInt(args, 2, 1) != 0, saveFileText(engine));
}

void reportRefused(Engine& engine, const EString& path, const EString& problem) {
    errorc(engine, path + savemsg::kDamagedSave + "\n" + problem, true);
}

// Reads the slot file and applies it as a whole. Both kinds of refusal, a file that is no save and
// a text that fails its checks, go through reportRefused with the path.
void cmdLoadSave(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "loadSave", 0, 1, 2)) return;
    int slot;
    if (!slotArgument(engine, args, 1, slot)) return;
    const bool compressed = optionalInt(args, 2, 1) != 0;
    const EString path = saveSlotPath(engine, slot, compressed);
    std::string text;
    bool damaged = false;
    // A file that is missing or can't be read ends the command without a message; only a damaged
    // one is reported.
    if (!readSaveFile(engine, slot, compressed, text, damaged)) {
        if (damaged) reportRefused(engine, path, "not a save file");
        return;
    }
    EString problem;
    if (!applySaveText(engine, text, ApplyMode::Load, problem)) reportRefused(engine, path, problem);
}

void cmdPopSave(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "popSave", 0, 0, 1)) return;
    EString problem;
    // With no argument the stack itself is applied (-1). The problem is reported without a path
    // because no file is involved.
    if (!popSnapshot(engine, optionalInt(args, 1, -1), problem)) errorc(engine, problem, true);
}

// Fetches only the comment of a slot file and applies nothing. Argument 3 is written on success
// alone, so after a failed read or a missing comment the script's variable keeps its old value.
void cmdLoadSaveText(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "loadSaveText", 1, 3, 3)) return;
    int slot;
    if (!slotArgument(engine, args, 1, slot)) return;
    std::string text;
    bool damaged = false;
    if (!readSaveFile(engine, slot, args.getInt(2) != 0, text, damaged)) return;
    EString comment;
    if (!commentOfSaveText(text, comment)) {
        errorc(engine, savemsg::kNoComment, true);
        return;
    }
    args.setString(3, comment);
}

void cmdExistSave(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "existSave", 1, 3, 3)) return;
    int slot;
    if (!slotArgument(engine, args, 1, slot)) return;
    const EString path = saveSlotPath(engine, slot, args.getInt(2) != 0);
    // A folder with the slot's name counts as existing too, since it occupies the path just as a
    // file does.
    args.setInt(3, platform::fileExists(path) || platform::folderExists(path) ? 1 : 0);
}

void cmdDeleteSave(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "deleteSave", 1, 3, 3)) return;
    int slot;
    if (!slotArgument(engine, args, 1, slot)) return;
    // The script gets 0 for a deleted file and -1 when the deletion fails.
    args.setInt(3, platform::deleteFile(saveSlotPath(engine, slot, args.getInt(2) != 0)) ? 0 : -1);
}

void cmdGetSaveTime(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getSaveTime", 1, 3, 3)) return;
    int slot;
    if (!slotArgument(engine, args, 1, slot)) return;
    platform::FileWriteTime t;
    // An empty string tells the script that no write time could be read.
    if (!platform::fileWriteTime(saveSlotPath(engine, slot, args.getInt(2) != 0), t)) {
        args.setString(3, "");
        return;
    }
    // The usual result takes 19 characters and the terminator; snprintf cuts anything longer at
    // the buffer's end. Zero padding keeps the fields aligned, so month 3 and day 5 become
    // "03/05".
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    args.setString(3, text);
}

void cmdGetSaveNew(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getSaveNew", 1, 4, 4)) return;
    // Both ends are included and clamped: -5 and 2000 search slots 0 to 999. When first is above
    // last the loop doesn't run and the result is -1.
    const int first = std::max(args.getInt(1), 0), last = std::min(args.getInt(2), 999);
    const bool compressed = args.getInt(3) != 0;
    int newest = -1;
    int64_t newestTime = 0;
    for (int slot = first; slot <= last; ++slot) {
        platform::FileWriteTime t;
        if (!platform::fileWriteTime(saveSlotPath(engine, slot, compressed), t)) continue;
        // The first file found is taken whatever its time. After that only a strictly later time
        // wins, so of two files with equal times the lower slot is returned.
        if (newest < 0 || t.nanoseconds > newestTime) newest = slot, newestTime = t.nanoseconds;
    }
    args.setInt(4, newest);
}

void cmdSetSaveText(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "setSaveText", 0, 1, 1))
        saves(engine).comment = EString(args.getString(1));
}

void cmdGetSaveText(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getSaveText", 1, 1, 1)) args.setString(1, saves(engine).comment);
}

// Guards the index into saveProtect: slots 0 to 119 pass, while 120 is reported and refused. The
// bound is the array's size, so it is tested apart from validSaveSlot.
bool protectSlot(Engine& engine, int slot) {
    if (slot >= 0 && slot < kSaveSlots) return true;
    errorc(engine, itosSlot(slot) + savemsg::kBadSlot, true);
    return false;
}

void cmdSetSaveProtect(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setSaveProtect", 0, 2, 2)) return;
    const int slot = args.getInt(1), mode = args.getInt(2);
    if (!protectSlot(engine, slot)) return;
    uint8_t& flag = engine.persist.saveProtect[size_t(slot)];
    // Mode 1 protects, 0 releases, and other values flip the flag: mode 2 turns 1 into 0 and 0
    // into 1.
    flag = mode == 1 ? 1 : mode == 0 ? 0 : uint8_t(!flag);
}

void cmdGetSaveProtect(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getSaveProtect", 1, 2, 2)) return;
    const int slot = args.getInt(1);
    if (protectSlot(engine, slot)) args.setInt(2, engine.persist.saveProtect[size_t(slot)]);
}

void cmdSetSaveFlag(Engine& engine, ArgumentInterface& args) {
    // Only the low eight bits are kept, so 257 is stored as 1 and -1 as 255.
    if (enterCommand(engine, args, "setSaveFlag", 0, 1, 1))
        saves(engine).saveFlag = uint8_t(args.getInt(1));
}

void cmdGetSaveLog(Engine& engine, ArgumentInterface& args) {
    // The flag comes from the chosen backlog entry, not from the value setSaveFlag stored last.
    if (enterCommand(engine, args, "getSaveLog", 1, 2, 2))
        args.setInt(2, engine.backlog.back(args.getInt(1)).saveFlag);
}

void cmdSetScreenShot(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setScreenShot", 0, 0, 2)) return;
    ImageBuffer* image = nullptr;
    captureScreen(engine, &image, optionalInt(args, 1, 0), optionalInt(args, 2, 0), false);
    // The old picture is dropped before the new one is looked at, so a capture that yields no
    // image leaves no screenshot.
    saves(engine).screenshot.reset();
    // The shared pointer takes ownership and needs its own deleter, because the image is released
    // with freeImage and not with delete. freeImage gets the address of the lambda's own copy of
    // the pointer.
    if (image) saves(engine).screenshot = std::shared_ptr<ImageBuffer>(image, [](ImageBuffer* p) {
        freeImage(&p);
    });
}

// The writer's arguments are checked as sp_sv checks them; a bad value is reported and
// replaced.
void checkShotArguments(Engine& engine, int format, int& level, int& depth, int& option) {
    // The comma puts the report and the replacement under the same condition: a depth of 16 is
    // reported and becomes 0.
    if (depth != 0 && depth != 8 && depth != 24 && depth != 32)
        errorc(engine, spritemsg::kBadDepth, true), depth = 0;
    if (format == kSavePng) {
        if (level < 0 || level > 9) errorc(engine, spritemsg::kBadLevel, true), level = 9;
        if (option < 0 || option > 1) errorc(engine, spritemsg::kBadPngOption, true), option = 0;
    } else if (format == kSaveJpeg) {
        if (level < 0 || level > 100) errorc(engine, spritemsg::kBadQuality, true), level = 100;
        // The fallback option is 1 here but 0 for PNG. Other formats skip both branches, so their
        // level and option pass unchanged.
        if (option < 0 || option > 2) errorc(engine, spritemsg::kBadJpegOption, true), option = 1;
    }
}

void cmdSaveScreenShot(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "saveScreenShot", 0, 1, 5)) return;
    const EString path(args.getString(1));
    const int format = optionalInt(args, 2, kSavePng);
    // The default level is 9 whatever the format. It also lies in the JPEG range of 0 to 100, so a
    // JPEG without a level is written at 9.
    int depth = optionalInt(args, 3, 0), level = optionalInt(args, 4, 9),
        option = optionalInt(args, 5, 0);
    checkShotArguments(engine, format, level, depth, option);
    // The arguments have been checked and reported by now even when no screenshot is kept; in that
    // case no file is written and no message appears.
    if (ImageBuffer* image = saves(engine).screenshot.get())
        saveImage(path.c_str(), image, format, depth, level, option);
}

}  // namespace

// Each name here is repeated in the handler's enterCommand call, so a renamed command has to
// change in both places.
void registerSaveCommands(Engine& engine) {
    registerCommand(engine, "makeSave", cmdMakeSave);
    registerCommand(engine, "clearSave", cmdClearSave);
    registerCommand(engine, "pushSave", cmdPushSave);
    registerCommand(engine, "saveSave", cmdSaveSave);
    registerCommand(engine, "loadSave", cmdLoadSave);
    registerCommand(engine, "popSave", cmdPopSave);
    registerCommand(engine, "loadSaveText", cmdLoadSaveText);
    registerCommand(engine, "existSave", cmdExistSave);
    registerCommand(engine, "deleteSave", cmdDeleteSave);
    registerCommand(engine, "getSaveTime", cmdGetSaveTime);
    registerCommand(engine, "getSaveNew", cmdGetSaveNew);
    registerCommand(engine, "setSaveText", cmdSetSaveText);
    registerCommand(engine, "getSaveText", cmdGetSaveText);
    registerCommand(engine, "setSaveProtect", cmdSetSaveProtect);
    registerCommand(engine, "getSaveProtect", cmdGetSaveProtect);
    registerCommand(engine, "setSaveFlag", cmdSetSaveFlag);
    registerCommand(engine, "getSaveLog", cmdGetSaveLog);
    registerCommand(engine, "setScreenShot", cmdSetScreenShot);
    registerCommand(engine, "saveScreenShot", cmdSaveScreenShot);
}

}  // namespace tsumugi
