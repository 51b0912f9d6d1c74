/*
 * Time comes from one of two sources chosen by virtual_: the steady clock measured from start_, or
 * the virtualMs_ counter, which sleep and framePresented push forward.
 */
#include "platform/clock.h"

#include <algorithm>
#include <thread>

#include "platform/signals.h"

namespace tsumugi::platform {

Clock::Clock(bool isVirtual) : virtual_(isVirtual), start_(std::chrono::steady_clock::now()) {}

void Clock::reset(bool isVirtual) {
    virtual_ = isVirtual;
    start_ = std::chrono::steady_clock::now();
    virtualMs_.store(0, std::memory_order_relaxed);
}

// Both casts keep the low 32 bits, so 4294967295 ms is followed by 0.
uint32_t Clock::timeGetTime() const {
    if (virtual_) return static_cast<uint32_t>(virtualMs_.load(std::memory_order_relaxed));
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void Clock::sleep(uint32_t ms) {
    if (virtual_) {
        virtualMs_.fetch_add(ms, std::memory_order_relaxed);
        return;
    }
    // In slices, so that a long sleep ends soon after a stop signal.
    constexpr uint32_t kSlice = 20;
    // The body runs before the test, so sleep(0) still yields once. A sleep of 50 ms runs as 20,
    // 20 and 10; the min keeps the unsigned ms from passing below 0.
    do {
        const uint32_t part = std::min(ms, kSlice);
        sleepRealMs(part);
        ms -= part;
    } while (ms > 0 && stopSignal() == 0);
}

void Clock::framePresented(uint32_t frameMs) {
    if (virtual_) virtualMs_.fetch_add(frameMs, std::memory_order_relaxed);
}

void sleepRealMs(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tsumugi::platform
