// The resident script model: tokenised lines in three slots, labels, and read flags.
#pragma once

#include <cstdint>
#include <vector>

#include "core/estring.h"
#include "core/hash.h"

namespace tsumugi {

// One script line: either a single token (a text line, a label line, or an empty token for
// an empty line) or pairs of command name and argument text.
using ScriptLine = std::vector<EString>;

struct ScriptSlot {
    std::vector<ScriptLine> lines;
    FileId id = 0;
    EString displayName;  // "script/0.txt", "script/1.txt", or the FileId's text for slot 2
};

struct LabelRecord {
    EString name;  // without the leading "*"
    int line = 0;
    FileId file = 0;
};

// One flag per text block of a script file (0 unread, 1 read), ordered by the index of the
// block's first line.
struct ReadFlags {
    std::vector<int> lines;
    std::vector<uint8_t> flags;

    void add(int line) {
        lines.push_back(line);
        flags.push_back(0);
    }
    // Index of the flag of the block starting at `line`, or -1.
    int find(int line) const;
    size_t size() const { return lines.size(); }
};

inline constexpr const char* kStartScript = "script/0.txt";
inline constexpr const char* kSecondScript = "script/1.txt";

}  // namespace tsumugi
