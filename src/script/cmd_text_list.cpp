// Text-list commands (own language only): load a text file into lines, read and edit them
// by 1-based line number, sort a range and write lines back. The lines keep their bytes and
// line ends, so a UTF-16 file round-trips unchanged.
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "core/report.h"
#include "files/file_messages.h"
#include "files/paths.h"
#include "files/text_list.h"
#include "platform/fs.h"
#include "script/commands.h"
#include "script/expression.h"
#include "script/file_layer.h"
#include "script/messages.h"
#include "script/tokenizer.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// A text list bigger than this is refused: each line costs a string of its own, so a huge
// file of short lines would take many times its size in memory.
constexpr size_t kMaxTextListBytes = 128u << 20;
// The byte limit alone does not bound the number of lines: a file of bare line feeds within it
// could hold 134,217,728 of them. This stops at 4,194,304 line feeds.
constexpr size_t kMaxTextListLines = 4u << 20;

std::optional<std::vector<std::string_view>> pieces(Engine& engine, std::string_view text,
                                                    size_t least, size_t most) {
    std::vector<std::string_view> p = splitPieces(text, ',', false);
    // A command without arguments still yields one empty piece. It is dropped only where no
    // argument is allowed, so clearText passes with a count of 0; elsewhere the empty piece stays
    // and counts as an argument.
    if (p.size() == 1 && p[0].empty() && least == 0) p.clear();
    if (p.size() >= least && p.size() <= most) return p;
    errorc(engine, msg::kWrongArgumentCount, true);
    return std::nullopt;
}

EString textOf(Engine& engine, std::string_view piece) {
    const Value v = evaluate(engine, piece);
    if (v.type == Value::kNumber) return dtos10(v.num);
    return v.type == Value::kString ? v.str : EString();
}

// A value that is not ok() becomes 0. As a line number that is refused by lineIndex, but sortText
// takes 0 as its default bound.
int32_t numberOf(Engine& engine, std::string_view piece) {
    const Value v = evaluate(engine, piece);
    return v.ok() ? truncateToInt32(v.num) : 0;
}

// There is one list per engine, shared by all the commands here. An index or reference into it
// holds only until a command inserts, adds, loads or clears lines.
std::vector<EString>& lines(Engine& engine) {
    return engine.scriptFiles.text.lines;
}

// A 1-based line number within the list, or nothing after reporting.
std::optional<size_t> lineIndex(Engine& engine, int32_t line) {
    // The test for 1 comes before the cast, so a negative number never turns into a large size.
    // With three lines, 1 and 3 give indexes 0 and 2, while 0 and 4 are refused; an empty list
    // refuses every number.
    if (line >= 1 && static_cast<size_t>(line) <= lines(engine).size())
        return static_cast<size_t>(line - 1);
    errorc(engine, filemsg::kLineOutOfRange, true);
    return std::nullopt;
}

// loadText name, %count
void cmdLoadText(Engine& engine, std::string_view text) {
    setCommandName(engine, "loadText");
    const auto p = pieces(engine, text, 2, 2);
    if (!p) return;
    // Resolved before the file is touched, so a bad result variable leaves the present list as it
    // was.
    int32_t* count = resolveIntRef(engine, (*p)[1], true);
    if (!count) {
        errorc(engine, msg::kResultNotVariable, true);
        return;
    }
    const EString name = textOf(engine, (*p)[0]);
    size_t size = 0;
    FileId id = 0;
    // Opened just to learn the size and closed again at once; loadFile then opens the file by
    // name.
    std::FILE* probe = openFile(engine, name, size, id);
    if (!probe) return;
    std::fclose(probe);
    // Tested before loadFile, so a file over the limit is not read into memory.
    if (size > kMaxTextListBytes) {
        errorc(engine, name + EString(filemsg::kTextTooLarge), true);
        return;
    }
    uint8_t* buffer = nullptr;
    size_t capacity = 0;
    // The size still holds the probe's value and is cleared before loadFile sets it.
    size = 0;
    if (!loadFile(engine, name, buffer, size, capacity)) {
        // From the loadFile call on, this function owns the buffer, and each way out must free it,
        // the failed load included.
        alignedFree(buffer);
        return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(buffer), size);
    // Counted before decoding, so a refused file does not replace the current list. The count is
    // of 0x0A bytes, and in UTF-16 text other characters can contain that byte too, so it may
    // exceed the number of lines.
    if (static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) > kMaxTextListLines) {
        alignedFree(buffer);
        errorc(engine, name + EString(filemsg::kTextTooLarge), true);
        return;
    }
    // Must come before the free below, as bytes is only a view into the buffer.
    decodeTextList(bytes, engine.scriptFiles.text);
    alignedFree(buffer);
    *count = static_cast<int32_t>(lines(engine).size());
}

// saveText path [, skip [, last [, mode]]]
void cmdSaveText(Engine& engine, std::string_view text) {
    setCommandName(engine, "saveText");
    const auto p = pieces(engine, text, 1, 4);
    if (!p) return;
    const EString path = textOf(engine, (*p)[0]);
    const int32_t count = static_cast<int32_t>(lines(engine).size());
    const int32_t skip = p->size() > 1 ? numberOf(engine, (*p)[1]) : 0;
    const int32_t last = p->size() > 2 ? numberOf(engine, (*p)[2]) : count;
    const EString mode = p->size() > 3 ? textOf(engine, (*p)[3]) : EString("wb");
    // Writing replaces the file ("w") or appends to it ("a"); "b", "t" and "+" change nothing
    // here, where text is written as bytes either way.
    const bool append = !mode.empty() && mode[0] == 'a';
    // The test for an empty mode stands ahead of the mode[0] tests. "w", "ab" and "w+b" pass; "rb"
    // and "" are refused.
    if (mode.size() > 3 || mode.empty() || (mode[0] != 'w' && mode[0] != 'a') ||
        mode.find_first_not_of("wabt+") != EString::npos) {
        errorc(engine, filemsg::kBadOpenMode, true);
        return;
    }
    // These bounds keep every index in the loop below inside the list. A skip at or above last is
    // allowed and writes no lines.
    if (skip < 0 || skip > count || last < 0 || last > count) {
        errorc(engine, filemsg::kLineOutOfRange, true);
        return;
    }
    PathParts parts;
    if (!splitPath(path, '\\', parts)) {
        errorc(engine, filemsg::kBadPath, true);
        return;
    }
    // The folder must exist before the file can be written, so it is made first.
    if (!ensureFolder(parts.folder)) {
        errorc(engine, parts.folder + EString(filemsg::kFolderNotMadeSuffix), true);
        return;
    }
    EString bytes;
    // No line end is added here, because each line carries its own. A line stored without one runs
    // into the next.
    for (int32_t i = skip; i < last; ++i) bytes += lines(engine)[static_cast<size_t>(i)];
    const bool ok =
        append ? platform::appendToFile(path, bytes) : platform::writeFileAtomic(path, bytes);
    if (!ok) errorc(engine, path + " " + platform::lastErrorText(), true);
}

// getText $r, line [, raw]
void cmdGetText(Engine& engine, std::string_view text) {
    setCommandName(engine, "getText");
    const auto p = pieces(engine, text, 2, 3);
    if (!p) return;
    EString* result = resolveStringRef(engine, (*p)[0], true);
    if (!result) {
        errorc(engine, msg::kResultNotVariable, true);
        return;
    }
    // A bad line number returns before the result variable is assigned.
    const auto at = lineIndex(engine, numberOf(engine, (*p)[1]));
    if (!at) return;
    // A nonzero third argument returns the line exactly as stored; otherwise lineText decides what
    // part of it is returned.
    const bool raw = p->size() > 2 && numberOf(engine, (*p)[2]) != 0;
    const EString& line = lines(engine)[*at];
    *result = raw ? line : EString(lineText(engine.scriptFiles.text, line));
}

// The line end follows the mode of the current list, so added lines match the others.
EString withLineEnd(Engine& engine, EString line, bool add) {
    if (add) line += lineEnd(engine.scriptFiles.text.mode);
    return line;
}

// setText text, line, newline
void cmdSetText(Engine& engine, std::string_view text) {
    setCommandName(engine, "setText");
    const auto p = pieces(engine, text, 3, 3);
    if (!p) return;
    EString value = textOf(engine, (*p)[0]);
    const auto at = lineIndex(engine, numberOf(engine, (*p)[1]));
    if (!at) return;
    // The whole stored line is replaced, its old line end included. With newline 0 the new text
    // has none, and saveText joins it to the following line.
    lines(engine)[*at] = withLineEnd(engine, std::move(value), numberOf(engine, (*p)[2]) != 0);
}

// insertText text, line, newline
void cmdInsertText(Engine& engine, std::string_view text) {
    setCommandName(engine, "insertText");
    const auto p = pieces(engine, text, 3, 3);
    if (!p) return;
    EString value = textOf(engine, (*p)[0]);
    const auto at = lineIndex(engine, numberOf(engine, (*p)[1]));
    if (!at) return;
    std::vector<EString>& list = lines(engine);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*at),
                withLineEnd(engine, std::move(value), numberOf(engine, (*p)[2]) != 0));
}

// addText text, leading, trailing
void cmdAddText(Engine& engine, std::string_view text) {
    setCommandName(engine, "addText");
    const auto p = pieces(engine, text, 3, 3);
    if (!p) return;
    const EString value = textOf(engine, (*p)[0]);
    const std::string_view end = lineEnd(engine.scriptFiles.text.mode);
    EString line;
    // The leading line end becomes part of the new element, so one call adds exactly one line to
    // the count. It closes a previous last line that was stored without an end.
    if (numberOf(engine, (*p)[1]) != 0) line += end;
    line += value;
    if (numberOf(engine, (*p)[2]) != 0) line += end;
    lines(engine).push_back(std::move(line));
}

// sortText first, last, flags
void cmdSortText(Engine& engine, std::string_view text) {
    setCommandName(engine, "sortText");
    const auto p = pieces(engine, text, 3, 3);
    if (!p) return;
    const int32_t count = static_cast<int32_t>(lines(engine).size());
    int32_t first = numberOf(engine, (*p)[0]);
    int32_t last = numberOf(engine, (*p)[1]);
    const int flags = numberOf(engine, (*p)[2]);
    // Zero is accepted for both bounds because it stands for the default, the first or the last
    // line.
    if (first < 0 || first > count || last < 0 || last > count) {
        errorc(engine, filemsg::kLineOutOfRange, true);
        return;
    }
    if (first == 0) first = 1;
    if (last == 0) last = count;
    // An empty list also ends here: first becomes 1 and last stays 0, so sortLines is not called.
    if (first > last) return;
    sortLines(lines(engine), static_cast<size_t>(first - 1), static_cast<size_t>(last), flags);
}

void cmdClearText(Engine& engine, std::string_view text) {
    setCommandName(engine, "clearText");
    // Only the lines go; the mode stays, so a later addText still uses the same line end.
    if (pieces(engine, text, 0, 0)) lines(engine).clear();
}

}  // namespace

void registerTextListCommands(Engine& engine) {
    registerRawCommand(engine, "loadText", cmdLoadText);
    registerRawCommand(engine, "saveText", cmdSaveText);
    registerRawCommand(engine, "getText", cmdGetText);
    registerRawCommand(engine, "setText", cmdSetText);
    registerRawCommand(engine, "insertText", cmdInsertText);
    registerRawCommand(engine, "addText", cmdAddText);
    registerRawCommand(engine, "sortText", cmdSortText);
    registerRawCommand(engine, "clearText", cmdClearText);
}

}  // namespace tsumugi
