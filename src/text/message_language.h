// Message-language string files: UTF-16 text with one numbered record per line, fields
// separated by tabs. getMessStr2 returns field 3 of a record by its number.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/estring.h"

namespace tsumugi {

struct Engine;

struct MessageLanguage {
    EString prefix;      // set by setMessLang
    EString loadedName;  // the full name of the file in `records` ("" none)
    // Record number -> its fields, each the raw UTF-16 bytes without tabs and line ends.
    std::map<int32_t, std::vector<std::string>> records;
};

// Parses the contents of a message file into records (replacing what was there).
void parseMessageFile(std::string_view bytes, std::map<int32_t, std::vector<std::string>>& out);

// Makes prefix + name + ".txt" the loaded file; nothing when it already is.
void loadMessageFile(Engine& engine, std::string_view name);

// Field 3 of a record as UTF-16 bytes; empty when the record is missing or shorter.
std::string_view messageText(const Engine& engine, int32_t number);

void registerMessageLanguageCommands(Engine& engine);

}  // namespace tsumugi
