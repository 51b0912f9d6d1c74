// The physical memory the system can still give, for sizing the image cache, and blocks of
// zero bytes that cost nothing until they are written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsumugi::platform {

// Bytes of physical memory available (MemAvailable), or 0 when unknown.
uint64_t availablePhysicalMemory();

// A block of zero bytes taken from the system already zeroed: its pages are neither
// cleared nor counted as resident until they are first written, so a large table or
// picture that is mostly never touched costs no time at creation and no memory.
class ZeroedBytes {
  public:
    ZeroedBytes() = default;
    // Throws std::bad_alloc when the system has no room.
    explicit ZeroedBytes(size_t size);
    ~ZeroedBytes();
    ZeroedBytes(ZeroedBytes&& other) noexcept;
    ZeroedBytes& operator=(ZeroedBytes&& other) noexcept;
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }

  private:
    void release();
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace tsumugi::platform
