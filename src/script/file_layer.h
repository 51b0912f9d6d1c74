// The file layer: script containers, resource archives, loose files and packed data files.
//
// Containers store no names: each entry is found by the FileId (CRC-64) of its path. The
// indexes are filled at start-up before any thread starts and only read afterwards, so
// worker threads may look entries up without locks (a lookup never inserts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "core/estring.h"
#include "core/hash.h"

namespace tsumugi {

struct ContainerEntry {
    EString containerPath;  // the container file that holds the entry
    uint8_t flags = 0;
    uint32_t offset = 0;
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
};

// One grow-only, 16-byte-aligned buffer for unpacked data; its contents do not survive
// growth. Used by the main thread only; plug-ins may borrow it.
struct SharedFileBuffer {
    uint8_t* data = nullptr;
    size_t capacity = 0;
};

struct FileLayer {
    std::unordered_map<FileId, ContainerEntry> containerIndex;
    std::unordered_map<FileId, ContainerEntry> archiveIndex;
    bool archivesPresent = false;
    bool containersPresent = false;
    uint32_t containerKey = 0;
    SharedFileBuffer shared;
};

}  // namespace tsumugi
