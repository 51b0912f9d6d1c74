// The sound commands: sd_create, the sd family on channels 0..29 (other numbers do
// nothing), and the category volume, switch and ducking settings with their getters.
#include <algorithm>
#include <cmath>

#include "script/cmd_general.h"
#include "script/commands.h"
#include "sound/channel_internal.h"
#include "sound/sound.h"

namespace tsumugi {
namespace {

// --- categories and switches ---

struct CategorySetting {
    // The four names serve twice: registerCategory registers the handlers under them, and each
    // handler passes the same string to enterCommand.
    const char* setVolume;
    const char* getVolume;
    const char* setMute;
    const char* getMute;
    // Pointers to members name a field without naming an object. They are applied to
    // engine.settings inside the handlers, so the table can stay constexpr and hold no engine.
    int Settings::*volume;
    int Settings::*mute;
};

constexpr CategorySetting kCategories[] = {
    {"setMasterVolume", "getMasterVolume", "setMasterMute", "getMasterMute",
     &Settings::MasterVolume, &Settings::MasterMute},
    {"setBgmVolume", "getBgmVolume", "setBgmMute", "getBgmMute", &Settings::BgmVolume,
     &Settings::BgmMute},
    {"setSeVolume", "getSeVolume", "setSeMute", "getSeMute", &Settings::SeVolume,
     &Settings::SeMute},
    {"setSysSeVolume", "getSysSeVolume", "setSysSeMute", "getSysSeMute", &Settings::SysSeVolume,
     &Settings::SysSeMute},
    {"setVoVolume", "getVoVolume", "setVoMute", "getVoMute", &Settings::VoVolume,
     &Settings::VoMute},
    {"setSysVoVolume", "getSysVoVolume", "setSysVoMute", "getSysVoMute", &Settings::SysVoVolume,
     &Settings::SysVoMute},
};

// Settings changed while channel workers may read them are written under the sound lock.
template <typename F>
void changeSettings(Engine& engine, F f) {
    // With no sound state there is no lock to hold, so the change is made directly.
    if (!engine.sound) return f();
    std::lock_guard<std::mutex> hold(engine.sound->lock);
    f();
}

// The row is a template argument because a handler receives only the engine and the arguments.
// Each instance is then a separate plain function that registerCommand can take.
template <int I>
void cmdSetCategoryVolume(Engine& engine, ArgumentInterface& args) {
    const CategorySetting& c = kCategories[I];
    if (!enterCommand(engine, args, c.setVolume, 0, 1)) return;
    // Out-of-range volumes are pulled to the nearest end: 150 is stored as 100 and -5 as 0.
    const int v = std::clamp(args.getInt(1), 0, 100);
    changeSettings(engine, [&] { engine.settings.*c.volume = v; });
    // This runs after changeSettings has released the lock. Moved into the lambda, it would run
    // with a mutex held that the same thread cannot take again. Without a sound state the value is
    // just stored.
    if (engine.sound) applySoundCategories(engine);
}

template <int I>
void cmdSetCategoryMute(Engine& engine, ArgumentInterface& args) {
    const CategorySetting& c = kCategories[I];
    if (!enterCommand(engine, args, c.setMute, 0, 1)) return;
    // The switch is stored as 0 or 1 whatever the script passes, so -3 becomes 1.
    const int v = args.getInt(1) != 0 ? 1 : 0;
    changeSettings(engine, [&] { engine.settings.*c.mute = v; });
    if (engine.sound) applySoundCategories(engine);
}

// The result goes back through argument 1. Commands that write a result pass 1 as enterCommand's
// fourth argument, and the others pass 0.
template <int I>
void cmdGetCategoryVolume(Engine& engine, ArgumentInterface& args) {
    const CategorySetting& c = kCategories[I];
    if (!enterCommand(engine, args, c.getVolume, 1, 1)) return;
    args.setInt(1, engine.settings.*c.volume);
}

template <int I>
void cmdGetCategoryMute(Engine& engine, ArgumentInterface& args) {
    const CategorySetting& c = kCategories[I];
    if (!enterCommand(engine, args, c.getMute, 1, 1)) return;
    args.setInt(1, engine.settings.*c.mute);
}

struct SwitchSetting {
    const char* set;
    const char* get;
    int Settings::*field;
};

// Indexed by the template argument of cmdSetSwitch and cmdGetSwitch, and paired with the
// registerSwitch lines in the same way as the category table.
constexpr SwitchSetting kSwitches[] = {
    {"setVoiceCancel", "getVoiceCancel", &Settings::VoiceCancel},
    {"setVoiceWait", "getVoiceWait", &Settings::VoiceWait},
    {"setBgmVolDown", "getBgmVolDown", &Settings::BgmVolDown},
    {"setSeVolDown", "getSeVolDown", &Settings::SeVolDown},
};

// Unlike the category setters, this only stores the value and does not call applySoundCategories.
template <int I>
void cmdSetSwitch(Engine& engine, ArgumentInterface& args) {
    const SwitchSetting& c = kSwitches[I];
    if (!enterCommand(engine, args, c.set, 0, 1)) return;
    const int v = args.getInt(1) != 0 ? 1 : 0;
    changeSettings(engine, [&] { engine.settings.*c.field = v; });
}

template <int I>
void cmdGetSwitch(Engine& engine, ArgumentInterface& args) {
    const SwitchSetting& c = kSwitches[I];
    if (!enterCommand(engine, args, c.get, 1, 1)) return;
    args.setInt(1, engine.settings.*c.field);
}

void cmdSetBgmMinMax(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setBgmMinMax", 0, 2)) return;
    const int low = std::clamp(args.getInt(1), 0, 100), high = std::clamp(args.getInt(2), 0, 100);
    // Both ends are written under one hold of the lock, so a reader that holds it cannot see a new
    // minimum beside an old maximum.
    changeSettings(engine, [&] {
        engine.settings.BgmMin = low;
        engine.settings.BgmMax = high;
    });
}

// --- channels ---

void cmdSdCreate(Engine& engine, ArgumentInterface&) {
    // There are no arguments to take in, so the command name is set directly instead of through
    // enterCommand.
    setCommandName(engine, "sd_create");
    createSoundDevice(engine);
}

// Only the channel and the file are required. With just those two, soundCommand receives 0, 0,
// 100, 0, 1 and 0 for the rest.
void cmdSd(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd", 0, 2, 8)) return;
    const int channel = args.getInt(1);
    const EString file(args.getString(2));
    soundCommand(engine, channel, file, optionalInt(args, 3, 0), optionalInt(args, 4, 0),
                 optionalInt(args, 5, 100), optionalInt(args, 6, 0), optionalInt(args, 7, 1),
                 optionalInt(args, 8, 0));
}

void cmdSdLoad(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd_load", 0, 2)) return;
    const int channel = args.getInt(1);
    const EString file(args.getString(2));
    if (!validChannel(channel)) return;
    // This comes before the jumpMode test, so a pending sound on the channel is run even when the
    // load itself is skipped. Running it first also keeps the earlier request ahead of this load.
    runPendingSound(engine, channel);
    if (!engine.jumpMode) soundLoad(engine, channel, file);
}

void cmdSdPlay(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd_play", 0, 1, 6)) return;
    const int channel = args.getInt(1);
    const int fadeIn = optionalInt(args, 2, 0), level = optionalInt(args, 3, 100);
    const int pan = optionalInt(args, 4, 0), plays = optionalInt(args, 5, 1);
    const int start = optionalInt(args, 6, 0);
    if (!validChannel(channel) || engine.jumpMode) return;
    pumpSound(engine);
    SoundState& s = soundState(engine);
    // From here on only the Locked variants are used: std::mutex is not recursive, so a call that
    // took s.lock again on this thread would deadlock. They receive the lock object itself, not
    // just the promise that it is held.
    SoundLock lock(s.lock);
    SoundChannel& ch = s.channels[channel];
    // Rewind, level and pan come before playLocked, so playback starts from a known position with
    // its level and pan already in place. The 0 passed as the time makes both settings immediate.
    rewindLocked(engine, ch, lock);
    setFadeLevelLocked(engine, ch, level, 0);
    setPanLocked(engine, ch, pan, 0);
    // A negative start is raised to 0 before the cast; otherwise -1 would turn into 4294967295.
    playLocked(engine, ch, plays, fadeIn, static_cast<uint32_t>(std::max(start, 0)), lock);
}

void cmdSdPause(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd_pause", 0, 2)) return;
    soundPause(engine, args.getInt(1), args.getInt(2) != 0);
}

void cmdSdStop(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd_stop", 0, 1, 3)) return;
    soundStopCommand(engine, args.getInt(1), optionalInt(args, 2, 0), optionalInt(args, 3, 0));
}

void cmdSdVolume(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd_volume", 0, 2, 3)) return;
    const int channel = args.getInt(1), level = args.getInt(2), ms = optionalInt(args, 3, 0);
    if (!validChannel(channel)) return;
    // In jumpMode the target goes straight into the channel and no slide is started. The clamp is
    // needed here because soundSetFadeLevel is bypassed: level 150 over 500 ms just stores 100.
    if (engine.jumpMode) {
        SoundState& s = soundState(engine);
        std::lock_guard<std::mutex> hold(s.lock);
        s.channels[channel].fadeLevel = std::clamp(level, 0, 100);
        return;
    }
    soundSetFadeLevel(engine, channel, level, ms);
}

void cmdSdVolume2(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd_volume2", 0, 2, 3)) return;
    const int channel = args.getInt(1), level = args.getInt(2), ms = optionalInt(args, 3, 0);
    // Here jumpMode keeps the normal call and only shortens the slide to 0 ms, whereas sd_volume
    // writes the field itself.
    soundSetChannelLevel(engine, channel, level, engine.jumpMode ? 0 : ms);
}

void cmdSdPanpot(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd_panpot", 0, 2, 3)) return;
    const int channel = args.getInt(1), pan = args.getInt(2), ms = optionalInt(args, 3, 0);
    if (!validChannel(channel)) return;
    // The same shortcut as in sd_volume, with a range of -100 to 100: a pan of -250 is stored as
    // -100.
    if (engine.jumpMode) {
        SoundState& s = soundState(engine);
        std::lock_guard<std::mutex> hold(s.lock);
        s.channels[channel].pan = std::clamp(pan, -100, 100);
        return;
    }
    soundSetPan(engine, channel, pan, ms);
}

void cmdSdStatus(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd_status", 1, 2)) return;
    const int channel = args.getInt(1);
    if (!validChannel(channel)) return;
    // A channel whose sound is still pending reports 0 without soundStatus being asked. For an
    // invalid channel the handler returns earlier and writes no result.
    args.setInt(2, hasPendingSound(engine, channel) ? 0 : soundStatus(engine, channel));
}

void cmdSdGetFile(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "sd_getFile", 1, 2)) return;
    const int channel = args.getInt(1);
    if (validChannel(channel)) args.setString(2, soundName(engine, channel));
}

template <bool InTime>
void cmdSdSeek(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, InTime ? "sd_seekTime" : "sd_seekSample", 0, 2)) return;
    const int channel = args.getInt(1);
    const int64_t to = args.getInt(2);
    // A seek that arrives while a sound is pending is dropped, not kept for later.
    if (!validChannel(channel) || hasPendingSound(engine, channel)) return;
    if (InTime)
        soundSeekMilliseconds(engine, channel, to);
    else
        soundSeekSample(engine, channel, to);
}

// The values index kQueryNames, so both lists must keep the same order: kTotalTime is 3 and
// selects "sd_totalTime".
enum Query { kNowSample, kNowTime, kTotalSample, kTotalTime };
constexpr const char* kQueryNames[] = {"sd_nowSample", "sd_nowTime", "sd_totalSample",
                                       "sd_totalTime"};

template <int Q>
void cmdSdQuery(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, kQueryNames[Q], 1, 2)) return;
    const int channel = args.getInt(1);
    if (!validChannel(channel)) return;
    // Stays 0 when a sound is pending, so the script still gets a result for any valid channel.
    uint32_t v = 0;
    if (!hasPendingSound(engine, channel)) {
        switch (Q) {
            case kNowSample:
                v = soundNowSample(engine, channel);
                break;
            case kNowTime:
                v = soundNowMilliseconds(engine, channel);
                break;
            case kTotalSample:
                v = soundTotalSamples(engine, channel);
                break;
            default:
                v = soundTotalMilliseconds(engine, channel);
                break;
        }
    }
    // Script integers are signed, so values above 2147483647 arrive negative: 3000000000 reads as
    // -1294967296.
    args.setInt(2, static_cast<int32_t>(v));
}

// Both forms need all four arguments. Arguments 2 to 4 are converted alike and passed to
// soundSetLoop in the same order, as samples.
template <bool InTime>
void cmdSdLoop(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, InTime ? "sd_loopTime" : "sd_loopSample", 0, 4)) return;
    const int channel = args.getInt(1);
    if (!validChannel(channel)) return;
    uint32_t v[3];
    const double rate = soundSampleRate(engine, channel);
    for (int i = 0; i < 3; ++i) {
        // Times become samples with the fraction dropped: 33 ms at 22050 Hz gives 727.65, so 727.
        // The rate is a double, so the product cannot overflow an int.
        const double x =
            InTime ? std::trunc(args.getInt(i + 2) * rate / 1000.0) : args.getInt(i + 2);
        // Converting a negative double straight to uint32_t is undefined, so the value passes
        // through int64_t and then wraps: -1 becomes 4294967295. The clamp keeps x within what
        // int64_t can hold.
        v[i] =
            static_cast<uint32_t>(static_cast<int64_t>(std::clamp(x, -4294967295.0, 4294967295.0)));
    }
    soundSetLoop(engine, channel, v[0], v[1], v[2]);
}

// Names and handlers are taken with the same I, so a command cannot end up on another category's
// field.
template <int I>
void registerCategory(Engine& engine) {
    registerCommand(engine, kCategories[I].setVolume, cmdSetCategoryVolume<I>);
    registerCommand(engine, kCategories[I].getVolume, cmdGetCategoryVolume<I>);
    registerCommand(engine, kCategories[I].setMute, cmdSetCategoryMute<I>);
    registerCommand(engine, kCategories[I].getMute, cmdGetCategoryMute<I>);
}

template <int I>
void registerSwitch(Engine& engine) {
    registerCommand(engine, kSwitches[I].set, cmdSetSwitch<I>);
    registerCommand(engine, kSwitches[I].get, cmdGetSwitch<I>);
}

}  // namespace

// The indexes are written out because template arguments must be compile-time constants. They
// cover rows 0 to 5 of kCategories and 0 to 3 of kSwitches.
void registerSoundCommands(Engine& engine) {
    registerCategory<0>(engine);
    registerCategory<1>(engine);
    registerCategory<2>(engine);
    registerCategory<3>(engine);
    registerCategory<4>(engine);
    registerCategory<5>(engine);
    registerSwitch<0>(engine);
    registerSwitch<1>(engine);
    registerSwitch<2>(engine);
    registerSwitch<3>(engine);
    registerCommand(engine, "setBgmMinMax", cmdSetBgmMinMax);
    registerCommand(engine, "sd_create", cmdSdCreate);
    registerCommand(engine, "sd", cmdSd);
    registerCommand(engine, "sd_load", cmdSdLoad);
    registerCommand(engine, "sd_play", cmdSdPlay);
    registerCommand(engine, "sd_pause", cmdSdPause);
    registerCommand(engine, "sd_stop", cmdSdStop);
    registerCommand(engine, "sd_volume", cmdSdVolume);
    registerCommand(engine, "sd_volume2", cmdSdVolume2);
    registerCommand(engine, "sd_panpot", cmdSdPanpot);
    registerCommand(engine, "sd_status", cmdSdStatus);
    registerCommand(engine, "sd_getFile", cmdSdGetFile);
    // The template argument must agree with the name: true is the time form and false the sample
    // form, and the handler derives the name it gives enterCommand from it.
    registerCommand(engine, "sd_seekTime", cmdSdSeek<true>);
    registerCommand(engine, "sd_nowTime", cmdSdQuery<kNowTime>);
    registerCommand(engine, "sd_totalTime", cmdSdQuery<kTotalTime>);
    registerCommand(engine, "sd_loopTime", cmdSdLoop<true>);
    registerCommand(engine, "sd_seekSample", cmdSdSeek<false>);
    registerCommand(engine, "sd_nowSample", cmdSdQuery<kNowSample>);
    registerCommand(engine, "sd_totalSample", cmdSdQuery<kTotalSample>);
    registerCommand(engine, "sd_loopSample", cmdSdLoop<false>);
}

}  // namespace tsumugi
