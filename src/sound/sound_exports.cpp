// The sound exports for plug-ins: sd, sd_stop, sd_status, the device, and the live
// volume and switch settings by kind.
#include "sound/sound.h"
#include "sound/sound_state.h"

namespace {

// The pointer is looked up on each call and may be null, so the callers here test it before use.
tsumugi::Engine* engineOrNull() {
    return tsumugi::activeEngine();
}

// Kinds 0 stream, 1 master, 2 movie, 3 music, 4 effects, 5 system effects, 6 voices,
// 7 system voices.
void volumeMute(int kind, int** volume, int** mute) {
    tsumugi::Engine* engine = engineOrNull();
    // With no engine, or a kind outside 0-7, neither output is written, so a caller that wants to
    // notice this must set its pointers beforehand.
    if (!engine) return;
    tsumugi::Settings& s = engine->settings;
    // These end up pointing into engine.settings itself, so writing through them changes the
    // setting in place; no channel mix is recomputed here.
    int* v = nullptr;
    int* m = nullptr;
    switch (kind) {
        case 0:
            // Kind 0 is the odd one: the volume slot gives the stream buffer size and the mute
            // slot gives GlobalFocus.
            v = &s.StreamBufferSize, m = &s.GlobalFocus;
            break;
        case 1:
            v = &s.MasterVolume, m = &s.MasterMute;
            break;
        case 2:
            v = &s.MovieVolume, m = &s.MovieMute;
            break;
        case 3:
            v = &s.BgmVolume, m = &s.BgmMute;
            break;
        case 4:
            v = &s.SeVolume, m = &s.SeMute;
            break;
        case 5:
            v = &s.SysSeVolume, m = &s.SysSeMute;
            break;
        case 6:
            v = &s.VoVolume, m = &s.VoMute;
            break;
        case 7:
            v = &s.SysVoVolume, m = &s.SysVoMute;
            break;
        default:
            return;
    }
    if (volume) *volume = v;
    if (mute) *mute = m;
}

}  // namespace

extern "C" {

int sd(int channel, const char* file, int fadeIn, int delay, int level, int pan, int plays,
       int start) {
    tsumugi::Engine* engine = engineOrNull();
    // The null test must come before the call, because building a string_view from a null pointer
    // is undefined.
    if (!engine || !file) return -1;
    return tsumugi::soundCommand(*engine, channel, file, fadeIn, delay, level, pan, plays, start);
}

void sd_stop(int channel, int fadeOut, int delay) {
    if (tsumugi::Engine* engine = engineOrNull())
        tsumugi::soundStopCommand(*engine, channel, fadeOut, delay);
}

int sd_status(int channel) {
    tsumugi::Engine* engine = engineOrNull();
    // An invalid channel looks the same as a stopped one, since 2 is also the stopped state.
    if (!engine || !tsumugi::validChannel(channel)) return 2;
    // A queued request reports 0 before the channel's own state is asked, and that includes a
    // delayed stop.
    return tsumugi::hasPendingSound(*engine, channel) ? 0 : tsumugi::soundStatus(*engine, channel);
}

// The sound device (null before sd_create).
void getDirectSound(void** device) {
    tsumugi::Engine* engine = engineOrNull();
    // SoundState keeps ownership of the device, so the pointer handed out must not be deleted or
    // used after shutdown.
    if (!device) return;
    *device = engine && engine->sound ? engine->sound->device.get() : nullptr;
}

void getVolumeMute(int kind, int** volume, int** mute) {
    volumeMute(kind, volume, mute);
}
void getSoundFlag(int** volume, int** mute) {
    volumeMute(0, volume, mute);
}
void getSoundMaster(int** volume, int** mute) {
    volumeMute(1, volume, mute);
}
void getSoundMovie(int** volume, int** mute) {
    volumeMute(2, volume, mute);
}
void getSoundBgm(int** volume, int** mute) {
    volumeMute(3, volume, mute);
}
void getSoundSe(int** volume, int** mute) {
    volumeMute(4, volume, mute);
}
void getSoundSysSe(int** volume, int** mute) {
    volumeMute(5, volume, mute);
}
void getSoundVo(int** volume, int** mute) {
    volumeMute(6, volume, mute);
}
void getSoundSysVo(int** volume, int** mute) {
    volumeMute(7, volume, mute);
}

}  // extern "C"
