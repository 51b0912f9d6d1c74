// What drives the channels beyond single operations: the volume categories, voice ducking,
// sd and sd_stop with their delay queue, reconstruction mode and the save lines.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound/channel_internal.h"
#include "sound/sound.h"

namespace tsumugi {
namespace {

bool isMusic(int channel) {
    return channel >= 1 && channel <= 2;
}
bool isEffect(int channel) {
    return channel >= 3 && channel <= 9;
}

// The channel level sd gives music and effects before they play.
void applyCategoryLevel(Engine& engine, SoundChannel& ch) {
    // Channels outside 1-9 match neither test and keep the channel level they have.
    if (isMusic(ch.index)) setChannelLevelLocked(engine, ch, engine.settings.BgmMax, 0);
    if (isEffect(ch.index)) setChannelLevelLocked(engine, ch, engine.settings.SeMax, 0);
}

// Loads and starts a play request (sd without delay, a due request, a save entry).
bool startSound(Engine& engine, int channel, std::string_view file, int fadeIn, int level, int pan,
                int plays, uint32_t start) {
    // soundLoad takes the sound lock itself, so it has to finish before the lock is taken below;
    // the mutex is not recursive.
    if (!soundLoad(engine, channel, file)) return false;
    SoundState& s = *engine.sound;
    SoundLock lock(s.lock);
    SoundChannel& ch = s.channels[channel];
    applyCategoryLevel(engine, ch);
    // Levels and pan are set before playLocked under the same lock, so playback does not begin
    // with the values of the channel's previous sound.
    setFadeLevelLocked(engine, ch, level, 0);
    setPanLocked(engine, ch, pan, 0);
    playLocked(engine, ch, plays, fadeIn, start, lock);
    return true;
}

void stopNamed(Engine& engine, int channel, int fadeOut) {
    SoundState& s = soundState(engine);
    SoundLock lock(s.lock);
    SoundChannel& ch = s.channels[channel];
    // The name goes first, even if the sound still fades out: soundSaveLines and
    // setReconstructionMode skip unnamed channels, so a stopped sound is neither saved nor started
    // again.
    ch.name.clear();
    stopLocked(engine, ch, fadeOut, lock);
}

void runRequest(Engine& engine, int channel, const SoundRequest& r) {
    // fadeMs serves both cases: fade-out time for a stop, fade-in time for a play.
    if (r.name.empty())
        stopNamed(engine, channel, r.fadeMs);
    else
        startSound(engine, channel, r.name, r.fadeMs, r.level, r.pan, r.plays,
                   static_cast<uint32_t>(r.start));
}

}  // namespace

void applySoundCategories(Engine& engine) {
    SoundState& s = soundState(engine);
    const Settings& set = engine.settings;
    std::lock_guard<std::mutex> hold(s.lock);
    for (SoundChannel& ch : s.channels) {
        const int i = ch.index;
        // Channel 0 belongs to no category and keeps these defaults. For the others the Mute
        // setting is copied unchanged into categoryOn.
        int level = 100, on = 1;
        if (isMusic(i))
            level = set.BgmVolume, on = set.BgmMute;
        else if (isEffect(i))
            level = set.SeVolume, on = set.SeMute;
        else if (i >= 10 && i <= 14)
            level = set.SysSeVolume, on = set.SysSeMute;
        else if (i >= 15 && i <= 19)
            level = set.SysVoVolume, on = set.SysVoMute;
        else if (i >= 20)
            level = set.VoVolume, on = set.VoMute;
        ch.categoryLevel = level;
        ch.categoryOn = on;
        recomputeMix(engine, ch);
    }
}

// Lowers music and effects when channel 20 starts playing and raises them when it no longer does;
// s.lowered makes each change happen once instead of on every call. It takes no lock, so the
// caller must hold the sound lock while the channels are read and changed.
void duckingCheck(Engine& engine, uint32_t now) {
    SoundState& s = *engine.sound;
    const Settings& set = engine.settings;
    const bool voice = s.channels[20].state == 0;
    // The upper bound keeps 4 * down within an int. With FadeVolDown at 500, lowering takes 500
    // and the return 2000.
    const int down = std::clamp(set.FadeVolDown, 0, 1 << 24);
    if (!s.lowered && voice) {
        s.lowered = true;
        if (set.BgmVolDown)
            for (int i = 1; i <= 2; ++i) setChannelLevelAt(s.channels[i], set.BgmMin, down, now);
        if (set.SeVolDown)
            for (int i = 3; i <= 9; ++i) setChannelLevelAt(s.channels[i], set.SeMin, down, now);
    } else if (s.lowered && !voice) {
        s.lowered = false;
        // The return ignores BgmVolDown and SeVolDown, so channels lowered before a switch was
        // turned off still come back up.
        for (int i = 1; i <= 2; ++i) setChannelLevelAt(s.channels[i], set.BgmMax, 4 * down, now);
        for (int i = 3; i <= 9; ++i) setChannelLevelAt(s.channels[i], set.SeMax, 4 * down, now);
    }
}

bool hasPendingSound(Engine& engine, int channel) {
    // The queue is read without the sound lock, as elsewhere in this file, so it must be used from
    // the script thread only.
    return engine.sound && engine.sound->queue.count(channel) != 0;
}

void runPendingSound(Engine& engine, int channel) {
    if (!engine.sound) return;
    auto& queue = engine.sound->queue;
    const auto it = queue.find(channel);
    if (it == queue.end()) return;
    // Copied because erase destroys the entry, and removed before it runs so that the request
    // cannot be carried out twice.
    const SoundRequest r = it->second;
    queue.erase(it);
    runRequest(engine, channel, r);
}

int soundCommand(Engine& engine, int channel, std::string_view file, int fadeIn, int delay,
                 int level, int pan, int plays, int start) {
    if (!validChannel(channel)) return -1;
    SoundState& s = soundState(engine);
    // Mixes up to the present before anything changes, so on the null device the new command does
    // not alter sound that was already due.
    pumpSound(engine);
    // An earlier delayed request is carried out now, not dropped, so commands on one channel take
    // effect in the order they were given.
    runPendingSound(engine, channel);
    if (engine.jumpMode) {
        SoundLock lock(s.lock);
        SoundChannel& ch = s.channels[channel];
        resetChannelLocked(engine, ch, lock);
        // Only endless sounds (plays 0) are recorded, with loopsLeft -1 as the mark
        // setReconstructionMode looks for. A sound with a finite count just clears the channel,
        // and no file is loaded here.
        if (plays == 0) {
            ch.name.assign(file.substr(0, 255));
            ch.fadeLevel = std::clamp(level, 0, 100);
            ch.pan = std::clamp(pan, -100, 100);
            ch.loopsLeft = -1;
        }
        return 0;
    }
    if (delay != 0) {
        // The file is not opened until the request is due, so the 0 returned here does not mean
        // that it exists or can be played.
        SoundRequest& r = s.queue[channel];
        r = SoundRequest{EString(file.substr(0, 255)),
                         engine.clock.timeGetTime() + static_cast<uint32_t>(delay),
                         fadeIn,
                         level,
                         pan,
                         plays,
                         start};
        return 0;
    }
    return startSound(engine, channel, file, fadeIn, level, pan, plays,
                      static_cast<uint32_t>(start))
               ? 0
               : -1;
}

void soundStopCommand(Engine& engine, int channel, int fadeOut, int delay) {
    if (!validChannel(channel)) return;
    SoundState& s = soundState(engine);
    pumpSound(engine);
    runPendingSound(engine, channel);
    // While reconstructing, a stop takes effect at once, without delay or fade, so the channel's
    // record is already right for the next command.
    if (!engine.jumpMode && delay != 0) {
        s.queue[channel] =
            SoundRequest{{}, engine.clock.timeGetTime() + static_cast<uint32_t>(delay), fadeOut};
        return;
    }
    stopNamed(engine, channel, engine.jumpMode ? 0 : fadeOut);
}

void commitDelayedSounds(Engine& engine) {
    if (!engine.sound || engine.sound->queue.empty()) return;
    pumpSound(engine);
    const uint32_t now = engine.clock.timeGetTime();
    // Due channels are collected first because runPendingSound erases from the map being walked.
    // They then run in channel order, not by due time.
    std::vector<int> due;
    // The signed difference survives the 32-bit clock wrapping: with now 0xFFFFFFF0 and due 0x10
    // it is -32, not yet due, and it reaches 0 when the clock gets to 0x10.
    for (const auto& [channel, r] : engine.sound->queue)
        if (static_cast<int32_t>(now - r.due) >= 0) due.push_back(channel);
    for (int channel : due) runPendingSound(engine, channel);
}

void setReconstructionMode(Engine& engine, bool on) {
    const bool was = engine.jumpMode;
    engine.jumpMode = on;
    // Only the change from on to off goes further; turning the mode on, or off twice, just stores
    // the flag.
    if (!was || on || !engine.sound) return;
    // The music and effects recorded while rebuilding start now, fading in.
    struct Held {
        int channel;
        EString name;
        int level, pan;
        uint32_t resume;
    };
    // The records are copied out under the lock and started after it is released, because
    // startSound takes the lock itself and loading overwrites the channel.
    std::vector<Held> held;
    {
        SoundState& s = *engine.sound;
        std::lock_guard<std::mutex> hold(s.lock);
        for (int i = 1; i <= 9; ++i) {
            const SoundChannel& ch = s.channels[i];
            // A negative loopsLeft means endless; sounds with a finite count are not brought back.
            if (ch.name.empty() || ch.loopsLeft >= 0) continue;
            // A running slide counts as finished: a fade from 100 to 40 that has reached 70 is
            // held as 40.
            held.push_back(
                {i, ch.name,
                 ch.fadeSlide.running ? static_cast<int>(ch.fadeSlide.target) : ch.fadeLevel,
                 ch.panSlide.running ? static_cast<int>(ch.panSlide.target) : ch.pan,
                 ch.resumePosition});
        }
    }
    for (const Held& h : held) {
        if (!startSound(engine, h.channel, h.name, 1000, h.level, h.pan, 0, 0)) continue;
        // A nonzero resume position marks a sound that was paused. It is started, paused again,
        // and then given its recorded position, which has to be written after pauseLocked to be
        // the one that stays.
        if (h.resume == 0) continue;
        SoundState& s = *engine.sound;
        SoundLock lock(s.lock);
        SoundChannel& ch = s.channels[h.channel];
        pauseLocked(engine, ch, lock);
        ch.resumePosition = h.resume;
    }
}

std::vector<EString> soundSaveLines(Engine& engine) {
    std::vector<EString> lines;
    if (!engine.sound) return lines;
    pumpSound(engine);
    SoundState& s = *engine.sound;
    // A 255-byte name with its prefix, commas and numbers takes little more than 320 bytes;
    // snprintf cuts anything that would not fit.
    char text[400];
    for (int i = 1; i <= 9; ++i) {
        const auto it = s.queue.find(i);
        if (it != s.queue.end()) {
            const SoundRequest& r = it->second;
            // A delayed play is saved in place of what the channel plays now. It has four numbers
            // and no delay, so readSoundSaveEntry starts it right away.
            if (!r.name.empty()) {
                std::snprintf(text, sizeof text, "Sound%d=%s,%d,%d,%d,%d", i, r.name.c_str(),
                              r.plays, r.level, r.pan, r.start);
                lines.emplace_back(text);
                continue;
            }
            s.queue.erase(it);  // a pending stop is not kept
        }
        std::lock_guard<std::mutex> hold(s.lock);
        SoundChannel& ch = s.channels[i];
        if (ch.name.empty() || ch.loopsLeft == 0) continue;
        // A fade that ends in a stop is saved at its present level, since its target belongs to
        // the stop and not to the sound's setting.
        const int level = ch.fadeSlide.running && !ch.fadeSlide.stopWhenDone
                              ? static_cast<int>(ch.fadeSlide.target)
                              : ch.fadeLevel;
        const long now = ch.state == 0 ? static_cast<long>(nowSampleLocked(s, ch)) : 0;
        // loopsLeft + 1 turns the counter back into a plays argument: -1 becomes 0 for endless,
        // and 2 becomes 3.
        std::snprintf(text, sizeof text, "Sound%d=%s,%d,%d,%d,%ld,%ld", i, ch.name.c_str(),
                      ch.loopsLeft + 1, level, ch.pan, now, static_cast<long>(ch.resumePosition));
        lines.emplace_back(text);
    }
    return lines;
}

void readSoundSaveEntry(Engine& engine, int channel, std::string_view value) {
    if (channel < 1 || channel > 9) return;
    // The name is everything before the last four or five numbers.
    std::vector<std::string_view> fields;
    size_t from = 0;
    while (true) {
        const size_t comma = value.find(',', from);
        fields.push_back(
            value.substr(from, comma == std::string_view::npos ? value.npos : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    if (fields.size() < 5) return;
    // Counting from the end lets a name contain commas: "a,b.ogg,0,80,0,0,0" has seven fields,
    // five of them numbers, so the first two form the name "a,b.ogg".
    const size_t numbers = fields.size() >= 6 ? 5 : 4;
    const size_t nameFields = fields.size() - numbers;
    // The fields are views into value, so the distance from its start to the end of the last name
    // field is the name's length, commas included.
    const std::string_view name = value.substr(
        0, fields[nameFields - 1].data() + fields[nameFields - 1].size() - value.data());
    auto number = [&](size_t k) {
        // The copy into an EString gives strtoll the terminating zero that a string_view lacks.
        return std::strtoll(EString(fields[nameFields + k]).c_str(), nullptr, 10);
    };
    const int plays = static_cast<int>(number(0));
    const int level = static_cast<int>(number(1));
    const int pan = static_cast<int>(number(2));
    const long long sample = number(3);
    const long long resume = numbers == 5 ? number(4) : 0;
    // The saved position is used only with HardwareSound set; otherwise the sound begins at sample
    // 0.
    const uint32_t start = engine.settings.HardwareSound
                               ? static_cast<uint32_t>(std::clamp<long long>(sample, 0, UINT32_MAX))
                               : 0;
    if (!startSound(engine, channel, name, 1000, level, pan, plays, start)) return;
    // A missing or zero resume position means the sound was not paused, so it is left playing.
    if (resume <= 0) return;
    SoundState& s = *engine.sound;
    SoundLock lock(s.lock);
    SoundChannel& ch = s.channels[channel];
    pauseLocked(engine, ch, lock);
    ch.resumePosition = static_cast<uint32_t>(std::min<long long>(resume, UINT32_MAX));
}

}  // namespace tsumugi
