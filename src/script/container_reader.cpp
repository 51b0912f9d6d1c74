/*
 * Loads container indexes into maps keyed by FileId and unpacks scripts from them on demand. An
 * index is parsed and checked as a whole, then merged into the map with the container's path and
 * length, which later reads need to find and bound the entry. A script's bytes go from the file to
 * a temporary buffer, are deciphered there and inflated into the file layer's shared buffer. The
 * script containers must have been walked before a script can be read, since that sets both the
 * presence flag and the container key.
 */
#include "script/container_reader.h"

#include <zlib.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/report.h"
#include "platform/fs.h"
#include "script/container_format.h"

namespace tsumugi {
namespace {

// ": スクリプトファイルハッシュが不正です"
constexpr std::string_view kUnknownScript =
    ": \x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x6E\x83\x62"
    "\x83\x56\x83\x85\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7";
// "スクリプトのメモリを確保出来ませんでした"
constexpr std::string_view kScriptNoMemory =
    "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67\x82\xCC\x83\x81\x83\x82\x83\x8A\x82\xF0\x8A\x6D"
    "\x95\xDB\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD";
// ": スクリプトの読み込みに失敗しました"
constexpr std::string_view kScriptReadFailed =
    ": \x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9"
    "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// " は不正なファイルです"
constexpr std::string_view kInvalidFile =
    " \x82\xCD\x95\x73\x90\xB3\x82\xC8\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5\x82\xB7";

constexpr int kArchiveCount = 10;
constexpr int kScriptContainerCount = 9;

struct FileCloser {
    // unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool fileLength(std::FILE* file, uint64_t& length) {
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file);
    // The position goes back to the start because readIndexEntries reads the header from wherever
    // the file stands.
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return false;
    length = static_cast<uint64_t>(end);
    return true;
}

// Reads the header and the whole index in two reads; every entry is decoded before any is
// stored, so a truncated index leaves the map untouched.
bool readIndexEntries(std::FILE* file, uint64_t length, std::vector<IndexFields>& entries) {
    uint8_t header[8];
    if (length < 4 || std::fread(header, 1, 4, file) != 4) return false;
    // The legacy layout has no magic, so it is assumed first and its count taken from the first
    // four bytes; finding the magic then replaces layout, count and index start.
    ContainerLayout layout = ContainerLayout::Legacy;
    uint64_t count = loadLe32(header) ^ legacyIndexMask;
    uint64_t indexStart = 4;
    if (std::string_view(reinterpret_cast<char*>(header), 4) == kContainerMagic) {
        if (length < 8 || std::fread(header + 4, 1, 4, file) != 4) return false;
        layout = ContainerLayout::Current;
        count = loadLe32(header + 4) ^ currentIndexMask;
        indexStart = 8;
    }
    // Checked before anything is allocated, so a false count cannot ask for more than the file's
    // own length. The product is 64-bit and cannot wrap. In the current layout 100 entries need 8
    // + 2100 = 2108 bytes; a count of 0 passes and gives an empty index.
    if (indexStart + count * kIndexEntrySize > length) return false;
    std::vector<uint8_t> raw(count * kIndexEntrySize);
    if (std::fread(raw.data(), 1, raw.size(), file) != raw.size()) return false;
    entries.resize(count);
    for (size_t i = 0; i < count; ++i)
        entries[i] = decodeIndexEntry(raw.data() + i * kIndexEntrySize, layout);
    return true;
}

void reportScriptFailure(Engine& engine, FileId id, std::string_view what) {
    errord(engine, fileIdText(id) + EString(what), true);
}

// Steps 2-3: the entry's stored bytes, checked to lie inside its container.
std::unique_ptr<uint8_t[]> readStoredBytes(Engine& engine, FileId id, const ContainerEntry& entry) {
    FileHandle file(std::fopen(platform::osPath(entry.containerPath).c_str(), "rb"));
    if (!file) {
        errord(engine, "readScript " + entry.containerPath + " " + platform::lastErrorText(), true);
        return nullptr;
    }
    // Summed in 64 bits, since offset and size are each 32-bit and could wrap to a small value
    // that passes the test.
    const uint64_t end = uint64_t(entry.offset) + entry.storedSize;
    // With 1000 stored bytes the index may claim at most 1000 * 1032 + 64 = 1,032,064 unpacked
    // ones, and never more than kMaxScriptBytes, however large the entry is.
    if (end > entry.containerSize || !plausibleUnpackedSize(entry.storedSize, entry.unpackedSize) ||
        entry.unpackedSize > kMaxScriptBytes ||
        fseeko(file.get(), static_cast<off_t>(entry.offset), SEEK_SET) != 0) {
        reportScriptFailure(engine, id, kScriptReadFailed);
        return nullptr;
    }
    // The nothrow form returns null on failure, so that running out of memory is reported like the
    // other errors instead of throwing.
    std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[entry.storedSize + 1]);
    if (!stored) {
        errord(engine, kScriptNoMemory, true);
        return nullptr;
    }
    if (std::fread(stored.get(), 1, entry.storedSize, file.get()) != entry.storedSize) {
        reportScriptFailure(engine, id, kScriptReadFailed);
        return nullptr;
    }
    return stored;
}

}  // namespace

IndexResult readContainerIndex(Engine& engine, const EString& path,
                               std::unordered_map<FileId, ContainerEntry>& index) {
    FileHandle file(std::fopen(platform::osPath(path).c_str(), "rb"));
    // Any file that cannot be opened counts as Missing, whatever the cause.
    if (!file) return IndexResult::Missing;
    uint64_t length = 0;
    std::vector<IndexFields> entries;
    if (!fileLength(file.get(), length) || !readIndexEntries(file.get(), length, entries)) {
        errord(engine, path + EString(kInvalidFile), true);
        return IndexResult::Corrupt;
    }
    for (const IndexFields& f : entries) {
        // operator[] creates the entry or finds the one of an earlier container. Each field is
        // then assigned, so nothing of the replaced entry remains.
        ContainerEntry& entry = index[f.id];
        entry.containerPath = path;
        entry.flags = f.flags;
        entry.offset = f.offset;
        entry.storedSize = f.storedSize;
        entry.unpackedSize = f.unpackedSize;
        entry.containerSize = length;
    }
    return IndexResult::Read;
}

void readArchiveIndexes(Engine& engine) {
    for (int k = 0; k < kArchiveCount; ++k) {
        const EString path = engine.dataDirectory + "arc" + std::to_string(k) + ".dat";
        // A missing or corrupt archive is passed over and the rest are still read, unlike the
        // script containers, where a corrupt one ends the walk.
        if (readContainerIndex(engine, path, engine.files.archiveIndex) == IndexResult::Read)
            engine.files.archivesPresent = true;
    }
}

EString scriptContainerPath(const Engine& engine, int n) {
    if (n == 0) return engine.dataDirectory + "script.dat";
    return engine.dataDirectory + "script" + std::to_string(n) + ".dat";
}

bool forEachScriptContainer(Engine& engine,
                            const std::function<bool(const EString& path)>& onContainer) {
    FileLayer& files = engine.files;
    for (int n = 0; n < kScriptContainerCount; ++n) {
        const EString path = scriptContainerPath(engine, n);
        const IndexResult result = readContainerIndex(engine, path, files.containerIndex);
        // A gap in the numbering does not end the walk: with script1.dat absent, script2.dat is
        // still read.
        if (result == IndexResult::Missing) continue;
        if (result == IndexResult::Corrupt) return false;
        // The key and the flag are set before the callback because readScriptBytes, which the
        // callback may use, needs both.
        if (!files.containersPresent) files.containerKey = containerKeyFor(kGameTitle);
        files.containersPresent = true;
        if (!onContainer(path)) return false;
    }
    return true;
}

bool loadScriptContainers(Engine& engine,
                          const std::function<bool(FileId id, std::string_view text)>& perScript) {
    return forEachScriptContainer(engine, [&](const EString&) {
        // This walks the whole index, not just the newest container's part. With A and B in
        // script.dat and C in script1.dat, perScript gets A and B, then A, B and C again, so it
        // must accept repeats. The map's order is unspecified. perScript must not add to
        // containerIndex, which could invalidate this iteration, nor keep the text view, which the
        // next script overwrites.
        for (const auto& [id, entry] : engine.files.containerIndex) {
            std::string_view text;
            if (!readScriptBytes(engine, id, text) || !perScript(id, text)) return false;
        }
        return true;
    });
}

bool readScriptBytes(Engine& engine, FileId id, std::string_view& text) {
    FileLayer& files = engine.files;
    const auto it = files.containerIndex.find(id);
    if (!files.containersPresent || it == files.containerIndex.end()) {
        reportScriptFailure(engine, id, kUnknownScript);
        return false;
    }
    const ContainerEntry& entry = it->second;
    std::unique_ptr<uint8_t[]> stored = readStoredBytes(engine, id, entry);
    if (!stored) return false;
    // The XOR is undone before inflating, with the same key that the writer uses for
    // EntryKind::Script.
    xorWords(stored.get(), entry.storedSize, entryKey(id) ^ files.containerKey);
    // Twice the text's size, so that the buffer also serves the next, slightly larger one.
    if (!growSharedFileBuffer(files, size_t(entry.unpackedSize) * 2 + 1)) {
        errord(engine, kScriptNoMemory, true);
        return false;
    }
    // uncompress takes length as the room available and returns the size produced. Passing the
    // claimed size rather than the buffer's makes a stream that inflates to more fail, while a
    // shorter one gives a shorter text.
    uLongf length = entry.unpackedSize;
    if (uncompress(files.shared.data, &length, stored.get(), entry.storedSize) != Z_OK) {
        reportScriptFailure(engine, id, kScriptReadFailed);
        return false;
    }
    // text is set on success alone. A view from an earlier call is stale either way, since
    // inflating writes to the same buffer even when it did not have to grow.
    text = std::string_view(reinterpret_cast<const char*>(files.shared.data), length);
    return true;
}

bool readScriptText(Engine& engine, FileId id, EString& text) {
    std::string_view bytes;
    if (!readScriptBytes(engine, id, bytes)) return false;
    text.assign(bytes);
    return true;
}

}  // namespace tsumugi
