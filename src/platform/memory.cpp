/*
 * Reads the system's available memory, and owns zero-filled blocks that come from mmap or calloc
 * depending on their size. The constructor records the source in mapped_, and release() reads that
 * flag to give the block back the same way. The destructor and move assignment both go through
 * release(), and a move leaves its source empty.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tsumugi::platform {
namespace {

// From this size on a block is mapped on its own: the system hands out untouched zero
// pages, whatever the allocator did with memory freed before.
constexpr size_t kMappedFrom = 64 * 1024;

}  // namespace

uint64_t availablePhysicalMemory() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    // Without a matching line kb stays 0, the result for unknown; 2048 kB gives 2097152 bytes.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
    std::fclose(f);
    return static_cast<uint64_t>(kb) * 1024;
}

ZeroedBytes::ZeroedBytes(size_t size) : size_(size) {
    // An empty block keeps data_ null, so release() has nothing to free.
    if (size == 0) return;
    if (size >= kMappedFrom) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
        mapped_ = true;
        return;
    }
    data_ = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!data_) throw std::bad_alloc();
}

ZeroedBytes::~ZeroedBytes() {
    release();
}

ZeroedBytes::ZeroedBytes(ZeroedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ZeroedBytes& ZeroedBytes::operator=(ZeroedBytes&& other) noexcept {
    // On a self-move, release() would free the very block being moved.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void ZeroedBytes::release() {
    if (!data_) return;
    if (mapped_)
        ::munmap(data_, size_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

}  // namespace tsumugi::platform
