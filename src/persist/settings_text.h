// The texts inside setting.dat, already.dat and setting.ini, and the packed form the first
// two are stored in. Everything here works on bytes and plain records, so that the fuzz
// target and the benchmark can drive it without a running game.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/estring.h"
#include "core/hash.h"
#include "persist/persist_state.h"
#include "persist/settings.h"
#include "script/script_store.h"
#include "script/variables.h"

namespace tsumugi {

// Calls f(key, value) for each line "key = value" of a key/value text: the key runs to the
// first "=", the value to the line's end; blanks, tabs and CR around both are dropped.
// Lines without "=" are reported by returning false at the end (the others still count).
template <class F>
bool forEachKeyValue(std::string_view text, F&& f);

// The text of setting.dat: every setting in file order, then CursorFile, WallPaper, the
// save-slot protection flags and the game's "s_" variables. totalTime is written in
// place of settings.TotalTime.
EString buildSettingsText(const Settings& settings, const PersistState& persist,
                          const Variables& variables, uint32_t totalTime);

struct SettingsReadOutcome {
    int applied = 0;   // keys taken
    int rejected = 0;  // keys present whose value could not be read, or out of range
};

// Applies every key present. With `own` (the game's own file) also the protection flags
// and the "s_" variables; a take-over passes nullptr for both.
SettingsReadOutcome applySettingsText(std::string_view text, Settings& settings, PersistState* own,
                                      Variables* variables);

// setting.ini: only Resolution and FullScreen are taken.
SettingsReadOutcome applyInitializationText(std::string_view text, Settings& settings);

// The text of already.dat: one line "S" + base-32 identity + "=" + one "0"/"1" per text
// block, for every script file, in ascending identity order.
std::string buildReadRecordText(const std::unordered_map<FileId, ReadFlags>& scripts);

struct ReadRecordOutcome {
    int files = 0;                 // lines applied to a loaded script
    std::vector<EString> missing;  // identity texts of scripts no longer present
    bool damaged = false;          // lines that are not "S<identity>=<digits>"
};

ReadRecordOutcome applyReadRecordText(std::string_view text,
                                      std::unordered_map<FileId, ReadFlags>& scripts);

// The named-variable items of the "Integer" and "String" lines ("s_" variables in
// setting.dat, "g_" ones in saves): name=value, and name='text'. The readers return how
// many items were refused (a name without the prefix, or a malformed item).
int readIntegerItems(std::string_view value, std::string_view prefix,
                     std::vector<std::pair<EString, int32_t>>& out);
int readStringItems(std::string_view value, std::string_view prefix,
                    std::vector<std::pair<EString, EString>>& out);
EString integerItems(const Variables& variables, std::string_view prefix);
EString stringItems(const Variables& variables, std::string_view prefix);

// The packed data file: a 4-byte little-endian length and a zlib stream at level 9.
std::string packData(std::string_view text);
// False when the bytes are not a packed file whose stream unpacks to exactly the length
// it claims, or when that length exceeds maxUnpacked.
bool unpackData(std::string_view stored, size_t maxUnpacked, std::string& out);

// --- template body ---

template <class F>
bool forEachKeyValue(std::string_view text, F&& f) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
            s.remove_suffix(1);
        return s;
    };
    bool clean = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // "=" is ASCII and never a Shift-JIS trail byte, so a plain search is safe.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            if (!trim(line).empty()) clean = false;
            continue;
        }
        f(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return clean;
}

}  // namespace tsumugi
