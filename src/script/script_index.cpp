#include "script/script_index.h"

#include "core/report.h"
#include "script/tokenizer.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

inline uint8_t firstByte(const ScriptLine& line) {
    return line[0].empty() ? 0 : static_cast<uint8_t>(line[0][0]);
}

// A label name may hold label-class bytes and two-byte characters; the scan stops at the
// terminators (tab, space, "/", ":", carriage return). Returns false at any other byte.
bool labelNameIsValid(std::string_view labelLine) {
    for (size_t i = 1; i < labelLine.size(); i += sjisCharLength(labelLine, i)) {
        const uint8_t b = static_cast<uint8_t>(labelLine[i]);
        if (b == '\t' || b == ' ' || b == '/' || b == ':' || b == '\r') return true;
        if (!cc::isLabel(b) && !cc::isLead(b)) return false;
    }
    return true;
}

void reportInvalidLabel(Engine& engine, FileId file, int lineIndex, std::string_view text) {
    EString message = fileIdText(file);
    message += "[";
    message += itos10(lineIndex + 1);
    message += "] ";
    message += text;
    message += " \x81\xa6\x83\x89\x83\x78\x83\x8b\x96\xbc\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7";  // ※ラベル名が不正です
    errord(engine, message, true);
}

}  // namespace

bool indexScript(Engine& engine, FileId file, const std::vector<ScriptLine>& lines,
                 ReadFlags& flags) {
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        const uint8_t b = firstByte(lines[i]);
        if (b == 0 || cc::isLetter(b)) continue;
        const std::string_view text = lines[i][0];
        if (b == '*') {
            if (!labelNameIsValid(text)) {
                reportInvalidLabel(engine, file, i, text);
                return false;
            }
            const std::string_view name = labelNameOf(text);
            engine.labelTable[crc32(name)] = LabelRecord{EString(name), i, file};
            continue;
        }
        // The first line of a text block carries the block's read flag; the block runs to
        // the next empty line, which it includes.
        flags.add(i);
        while (i + 1 < count && !lines[i + 1][0].empty()) ++i;
        ++i;
    }
    engine.fileNameTable[file] = fileIdText(file);
    return true;
}

void tokenizeScript(Engine& engine, std::string_view text, std::vector<ScriptLine>& out) {
    TokenizerTables tables;
    tables.defsubs = &engine.defsubTable;
    tables.declareBridge = [&engine](uint32_t hash) { engine.bridgeCommandTable.try_emplace(hash); };
    splitLines(text, [&](std::string_view line, int) { tokenizeLine(line, out, tables); });
}

}  // namespace tsumugi
