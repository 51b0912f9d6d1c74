// The backlog: a ring of the last 200 message pages with their text, speaker, script
// origin, the screen camera and the sprites that were on screen. Text is appended while it
// is laid out; a page is committed when the script clears the window.
//
// Invariants: `index` is the entry being written; `logCount` (1..200) counts the entries in
// use including it; an entry's text stays below kBacklogTextSize bytes and its name below
// kBacklogNameSize bytes, cut at a character boundary, so a saved entry always fits its
// fixed-size fields; at most kBacklogImageLimit image records are kept per entry.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/estring.h"

namespace tsumugi {

struct Engine;

inline constexpr int kBacklogEntries = 200;
inline constexpr size_t kBacklogTextSize = 1024;  // including the terminating NUL
inline constexpr size_t kBacklogNameSize = 256;
inline constexpr int kBacklogImageLimit = 15;

// One sprite as it was on screen when its page was committed.
struct BacklogImage {
    EString fileName;  // up to 255 bytes
    EString subName;   // up to 31 bytes
    EString maskName;  // up to 127 bytes
    int kind = 0;
    int blendMode = 0;
    int cellGrid = 0, cell = 0;
    float x = 0, y = 0;
    int anchorX = 0, anchorY = 0;
    float scaleX = 100, scaleY = 100;  // percent
    float rotation = 0;                // degrees, as sp_rz takes them
    int alpha = 255;
    int colourOp = 0;
    uint32_t colourFactor = 0;
    int maskProgress = 0, maskInvert = 0;
};

struct BacklogEntry {
    EString text;  // lines separated by a form feed and the line's hanging indent
    EString name;
    uint64_t origin = 0;  // FileId of the message's script file
    uint16_t line = 0;
    uint16_t pushDepth = 0;
    uint8_t lineCount = 0;
    uint8_t saveFlag = 0;
    int16_t screenX = 0, screenY = 0, screenW = 0, screenH = 0;
    std::vector<BacklogImage> images;
};

// setMessLog: the layout of the text sprites that show the backlog.
struct LogLayout {
    int fontSize = 26, fontSize2 = 26;
    int pitch = 0;
    int lineSpacing = 2;
    int columns = 23;  // as given + 2
    int rows = 16;
};

struct Backlog {
    std::array<BacklogEntry, kBacklogEntries> entries;
    int index = 0;
    int logCount = 1;
    LogLayout layout;

    BacklogEntry& current() { return entries[size_t(index)]; }
    const BacklogEntry& current() const { return entries[size_t(index)]; }
    // `back` entries before the current one, wrapping at 200 (negative counts forward).
    const BacklogEntry& back(int back) const;
};

// Appends message text to the current entry (cut at the size limit, never mid-character).
void appendBacklogText(Engine& engine, std::string_view text);
// A line break in the current entry: form feed, then the full-width space of a 2-column
// hanging indent.
void appendBacklogLineBreak(Engine& engine, int indentColumns);
// Sets the current entry's speaker name (cut at the size limit).
void setBacklogName(Engine& engine, std::string_view name);
// At a wait: the entry's line count (its text lines plus one).
void storeBacklogLineCount(Engine& engine);
// A new message begins: the entry's origin is the current script file and line.
void recordBacklogOrigin(Engine& engine, int line);

// clearMess and clearMess2: the page goes into the ring with the sprites and camera; the
// next entry becomes current unless `keepEntry`.
void commitBacklogPage(Engine& engine, bool keepEntry);
// formatMess: every entry emptied, index 0, one entry in use.
void resetBacklog(Engine& engine);
// The sprites that a committed page would record now, in drawing order.
std::vector<BacklogImage> captureBacklogImages(Engine& engine);
// getImgLog: sprite n shows the recorded page `back` entries ago as a screen-sized
// render texture. False when the entry has no images or the sprite cannot be made.
bool drawBacklogThumbnail(Engine& engine, int n, int back);

void registerBacklogCommands(Engine& engine);

}  // namespace tsumugi
