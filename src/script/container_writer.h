// Builds container files in the layout the reader expects; shared by tsumugi-pack and the
// tests. Script entries are zlib-packed and XORed with K ^ containerKey; archive entries
// are packed (XORed with K), or plain with their offset and size masked by name bytes,
// optionally with the name-keyed chunk XOR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/estring.h"
#include "script/container_format.h"

namespace tsumugi {

enum class EntryKind { Script, Packed, Plain, PlainScrambled };

struct ContainerSource {
    EString name;       // the path the engine will ask for, in Shift-JIS
    std::string bytes;  // the entry's contents
    EntryKind kind = EntryKind::Packed;
};

// Writes the whole container into out, entries in the given order. False with a message
// in error for a duplicate name or a container beyond 4 GiB.
bool buildContainer(const std::vector<ContainerSource>& entries, ContainerLayout layout,
                    uint32_t containerKey, std::string& out, std::string& error);

}  // namespace tsumugi
