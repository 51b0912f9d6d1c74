/*
 * Converts index entries between their fields and their 21 scrambled bytes, and applies the XOR
 * steps for entry data. XOR undoes itself, so reader and writer share these functions, and a
 * change to one side of encodeIndexEntry and decodeIndexEntry needs the same change in the other.
 */
#include "script/container_format.h"

#include <cstring>

namespace tsumugi {
namespace {

uint64_t loadLe64(const uint8_t* p) {
    return uint64_t(loadLe32(p)) | uint64_t(loadLe32(p + 4)) << 32;
}

void storeLe64(uint8_t* p, uint64_t v) {
    storeLe32(p, static_cast<uint32_t>(v));
    storeLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint32_t offsetMask(ContainerLayout layout) {
    return layout == ContainerLayout::Current ? currentIndexMask : 0u;
}

}  // namespace

void encodeIndexEntry(const IndexFields& f, ContainerLayout layout, uint8_t* out) {
    const uint32_t k = entryKey(f.id);
    // The id is stored unscrambled because the decoder has to derive k from it before it can read
    // the other fields. They follow at bytes 8 (flags), 9, 13 and 17, which makes 21 in all.
    storeLe64(out, f.id);
    out[8] = static_cast<uint8_t>(f.flags ^ (k & 0xFF));
    storeLe32(out + 9, f.offset ^ k ^ offsetMask(layout));
    storeLe32(out + 13, f.storedSize ^ k);
    storeLe32(out + 17, f.unpackedSize ^ k);
}

IndexFields decodeIndexEntry(const uint8_t* in, ContainerLayout layout) {
    IndexFields f;
    f.id = loadLe64(in);
    const uint32_t k = entryKey(f.id);
    f.flags = static_cast<uint8_t>(in[8] ^ (k & 0xFF));
    f.offset = loadLe32(in + 9) ^ k ^ offsetMask(layout);
    f.storedSize = loadLe32(in + 13) ^ k;
    f.unpackedSize = loadLe32(in + 17) ^ k;
    return f;
}

void xorWords(uint8_t* data, size_t size, uint32_t key) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    key = __builtin_bswap32(key);  // XOR the native word with the little-endian key bytes
#endif
    const size_t words = size / 4;
    // memcpy keeps unaligned access defined; the compiler turns the loop into vector XORs.
    for (size_t i = 0; i < words; ++i) {
        uint32_t w;
        std::memcpy(&w, data + i * 4, 4);
        w ^= key;
        std::memcpy(data + i * 4, &w, 4);
    }
}

void chunkXorByName(uint8_t* data, size_t size, std::string_view name) {
    const size_t length = name.size();
    if (length < 2) return;  // one chunk, which is the untouched remainder
    // With 10 bytes and a 3-letter name, chunk is 3: bytes 0-2 take name[0], 3-5 take name[1] and
    // 6-9 stay. Data shorter than the name gives chunk 0 and stays unchanged.
    const size_t chunk = size / length;
    uint8_t* p = data;
    for (size_t j = 0; j + 1 < length; ++j) {
        const uint8_t mask = static_cast<uint8_t>(name[j]);
        for (size_t i = 0; i < chunk; ++i) p[i] ^= mask;
        p += chunk;
    }
}

// An empty name has no byte to take; it masks with 0.
uint8_t plainOffsetMask(std::string_view name) {
    // For "data.bin" the length is 8, so the offset mask is name[4], '.', and the size mask below
    // is name[2], 't'.
    return name.empty() ? 0 : static_cast<uint8_t>(name[name.size() / 2]);
}

uint8_t plainSizeMask(std::string_view name) {
    return name.empty() ? 0 : static_cast<uint8_t>(name[name.size() / 4]);
}

}  // namespace tsumugi
