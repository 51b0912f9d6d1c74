// Invariants: currentSize is the sum of width x height x 4 over the cached images; every
// key in `entries` has exactly one stamp in `lru` and the reverse; the guard is held by
// exactly one side during any access to the tables. A cached image is never written: it is
// complete before it is inserted, and whoever holds a reference (a sprite, the other thread)
// only reads it, so eviction merely drops the cache's reference.
#include "graphics/image_cache.h"

#include <cstring>
#include <utility>

#include "core/engine.h"
#include "core/report.h"
#include "image/codec.h"
#include "platform/clock.h"
#include "render/renderer_state.h"
#include "script/commands.h"
#include "script/file_layer.h"

namespace tsumugi {
namespace {

constexpr std::string_view kCannotCopyFromCache =
    "\x82\xf0\x83\x4c\x83\x83\x83\x62\x83\x56\x83\x85\x82\xa9\x82\xe7\x93\xc7\x82\xdd\x8d\x9e"
    "\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";  // をキャッシュから読み込めませんでした
constexpr std::string_view kCannotDecode =
    "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";  // を読み込めませんでした

uint64_t imageBytes(const ImageBuffer& image) {
    return static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) * 4;
}

// The two-sided guard: one side at a time, the other polling every millisecond.
class GuardLock {
public:
    GuardLock(ImageCache& cache, ImageCache::Side side) : cache_(cache) {
        uint32_t expected = 0;
        while (!cache_.guard.compare_exchange_weak(expected, side, std::memory_order_acquire)) {
            expected = 0;
            platform::sleepRealMs(1);
        }
    }
    ~GuardLock() { cache_.guard.store(0, std::memory_order_release); }

private:
    ImageCache& cache_;
};

void restamp(ImageCache& cache, uint64_t key, ImageCache::Entry& entry) {
    cache.lru.erase(entry.stamp);
    entry.stamp = cache.counter++;
    cache.lru.emplace(entry.stamp, key);
}

void evictOldest(ImageCache& cache) {
    const auto oldest = cache.lru.begin();
    const auto it = cache.entries.find(oldest->second);
    cache.currentSize -= imageBytes(*it->second.image);
    cache.entries.erase(it);  // a sprite showing the image keeps it alive
    cache.lru.erase(oldest);
}

// Frees a shared image with its last reference, unless takeOrCopyImage gave it away.
struct ImageDeleter {
    bool released = false;
    void operator()(const ImageBuffer* image) const {
        if (released) return;
        ImageBuffer* owned = const_cast<ImageBuffer*>(image);  // made writable by createImage
        freeImage(&owned);
    }
};

// A fresh image with the same size, header tags and pixels.
ImageBuffer* copyWithTags(const ImageBuffer& source) {
    ImageBuffer* copy = createImage(source.width, source.height, source.depth);
    if (!copy) return nullptr;
    std::memcpy(copy->name, source.name, sizeof copy->name);
    copy->left = source.left;
    copy->top = source.top;
    copy->mode = source.mode;
    std::memcpy(copy->pixels, source.pixels, imageBytes(source));
    return copy;
}

// The cached image under `key` with a new stamp, or null.
SharedImage findAndRestamp(ImageCache& cache, uint64_t key) {
    GuardLock lock(cache, ImageCache::kMain);
    const auto it = cache.entries.find(key);
    if (it == cache.entries.end()) return nullptr;
    restamp(cache, key, it->second);
    return it->second.image;
}

void refreshOrInsert(ImageCache& cache, uint64_t key, SharedImage image) {
    {
        GuardLock lock(cache, ImageCache::kMain);
        const auto it = cache.entries.find(key);
        if (it != cache.entries.end()) {
            restamp(cache, key, it->second);
            return;
        }
    }
    cacheInsert(cache, key, std::move(image), ImageCache::kMain);
}

// Reads a resource into a private buffer; false when it is missing or unreadable.
bool readResource(Engine& engine, std::string_view name, uint8_t*& data, size_t& size) {
    size_t capacity = 0;
    data = nullptr;
    size = 0;
    return loadFile(engine, name, data, size, capacity);
}

// Reads and decodes a resource; null when it is missing, unreadable or does not decode
// (`read` tells which).
ImageBuffer* readAndDecode(Engine& engine, std::string_view name, bool& read) {
    uint8_t* data = nullptr;
    size_t size = 0;
    read = readResource(engine, name, data, size);
    ImageBuffer* image =
        read && size <= UINT32_MAX ? loadImage(data, static_cast<uint32_t>(size)) : nullptr;
    alignedFree(data);
    return image;
}

// As readAndDecode, with a report when the file was read but does not decode.
ImageBuffer* decodeFile(Engine& engine, std::string_view resolvedName) {
    bool read = false;
    ImageBuffer* image = readAndDecode(engine, resolvedName, read);
    if (!image && read) errorc(engine, EString(resolvedName) + EString(kCannotDecode), true);
    return image;
}

}  // namespace

SharedImage shareImage(ImageBuffer* image) {
    if (!image) return nullptr;
    return SharedImage(image, ImageDeleter{});
}

ImageBuffer* takeOrCopyImage(Engine& engine, SharedImage image, std::string_view name) {
    if (!image) return nullptr;
    // A count of one cannot rise meanwhile: no table and no other thread can reach the image.
    // The fence orders our writes after the other thread's last reads before it let go.
    if (image.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        if (ImageDeleter* deleter = std::get_deleter<ImageDeleter>(image)) {
            deleter->released = true;  // dropping `image` on return no longer frees it
            return const_cast<ImageBuffer*>(image.get());
        }
    }
    ImageBuffer* copy = copyWithTags(*image);
    if (!copy) errorc(engine, EString(name) + EString(kCannotCopyFromCache), true);
    return copy;
}

ImageCache::~ImageCache() { cacheClear(*this); }

uint64_t cacheCapacityFor(int cacheMaxSizeMb, bool autoSize, uint64_t availableBytes) {
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    const uint64_t configured = cacheMaxSizeMb > 0 ? uint64_t(cacheMaxSizeMb) * kMiB : 0;
    if (!autoSize) return configured;
    if (availableBytes > 1024 * kMiB) return 512 * kMiB;
    if (availableBytes > 512 * kMiB) return 256 * kMiB;
    // A configured capacity below 192 MiB must not wrap around.
    if (availableBytes >= 256 * kMiB) return configured > 192 * kMiB ? configured - 192 * kMiB : 0;
    return 0;
}

EString resolveImageName(const Engine& engine, std::string_view name, bool* highResolution) {
    const size_t question = name.find('?');
    const std::string_view file = name.substr(0, question);
    if (highResolution) *highResolution = false;
    if (engine.renderer->screen.renderScale > 1.0) {
        EString high = "z/";
        high += file;
        if (resourceExists(engine, high)) {
            if (highResolution) *highResolution = true;
            return high;
        }
    }
    return EString(file);
}

SharedImage loadSharedImage(Engine& engine, std::string_view resolvedName, bool useCache) {
    ImageCache& cache = engine.imageCache;
    const uint64_t key = crc64(resolvedName);
    const bool cached = useCache && cache.capacity != 0;
    if (cached) {
        if (SharedImage hit = findAndRestamp(cache, key)) return hit;
    }
    SharedImage image = shareImage(decodeFile(engine, resolvedName));
    if (image && cached && imageBytes(*image) < kUncachedImageBytes)
        refreshOrInsert(cache, key, image);
    return image;
}

ImageBuffer* loadImageFile(Engine& engine, std::string_view resolvedName, bool useCache) {
    return takeOrCopyImage(engine, loadSharedImage(engine, resolvedName, useCache), resolvedName);
}

ImageBuffer* decodeImageQuietly(Engine& engine, std::string_view resolvedName) {
    if (!resourceExists(engine, resolvedName)) return nullptr;
    bool read = false;
    return readAndDecode(engine, resolvedName, read);
}

void cacheInsert(ImageCache& cache, uint64_t key, SharedImage image, ImageCache::Side side) {
    if (!image) return;
    GuardLock lock(cache, side);
    cache.currentSize += imageBytes(*image);
    // The new image is not in the tables yet, so eviction may empty them entirely.
    while (cache.currentSize > cache.capacity && !cache.lru.empty()) evictOldest(cache);
    const auto old = cache.entries.find(key);
    if (old != cache.entries.end()) {  // the other side inserted it meanwhile
        cache.currentSize -= imageBytes(*old->second.image);
        cache.lru.erase(old->second.stamp);
        cache.entries.erase(old);
    }
    ImageCache::Entry& entry = cache.entries[key];
    entry.image = std::move(image);
    entry.stamp = cache.counter++;
    cache.lru.emplace(entry.stamp, key);
}

bool cacheContains(ImageCache& cache, uint64_t key, ImageCache::Side side) {
    GuardLock lock(cache, side);
    return cache.entries.count(key) != 0;
}

void cacheClear(ImageCache& cache) {
    GuardLock lock(cache, ImageCache::kMain);
    while (!cache.lru.empty()) evictOldest(cache);
}

}  // namespace tsumugi
