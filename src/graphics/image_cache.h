// The image loader and its cache of decoded images.
//
// Every image a sprite shows comes through loadSharedImage or loadImageFile. Decoded
// images are kept in memory up to a capacity in bytes and evicted least recently used
// first. The cache is shared by the main thread and the look-ahead thread; both take the
// guard around every access. A cached image is immutable: the cache and sprites share it by
// reference, and a caller that needs to change an image takes a private copy first.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/estring.h"
#include "image/image_buffer.h"

namespace tsumugi {

struct Engine;

// A decoded image that may be shared and is never written again.
using SharedImage = std::shared_ptr<const ImageBuffer>;

// Takes ownership of `image` (null stays null).
SharedImage shareImage(ImageBuffer* image);

struct ImageCache {
    ImageCache() = default;
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;
    ~ImageCache();

    struct Entry {
        SharedImage image;
        uint32_t stamp = 0;
    };
    std::unordered_map<uint64_t, Entry> entries;
    std::map<uint32_t, uint64_t> lru;  // stamp -> key; the smallest is the least recently used
    uint32_t counter = 0;
    uint64_t currentSize = 0;
    uint64_t capacity = 0;  // bytes; 0 disables the cache

    enum Side : uint32_t { kMain = 1, kLookahead = 2 };
    std::atomic<uint32_t> guard{0};
};

// Images of this many pixel bytes or more bypass the cache.
inline constexpr uint64_t kUncachedImageBytes = 0x8000000;

// Capacity from the CacheMaxSize and CacheAutoSize settings and the available memory.
uint64_t cacheCapacityFor(int cacheMaxSizeMb, bool autoSize, uint64_t availableBytes);

// The name a sprite command's file argument stands for: the part before "?", with the
// high-resolution "z/" form preferred when the render scale is above 1.
EString resolveImageName(const Engine& engine, std::string_view name, bool* highResolution);

// Loads an image through the cache (unless useCache is false). Null when the file cannot
// be read or decoded (reported). The result is the cached image itself when it is cached.
SharedImage loadSharedImage(Engine& engine, std::string_view resolvedName, bool useCache);

// An image the caller owns and may change: `image` itself when nothing else holds it,
// otherwise a copy with the same header. Null when the copy cannot be allocated (reported
// under `name`).
ImageBuffer* takeOrCopyImage(Engine& engine, SharedImage image, std::string_view name);

// loadSharedImage followed by takeOrCopyImage: the caller owns the result (freeImage).
ImageBuffer* loadImageFile(Engine& engine, std::string_view resolvedName, bool useCache);

// Decodes a file without the cache and without reports: for the look-ahead thread.
ImageBuffer* decodeImageQuietly(Engine& engine, std::string_view resolvedName);

// Inserts `image` itself under `key` from one side of the guard (evicting as needed).
void cacheInsert(ImageCache& cache, uint64_t key, SharedImage image, ImageCache::Side side);
bool cacheContains(ImageCache& cache, uint64_t key, ImageCache::Side side);
void cacheClear(ImageCache& cache);

void registerCacheCommands(Engine& engine);

}  // namespace tsumugi
