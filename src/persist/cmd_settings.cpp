// The settings commands: loading and saving setting.dat, already.dat and setting.ini, the
// play time and start time, the game title, the read flags, the confirm flags and the
// stored switches the game's settings screen reads and changes.
#include <algorithm>
#include <utility>

#include "core/report.h"
#include "persist/persist_commands.h"
#include "persist/settings_files.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/container_format.h"

namespace tsumugi {
namespace {

// Chooses the save directory before loading, because the files are looked for there. If no
// directory can be chosen, the settings in memory stay as they are.
void cmdLoadSetting(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "loadSetting", 0, 0, 2)) return;
    // Omitted arguments become empty strings; the count is tested first so that an argument not
    // given is never read.
    const EString folder(args.count() >= 1 ? args.getString(1) : std::string_view());
    const EString subfolder(args.count() >= 2 ? args.getString(2) : std::string_view());
    if (!chooseSaveDirectory(engine, folder, subfolder)) return;
    loadSettingsAndRecord(engine);
}

void cmdSaveSetting(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "saveSetting", 0, 0, 0)) writeSettingsFile(engine);
}

void cmdSaveAlready(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "saveAlready", 0, 0, 0)) writeReadRecord(engine);
}

void cmdLoadInitialization(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "loadInitialization", 0, 0, 0)) readInitializationFile(engine);
}

void cmdGetTotalTime(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getTotalTime", 1, 1, 1))
        args.setInt(1, static_cast<int32_t>(totalPlaySeconds(engine)));
}

void cmdGetStartTime(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getStartTime", 1, 1, 1))
        args.setInt(1, static_cast<int32_t>(engine.startTime));
}

void cmdGetGameName(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getGameName", 1, 1, 1)) args.setString(1, kGameTitle);
}

// Returns what checkAlreadyRead left for the current message: whether it had been read before this
// visit. A line without a read flag gives 0.
void cmdGetAlreadyRead(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getAlreadyRead", 1, 1, 1))
        args.setInt(1, engine.messages.lineAlreadyRead ? 1 : 0);
}

// Read text blocks and all text blocks, over every script of the game.
void cmdGetAlreadyReadFlag(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getAlreadyReadFlag", 2, 2, 2)) return;
    int64_t read = 0, all = 0;
    for (const auto& [id, flags] : engine.loadedScripts) {
        all += static_cast<int64_t>(flags.size());
        // Adding the flags counts the read blocks as long as each flag is 0 or 1. Two scripts with
        // the flags 1, 0, 1 and 1, 1 give 4 read out of 5.
        for (uint8_t f : flags.flags) read += f;
    }
    // The sums are 64-bit and are capped at the largest 32-bit value, so they can't wrap to a
    // negative number.
    args.setInt(1, static_cast<int32_t>(std::min<int64_t>(read, INT32_MAX)));
    args.setInt(2, static_cast<int32_t>(std::min<int64_t>(all, INT32_MAX)));
}

// Confirm flags 0-11 are named settings; 12-15 are kept for the run and the file alike.
int* confirmFlag(Engine& engine, int index) {
    Settings& s = engine.settings;
    // The position in this table is the index scripts pass, so reordering it would make existing
    // scripts change the wrong setting.
    int* const named[12] = {&s.ConfirmSave,   &s.ConfirmLoad,   &s.ConfirmQSave, &s.ConfirmQLoad,
                            &s.ConfirmMove,   &s.ConfirmDelete, &s.ConfirmBack,  &s.ConfirmNext,
                            &s.ConfirmFormat, &s.ConfirmReplay, &s.ConfirmTitle, &s.ConfirmExit};
    // Masking keeps each index within 0 to 15, negative ones included: 16 becomes 0 and -1 becomes
    // 15. Neither array can then be overrun.
    index &= 15;
    return index < 12 ? named[index] : &engine.persist.confirmExtra[index - 12];
}

// The value comes first and the index second, while getConfirmDialog takes the index first.
// Anything but 0 is stored as 1.
void cmdSetConfirmDialog(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setConfirmDialog", 0, 2, 2)) return;
    *confirmFlag(engine, args.getInt(2)) = args.getInt(1) != 0 ? 1 : 0;
}

void cmdGetConfirmDialog(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getConfirmDialog", 1, 2, 2))
        args.setInt(2, *confirmFlag(engine, args.getInt(1)));
}

// The stored switches: set stores the value (as 0/1 unless `wholeValue`), get returns it.
struct Switch {
    // The two names serve both for registration and for enterCommand, so they can't drift apart.
    const char* setName;
    const char* getName;
    // A pointer to member lets one pair of handlers serve every row, whichever setting it names.
    int Settings::*field;
    bool wholeValue;
};
// A new row is enough to add a switch: both of its commands are generated and registered from the
// table's size.
constexpr Switch kSwitches[] = {
    {"setEffectSkip", "getEffectSkip", &Settings::EffectSkip, true},
    {"setEffectCancel", "getEffectCancel", &Settings::EffectCancel, false},
    {"setAlreadyReadSkip", "getAlreadyReadSkip", &Settings::AlreadyReadSkip, false},
    {"setAlreadyReadAutoSkip", "getAlreadyReadAutoSkip", &Settings::AlreadyReadAutoSkip, false},
    {"setAlreadyReadMoment", "getAlreadyReadMoment", &Settings::AlreadyReadMoment, false},
    {"setSelectSkipMode", "getSelectSkipMode", &Settings::SelectSkipMode, false},
    {"setSelectAutoMode", "getSelectAutoMode", &Settings::SelectAutoMode, false},
    {"setWindowAlpha", "getWindowAlpha", &Settings::WindowAlpha, true},
};

// A handler receives only the engine and the arguments, so the row number is a template parameter.
// Each row thus gets its own plain function.
template <size_t I>
void cmdSetSwitch(Engine& engine, ArgumentInterface& args) {
    const Switch& s = kSwitches[I];
    if (!enterCommand(engine, args, s.setName, 0, 1, 1)) return;
    const int value = args.getInt(1);
    // A value of 5 is stored as 5 by setEffectSkip, but as 1 by setEffectCancel.
    engine.settings.*s.field = s.wholeValue ? value : value != 0;
}

// Returns the field as it stands, without reducing it to 0 or 1.
template <size_t I>
void cmdGetSwitch(Engine& engine, ArgumentInterface& args) {
    const Switch& s = kSwitches[I];
    if (enterCommand(engine, args, s.getName, 1, 1, 1)) args.setInt(1, engine.settings.*s.field);
}

// The fold expressions run once per table index: the eight rows register eight set commands, then
// eight get commands.
template <size_t... I>
void registerSwitches(Engine& engine, std::index_sequence<I...>) {
    (registerCommand(engine, kSwitches[I].setName, cmdSetSwitch<I>), ...);
    (registerCommand(engine, kSwitches[I].getName, cmdGetSwitch<I>), ...);
}

}  // namespace

void registerSettingsCommands(Engine& engine) {
    registerCommand(engine, "loadSetting", cmdLoadSetting);
    registerCommand(engine, "saveSetting", cmdSaveSetting);
    registerCommand(engine, "saveAlready", cmdSaveAlready);
    registerCommand(engine, "loadInitialization", cmdLoadInitialization);
    registerCommand(engine, "getTotalTime", cmdGetTotalTime);
    registerCommand(engine, "getStartTime", cmdGetStartTime);
    registerCommand(engine, "getGameName", cmdGetGameName);
    registerCommand(engine, "getAlreadyRead", cmdGetAlreadyRead);
    registerCommand(engine, "getAlreadyReadFlag", cmdGetAlreadyReadFlag);
    registerCommand(engine, "setConfirmDialog", cmdSetConfirmDialog);
    registerCommand(engine, "getConfirmDialog", cmdGetConfirmDialog);
    // The sequence is made from the table's size at compile time, so no count has to be kept by
    // hand.
    registerSwitches(engine, std::make_index_sequence<std::size(kSwitches)>{});
}

}  // namespace tsumugi
