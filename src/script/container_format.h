// The on-disk layout shared by script containers and resource archives, and the
// scrambling both the engine's reader and tsumugi-pack's writer apply.
//
// A container is a header ("ACV1" + count ^ currentIndexMask, or in the legacy layout just
// count ^ legacyIndexMask), then 21-byte index entries, then entry data. Entries carry no
// names: each is keyed by the FileId of its path, and K (its low 32 bits) scrambles the
// entry's fields and data. All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/hash.h"

#ifndef TSUMUGI_GAME_TITLE
#define TSUMUGI_GAME_TITLE "tsumugi demo"
#endif

namespace tsumugi {

// Our own values; the engine and tsumugi-pack must agree on them.
constexpr uint32_t currentIndexMask = 0x5A3C96E1u;
constexpr uint32_t legacyIndexMask = 0xC3A5E74Bu;

constexpr std::string_view kContainerMagic = "ACV1";
constexpr size_t kIndexEntrySize = 21;
constexpr std::string_view kGameTitle = TSUMUGI_GAME_TITLE;

// Archive flag bit 1: the entry is a word-XORed zlib stream. With it clear the entry is
// plain, and any other non-zero flags byte asks for the name-keyed chunk XOR.
constexpr uint8_t kFlagPacked = 0x02;
constexpr uint8_t kFlagScrambled = 0x01;

// Deflate never expands more than 1032:1, so a larger claimed unpacked size is corrupt;
// checking it first keeps a bad index from driving a huge allocation. Past the ratio, no
// packed entry or data file unpacks to more than 256 MiB, and no script to more than
// 32 MiB (its buffer is kept at twice the size).
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kMaxUnpackedBytes = uint64_t{256} << 20;
constexpr uint64_t kMaxScriptBytes = uint64_t{32} << 20;
inline bool plausibleUnpackedSize(uint64_t stored, uint64_t unpacked) {
    return unpacked <= stored * kMaxInflateRatio + 64 && unpacked <= kMaxUnpackedBytes;
}

enum class ContainerLayout { Current, Legacy };

// The low 32 bits of the CRC-64 of the game title.
inline uint32_t containerKeyFor(std::string_view title) {
    return static_cast<uint32_t>(crc64(title));
}
inline uint32_t entryKey(FileId id) {
    return static_cast<uint32_t>(id);
}

// The descrambled fields of one index entry.
struct IndexFields {
    FileId id = 0;
    uint8_t flags = 0;
    uint32_t offset = 0;
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
};

void encodeIndexEntry(const IndexFields& fields, ContainerLayout layout, uint8_t* out);
IndexFields decodeIndexEntry(const uint8_t* in, ContainerLayout layout);

// XORs every whole little-endian 32-bit word with key; 1 to 3 trailing bytes stay.
void xorWords(uint8_t* data, size_t size, uint32_t key);

// Plain scrambled entries: the data is cut into L chunks of size / L bytes (L = name
// length); chunk j < L - 1 is XORed with name[j], the rest stays. Its own inverse.
void chunkXorByName(uint8_t* data, size_t size, std::string_view name);

// The bytes of the requested name that mask a plain entry's offset and size.
uint8_t plainOffsetMask(std::string_view name);
uint8_t plainSizeMask(std::string_view name);

inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void storeLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace tsumugi
