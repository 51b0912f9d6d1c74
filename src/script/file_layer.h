// The file layer: script containers, resource archives, loose files and packed data files.
//
// Containers store no names: each entry is found by the FileId (CRC-64) of its path. The
// indexes are filled at start-up before any thread starts and only read afterwards, so
// worker threads may look entries up without locks (a lookup never inserts).
//
// Every resource read goes through openFile/loadFile: the archives first, then the loose
// file under the data directory. Neither ever reads outside the entry the index names:
// an entry whose data would lie beyond its container's end is reported, not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "core/estring.h"
#include "core/hash.h"

namespace tsumugi {

struct Engine;

struct ContainerEntry {
    EString containerPath;  // the container file that holds the entry
    uint8_t flags = 0;
    uint32_t offset = 0;
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
    uint64_t containerSize = 0;  // length of the container file when its index was read
};

// One grow-only, 16-byte-aligned buffer for unpacked data; its contents do not survive
// growth. Used by the main thread only; plug-ins may borrow it.
struct SharedFileBuffer {
    uint8_t* data = nullptr;
    size_t capacity = 0;

    SharedFileBuffer() = default;
    SharedFileBuffer(const SharedFileBuffer&) = delete;
    SharedFileBuffer& operator=(const SharedFileBuffer&) = delete;
    ~SharedFileBuffer();
};

struct FileLayer {
    std::unordered_map<FileId, ContainerEntry> containerIndex;
    std::unordered_map<FileId, ContainerEntry> archiveIndex;
    bool archivesPresent = false;
    bool containersPresent = false;
    uint32_t containerKey = 0;
    SharedFileBuffer shared;
};

// 16-byte-aligned blocks, the kind loadFile hands out; freeMemory releases them.
uint8_t* alignedAllocate(size_t size);
void alignedFree(void* block);

// Grows the shared buffer to at least size bytes (old contents are lost when it grows).
// False, with the buffer left empty, when memory runs out.
bool growSharedFileBuffer(FileLayer& files, size_t size);

// Opens a resource positioned at its first data byte, or gives null after reporting.
// size 0 on entry asks for the whole entry and receives its length; a larger request than
// a plain entry or loose file holds is cut to what is there. id receives the archive
// entry's FileId, or 0 for a loose file. The caller closes the file.
std::FILE* openFile(Engine& engine, std::string_view name, size_t& size, FileId& id);

// Reads a resource into buffer (grown as needed; the shared buffer when buffer is
// engine.files.shared.data). A non-zero size on entry limits the bytes returned.
bool loadFile(Engine& engine, std::string_view name, uint8_t*& buffer, size_t& size,
              size_t& capacity);

// True when the archives hold the name or a regular file exists at the data directory.
bool resourceExists(const Engine& engine, std::string_view name);

}  // namespace tsumugi

// Plug-in exports; they act on the active engine and fail (0) when none runs.
extern "C" {
int loadFile(const char* name, uint8_t** buffer, size_t* size, size_t* capacity);
int getFileMemory(uint8_t*** bufferAddress, size_t** capacityAddress);
void freeMemory(void* block);
}
