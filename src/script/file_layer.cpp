/*
 * Finds resources by name in the archives or as loose files and loads them into memory. openFile
 * picks the source and leaves the stream at the first data byte; loadFile reads from there,
 * inflating packed entries and undoing the XOR of flagged plain ones. The data goes into the
 * engine's shared buffer or a block of the caller's, and either is replaced when it is too small,
 * so pointers kept from an earlier load can go stale. Failures are reported through errorc and
 * returned as null or false. The C functions at the end do the same work on the active engine.
 */
#include "script/file_layer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/engine.h"
#include "core/report.h"
#include "platform/fs.h"
#include "script/container_format.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// Must stay a power of two, because alignedAllocate rounds with a bit mask.
constexpr size_t kAlignment = 16;

// " ファイルが存在しません(openFile)"
constexpr std::string_view kNoSuchFile =
    " \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1"
    "(openFile)";
// " メモリを確保出来ませんでした(loadFile" — the step number and ")" follow
constexpr std::string_view kNoMemory =
    " \x83\x81\x83\x82\x83\x8A\x82\xF0\x8A\x6D\x95\xDB\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1"
    "\x82\xC5\x82\xB5\x82\xBD(loadFile";
// " は不正なファイルです"
constexpr std::string_view kInvalidFile =
    " \x82\xCD\x95\x73\x90\xB3\x82\xC8\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5\x82\xB7";

// Lets FileHandle close the stream on the early returns; release() is used where the open stream
// passes to the caller.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::FILE* openForReading(std::string_view enginePath) {
    return std::fopen(platform::osPath(enginePath).c_str(), "rb");
}

// A ":" (outside two-byte characters) marks a name that already is a full path.
bool hasDriveOrScheme(std::string_view name) {
    for (size_t i = 0; i < name.size(); i += sjisCharLength(name, i))
        if (name[i] == ':') return true;
    return false;
}

void reportNoMemory(Engine& engine, std::string_view name, int step, size_t amount) {
    EString message(name);
    message += kNoMemory;
    // The step is written as a single digit, so it must lie between 0 and 9.
    message += static_cast<char>('0' + step);
    message += ")";
    message += ulltos10(amount);
    errorc(engine, message, true);
}

// `size` is both request and result: 0 asks for the whole entry. It is changed only on success, so
// after a failure openFile can pass the original request on to the loose file.
std::FILE* openArchiveEntry(Engine& engine, std::string_view name, const ContainerEntry& entry,
                            size_t& size) {
    FileHandle file(openForReading(entry.containerPath));
    if (!file) {
        errorc(engine, EString(name) + " " + platform::lastErrorText() + "(openFile1)", true);
        return nullptr;
    }
    const bool plain = (entry.flags & kFlagPacked) == 0;
    // Plain entries keep offset and length XORed with masks made from the name; packed entries
    // keep them as they are.
    const uint64_t offset = entry.offset ^ (plain ? plainOffsetMask(name) : 0u);
    const uint64_t length = entry.storedSize ^ (plain ? plainSizeMask(name) : 0u);
    // The index may lie; never hand out a position whose data runs past the file's end.
    if (offset + length > entry.containerSize ||
        fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        errorc(engine, EString(name) + EString(kInvalidFile) + "(openFile1)", true);
        return nullptr;
    }
    // For a packed entry a nonzero request counts unpacked bytes, so the stored length is no limit
    // for it. For a plain entry the two are the same bytes, and the request is cut to what exists.
    if (size == 0 || (plain && size > length)) size = static_cast<size_t>(length);
    return file.release();
}

std::FILE* openLooseFile(Engine& engine, std::string_view name, size_t& size) {
    const EString path =
        hasDriveOrScheme(name) ? EString(name) : engine.dataDirectory + EString(name);
    if (!platform::fileExists(path)) {
        errorc(engine, EString(name) + EString(kNoSuchFile), true);
        return nullptr;
    }
    FileHandle file(openForReading(path));
    if (!file) {
        errorc(engine, path + " " + platform::lastErrorText() + "(openFile2)", true);
        return nullptr;
    }
    // Stays -1 if the seek fails, so one test below catches a failure of either call.
    off_t length = -1;
    if (fseeko(file.get(), 0, SEEK_END) == 0) length = ftello(file.get());
    if (length < 0 || fseeko(file.get(), 0, SEEK_SET) != 0) {
        errorc(engine, path + " " + platform::lastErrorText() + "(openFile2)", true);
        return nullptr;
    }
    const auto available = static_cast<uint64_t>(length);
    // A request of 0, or one beyond the end, becomes the whole file.
    if (size == 0 || size > available) size = static_cast<size_t>(available);
    return file.release();
}

// The output block: the shared buffer when the caller passed it, else the caller's block,
// replaced by a larger one when it is too small.
bool reserveOutput(Engine& engine, uint8_t*& buffer, size_t& capacity, size_t needed) {
    FileLayer& files = engine.files;
    // Compares the address of the pointer, not its value: the shared buffer is recognised only
    // when the caller passes the field itself by reference.
    if (&buffer == &files.shared.data) {
        const bool ok = growSharedFileBuffer(files, needed);
        capacity = files.shared.capacity;
        return ok;
    }
    if (buffer && capacity >= needed) return true;
    // The old contents are not carried over. The block is released with free, so a caller's block
    // must come from alignedAllocate or be null; being a reference, the caller's pointer follows
    // the change, also to null on failure.
    alignedFree(buffer);
    buffer = alignedAllocate(needed);
    capacity = buffer ? needed : 0;
    return buffer != nullptr;
}

bool loadPackedEntry(Engine& engine, std::string_view name, FileHandle file,
                     const ContainerEntry& entry, FileId id, size_t requested, uint8_t*& buffer,
                     size_t& size, size_t& capacity) {
    const size_t stored = entry.storedSize;
    const size_t unpacked = entry.unpackedSize;
    // A damaged entry is reported as what it is; only a failed allocation speaks of memory.
    auto corrupt = [&](const char* what) {
        errorc(engine, EString(name) + EString(kInvalidFile) + "(loadFile5): " + what, true);
        size = 0;
        return false;
    };
    // Checked before any memory is requested, so a damaged index cannot ask for an enormous block.
    if (!plausibleUnpackedSize(stored, unpacked))
        return corrupt("the archive index gives an impossible unpacked size");
    std::unique_ptr<uint8_t, decltype(&alignedFree)> input(alignedAllocate(stored), alignedFree);
    if (!input) {
        reportNoMemory(engine, name, 3, stored);
        return false;
    }
    const bool readAll = std::fread(input.get(), 1, stored, file.get()) == stored;
    file.reset();
    if (!readAll) return corrupt("the entry is cut short");
    // Room is reserved beyond the recorded size: 8000 unpacked bytes reserve 8000 + 1000 + 12 =
    // 9012.
    if (!reserveOutput(engine, buffer, capacity, unpacked + unpacked / 8 + 12)) {
        reportNoMemory(engine, name, 4, unpacked + unpacked / 8 + 12);
        return false;
    }
    // The XOR covers the compressed bytes, so it has to be undone before zlib sees them.
    xorWords(input.get(), stored, entryKey(id));
    // On entry this is the most uncompress may write, and the recorded size is given instead of
    // the larger reserve, so longer data ends in Z_BUF_ERROR. On return it is the number of bytes
    // written.
    uLongf length = unpacked;
    switch (uncompress(buffer, &length, input.get(), stored)) {
        case Z_OK: break;
        case Z_MEM_ERROR: reportNoMemory(engine, name, 5, unpacked); size = 0; return false;
        case Z_BUF_ERROR: return corrupt("the data is longer than its recorded size, or cut short");
        default: return corrupt("the compressed data is damaged");
    }
    // A request beyond the inflated bytes would expose bytes never written.
    size = requested != 0 ? std::min<size_t>(requested, length) : length;
    return true;
}

bool loadPlainData(Engine& engine, std::string_view name, FileHandle file, uint8_t flags, FileId id,
                   uint8_t*& buffer, size_t& size, size_t& capacity) {
    if (!reserveOutput(engine, buffer, capacity, size)) {
        reportNoMemory(engine, name, 2, size);
        capacity = 0;
        return false;
    }
    // openFile has already cut `size` to the data present, so a short read counts as a damaged
    // file.
    if (std::fread(buffer, 1, size, file.get()) != size) {
        errorc(engine, EString(name) + EString(kInvalidFile) + "(loadFile2)", true);
        size = 0;
        return false;
    }
    // Loose files have id 0 and are left as read; so are archive entries whose flags are 0.
    if (id != 0 && flags != 0) chunkXorByName(buffer, size, name);
    return true;
}

}  // namespace

SharedFileBuffer::~SharedFileBuffer() {
    alignedFree(data);
}

uint8_t* alignedAllocate(size_t size) {
    if (size > SIZE_MAX - kAlignment) return nullptr;
    // Rounds up to a multiple of 16, as aligned_alloc expects: 17 becomes 32, and 0 becomes 16, so
    // an empty request still asks for a real block. The test above keeps the addition from
    // wrapping.
    const size_t rounded = (std::max<size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
    return static_cast<uint8_t*>(std::aligned_alloc(kAlignment, rounded));
}

void alignedFree(void* block) {
    std::free(block);
}

// Replaces the block instead of extending it, so its contents are lost and earlier pointers to it
// become invalid. A block that is large enough is kept. If the allocation fails, pointer and
// capacity are both cleared.
bool growSharedFileBuffer(FileLayer& files, size_t size) {
    SharedFileBuffer& shared = files.shared;
    if (shared.data && shared.capacity >= size) return true;
    alignedFree(shared.data);
    shared.data = alignedAllocate(size);
    shared.capacity = shared.data ? size : 0;
    return shared.data != nullptr;
}

// The archives come first, and an entry that cannot be opened falls back to the loose file. `id`
// tells the caller which source was used: 0 means loose.
std::FILE* openFile(Engine& engine, std::string_view name, size_t& size, FileId& id) {
    const FileLayer& files = engine.files;
    const FileId fileId = fileIdOf(name);
    if (files.archivesPresent) {
        const auto it = files.archiveIndex.find(fileId);
        if (it != files.archiveIndex.end()) {
            if (std::FILE* file = openArchiveEntry(engine, name, it->second, size)) {
                id = fileId;
                return file;
            }
        }
    }
    id = 0;
    return openLooseFile(engine, name, size);
}

bool loadFile(Engine& engine, std::string_view name, uint8_t*& buffer, size_t& size,
              size_t& capacity) {
    // Saved because openFile overwrites `size`. For a packed entry a request of 0 comes back as
    // the stored length, which would then be mistaken for a limit on the unpacked bytes.
    const size_t requested = size;
    FileId id = 0;
    FileHandle file(openFile(engine, name, size, id));
    if (!file) {
        errorc(engine, EString(name) + " " + platform::lastErrorText() + "(loadFile1)", true);
        return false;
    }
    // Loose files (id 0) have no entry and count as plain with flags 0.
    const ContainerEntry* entry = nullptr;
    if (id != 0) {
        const auto it = engine.files.archiveIndex.find(id);
        if (it != engine.files.archiveIndex.end()) entry = &it->second;
    }
    if (entry && (entry->flags & kFlagPacked))
        return loadPackedEntry(engine, name, std::move(file), *entry, id, requested, buffer, size,
                               capacity);
    return loadPlainData(engine, name, std::move(file), entry ? entry->flags : 0, id, buffer, size,
                         capacity);
}

// Looks only at the index for archived names and opens nothing, so a true result does not promise
// that loading will succeed.
bool resourceExists(const Engine& engine, std::string_view name) {
    const FileLayer& files = engine.files;
    if (files.archivesPresent && files.archiveIndex.count(fileIdOf(name)) != 0) return true;
    return platform::fileExists(engine.dataDirectory + EString(name));
}

}  // namespace tsumugi

extern "C" int loadFile(const char* name, uint8_t** buffer, size_t* size, size_t* capacity) {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    if (!engine || !name || !buffer || !size || !capacity) return 0;
    // The pointers are passed on as references to the caller's own variables. With the addresses
    // from getFileMemory they are the shared buffer's fields, which is how reserveOutput
    // recognises them.
    return tsumugi::loadFile(*engine, name, *buffer, *size, *capacity) ? 1 : 0;
}

extern "C" int getFileMemory(uint8_t*** bufferAddress, size_t** capacityAddress) {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    if (!engine) return 0;
    // Gives the address of the field and not the block, so the caller still finds the data after a
    // later load has replaced the block. Either argument may be null.
    if (bufferAddress) *bufferAddress = &engine->files.shared.data;
    if (capacityAddress) *capacityAddress = &engine->files.shared.capacity;
    return 1;
}

// For blocks that loadFile allocated for the caller. The shared block belongs to SharedFileBuffer,
// whose destructor would free it a second time.
extern "C" void freeMemory(void* block) {
    tsumugi::alignedFree(block);
}
