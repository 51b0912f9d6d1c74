// Table-driven CRCs. The main forms process eight bytes per step ("slicing by 8") with
// eight derived tables; the bytewise forms use only the first table.
#include "core/hash.h"

#include <array>
#include <cstring>

#include "util/numtext.h"

namespace tsumugi {
namespace {

constexpr uint32_t kCrc32Poly = 0xEDB88320u;          // reflected
constexpr uint64_t kCrc64Poly = 0x42F0E1EBA9EA3693ull;  // not reflected

using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
using Crc64Tables = std::array<std::array<uint64_t, 256>, 8>;

// Entry t[0][i] is byte i after eight single-bit steps: for 0x80, seven plain shifts leave 1 and
// the eighth gives the polynomial itself.
constexpr Crc32Tables buildCrc32() {
    Crc32Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCrc32Poly : c >> 1;
        t[0][i] = c;
    }
    // Table s holds the effect of a byte followed by s zero bytes. Each table is derived from the
    // one before, so s must ascend.
    for (int s = 1; s < 8; ++s)
        for (int i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

// The mirror image of the 32-bit build: bits leave at the top, so the byte starts in bits 56-63
// and the shifts go left.
constexpr Crc64Tables buildCrc64() {
    Crc64Tables t{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t c = i << 56;
        for (int k = 0; k < 8; ++k) c = (c & (1ull << 63)) ? (c << 1) ^ kCrc64Poly : c << 1;
        t[0][i] = c;
    }
    for (int s = 1; s < 8; ++s)
        for (int i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] << 8) ^ t[0][t[s - 1][i] >> 56];
    return t;
}

// Being constexpr, the tables are ready before any dynamic initializer runs, so namespace-scope
// constants elsewhere can be hashed at startup.
constexpr Crc32Tables kCrc32 = buildCrc32();
constexpr Crc64Tables kCrc64 = buildCrc64();

inline uint64_t loadLe64(const uint8_t* p) {
    uint64_t v;
    // memcpy allows any alignment. After the swap on big-endian hosts, the first input byte is the
    // lowest one everywhere.
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

}  // namespace

uint32_t crc32Bytewise(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Starting from all ones makes leading zero bytes change the result. Empty input returns
    // ~0xFFFFFFFF = 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = (c >> 8) ^ kCrc32[0][(c ^ p[i]) & 0xFF];
    return ~c;
}

uint64_t crc64Bytewise(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t c = ~0ull;
    for (size_t i = 0; i < length; ++i) c = (c << 8) ^ kCrc64[0][(c >> 56) ^ p[i]];
    return ~c;
}

EString fileIdText(FileId id) { return ulltos32(id); }

}  // namespace tsumugi

using tsumugi::kCrc32;
using tsumugi::kCrc64;

extern "C" uint32_t crc32_hash2(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = 0xFFFFFFFFu;
    for (; length >= 8; p += 8, length -= 8) {
        // The 32-bit register overlaps only the first four of the eight bytes. The first byte has
        // seven more after it and so uses table 7, the last uses table 0.
        const uint64_t v = tsumugi::loadLe64(p) ^ c;
        c = kCrc32[7][v & 0xFF] ^ kCrc32[6][(v >> 8) & 0xFF] ^ kCrc32[5][(v >> 16) & 0xFF] ^
            kCrc32[4][(v >> 24) & 0xFF] ^ kCrc32[3][(v >> 32) & 0xFF] ^
            kCrc32[2][(v >> 40) & 0xFF] ^ kCrc32[1][(v >> 48) & 0xFF] ^ kCrc32[0][v >> 56];
    }
    // At most seven bytes remain, and c carries on unchanged from the sliced loop.
    for (; length > 0; ++p, --length) c = (c >> 8) ^ kCrc32[0][(c ^ *p) & 0xFF];
    return ~c;
}

extern "C" uint64_t crc64_hash2(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t c = ~0ull;
    for (; length >= 8; p += 8, length -= 8) {
        // The register is not reflected: the first input byte meets its top byte.
        const uint64_t v = __builtin_bswap64(tsumugi::loadLe64(p)) ^ c;
        c = kCrc64[7][v >> 56] ^ kCrc64[6][(v >> 48) & 0xFF] ^ kCrc64[5][(v >> 40) & 0xFF] ^
            kCrc64[4][(v >> 32) & 0xFF] ^ kCrc64[3][(v >> 24) & 0xFF] ^
            kCrc64[2][(v >> 16) & 0xFF] ^ kCrc64[1][(v >> 8) & 0xFF] ^ kCrc64[0][v & 0xFF];
    }
    for (; length > 0; ++p, --length) c = (c << 8) ^ kCrc64[0][(c >> 56) ^ *p];
    return ~c;
}

// The length ends at the first NUL, so text with an embedded NUL hashes differently here than
// through the length-taking form.
extern "C" uint32_t crc32_hash(const char* text) { return crc32_hash2(text, std::strlen(text)); }
extern "C" uint64_t crc64_hash(const char* text) { return crc64_hash2(text, std::strlen(text)); }
