// What the settings files and the save-location choice keep besides the settings
// themselves: the save directory once chosen, the save-slot protection flags, the confirm
// flags without a named setting, and which failures have already been reported (each is
// reported once a run, so a player is told without being flooded).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/estring.h"

extern "C" struct ImageBuffer;

namespace tsumugi {

inline constexpr int kSaveSlots = 120;

// The in-memory snapshots and what the save commands keep between calls.
struct SaveState {
    EString currentSnapshot;  // built by makeSave, written by saveSave
    // While set makeSave keeps the snapshot it has (a replay to an earlier message runs the
    // game's own makeSave calls again); clearSave and the end of the replay clear it.
    bool locked = false;
    // The earlier snapshots, each followed by a line holding one backquote.
    EString stack;
    int pushDepth = 0;  // index of the newest snapshot in the stack
    EString comment;
    uint8_t saveFlag = 0;
    std::shared_ptr<ImageBuffer> screenshot;  // setScreenShot (freed with freeImage)
    // A return to an earlier message is being replayed: its end makes the sprites placed on
    // the way real (they were only recorded while jumping).
    bool replaying = false;
};

struct PersistState {
    // The folder of setting.dat, already.dat and the saves, ending in "/"; empty until
    // loadSetting has chosen it.
    EString saveDirectory;
    bool saveDirectoryKnown = false;
    std::array<uint8_t, kSaveSlots> saveProtect{};
    int confirmExtra[4] = {};  // confirm indices 12-15
    bool folderFailureReported = false;
    bool settingsDamageReported = false;
    bool readRecordDamageReported = false;
    bool writeFailureReported = false;
    SaveState saves;
};

}  // namespace tsumugi
