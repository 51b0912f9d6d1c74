// The bounds on work and memory that a script can ask for. Each is far above what a game
// needs and far below what would exhaust the machine or the stack; the README lists them.
// A value outside its bound is reported where it enters and the command does nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace tsumugi {

struct Engine;

namespace limits {

// Script execution.
inline constexpr int kExpressionDepth = 256;        // nested rules of one expression
inline constexpr int kGosubDepth = 1000;            // active subroutine calls
inline constexpr int kLoopDepth = 1000;             // active for loops, all levels
inline constexpr size_t kStringBytes = 16u << 20;   // one string value or variable
// Under the virtual clock, --max-ms counts this many statements as one millisecond on
// top of the clock, so a script that neither sleeps nor draws still reaches the limit.
inline constexpr uint64_t kStatementsPerMs = 1000;

// Text: sizes in design pixels, counts in characters.
inline constexpr int kFontSize = 256;          // message, ruby, log and sprite text sizes
inline constexpr int kGlyphPixels = 1024;      // a font's pixel size after the render scale
inline constexpr int kColumns = 1024;          // message window line width (full-width)
inline constexpr int kRows = 1024;             // message window and log rows
inline constexpr int kSpacing = 1024;          // |pitch| and |line spacing|
inline constexpr int kLayerCapacity = 65536;   // characters of one message layer

// Positions in design pixels (cursor, buttons, message window origin).
inline constexpr int kCoordinate = 1 << 24;

// Pictures that commands make (text sprites): each side and the whole area.
inline constexpr int kPictureSide = 16384;
inline constexpr int64_t kPicturePixels = int64_t{1} << 26;

}  // namespace limits

// Shift-JIS names of the checked quantities, for the report below.
namespace limitname {
inline constexpr std::string_view kFontSize = "\x95\xb6\x8e\x9a\x83\x54\x83\x43\x83\x59";  // 文字サイズ
inline constexpr std::string_view kColumns = "\x8c\x85\x90\x94";                           // 桁数
inline constexpr std::string_view kRows = "\x8d\x73\x90\x94";                              // 行数
inline constexpr std::string_view kCapacity = "\x95\xb6\x8e\x9a\x90\x94";                  // 文字数
inline constexpr std::string_view kPitch = "\x8e\x9a\x8a\xd4";                             // 字間
inline constexpr std::string_view kLineSpacing = "\x8d\x73\x8a\xd4";                       // 行間
inline constexpr std::string_view kCoordinate = "\x8d\xc0\x95\x57";                        // 座標
inline constexpr std::string_view kPictureSize =
    "\x89\xe6\x91\x9c\x83\x54\x83\x43\x83\x59";  // 画像サイズ
}  // namespace limitname

// Script errors of the depth and size limits (Shift-JIS).
namespace limitmsg {
inline constexpr std::string_view kExpressionTooDeep = "\x8e\xae\x82\xcc\x93\xfc\x82\xea\x8e\x71\x82\xaa\x90\x5b\x82\xb7\x82\xac\x82\xdc\x82\xb7";  // 式の入れ子が深すぎます
inline constexpr std::string_view kStringTooLong = "\x95\xb6\x8e\x9a\x97\xf1\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7";  // 文字列が長すぎます
inline constexpr std::string_view kGosubTooDeep = "\x67\x6f\x73\x75\x62\x20\x82\xcc\x93\xfc\x82\xea\x8e\x71\x82\xaa\x90\x5b\x82\xb7\x82\xac\x82\xdc\x82\xb7";  // gosub の入れ子が深すぎます
inline constexpr std::string_view kLoopTooDeep = "\x66\x6f\x72\x20\x82\xcc\x93\xfc\x82\xea\x8e\x71\x82\xaa\x90\x5b\x82\xb7\x82\xac\x82\xdc\x82\xb7";  // for の入れ子が深すぎます
}  // namespace limitmsg

// True when lo <= value <= hi; otherwise reports the script error "<name> <value>が範囲外です"
// and returns false.
bool withinLimit(Engine& engine, int64_t value, int64_t lo, int64_t hi, std::string_view name);
// The six window or log values of setMessWH and setMessLog against the text limits
// (columns from minColumns); reports the first one out of range and returns false.
bool textGeometryWithinLimits(Engine& engine, int columns, int minColumns, int rows, int size,
                              int size2, int pitch, int lineSpacing);
// The same for a picture a command is about to make: each side 1..kPictureSide and at most
// kPicturePixels in all ("画像サイズ <w>x<h> が範囲外です").
bool withinPictureLimits(Engine& engine, int64_t width, int64_t height);

}  // namespace tsumugi
