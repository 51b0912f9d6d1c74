/*
 * Loads and saves whole data files, either as they are or as a length word plus zlib stream. A
 * load opens the file, refuses bad stored sizes and hands the open handle to the packed or the
 * plain loader, which obtains output memory, fills it and ends it with a zero byte. A save packs
 * the bytes in memory first if asked, then writes them in one step. Both directions may work in
 * the engine's shared file buffer, so what it held before may be overwritten or moved.
 */
#include "script/packed_data.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "core/engine.h"
#include "core/report.h"
#include "platform/fs.h"
#include "script/container_format.h"
#include "script/file_layer.h"

namespace tsumugi {
namespace {

// " は不正なファイルです"
constexpr std::string_view kInvalidFile =
    " \x82\xCD\x95\x73\x90\xB3\x82\xC8\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5\x82\xB7";
// " のメモリを確保出来ませんでした"
constexpr std::string_view kNoMemory =
    " \x82\xCC\x83\x81\x83\x82\x83\x8A\x82\xF0\x8A\x6D\x95\xDB\x8F\x6F\x97\x88\x82\xDC\x82\xB9"
    "\x82\xF1\x82\xC5\x82\xB5\x82\xBD";
// " の読み込みに失敗しました"
constexpr std::string_view kReadFailed =
    " \x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD";
// " の保存に失敗しました"
constexpr std::string_view kSaveFailed =
    " \x82\xCC\x95\xDB\x91\xB6\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
using AlignedBlock = std::unique_ptr<uint8_t, decltype(&alignedFree)>;

void report(Engine& engine, std::string_view subject, std::string_view what) {
    errorBox(engine, EString(subject) + EString(what));
}

// The output: the shared buffer grown, or a fresh block that the caller will own.
uint8_t* acquireOutput(Engine& engine, uint8_t*& buffer, size_t needed, AlignedBlock& owned) {
    // Compares the address of the caller's pointer variable, not its value: only passing
    // engine.files.shared.data itself selects the shared buffer, a copy of that pointer gets a
    // fresh block. As `buffer` then refers to the field, it follows when growth moves the data.
    if (&buffer == &engine.files.shared.data)
        return growSharedFileBuffer(engine.files, needed) ? engine.files.shared.data : nullptr;
    owned.reset(alignedAllocate(needed));
    return owned.get();
}

bool loadPacked(Engine& engine, std::string_view name, FileHandle file, size_t stored,
                uint8_t*& buffer, size_t& size) {
    AlignedBlock input(alignedAllocate(stored), alignedFree);
    if (!input) {
        report(engine, name, kNoMemory);
        return false;
    }
    const bool readAll = std::fread(input.get(), 1, stored, file.get()) == stored;
    file.reset();
    // The length word alone is not a file; a claimed length no zlib stream of this size
    // could reach is corrupt, and refusing it avoids a huge allocation.
    const size_t unpacked = stored >= 4 ? loadLe32(input.get()) : 0;
    // Five bytes is the least that can hold the length word and any stream at all.
    if (!readAll || stored < 5 || !plausibleUnpackedSize(stored - 4, unpacked)) {
        report(engine, name, kReadFailed);
        return false;
    }
    AlignedBlock owned(nullptr, alignedFree);
    // The margin also holds the closing zero byte: 1000 unpacked bytes ask for 1000 + 125 + 12 =
    // 1137, and the zero goes to index 1000.
    uint8_t* out = acquireOutput(engine, buffer, unpacked + unpacked / 8 + 12, owned);
    if (!out) {
        report(engine, name, kNoMemory);
        return false;
    }
    // Passed in as the room available, handed back as the bytes written. Since the room is exactly
    // `unpacked`, a stream longer than its length word makes uncompress fail.
    uLongf length = unpacked;
    // A stream shorter than its length word would leave unwritten bytes in the result.
    if (uncompress(out, &length, input.get() + 4, stored - 4) != Z_OK || length != unpacked) {
        report(engine, name, kReadFailed);
        return false;
    }
    // Ownership passes to the caller only here; on the failures above, `owned` frees a fresh block
    // and the caller's pointer stays as it was. With the shared buffer `owned` is empty.
    if (owned) buffer = owned.release();
    size = unpacked;
    buffer[size] = 0;
    return true;
}

bool loadPlain(Engine& engine, std::string_view name, FileHandle file, size_t stored, FileId id,
               uint8_t*& buffer, size_t& size) {
    AlignedBlock owned(nullptr, alignedFree);
    uint8_t* out = acquireOutput(engine, buffer, stored + 1, owned);
    if (!out) {
        report(engine, name, kNoMemory);
        return false;
    }
    if (std::fread(out, 1, stored, file.get()) != stored) {
        report(engine, name, kReadFailed);
        return false;
    }
    if (id != 0) {
        // Only a file with a non-zero id whose archive entry has non-zero flags goes through
        // chunkXorByName, in place and before the result is handed over.
        const auto it = engine.files.archiveIndex.find(id);
        if (it != engine.files.archiveIndex.end() && it->second.flags != 0)
            chunkXorByName(out, stored, name);
    }
    if (owned) buffer = owned.release();
    size = stored;
    buffer[size] = 0;
    return true;
}

// Compresses into out as the 4-byte length followed by the zlib stream.
bool compressWithLength(const uint8_t* data, size_t size, uint8_t* out, size_t& outSize) {
    // outSize comes in as the room in `out` and leaves as the bytes used, both counting the 4-byte
    // length word.
    uLongf length = outSize - 4;
    if (compress2(out + 4, &length, data, size, 9) != Z_OK) return false;
    storeLe32(out, static_cast<uint32_t>(size));
    outSize = 4 + length;
    return true;
}

// Replaces contents by its packed form, built in the shared buffer (or in scratch when
// the data itself lives there, since growing the buffer would free it).
bool packForSaving(Engine& engine, std::string_view path, std::string_view& contents,
                   AlignedBlock& scratch) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(contents.data());
    const size_t size = contents.size();
    if (size > UINT32_MAX) {  // the length word holds 32 bits
        report(engine, path, kSaveFailed);
        return false;
    }
    // Taking at least compressBound means compress2 can't run out of room. For 1000 bytes the
    // first formula gives 1137, so the bound is at least 1141 with the length word.
    const size_t bound = 4 + std::max<size_t>(size + size / 8 + 12, compressBound(size));
    SharedFileBuffer& shared = engine.files.shared;
    const bool inShared =
        shared.data && bytes >= shared.data && bytes < shared.data + shared.capacity;
    uint8_t* out = nullptr;
    if (inShared) {
        scratch.reset(alignedAllocate(bound));
        out = scratch.get();
    } else if (growSharedFileBuffer(engine.files, bound)) {
        out = shared.data;
    }
    if (!out) {
        report(engine, path, kNoMemory);
        return false;
    }
    size_t outSize = bound;
    if (!compressWithLength(bytes, size, out, outSize)) {
        report(engine, path, kSaveFailed);
        return false;
    }
    // From here `contents` views the shared buffer or `scratch`, so neither may change or be freed
    // until the file is written.
    contents = std::string_view(reinterpret_cast<const char*>(out), outSize);
    return true;
}

}  // namespace

bool loadDataZlib(Engine& engine, std::string_view name, bool packed, uint8_t*& buffer,
                  size_t& size) {
    size_t stored = 0;
    FileId id = 0;
    FileHandle file(openFile(engine, name, stored, id));
    if (!file) {
        errorBox(engine, "loadDataZlib\n" + EString(name) + " " + platform::lastErrorText());
        return false;
    }
    // Empty files are refused in both forms. The upper limit applies to the stored size, so a
    // packed file may unpack to more than that.
    if (stored < 1 || stored > kMaxDataFileSize) {
        report(engine, name, kInvalidFile);
        return false;
    }
    if (packed) return loadPacked(engine, name, std::move(file), stored, buffer, size);
    return loadPlain(engine, name, std::move(file), stored, id, buffer, size);
}

bool saveDataZlib(Engine& engine, std::string_view path, bool packed, const void* data,
                  size_t size) {
    std::string_view contents(static_cast<const char*>(data), size);
    // Declared here rather than in packForSaving because `contents` may point into it during the
    // write below.
    AlignedBlock scratch(nullptr, alignedFree);
    if (packed && !packForSaving(engine, path, contents, scratch)) return false;
    if (!platform::writeFileAtomic(path, contents)) {
        errorBox(engine, "saveDataZlib\n" + EString(path) + " " + platform::lastErrorText());
        return false;
    }
    return true;
}

}  // namespace tsumugi
