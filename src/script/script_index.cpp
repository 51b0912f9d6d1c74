#include "script/script_index.h"

#include "core/report.h"
#include "script/tokenizer.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

TokenizerTables tablesOf(Engine& engine) {
    TokenizerTables tables;
    tables.defsubs = &engine.defsubTable;
    tables.declareBridge = [&engine](uint32_t hash) { engine.bridgeCommandTable.try_emplace(hash); };
    return tables;
}

// Whether a command line may declare a user command or a bridge function.
bool declaresNames(std::string_view line) {
    return line.find("defsub") != std::string_view::npos ||
           line.find("funcLua") != std::string_view::npos ||
           line.find("funcSqu") != std::string_view::npos;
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

bool indexScript(Engine& engine, FileId file, std::string_view text, ReadFlags& flags) {
    // Only the first byte of each line matters here, so lines are not tokenised; the rare
    // command line that declares a user command or a bridge function is.
    std::vector<std::string_view> lines;
    lines.reserve(text.size() / 32);
    splitLines(text, [&](std::string_view line, int) { lines.push_back(line); });
    const TokenizerTables tables = tablesOf(engine);
    std::vector<ScriptLine> scratch;
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        const std::string_view line = lines[i];
        const uint8_t b = line.empty() ? 0 : static_cast<uint8_t>(line[0]);
        if (b == 0) continue;
        if (cc::isLetter(b)) {
            if (declaresNames(line)) {
                scratch.clear();
                tokenizeLine(line, scratch, tables);
            }
            continue;
        }
        if (b == '*') {
            if (!labelNameIsValid(line)) {
                reportInvalidLabel(engine, file, i, line);
                return false;
            }
            const std::string_view name = labelNameOf(line);
            engine.labelTable[crc32(name)] = LabelRecord{EString(name), i, file};
            continue;
        }
        // The first line of a text block carries the block's read flag; the block runs to
        // the next empty line, which it includes.
        flags.add(i);
        while (i + 1 < count && !lines[i + 1].empty()) ++i;
        ++i;
    }
    engine.fileNameTable[file] = fileIdText(file);
    return true;
}

void tokenizeScript(Engine& engine, std::string_view text, std::vector<ScriptLine>& out) {
    const TokenizerTables tables = tablesOf(engine);
    splitLines(text, [&](std::string_view line, int) { tokenizeLine(line, out, tables); });
}

}  // namespace tsumugi
