// The settings files of the save directory as the engine uses them: choosing the folder,
// reading setting.dat, already.dat and setting.ini into the engine, writing them back
// safely, and the play-time count.
//
// Writing always goes through a temporary file and a rename, so a crash leaves the old
// file whole. A damaged file is reported once a run; what could not be read keeps its
// default and the game goes on.
#pragma once

#include <string_view>

#include "core/engine.h"

namespace tsumugi {

inline constexpr char kSettingsFile[] = "setting.dat";
inline constexpr char kReadRecordFile[] = "already.dat";
inline constexpr char kInitializationFile[] = "setting.ini";
// The save-location marker in the game folder: empty for the game folder, else the user
// data folder.
inline constexpr char kLocationMarker[] = "save/save.dat";

// Chooses the save directory (and the user folder) for loadSetting: --user-dir when given;
// else the marker, asking the player when there is none. False when the player cancelled
// (the run then ends).
bool chooseSaveDirectory(Engine& engine, std::string_view folder, std::string_view subfolder);

// loadSetting after the folder is chosen: setting.dat (or the defaults), the current
// values copied from it, already.dat, and the sound categories.
void loadSettingsAndRecord(Engine& engine);
// Reads setting.dat of the save directory; returns false when there is none.
bool readSettingsFile(Engine& engine);
// Reads another game's setting.dat for a take-over: no protection flags, no variables,
// TotalTime 0.
bool takeOverSettings(Engine& engine, std::string_view path);
// The current message speed, auto wait, font and colours from the settings.
void applyCurrentValues(Engine& engine);
void readReadRecord(Engine& engine);
// setting.ini in the current folder, when present.
void readInitializationFile(Engine& engine);

// Each returns false when nothing was written (no save directory, or a failure, reported
// once a run).
bool writeSettingsFile(Engine& engine);
bool writeReadRecord(Engine& engine);

// TotalTime plus the whole seconds since start-up.
uint32_t totalPlaySeconds(const Engine& engine);

}  // namespace tsumugi
