// The physical memory the system can still give, for sizing the image cache.
#pragma once

#include <cstdint>

namespace tsumugi::platform {

// Bytes of physical memory available (MemAvailable), or 0 when unknown.
uint64_t availablePhysicalMemory();

}  // namespace tsumugi::platform
