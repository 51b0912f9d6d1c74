#include "movie/animation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/report.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "movie/movie_container.h"
#include "movie/movie_messages.h"
#include "movie/yuv.h"
#include "platform/clock.h"
#include "render/renderer_state.h"
#include "render/tiles.h"
#include "script/file_layer.h"
#include "sound/sound.h"

namespace tsumugi {

namespace {

struct ImageDeleter {
    void operator()(ImageBuffer* image) const { freeImage(&image); }
};
using ImagePtr = std::unique_ptr<ImageBuffer, ImageDeleter>;

struct BlockDeleter {
    void operator()(uint8_t* block) const { alignedFree(block); }
};

// The movie file as read at the start; never written afterwards, so the thread reads it
// without hand-shake.
struct MovieSource {
    std::unique_ptr<uint8_t[], BlockDeleter> data;
    size_t size = 0;
    MovieHeader header;
    FrameTable table;  // motion-JPEG kinds
};

// What a decoder thread met, reported by the main thread (threads never report).
enum ThreadProblem : int { kNoProblem = 0, kDecodeFailed = 1, kPluginFailed = 2 };

// A frame handed over: the loop pass it belongs to and its index.
inline uint64_t frameTag(uint32_t epoch, uint32_t index) {
    return uint64_t(epoch) << 32 | index;
}
constexpr uint64_t kNoTag = ~uint64_t(0);

}  // namespace

// One animated sprite. The fields above `runState` are fixed before the thread starts;
// the atomics are the hand-shake; the main-side fields are touched by the main thread only.
struct AnimationEntry {
    int sprite = 0;
    int variant = 0;
    int fps = 0;
    int restartFrame = 0;
    int firstFrame = 0;
    uint32_t frames = 0, durationMs = 0;
    bool placeholder = false;  // jump mode: no file, no thread
    std::shared_ptr<const MovieSource> source;
    SpriteRecord filters{};  // the load-time filter fields of the sprite
    const platform::Clock* clock = nullptr;
    // Theora: the plug-in's entries and decoder, owned by the thread once it runs.
    TheoraPlugin plugin;
    void* decoder = nullptr;
    ImageBuffer* writing = nullptr;  // the frame callback's target (thread side)

    std::atomic<int> runState{0};  // 1 running, 0 stop requested, -1 finished
    std::atomic<uint32_t> start{0};
    std::atomic<uint32_t> epoch{0};  // raised with every restart of the loop
    std::atomic<int> problem{kNoProblem};
    std::atomic<int> problemFrame{0};
    std::atomic<bool> sawLate{false};

    // Variant 0: every frame decoded once, in order.
    // Sized by the pictures the file holds, whatever count the header or the script claims.
    std::unique_ptr<std::atomic<ImageBuffer*>[]> preloaded;
    uint32_t preloadSlots = 0;
    std::atomic<uint32_t> preloadedCount{0};

    // Streaming variants: a triple buffer. The thread owns `back`, the main thread
    // `front`; the middle slot and its freshness travel in `exchange` (slot | 4 when fresh).
    ImagePtr buffers[3];
    uint64_t tags[3] = {kNoTag, kNoTag, kNoTag};
    std::atomic<int> exchange{1};
    int back = 0;   // thread side
    int front = 2;  // main side

    // Main side.
    int loops = 0;
    uint32_t currentIndex = 0;
    int64_t shown = -1;
    uint32_t shownEpoch = 0;
    ImagePtr uploadCopy;  // the picture the sprite's pixel copy shares
    std::thread thread;

    ~AnimationEntry() {
        if (preloaded)
            for (uint32_t i = 0; i < preloadSlots; ++i) {
                ImageBuffer* image = preloaded[i].exchange(nullptr);
                if (image) freeImage(&image);
            }
        if (decoder && plugin.free) plugin.free(decoder);
    }
};

namespace {

uint32_t now(const AnimationEntry& e) {
    return e.clock->timeGetTime();
}

int64_t elapsedOf(const AnimationEntry& e, uint32_t startTime) {
    return int64_t(int32_t(now(e) - startTime));
}

// Milliseconds from the movie's start to frame `index`.
int64_t frameMs(const AnimationEntry& e, int64_t index) {
    if (e.fps > 0) return index * 1000 / e.fps;
    return e.frames ? index * int64_t(e.durationMs) / e.frames : 0;
}

// The load-time filters, as a still image of the sprite would get them.
void applyFilters(const SpriteRecord& r, ImageBuffer*& image) {
    applySpriteLoadFilters(r, image);
}

// The lowest frame of a pass: the first pass begins at the first frame, later ones at the
// restart frame. Frames before it are not shown even while they are due (during a delay).
int64_t passFirst(const AnimationEntry& e, uint32_t epoch) {
    return epoch == 0 ? e.firstFrame : e.restartFrame;
}

// Decodes motion-JPEG frame `index` (clamped to the frames the file holds); null on failure.
ImageBuffer* decodePicture(const AnimationEntry& e, uint32_t index) {
    const MovieSource& s = *e.source;
    if (s.table.frames.empty()) return nullptr;
    const FrameRef& f = s.table.frames[std::min<size_t>(index, s.table.frames.size() - 1)];
    ImageBuffer* image = loadImage(s.data.get() + f.offset, f.size);
    if (image) applyFilters(e.filters, image);
    return image;
}

// The plug-in's read and size callbacks over the movie in memory.
uint32_t readStream(void* movie, void* destination, uint32_t position, uint32_t count) {
    const auto& s = *static_cast<const MovieSource*>(movie);
    const uint32_t length = s.header.streamLength;
    if (!destination || position >= length) return 0;
    const uint32_t n = std::min(count, length - position);
    std::memcpy(destination, s.data.get() + s.header.firstFrame + position, n);
    return n;
}
uint32_t streamSize(void* movie) {
    return static_cast<const MovieSource*>(movie)->header.streamLength;
}
void* rowAddress(void* user, int32_t row) {
    ImageBuffer* image = static_cast<AnimationEntry*>(user)->writing;
    if (!image || row < 0 || row >= image->height) return nullptr;
    return image->pixels + size_t(row) * image->width;
}
void releaseNothing(void*) {}
void convertFrame(void* user, void*, const TheoraLibFrame* frame) {
    ImageBuffer* image = static_cast<AnimationEntry*>(user)->writing;
    if (!image || !frame) return;
    auto plane = [&](int i) {
        const TheoraLibPlane& p = frame->planes[i];
        return YuvPlane{p.data, p.width, p.height, p.stride};
    };
    convertYuv420(plane(0), plane(1), plane(2), frame->width, frame->height,
                  frame->bottomFirst != 0, *image);
}

// Thread side of the triple buffer: the back slot becomes the fresh middle one.
void publish(AnimationEntry& e, uint64_t tag) {
    e.tags[e.back] = tag;
    e.back = e.exchange.exchange(e.back | 4, std::memory_order_acq_rel) & 3;
}

// Main side: takes the fresh middle slot, if any; the tag of the front slot.
uint64_t takeFresh(AnimationEntry& e) {
    if (e.exchange.load(std::memory_order_acquire) & 4)
        e.front = e.exchange.exchange(e.front, std::memory_order_acq_rel) & 3;
    return e.tags[e.front];
}

bool keepRunning(const AnimationEntry& e) {
    return e.runState.load(std::memory_order_acquire) == 1;
}

// Sleeps 1 ms of real time while running; false once a stop is asked for.
bool pause(const AnimationEntry& e) {
    platform::sleepRealMs(1);
    return keepRunning(e);
}

void waitForStart(const AnimationEntry& e) {
    while (keepRunning(e) && elapsedOf(e, e.start.load(std::memory_order_acquire)) < 0)
        platform::sleepRealMs(1);
}

// Variant 0: every frame decoded in order into the frame array.
void preloadFrames(AnimationEntry& e) {
    waitForStart(e);
    for (uint32_t i = 0; i < e.preloadSlots && keepRunning(e); ++i) {
        ImageBuffer* image = decodePicture(e, i);
        if (!image) {
            e.problemFrame.store(int(i));
            e.problem.store(kDecodeFailed, std::memory_order_release);
            return;
        }
        ImageBuffer* old = e.preloaded[i].exchange(image, std::memory_order_acq_rel);
        if (old) freeImage(&old);
        e.preloadedCount.store(i + 1, std::memory_order_release);
    }
}

// Decodes frame n into the back slot; false after noting a problem.
bool decodeInto(AnimationEntry& e, uint32_t n) {
    if (e.variant & kVariantPlugin) {
        e.writing = e.buffers[e.back].get();
        if (e.plugin.decodeframe(e.decoder, int32_t(n)) != 0) return true;
        e.problemFrame.store(int(n));
        e.problem.store(kPluginFailed, std::memory_order_release);
        return false;
    }
    ImageBuffer* image = decodePicture(e, n);
    if (!image) {
        e.problemFrame.store(int(n));
        e.problem.store(kDecodeFailed, std::memory_order_release);
        return false;
    }
    e.buffers[e.back].reset(image);
    return true;
}

// The streaming variants: the next frame that is not late is decoded, held until it is
// due and handed over. After the last frame the thread waits for the main thread to
// restart the loop (a new epoch) or to stop it.
void streamFrames(AnimationEntry& e) {
    waitForStart(e);
    uint32_t epoch = e.epoch.load(std::memory_order_acquire);
    int64_t next = 0;
    bool first = true;
    while (keepRunning(e)) {
        const uint32_t current = e.epoch.load(std::memory_order_acquire);
        const uint32_t start = e.start.load(std::memory_order_acquire);
        const int64_t due = dueFrame(elapsedOf(e, start), e.frames, e.durationMs);
        if (current != epoch || first) {
            epoch = current;
            next = std::max<int64_t>(due, passFirst(e, epoch));
            first = false;
        }
        if (next >= int64_t(e.frames) || due < 0) {
            if (!pause(e)) break;
            continue;
        }
        if (next < due) {
            next = due;  // late: skipped without decoding
            e.sawLate.store(true, std::memory_order_relaxed);
        }
        if (!decodeInto(e, uint32_t(next))) return;
        // Held until due; a restart or a stop drops it.
        bool dropped = false;
        while (dueFrame(elapsedOf(e, e.start.load(std::memory_order_acquire)), e.frames,
                        e.durationMs) < next) {
            if (!pause(e) || e.epoch.load(std::memory_order_acquire) != epoch) {
                dropped = true;
                break;
            }
        }
        if (!keepRunning(e)) break;
        if (dropped) continue;
        publish(e, frameTag(epoch, uint32_t(next)));
        ++next;
    }
}

bool usesPreload(const AnimationEntry& e) {
    return e.variant == 0;
}

void threadMain(std::shared_ptr<AnimationEntry> e) {
    if (usesPreload(*e))
        preloadFrames(*e);
    else
        streamFrames(*e);
    // The plug-in's decoder, images and file data go with the entry; only the mark stays.
    e->runState.store(-1, std::memory_order_release);
}

// Stops the thread: asks, then waits up to 1000 ms. A thread that does not end is left to
// end by itself (it owns a reference to its entry): a thread cannot be killed safely.
void stopThread(Engine& engine, AnimationEntry& e) {
    if (!e.thread.joinable()) return;
    int expected = 1;
    e.runState.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    for (int waited = 0; e.runState.load(std::memory_order_acquire) != -1; ++waited) {
        if (waited >= 1000) {
            errorBox(engine, moviemsg::kThreadStuck);
            e.thread.detach();
            return;
        }
        platform::sleepRealMs(1);
    }
    e.thread.join();
}

void copyName(char* target, size_t capacity, std::string_view name) {
    const size_t n = std::min(name.size(), capacity - 1);
    std::memcpy(target, name.data(), n);
    target[n] = '\0';
}

// Writes `frame` into the sprite's state (the pending one while a new image waits).
void showFrame(Engine& engine, AnimationEntry& e, const ImageBuffer& frame) {
    SpriteTable& t = spriteTable(engine);
    const SpriteRecord& r = t.records[e.sprite];
    SpriteState* s = (r.flags & kSpriteNewImage) ? pendingState(t, e.sprite)
                                                  : displayedState(t, e.sprite);
    if (!s) return;
    const int w = std::min(frame.width, s->imageWidth);
    const int h = std::min(frame.height, s->imageHeight);
    if (!e.uploadCopy || e.uploadCopy->width != s->imageWidth ||
        e.uploadCopy->height != s->imageHeight)
        e.uploadCopy.reset(createImage(s->imageWidth, s->imageHeight, 32));
    if (!e.uploadCopy) return;
    for (int y = 0; y < h; ++y)
        std::memcpy(e.uploadCopy->pixels + size_t(y) * e.uploadCopy->width,
                    frame.pixels + size_t(y) * frame.width, size_t(w) * 4);
    for (int row = 0, top = 0; row < s->tilesDown;
         top += s->tilePixelHeight[row * s->tilesAcross], ++row)
        for (int col = 0, left = 0; col < s->tilesAcross; ++col) {
            const int i = row * s->tilesAcross + col;
            if (platform::Texture* texture = s->tileTexture[i].get()) {
                const int tw = std::min(s->tilePixelWidth[i], e.uploadCopy->width - left);
                const int th = std::min(s->tilePixelHeight[i], e.uploadCopy->height - top);
                writeTexture3(texture, 0, e.uploadCopy->pixels, left, top, std::max(tw, 0),
                              std::max(th, 0), e.uploadCopy->width);
            }
            left += s->tilePixelWidth[i];
        }
    // The pixel copy is shared with sp_sv and re-uploads; it follows the picture shown.
    ImageBuffer* copy = nullptr;
    copyImage(&copy, e.uploadCopy.get());
    if (copy) s->pixelCopy.reset(copy, [](ImageBuffer* p) { freeImage(&p); });
    s->dirty = 1;
}

// Waits in real time (the virtual clock stands still meanwhile) while `ready` is false
// and the thread still works; bounded so that a stuck thread cannot hang the engine.
template <class Ready>
bool awaitFrame(const AnimationEntry& e, Ready&& ready) {
    for (int i = 0; i < 10000; ++i) {
        if (ready()) return true;
        if (e.runState.load(std::memory_order_acquire) != 1 ||
            e.problem.load(std::memory_order_acquire) != kNoProblem)
            return ready();
        platform::sleepRealMs(1);
    }
    return ready();
}

void reportProblem(Engine& engine, AnimationEntry& e) {
    const int problem = e.problem.exchange(kNoProblem, std::memory_order_acq_rel);
    if (problem == kNoProblem) return;
    std::string who = usesPreload(e) ? "bufferThread0" : "bufferThread1";
    if (problem == kPluginFailed) who = "uTheoraLib::decodeframe";
    errord(engine,
           std::to_string(e.sprite) + " " + who + " loadJpegImage " +
               std::to_string(e.problemFrame.load()),
           false);
}

// The due frame onto the sprite, if it is ready (the virtual clock waits for it).
void uploadDueFrame(Engine& engine, AnimationEntry& e, uint32_t nowMs) {
    const uint32_t start = e.start.load(std::memory_order_relaxed);
    const int64_t due = dueFrame(int64_t(int32_t(nowMs - start)), e.frames, e.durationMs);
    const uint32_t epoch = e.epoch.load(std::memory_order_relaxed);
    if (due < passFirst(e, epoch) || (due == e.shown && epoch == e.shownEpoch)) return;
    const bool wait = engine.clock.isVirtual();
    if (usesPreload(e)) {
        // Frames past the pictures the file holds show its last one.
        const uint32_t index = uint32_t(std::min<int64_t>(due, int64_t(e.preloadSlots) - 1));
        auto ready = [&] { return e.preloadedCount.load(std::memory_order_acquire) > index; };
        if (!(wait ? awaitFrame(e, ready) : ready())) return;
        ImageBuffer* image = e.preloaded[index].load(std::memory_order_acquire);
        if (!image) return;
        showFrame(engine, e, *image);
        if (e.loops == 1) {  // played once: the frame is not needed again
            e.preloaded[index].store(nullptr, std::memory_order_release);
            freeImage(&image);
        }
    } else {
        const uint64_t wanted = frameTag(epoch, uint32_t(due));
        auto ready = [&] { return takeFresh(e) == wanted; };
        if (wait)
            awaitFrame(e, ready);
        else
            takeFresh(e);  // the newest frame handed over, whichever it is
        const uint64_t tag = e.tags[e.front];
        // Only a frame of this pass that has not been shown and is not ahead of time.
        if (tag == kNoTag || uint32_t(tag >> 32) != epoch) return;
        const int64_t index = int64_t(uint32_t(tag));
        if (index > due || (epoch == e.shownEpoch && index <= e.shown)) return;
        if (!e.buffers[e.front]) return;
        showFrame(engine, e, *e.buffers[e.front]);
        e.shown = index;
        e.shownEpoch = epoch;
        e.currentIndex = uint32_t(index);
        return;
    }
    e.shown = due;
    e.shownEpoch = epoch;
    e.currentIndex = uint32_t(due);
}

// EffectSkip suppresses the movie frames of the sprite's kind (bit 1 window sprites).
bool effectSkipped(const Engine& engine, const SpriteState& s) {
    const bool window = (s.loadFlags & 3) != 0;
    return (engine.settings.EffectSkip & (window ? 2 : 1)) != 0;
}

std::shared_ptr<MovieSource> readMovie(Engine& engine, const AnimationRequest& q) {
    auto source = std::make_shared<MovieSource>();
    uint8_t* data = nullptr;
    size_t size = 0, capacity = 0;
    if (!loadFile(engine, q.file, data, size, capacity)) {
        alignedFree(data);
        return nullptr;
    }
    source->data.reset(data);
    source->size = size;
    MovieHeader& h = source->header;
    const MovieHeaderResult result = parseMovieHeader(data, size, q.fps, h);
    switch (result) {
        case MovieHeaderResult::Ok:
            break;
        case MovieHeaderResult::NotMjpgAvi:
            reportSprite(engine, q.sprite, std::string(moviemsg::kBadAvi) + fourccHex(h.fourcc));
            return nullptr;
        case MovieHeaderResult::UnknownKind:
            reportSprite(engine, q.sprite, std::string(moviemsg::kBadKind) + fourccHex(h.magic));
            return nullptr;
        default:
            reportSprite(engine, q.sprite,
                         " " + std::string(moviemsg::kHeaderFormat) + std::string(q.file));
            return nullptr;
    }
    if (h.kind == MovieKind::Theora) return source;
    source->table = buildFrameTable(data, h);
    for (const ChunkIssue& issue : source->table.issues) {
        if (issue.kind == ChunkIssue::NoPicture) {
            reportSprite(engine, q.sprite, moviemsg::kChunkNoPicture);
        } else {
            errord(engine,
                   std::string(issue.kind == ChunkIssue::UnknownId ? moviemsg::kFirstChunk
                                                                   : moviemsg::kFrameNoPicture) +
                       " " + std::to_string(q.sprite) + std::string(moviemsg::kChunkReadError) +
                       fourccHex(issue.id) + " " + std::to_string(issue.offset),
                   false);
        }
    }
    if (source->table.frames.empty()) {
        reportSprite(engine, q.sprite, moviemsg::kCannotRead);
        return nullptr;
    }
    return source;
}

int roundUp32(uint32_t v) {
    return int((v + 31) & ~31u);
}

// The plug-in side of the start: decoder, frame images, the stream's headers.
bool openTheora(Engine& engine, AnimationEntry& e, std::string_view file) {
    if (!loadTheoraPlugin(engine)) return false;
    e.plugin = movieState(engine).plugin;
    const MovieHeader& h = e.source->header;
    const int w = roundUp32(h.width), hgt = roundUp32(h.height);
    for (auto& b : e.buffers) {
        b.reset(createImage(w, hgt, 32));
        if (!b) {
            errorc(engine, std::string(file) + std::string(moviemsg::kCannotOpen), true);
            return false;
        }
    }
    e.decoder = e.plugin.create();
    if (!e.decoder) {
        errorc(engine, std::string(file) + std::string(moviemsg::kCannotOpen), true);
        return false;
    }
    e.writing = e.buffers[e.back].get();
    if (e.plugin.load(e.decoder, const_cast<MovieSource*>(e.source.get()), readStream,
                      streamSize, &e, rowAddress, releaseNothing, convertFrame) == 0) {
        errord(engine, moviemsg::kPluginLoad, false);
        errorc(engine, std::string(file) + std::string(moviemsg::kCannotOpen2), true);
        for (auto& b : e.buffers) b.reset();
        return false;
    }
    e.plugin.setvrevers(e.decoder, 1);
    return true;
}

// The sprite's picture for the movie: the frame size, black until the first frame.
bool createMovieState(Engine& engine, const AnimationRequest& q, uint32_t width,
                      uint32_t height) {
    ImageBuffer* image = createImage(int(width), int(height), 32);
    if (!image) {
        reportSprite(engine, q.sprite, moviemsg::kNoTexture);
        return false;
    }
    for (int i = 0; i < image->pixelCount; ++i) image->pixels[i] = 0xFF000000u;
    if (!installSpriteImage(engine, q.sprite, image, q.loadFlags)) {
        reportSprite(engine, q.sprite, moviemsg::kNoTexture);
        return false;
    }
    return true;
}

void playSoundPart(Engine& engine, const AnimationRequest& q, uint32_t length) {
    if (!soundLoadPart(engine, 0, q.file, kEngineHeaderBytes, length)) {
        errorc(engine, std::string(q.file) + std::string(moviemsg::kSoundOpen), true);
        return;
    }
    soundSetChannelLevel(engine, 0, 100, 0);
    soundPlay(engine, 0, 1, 0, 0);
}

}  // namespace

MovieState& movieState(Engine& engine) {
    auto& state = engine.renderer->movies;
    if (!state) state = std::make_shared<MovieState>();
    return *state;
}

bool spriteAnimated(const Engine& engine, int n) {
    const auto& state = engine.renderer->movies;
    return state && state->entries.count(n) != 0;
}

void stopAnimation(Engine& engine, int n) {
    auto& state = engine.renderer->movies;
    if (!state) return;
    auto it = state->entries.find(n);
    if (it == state->entries.end()) return;
    std::shared_ptr<AnimationEntry> e = it->second;
    state->entries.erase(it);
    stopThread(engine, *e);
}

void stopAllAnimations(Engine& engine) {
    auto& state = engine.renderer->movies;
    if (!state) return;
    while (!state->entries.empty()) stopAnimation(engine, state->entries.begin()->first);
}

bool startAnimation(Engine& engine, const AnimationRequest& q) {
    const int n = q.sprite;
    if (!checkSpriteNumber(engine, n)) return false;
    leaveSpriteAnimation(engine, n);
    stopAnimation(engine, n);
    SpriteTable& t = spriteTable(engine);
    auto e = std::make_shared<AnimationEntry>();
    e->sprite = n;
    e->loops = q.loops;
    e->variant = q.variant;
    e->fps = q.fps;
    e->currentIndex = uint32_t(std::max(q.firstFrame, 0));
    e->firstFrame = int(e->currentIndex);
    e->restartFrame = std::max(q.restartFrame, 0);
    e->clock = &engine.clock;
    if (engine.jumpMode) {
        installSpritePlaceholder(engine, n, q.loadFlags, 0, 1, 1);
        copyName(t.records[n].fileName, sizeof t.records[n].fileName, q.file);
        t.records[n].textFont[0] = kKindImage;
        e->placeholder = true;
        movieState(engine).entries[n] = e;
        return true;
    }
    std::shared_ptr<MovieSource> source = readMovie(engine, q);
    if (!source) {
        markSpriteForDeletion(t, n);
        return false;
    }
    const MovieHeader& h = source->header;
    if (h.kind == MovieKind::Theora) e->variant |= kVariantPlugin;
    e->frames = h.frames;
    e->durationMs = h.durationMs;
    if (q.frameCount > 0) {
        e->frames = uint32_t(q.frameCount);
        if (q.fps > 0)
            e->durationMs = uint32_t(uint64_t(e->frames) * 1000 / uint32_t(q.fps));
        else
            e->durationMs = uint32_t(uint64_t(h.durationMs) * e->frames / h.frames);
        if (q.durationMs > 0) e->durationMs = q.durationMs;
        e->durationMs = std::max<uint32_t>(e->durationMs, 1);
    }
    // Frame numbers beyond the movie mean its last frame.
    const int last = int(std::min<uint32_t>(e->frames - 1, INT32_MAX));
    e->firstFrame = std::min(e->firstFrame, last);
    e->restartFrame = std::min(e->restartFrame, last);
    e->currentIndex = uint32_t(e->firstFrame);
    e->source = source;
    std::memcpy(&e->filters, &t.records[n], sizeof e->filters);
    if (!createMovieState(engine, q, h.width, h.height)) {
        markSpriteForDeletion(t, n);
        return false;
    }
    SpriteRecord& r = t.records[n];
    copyName(r.fileName, sizeof r.fileName, q.file);
    r.textFont[0] = kKindImage;
    if (e->variant & kVariantPlugin) {
        if (!openTheora(engine, *e, q.file)) {
            markSpriteForDeletion(t, n);
            return false;
        }
    } else {
        if (usesPreload(*e)) {
            e->preloadSlots = uint32_t(
                std::min<size_t>(e->frames, e->source->table.frames.size()));
            e->preloaded.reset(new std::atomic<ImageBuffer*>[e->preloadSlots]);
            for (uint32_t i = 0; i < e->preloadSlots; ++i) e->preloaded[i].store(nullptr);
        }
        if (!(e->variant & kVariantNoFirstFrame)) {
            ImageBuffer* first = decodePicture(*e, e->currentIndex);
            if (!first) {
                reportSprite(engine, n, moviemsg::kCannotRead);
                markSpriteForDeletion(t, n);
                return false;
            }
            showFrame(engine, *e, *first);
            freeImage(&first);
        }
    }
    if (h.soundLength != 0) playSoundPart(engine, q, h.soundLength);
    // A play-once movie deletes its sprite at the end, as motions with delete-at-end do.
    r.animated = q.loops == 1 ? 1 : 0;
    e->start.store(engine.clock.timeGetTime() + uint32_t(q.delay) -
                   uint32_t(frameMs(*e, e->currentIndex)));
    e->runState.store(1);
    movieState(engine).entries[n] = e;
    try {
        e->thread = std::thread(threadMain, e);
    } catch (const std::system_error&) {
        e->runState.store(-1);
    }
    return true;
}

bool animationSaveEntry(const Engine& engine, int n, AnimationSaveEntry& out) {
    const auto& state = engine.renderer->movies;
    if (!state) return false;
    auto it = state->entries.find(n);
    if (it == state->entries.end()) return false;
    const AnimationEntry& e = *it->second;
    out.loops = e.loops;
    out.variant = e.variant;
    out.frames = e.frames;  // 0 for a placeholder: the movie's own count when it opens
    out.durationMs = e.durationMs;
    out.soundLength = e.source ? e.source->header.soundLength : 0;
    out.fps = e.fps;
    out.restartFrame = e.restartFrame;
    return true;
}

bool resumeAnimation(Engine& engine, int n, std::string_view file, int loadFlags,
                     const AnimationSaveEntry& saved) {
    AnimationRequest q;
    q.sprite = n;
    q.file = file;
    q.loadFlags = loadFlags;
    q.loops = saved.loops;
    // The plug-in bit follows the file's container, not what the save claims.
    q.variant = saved.variant & ~kVariantPlugin;
    q.fps = saved.fps;
    q.firstFrame = q.restartFrame = saved.restartFrame;
    q.frameCount = int(std::min<uint32_t>(saved.frames, INT32_MAX));
    q.durationMs = saved.frames ? saved.durationMs : 0;
    return startAnimation(engine, q);
}

void updateAnimations(Engine& engine) {
    auto& state = engine.renderer->movies;
    if (!state || state->entries.empty()) return;
    SpriteTable& t = spriteTable(engine);
    const uint32_t nowMs = engine.clock.timeGetTime();
    std::vector<int> finished;
    for (auto& [n, ptr] : state->entries) {
        AnimationEntry& e = *ptr;
        if (e.placeholder) continue;
        SpriteState* s = displayedState(t, n);
        if (!s || t.records[n].fileName[0] == '\0') {
            reportSprite(engine, n, moviemsg::kNoImageIfList);
            markSpriteForDeletion(t, n);
            finished.push_back(n);
            continue;
        }
        reportProblem(engine, e);
        const uint32_t start = e.start.load(std::memory_order_relaxed);
        if (int64_t(int32_t(nowMs - start)) >= int64_t(e.durationMs)) {
            if (e.loops == 1) {
                markSpriteForDeletion(t, n);
                finished.push_back(n);
                continue;
            }
            if (e.loops > 1) --e.loops;
            e.currentIndex = uint32_t(e.restartFrame);
            e.start.store(nowMs - uint32_t(frameMs(e, e.restartFrame)),
                          std::memory_order_release);
            e.epoch.fetch_add(1, std::memory_order_acq_rel);
        }
        if (effectSkipped(engine, *s)) continue;
        uploadDueFrame(engine, e, nowMs);
    }
    for (int n : finished) stopAnimation(engine, n);
}

bool animationInfo(const Engine& engine, int n, AnimationInfo& out) {
    const auto& state = engine.renderer->movies;
    if (!state) return false;
    auto it = state->entries.find(n);
    if (it == state->entries.end()) return false;
    const AnimationEntry& e = *it->second;
    out.frames = e.frames;
    out.durationMs = e.durationMs;
    out.loops = e.loops;
    out.variant = e.variant;
    out.start = e.start.load();
    out.shownFrame = e.shown;
    out.frameImageWidth = e.buffers[0] ? e.buffers[0]->width : 0;
    out.frameImageHeight = e.buffers[0] ? e.buffers[0]->height : 0;
    out.threadRunning = e.runState.load() == 1;
    return true;
}

}  // namespace tsumugi
