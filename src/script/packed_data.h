// Packed data files: settings, the read record, "dat" saves and the script's own data
// files. A packed file is a 4-byte little-endian unpacked length followed by a zlib
// stream (level 9); a plain one is the bytes themselves. Nothing in the file says which:
// the caller does. Failures are reported in the error box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsumugi {

struct Engine;

// Files over this stored size are refused as invalid.
constexpr size_t kMaxDataFileSize = 1048576;

// Reads a data file by name through openFile (archives first). The result is followed by
// a zero byte. It lands in the shared buffer when buffer is engine.files.shared.data;
// otherwise buffer receives a new 16-byte-aligned block (the old pointer is not freed;
// release the new one with alignedFree / freeMemory).
bool loadDataZlib(Engine& engine, std::string_view name, bool packed, uint8_t*& buffer,
                  size_t& size);

// Writes a data file at a file-system path, replacing any old one atomically.
bool saveDataZlib(Engine& engine, std::string_view path, bool packed, const void* data,
                  size_t size);

}  // namespace tsumugi
