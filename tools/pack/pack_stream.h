// The streamed archive writer of tsumugi-pack archive.
#pragma once

#include <string>
#include <vector>

#include "core/estring.h"
#include "script/container_format.h"
#include "script/container_writer.h"

namespace tsumugi::pack {

struct StreamEntry {
    EString name;        // the path the engine will ask for, in Shift-JIS
    std::string osPath;  // where its bytes are
    EntryKind kind = EntryKind::Packed;
};

// Writes the archive to outPath (replaced atomically), reading each file a chunk at a time.
// False with a message in error.
bool writeArchiveStreamed(const std::string& outPath, const std::vector<StreamEntry>& entries,
                          ContainerLayout layout, std::string& error);

}  // namespace tsumugi::pack
