// The millisecond clock behind timeGetTime and Sleep.
//
// A real clock follows the monotonic system clock. A virtual clock moves only when the
// engine sleeps or presents a frame, so a headless run gives the same result every time.
// The time may be read from any thread; only the main thread advances a virtual clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tsumugi::platform {

class Clock {
public:
    explicit Clock(bool isVirtual = false);

    bool isVirtual() const { return virtual_; }
    // Starts the clock again at 0, real or virtual.
    void reset(bool isVirtual);
    // Milliseconds since the clock was made; wraps after 49.7 days like the system timer.
    uint32_t timeGetTime() const;
    // Real: blocks the calling thread. Virtual: advances the time without blocking.
    void sleep(uint32_t ms);
    // Called when a frame is presented; moves a virtual clock by the frame's duration.
    void framePresented(uint32_t frameMs);

private:
    bool virtual_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<uint64_t> virtualMs_{0};
};

// Blocks the calling thread on the wall clock whatever the engine's clock is: for worker
// threads that poll hand-shake fields.
void sleepRealMs(uint32_t ms);

}  // namespace tsumugi::platform
