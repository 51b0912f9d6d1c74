// The image look-ahead: a background thread that decodes into the cache the images that
// the next lines of the current script will load, so they show without a decode pause.
//
// Which commands load which files is taught by `lookahead_set name, pattern, kind`: the
// pattern's "%1".."%9" stand for the command's arguments (quotes removed). The thread only
// reads the name list built before it starts and two atomics the interpreter updates.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/estring.h"

namespace tsumugi {

struct Engine;

struct Lookahead {
    Lookahead() = default;
    Lookahead(const Lookahead&) = delete;
    Lookahead& operator=(const Lookahead&) = delete;
    ~Lookahead();

    std::unordered_map<uint32_t, EString> commandPatterns;  // kind 0
    std::unordered_map<uint32_t, EString> speakerPatterns;  // kind non-zero
    std::vector<std::vector<EString>> names;  // per line of the current script

    std::thread thread;
    std::atomic<int> runState{-1};  // 1 running, 0 stop requested, -1 finished
    std::atomic<int> currentLine{0};
    std::atomic<int> currentSlot{0};
    std::atomic<uint64_t> currentFile{0};
};

// Expands a look-ahead pattern with a command's argument pieces.
EString expandLookaheadPattern(std::string_view pattern, const std::vector<std::string_view>& args);

// Rebuilds the name list for the current script and starts the thread when there is work.
void buildLookahead(Engine& engine);
// Stops a running thread and waits for it.
void stopLookahead(Engine& engine);
// Called by the interpreter as it moves, so the thread knows where the script stands.
inline void noteLookaheadPosition(Lookahead& lookahead, int slot, int line, uint64_t file) {
    lookahead.currentLine.store(line, std::memory_order_relaxed);
    lookahead.currentSlot.store(slot, std::memory_order_relaxed);
    lookahead.currentFile.store(file, std::memory_order_relaxed);
}

}  // namespace tsumugi
