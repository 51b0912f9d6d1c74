// What the settings files and the save-location choice keep besides the settings
// themselves: the save directory once chosen, the save-slot protection flags, the confirm
// flags without a named setting, and which failures have already been reported (each is
// reported once a run, so a player is told without being flooded).
#pragma once

#include <array>
#include <cstdint>

#include "core/estring.h"

namespace tsumugi {

inline constexpr int kSaveSlots = 120;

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
};

}  // namespace tsumugi
