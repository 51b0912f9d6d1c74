// The binding to the wuvorbis decoder plug-in: every entry of its table, resolved by name
// when the sound system is created, and the memory-stream callbacks handed to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsumugi {

struct Engine;

// The decoder state the engine keeps per channel; the plug-in's must fit.
constexpr size_t kVorbisStateBytes = 960;

// The plug-in's read callbacks, laid out as vorbisfile's ov_callbacks.
struct VorbisCallbacks {
    size_t (*read)(void* destination, size_t itemSize, size_t items, void* source);
    int (*seek)(void* source, int64_t offset, int origin);
    int (*close)(void* source);
    long (*tell)(void* source);
};

// The parts of the plug-in's stream info and comment records the engine reads.
struct VorbisInfoView {
    int version;
    int channels;
    long rate;
};
struct VorbisCommentView {
    char** userComments;  // null-terminated list
};

// Where the callbacks read: a whole file in memory and a byte cursor.
struct MemoryStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t cursor = 0;
};

struct VorbisPlugin {
    void* library = nullptr;
    int (*Query_sizeof_OggVorbis_File)() = nullptr;
    int (*open_callbacks)(void*, void*, const char*, long, VorbisCallbacks) = nullptr;
    int (*clear)(void*) = nullptr;
    VorbisInfoView* (*info)(void*, int) = nullptr;
    VorbisCommentView* (*comment)(void*, int) = nullptr;
    long (*read)(void*, char*, int, int, int, int, int*) = nullptr;
    int (*pcm_seek)(void*, int64_t) = nullptr;
    int (*time_seek)(void*, double) = nullptr;
    int64_t (*pcm_tell)(void*) = nullptr;
    double (*time_tell)(void*) = nullptr;
    int64_t (*pcm_total)(void*, int) = nullptr;
    double (*time_total)(void*, int) = nullptr;
    unsigned (*DetectCPU)() = nullptr;
    void (*SetCPUType)(unsigned) = nullptr;
    bool loaded() const { return library != nullptr; }
};

// Loader results.
enum VorbisLoadResult {
    kVorbisLoaded = 0,
    kVorbisNoLibrary = 1,
    kVorbisMissingEntry = 2,
    kVorbisStateTooLarge = 3
};

// Loads the plug-in from the plug-in folder, then by the system's search path. Returns one
// of the results above; on failure every entry is cleared and the library closed.
int loadVorbisPlugin(Engine& engine, VorbisPlugin& plugin);
// Loads one library file (for tests of the results).
int loadVorbisLibrary(const char* osPath, VorbisPlugin& plugin);
void unloadVorbisPlugin(VorbisPlugin& plugin);

// The callbacks over a MemoryStream.
VorbisCallbacks memoryStreamCallbacks();

// The processor flags offered to the plug-in after the MMX, SSE and SSE2 settings.
unsigned vorbisCpuFlags(unsigned detected, int mmx, int sse, int sse2);

}  // namespace tsumugi
