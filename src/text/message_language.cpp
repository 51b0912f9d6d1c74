/*
 * Reads tab-separated UTF-16 message files and hands single fields to scripts. setMessLang only
 * changes the prefix; getMessStr and getMessStr2 build the full file name from it, and
 * loadMessageFile reads and parses that file unless the name is already the loaded one. The state
 * lives in engine.messageLanguage, so one file is held at a time and a new prefix takes effect at
 * the next load. Fields stay raw UTF-16 bytes; only the record number is converted.
 */
#include "text/message_language.h"

#include <cstdlib>

#include "core/engine.h"
#include "core/report.h"
#include "persist/read_record.h"
#include "script/commands.h"
#include "script/file_layer.h"
#include "script/messages.h"
#include "util/encoding.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// Byte order is little-endian: the bytes 09 00 give 0x0009. The casts to uint8_t keep a byte above
// 0x7F from being sign-extended into the other half.
uint16_t unitAt(std::string_view bytes, size_t i) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                 static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
}

// Splits the units [begin, end) at tabs; the text after the last tab is always a field.
std::vector<std::string> splitFields(std::string_view bytes, size_t begin, size_t end) {
    std::vector<std::string> fields;
    size_t start = begin;
    for (size_t i = begin; i <= end; ++i) {
        // The end is tested first, so the unit past the range is not read as part of the line. An
        // empty range still yields one empty field, which is why fields[0] exists even for a blank
        // line.
        if (i == end || unitAt(bytes, i) == 0x0009) {
            fields.emplace_back(bytes.substr(2 * start, 2 * (i - start)));
            start = i + 1;
        }
    }
    return fields;
}

int32_t recordNumber(const std::string& field) {
    std::u16string units(field.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(unitAt(field, i));
    return atoi10(utf16ToSjis(units).c_str());
}

}  // namespace

void parseMessageFile(std::string_view bytes, std::map<int32_t, std::vector<std::string>>& out) {
    out.clear();
    const size_t units = bytes.size() / 2;
    size_t lineStart = 0;
    for (size_t i = 0; i < units; ++i) {
        const uint16_t u = unitAt(bytes, i);
        if (u >= 0xD800 && u <= 0xDBFF) {  // a surrogate pair is passed over whole
            ++i;
            continue;
        }
        if (u != 0x000D && u != 0x000A) continue;
        std::vector<std::string> fields = splitFields(bytes, lineStart, i);
        // A repeated number replaces the earlier record. std::move is only a cast, so fields[0] is
        // still intact when the key is computed.
        out[recordNumber(fields[0])] = std::move(fields);
        // CR LF counts as one line end; without this the LF would close an extra blank line.
        if (u == 0x000D && i + 1 < units && unitAt(bytes, i + 1) == 0x000A) ++i;
        lineStart = i + 1;
    }
}

void loadMessageFile(Engine& engine, std::string_view name) {
    MessageLanguage& ml = engine.messageLanguage;
    EString full = ml.prefix;
    full += name;
    full += ".txt";
    if (full == ml.loadedName) return;
    // The name is kept even when loading fails, so a failed file leaves no records and is not
    // tried again until another name has been loaded.
    ml.loadedName = full;
    ml.records.clear();
    uint8_t* data = nullptr;
    size_t size = 0, capacity = 0;
    if (loadFile(engine, full, data, size, capacity))
        parseMessageFile(std::string_view(reinterpret_cast<const char*>(data), size), ml.records);
    alignedFree(data);
}

std::string_view messageText(const Engine& engine, int32_t number) {
    const auto& records = engine.messageLanguage.records;
    const auto it = records.find(number);
    if (it == records.end() || it->second.size() < 3) return {};
    // This is a view into the stored record, valid only until the records are cleared or replaced.
    return it->second[2];
}

namespace {

void cmdSetMessLang(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setMessLang");
    if (args.count() != 1) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    engine.messageLanguage.prefix = EString(args.getString(1));
}

// getMessStr2 name, id, $r (own) / name, id -> r (bridges).
void cmdGetMessStr2(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getMessStr2");
    if (args.count(1) != 3) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    loadMessageFile(engine, EString(args.getString(1)));
    args.setBytes(3, messageText(engine, args.getInt(2)));
}

// getMessStr name, (ignored): loads the file and marks the current line as read.
void cmdGetMessStr(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getMessStr");
    if (args.count() < 1) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    loadMessageFile(engine, EString(args.getString(1)));
    const InterpreterPosition& pos = engine.position;
    ReadFlags& flags = engine.loadedScripts[engine.slots[pos.slot].id];
    const int index = flags.find(pos.line);
    // A negative index means the line has no flag, and nothing is marked.
    if (index >= 0) flags.flags[static_cast<size_t>(index)] = 1;
}

}  // namespace

void registerMessageLanguageCommands(Engine& engine) {
    registerCommand(engine, "setMessLang", cmdSetMessLang);
    registerCommand(engine, "getMessStr", cmdGetMessStr);
    registerCommand(engine, "getMessStr2", cmdGetMessStr2);
}

}  // namespace tsumugi
