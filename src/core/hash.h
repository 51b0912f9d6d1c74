// Name hashing: CRC-32 (ISO-HDLC) keys commands, user commands and labels; CRC-64 (WE)
// of a path is the FileId that identifies script and archive entries, which store no names.
// Both are pure and safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/estring.h"

extern "C" {

uint32_t crc32_hash(const char* text);
uint32_t crc32_hash2(const void* bytes, size_t length);
uint64_t crc64_hash(const char* text);
uint64_t crc64_hash2(const void* bytes, size_t length);

}  // extern "C"

namespace tsumugi {

using FileId = uint64_t;

inline uint32_t crc32(std::string_view bytes) { return crc32_hash2(bytes.data(), bytes.size()); }
inline uint64_t crc64(std::string_view bytes) { return crc64_hash2(bytes.data(), bytes.size()); }
inline FileId fileIdOf(std::string_view path) { return crc64(path); }

// Display text of a FileId: its value in base 32 (digits 0-9, A-V).
EString fileIdText(FileId id);

// The one-table forms, kept as the reference the sliced forms are checked against.
uint32_t crc32Bytewise(const void* bytes, size_t length);
uint64_t crc64Bytewise(const void* bytes, size_t length);

}  // namespace tsumugi
