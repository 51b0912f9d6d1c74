/*
 * Builds a container in memory, with room for the header and index first and the entry data
 * appended behind. Each source is turned into its stored form, checked against the limits,
 * described in its index slot and then appended, so slot i always belongs to entries[i]. On
 * failure out holds a partial container that must not be used.
 */
#include "script/container_writer.h"

#include <zlib.h>

#include <unordered_set>

namespace tsumugi {
namespace {

bool deflateLevel9(const std::string& in, std::string& out) {
    // compressBound gives the worst-case size, so the buffer is large enough; compress2 then sets
    // length to the real size, and the string is cut to it.
    uLongf length = compressBound(in.size());
    out.resize(length);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(in.data()), in.size(), 9) != Z_OK)
        return false;
    out.resize(length);
    return true;
}

uint8_t* bytesOf(std::string& s) {
    return reinterpret_cast<uint8_t*>(s.data());
}

// The stored form of one entry and its flags byte.
bool storeEntry(const ContainerSource& source, uint32_t containerKey, std::string& stored,
                uint8_t& flags) {
    const uint32_t k = entryKey(fileIdOf(source.name));
    switch (source.kind) {
        case EntryKind::Script:
        case EntryKind::Packed:
            if (!deflateLevel9(source.bytes, stored)) return false;
            // XORed after compression, as the reader deciphers before it inflates. The container
            // key enters for scripts alone, so those depend on the game title as well as on the
            // name.
            xorWords(bytesOf(stored), stored.size(),
                     source.kind == EntryKind::Script ? k ^ containerKey : k);
            flags = kFlagPacked;
            return true;
        case EntryKind::Plain:
            stored = source.bytes;
            flags = 0;
            return true;
        case EntryKind::PlainScrambled:
            stored = source.bytes;
            chunkXorByName(bytesOf(stored), stored.size(), source.name);
            flags = kFlagScrambled;
            return true;
    }
    return false;
}

}  // namespace

bool buildContainer(const std::vector<ContainerSource>& entries, ContainerLayout layout,
                    uint32_t containerKey, std::string& out, std::string& error) {
    const size_t headerSize = layout == ContainerLayout::Current ? 8 : 4;
    const uint64_t count = entries.size();
    // Offsets count from the start of the file. Two entries in the current layout put the first
    // data at 8 + 42 = 50, in the legacy layout at 46.
    uint64_t offset = headerSize + count * kIndexEntrySize;
    out.assign(offset, '\0');
    if (layout == ContainerLayout::Current) {
        out.replace(0, 4, kContainerMagic);
        storeLe32(bytesOf(out) + 4, static_cast<uint32_t>(count) ^ currentIndexMask);
    } else {
        storeLe32(bytesOf(out), static_cast<uint32_t>(count) ^ legacyIndexMask);
    }
    std::unordered_set<FileId> seen;
    std::string stored;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ContainerSource& source = entries[i];
        IndexFields fields;
        fields.id = fileIdOf(source.name);
        // Duplicates are found by FileId, the only key the index has, so two names with the same
        // id are refused too.
        if (!seen.insert(fields.id).second) {
            error = "duplicate entry: " + source.name;
            return false;
        }
        if (!storeEntry(source, containerKey, stored, fields.flags)) {
            error = "cannot compress: " + source.name;
            return false;
        }
        // The index fields are 32 bits wide, so the entry's end and its unpacked size must both
        // fit before the casts below.
        if (offset + stored.size() > UINT32_MAX || source.bytes.size() > UINT32_MAX) {
            error = "container would exceed 4 GiB at: " + source.name;
            return false;
        }
        const bool plain = (fields.flags & kFlagPacked) == 0;
        // The mask goes on the stored field alone; the running offset stays true. For "data.bin"
        // at 50 (0x32) the mask '.' (0x2E) gives 0x1C, and encodeIndexEntry then adds its own
        // scrambling.
        fields.offset = static_cast<uint32_t>(offset) ^ (plain ? plainOffsetMask(source.name) : 0);
        fields.storedSize =
            static_cast<uint32_t>(stored.size()) ^ (plain ? plainSizeMask(source.name) : 0);
        fields.unpackedSize = static_cast<uint32_t>(source.bytes.size());
        // bytesOf(out) is taken afresh each time because appending the data may move the string's
        // buffer.
        encodeIndexEntry(fields, layout, bytesOf(out) + headerSize + i * kIndexEntrySize);
        out += stored;
        offset += stored.size();
    }
    return true;
}

}  // namespace tsumugi
