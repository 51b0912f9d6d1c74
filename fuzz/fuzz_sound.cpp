// Sound loading under libFuzzer: the input is loaded into a channel as a sound file (WAV,
// Ogg Vorbis through the plug-in, or anything else) and, when it loads, played for half a
// second of engine time on the null device with a seek and a loop in between. The
// sanitizers report any read outside the file and the channel code must neither hang nor
// crash on whatever the decoders return.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/engine.h"
#include "script/file_layer.h"
#include "sound/channel_internal.h"
#include "sound/sound.h"

namespace {

tsumugi::Engine& fuzzEngine() {
    static std::unique_ptr<tsumugi::Engine> engine = [] {
        auto e = std::make_unique<tsumugi::Engine>();
        e->dialogs.headless = true;
        e->clock.reset(true);
        e->options.nullAudio = true;
        e->options.pluginDirectory = FUZZ_PLUGIN_DIR;
        e->settings.StreamBufferSize = 4;  // small halves: the refill paths run often
        tsumugi::createSoundDevice(*e);
        return e;
    }();
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tsumugi;
    Engine& engine = fuzzEngine();
    SoundState& s = *engine.sound;
    SoundFileData file;
    file.data = alignedAllocate(size);
    if (!file.data) return 0;
    std::memcpy(file.data, data, size);
    file.size = size;
    bool loaded;
    {
        SoundLock lock(s.lock);
        loaded = loadChannelLocked(engine, s.channels[1], "fuzz", file, lock);
        if (loaded) playLocked(engine, s.channels[1], 2, 0, 0, lock);
    }
    if (loaded) {
        engine.clock.sleep(200);
        pumpSound(engine);
        soundSeekSample(engine, 1, size % 5000);
        soundSetLoop(engine, 1, 0, size % 700, size % 3000);
        engine.clock.sleep(300);
        pumpSound(engine);
        soundNowMilliseconds(engine, 1);
    }
    soundStop(engine, 1, 0);
    return 0;
}
