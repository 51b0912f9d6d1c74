// The SDL2 audio backend: SDL's audio thread pulls the mix at 44100 Hz 16-bit stereo.
#include <SDL.h>

#include "platform/audio.h"

namespace tsumugi::platform {
namespace {

// 512 frames (11.6 ms) per callback keeps the delay from a play request to its first
// audible sample well under 50 ms.
constexpr Uint16 kCallbackFrames = 512;

class SdlAudioDevice final : public AudioDevice {
  public:
    SdlAudioDevice() : AudioDevice(AudioBackend::Sdl) {}
    ~SdlAudioDevice() override {
        if (id_ != 0) SDL_CloseAudioDevice(id_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(std::string& error) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = std::string("SDL_InitSubSystem(audio): ") + SDL_GetError();
            return false;
        }
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(kOutputRate);
        want.format = AUDIO_S16SYS;
        want.channels = kOutputChannels;
        want.samples = kCallbackFrames;
        want.callback = &SdlAudioDevice::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts to whatever the output really is.
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (id_ == 0) {
            error = std::string("SDL_OpenAudioDevice: ") + SDL_GetError();
            return false;
        }
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }

  private:
    SDL_AudioDeviceID id_ = 0;
    bool initialised_ = false;

    static void callback(void* self, Uint8* stream, int len) {
        static_cast<SdlAudioDevice*>(self)->mix(reinterpret_cast<int16_t*>(stream),
                                                static_cast<uint32_t>(len) / 4);
    }
};

class NullAudioDevice final : public AudioDevice {
  public:
    NullAudioDevice() : AudioDevice(AudioBackend::Null) {}
};

}  // namespace

std::unique_ptr<AudioDevice> createAudioDevice(AudioBackend backend, std::string& error) {
    if (backend == AudioBackend::Null) return std::make_unique<NullAudioDevice>();
    auto device = std::make_unique<SdlAudioDevice>();
    if (!device->open(error)) return nullptr;
    return device;
}

}  // namespace tsumugi::platform
