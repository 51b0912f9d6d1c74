/*
 * Opens the decoder library, checks it and fills a VorbisPlugin with its entries, and lets the
 * decoder read a file held in memory. loadVorbisPlugin chooses the path, while loadVorbisLibrary
 * works on a local copy that reaches the caller only after its checks pass. The stream functions
 * take a MemoryStream as their opaque source, and its cursor carries the position from one call to
 * the next.
 */
#include "sound/vorbis_plugin.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "platform/dynlib.h"

namespace tsumugi {
namespace {

// Returns whole items as fread does, though the cursor also passes the bytes of a cut last item.
// With 10 bytes left, itemSize 4 and items 3, it copies 10 bytes and returns 2.
size_t streamRead(void* destination, size_t itemSize, size_t items, void* source) {
    auto* s = static_cast<MemoryStream*>(source);
    if (!s || itemSize == 0) return 0;
    const size_t left = s->size - std::min(s->cursor, s->size);
    // Multiplying only when items is close to what is left keeps a huge count from overflowing the
    // product.
    const size_t wanted = items > left / itemSize + 1 ? left : itemSize * items;
    const size_t n = std::min(wanted, left);
    if (n) std::memcpy(destination, s->data + s->cursor, n);
    s->cursor += n;
    return n / itemSize;
}

// A target outside the data fails but still moves the cursor to the nearer end: at cursor 40 of
// 100, origin 1 with offset 70 leaves it at 100 and returns -1. Landing exactly on size succeeds,
// and an unknown origin moves nothing.
int streamSeek(void* source, int64_t offset, int origin) {
    auto* s = static_cast<MemoryStream*>(source);
    if (!s) return -1;
    int64_t base;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = static_cast<int64_t>(s->cursor);
            break;
        case 2:
            base = static_cast<int64_t>(s->size);
            break;
        default:
            return -1;
    }
    // Offsets that would overflow count as beyond either end.
    int64_t to;
    if (__builtin_add_overflow(base, offset, &to)) to = offset < 0 ? -1 : INT64_MAX;
    if (to < 0) {
        s->cursor = 0;
        return -1;
    }
    if (static_cast<uint64_t>(to) > s->size) {
        s->cursor = s->size;
        return -1;
    }
    s->cursor = static_cast<size_t>(to);
    return 0;
}

// Frees nothing: MemoryStream only points at its bytes and does not own them.
int streamClose(void* source) {
    return source ? 0 : -1;
}

long streamTell(void* source) {
    auto* s = static_cast<MemoryStream*>(source);
    return s ? static_cast<long>(s->cursor) : -1;
}

// F is deduced from the field, so the cast takes that field's signature; nothing checks it against
// the library.
template <typename F>
bool resolve(void* library, const char* name, F& entry) {
    entry = reinterpret_cast<F>(platform::librarySymbol(library, name));
    return entry != nullptr;
}

// Entries the engine resolves but never calls: their presence is still required.
const char* const kResolvedOnly[] = {"wu_ov_test_callbacks", "wu_ov_test_open",
                                     "wu_ov_bitrate",        "wu_ov_bitrate_instant",
                                     "wu_ov_streams",        "wu_ov_seekable",
                                     "wu_ov_serialnumber",   "wu_ov_raw_total",
                                     "wu_ov_raw_seek",       "wu_ov_pcm_seek_page",
                                     "wu_ov_time_seek_page", "wu_ov_raw_seek_lap",
                                     "wu_ov_pcm_seek_lap",   "wu_ov_pcm_seek_page_lap",
                                     "wu_ov_time_seek_lap",  "wu_ov_time_seek_page_lap",
                                     "wu_ov_raw_tell",       "wu_ov_read_float",
                                     "wu_ov_crosslap",       "wu_ov_halfrate",
                                     "wu_ov_halfrate_p",     "wu_ScaleOutput"};

}  // namespace

// The initialisers go by position and must follow the field order of VorbisCallbacks.
VorbisCallbacks memoryStreamCallbacks() {
    return VorbisCallbacks{streamRead, streamSeek, streamClose, streamTell};
}

// The reset makes loaded() false, so a later load opens the library again instead of returning
// early.
void unloadVorbisPlugin(VorbisPlugin& plugin) {
    platform::closeLibrary(plugin.library);
    plugin = VorbisPlugin{};
}

int loadVorbisLibrary(const char* osPath, VorbisPlugin& plugin) {
    if (plugin.loaded()) return kVorbisLoaded;
    std::string error;
    void* library = platform::openLibrary(osPath, error);
    if (!library) return kVorbisNoLibrary;
    VorbisPlugin p;
    p.library = library;
    // The single & has no short circuit, so every field is looked up even after a miss.
    bool all = resolve(library, "Query_sizeof_OggVorbis_File", p.Query_sizeof_OggVorbis_File) &
               resolve(library, "wu_ov_open_callbacks", p.open_callbacks) &
               resolve(library, "wu_ov_clear", p.clear) & resolve(library, "wu_ov_info", p.info) &
               resolve(library, "wu_ov_comment", p.comment) &
               resolve(library, "wu_ov_read", p.read) &
               resolve(library, "wu_ov_pcm_seek", p.pcm_seek) &
               resolve(library, "wu_ov_time_seek", p.time_seek) &
               resolve(library, "wu_ov_pcm_tell", p.pcm_tell) &
               resolve(library, "wu_ov_time_tell", p.time_tell) &
               resolve(library, "wu_ov_pcm_total", p.pcm_total) &
               resolve(library, "wu_ov_time_total", p.time_total) &
               resolve(library, "wu_DetectCPU", p.DetectCPU) &
               resolve(library, "wu_SetCPUType", p.SetCPUType);
    for (const char* name : kResolvedOnly)
        all = all && platform::librarySymbol(library, name) != nullptr;
    if (!all) {
        platform::closeLibrary(library);
        return kVorbisMissingEntry;
    }
    // This calls into the library, so it must come after the check for missing entries. A size of
    // 960 still fits; 961 is refused.
    const int size = p.Query_sizeof_OggVorbis_File();
    if (size < 0 || static_cast<size_t>(size) > kVorbisStateBytes) {
        platform::closeLibrary(library);
        return kVorbisStateTooLarge;
    }
    plugin = p;
    return kVorbisLoaded;
}

int loadVorbisPlugin(Engine& engine, VorbisPlugin& plugin) {
    const std::string file = platform::sharedLibraryName("wuvorbis.dll");
    std::string folder = engine.options.pluginDirectory;
    if (folder.empty()) folder = "plugin/";
    int result = loadVorbisLibrary((folder + file).c_str(), plugin);
    // Only a library that could not be opened is tried again by bare name; one that opened but was
    // rejected ends the search.
    if (result == kVorbisNoLibrary) result = loadVorbisLibrary(file.c_str(), plugin);
    return result;
}

// Only a setting of exactly 0 clears its bits, and no bit is ever added. With sse2 alone at 0,
// 0xE20000 becomes 0x420000.
unsigned vorbisCpuFlags(unsigned detected, int mmx, int sse, int sse2) {
    if (mmx == 0) detected &= ~0x20000u;
    if (sse == 0) detected &= ~0x4C0000u;
    if (sse2 == 0) detected &= ~0xA00000u;
    return detected;
}

}  // namespace tsumugi
