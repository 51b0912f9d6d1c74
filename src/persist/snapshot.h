// The snapshot text: one game state as lines of "key=value", and the save text that holds
// the stack of earlier snapshots followed by the current one.
//
// Reading is in two steps so that a damaged save never touches the running game: the text
// is parsed into a plain SnapshotData, and every value is checked there (numbers,
// ranges, sprite numbers, line lengths); only a snapshot that passed is applied
// (snapshot_apply.cpp). Parsing needs no engine, so the fuzz target drives it directly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/estring.h"
#include "core/hash.h"
#include "graphics/motion.h"
#include "text/backlog.h"

namespace tsumugi {

// Lines longer than this are damage: the longest real line (a full backlog text or the
// variables of a large game) stays far below it.
inline constexpr size_t kSnapshotLineLimit = 256 * 1024;
// A save file may not unpack to more than this.
inline constexpr size_t kSaveTextLimit = size_t{64} << 20;
inline constexpr char kSnapshotSeparator[] = "`\n";

// One node of a running motion as saved: elapsed replaces the start time.
struct SavedMotionStep {
    uint32_t elapsed = 0;  // milliseconds since the node started (0 when not started)
    int32_t startOffset = 0, flags = 0, loops = 1, from = 0, to = 0, duration = 0, easing = 0;
    int32_t extra = 0;  // ImageM: the mask softness
    EString name;       // ImageS: the image switched to
};

struct SavedShake {
    int32_t amplitude = 0, repeat = 0, easing = 0, shape = 0;
    uint32_t sinceStart = 0, period = 0;
    float offset = 0;
};

// ImageF: a sprite's movie animation; the movie player opens it again as the picture.
struct SavedMovie {
    int32_t loops = 0, variant = 0;
    uint32_t frames = 0, durationMs = 0, soundLength = 0;
    int32_t fps = 0, restartFrame = 0;
};

struct SavedSprite {
    EString fileName, maskFileName, textFont;
    int32_t textSize = 0, textStyle = 0;
    uint32_t textColours[3] = {};
    int32_t order = 0;
    SavedShake shake[2];
    int32_t filters[8] = {};  // negative, gray, rotate, brightnessContrast, colour, hsl, blur, mosaic
    int32_t loadFlags = 0, alpha = 255, blendMode = 0, colourOp = 0;
    uint32_t colourFactor = 0xFFFFFF;
    int32_t width = 0, height = 0;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotX = 0, rotY = 0, rotZ = 0;
    int32_t anchorX = 0, anchorY = 0;
    uint32_t cellAndGrid = 0;  // cell * 256 + cellGrid
    int32_t group = 0;
    int32_t maskInvert = 0, maskProgress = 0, maskSoftness = 0;
    int32_t animated = 0;
    int32_t maskParam1 = 0, maskParam2 = 0;
    int32_t cutX = 0, cutY = 0, cutW = 0, cutH = 0;
    std::array<std::vector<SavedMotionStep>, kMotionTables> motions;
    std::optional<SavedMovie> movie;
};

struct SavedCamera {
    int32_t easing[4] = {};
    uint32_t elapsed[4] = {};
    uint32_t duration[4] = {};
    int32_t from[4] = {}, delta[4] = {};
    float value[4] = {0, 0, 100, 100};
};

struct SavedScreenShake {
    uint32_t flags = 0;
    int32_t amplitude[2] = {}, count[2] = {}, easing[2] = {};
    uint32_t sinceStart[2] = {}, period[2] = {};
    float offset[2] = {};
    int32_t hook[2] = {};
};

struct SavedPosition {
    FileId file = 0;  // 0: the first script
    int32_t line = 0;
};

struct SavedFont {
    EString fontName;  // empty: the FontFile setting
    uint32_t style = 0;
    uint32_t colours[3] = {0x1000000, 0x1000000, 0x1000000};  // 0x1000000: the setting
    EString layerFontName;
    uint32_t layerStyle = 0;
    uint32_t layerColours[3] = {};
    int32_t layerSize = 0;
};

struct SnapshotData {
    std::optional<SavedScreenShake> screenShake;
    std::optional<SavedCamera> camera;
    std::map<int, SavedSprite> sprites;  // by sprite number, 0..999
    std::map<int, EString> sounds;       // channel 1..9 -> the value of its Sound line
    // Backlog: every entry, with absent fields left empty (screen size 100).
    std::array<BacklogEntry, kBacklogEntries> backlog;
    std::optional<std::array<int32_t, 9>> massage;
    std::optional<SavedFont> font;
    std::optional<std::array<int32_t, 15>> window;
    std::vector<std::pair<EString, int32_t>> integers;
    std::vector<std::pair<EString, EString>> strings;
    std::optional<SavedPosition> file, file2;
    std::optional<EString> comment;
};

// Why a snapshot was refused: the key (or line) and what was wrong with it.
struct SnapshotError {
    EString key;
    EString problem;
    EString text() const { return key.empty() ? problem : key + ": " + problem; }
};

// Parses and checks one snapshot. False with the first fault found; `out` is then
// undefined and must not be applied.
bool parseSnapshot(std::string_view text, SnapshotData& out, SnapshotError& error);

// The snapshots of a save text, oldest first (the last is the current one). Separator
// lines are a single backquote, with or without a CR.
std::vector<std::string_view> splitSaveText(std::string_view text);
// The stack again from its snapshots: each followed by a separator line.
EString joinSnapshots(const std::vector<std::string_view>& snapshots);

// Number texts of the snapshot lines.
EString shortestFloat(float value);
// The per-entry lists: 200 values, each followed by a comma, then "0".
EString entryList(const std::array<int64_t, kBacklogEntries>& values, int base);

// One backlog image record as its "|"-separated fields; false when a name holds a comma,
// "|" or a line end (such a record is left out rather than written broken).
bool backlogImageText(const BacklogImage& image, EString& out);

}  // namespace tsumugi
