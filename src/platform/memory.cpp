#include "platform/memory.h"

#include <cstdio>
#include <cstring>

namespace tsumugi::platform {

uint64_t availablePhysicalMemory() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
    std::fclose(f);
    return static_cast<uint64_t>(kb) * 1024;
}

}  // namespace tsumugi::platform
