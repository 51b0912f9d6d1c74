// Reading container indexes at start-up and unpacking script entries.
//
// Archives "%sarc%d.dat" (0-9) and script containers "script.dat", "%sscript%d.dat"
// (1-8) are read in that order; a later container's entry replaces an earlier one with the
// same FileId. A corrupt index (too short for its count) is reported and none of its
// entries is used.
#pragma once

#include <functional>
#include <string_view>
#include <unordered_map>

#include "core/estring.h"
#include "core/hash.h"
#include "script/file_layer.h"

namespace tsumugi {

enum class IndexResult { Missing, Read, Corrupt };

// Reads one container's index into index. A missing file is silent; a corrupt one is
// reported with the error box.
IndexResult readContainerIndex(Engine& engine, const EString& path,
                               std::unordered_map<FileId, ContainerEntry>& index);

// Reads the archive indexes 0 to 9 under the data directory and sets archivesPresent.
void readArchiveIndexes(Engine& engine);

// The n-th script container's path (n 0 to 8; 0 is "script.dat").
EString scriptContainerPath(const Engine& engine, int n);

// Reads the script container indexes in order; after each one read, sets the presence
// flag and the container key, then calls onContainer with its path. Stops with false when
// an index is corrupt or onContainer returns false.
bool forEachScriptContainer(Engine& engine,
                            const std::function<bool(const EString& path)>& onContainer);

// The whole start-up load: after each container, every script now in the ContainerIndex
// is unpacked and passed to perScript (which tokenises and indexes it). False as soon as a
// script cannot be read or perScript fails.
bool loadScriptContainers(Engine& engine,
                          const std::function<bool(FileId id, std::string_view text)>& perScript);

// Reads, deciphers and inflates one script entry. The view points into the shared file
// buffer and lives until the buffer is next grown. Failures are reported in the error box.
bool readScriptBytes(Engine& engine, FileId id, std::string_view& text);
// The same, copied out of the shared buffer.
bool readScriptText(Engine& engine, FileId id, EString& text);

}  // namespace tsumugi
