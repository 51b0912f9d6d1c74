// Facts about the machine for the system report, read from /proc, /sys, uname and SDL.
//
// Every text is UTF-8 as the OS gives it. A property the machine does not expose stays
// empty (or zero / absent), and the report leaves it out instead of guessing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tsumugi::platform {

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct MemoryModule {
    uint64_t megabytes = 0;
    uint32_t mhz = 0;  // 0: unknown
};

struct SoundDevice {
    std::string manufacturer;
    std::string description;
};

struct VideoController {
    std::string description;
    uint64_t vramMegabytes = 0;  // 0: unknown
    std::string driver;
    std::string driverVersion;
};

struct DisplayMode {
    int width = 0, height = 0, bitsPerPixel = 0;
    int refreshHz = 0;  // 0: unknown
};

struct SystemInfo {
    std::string programFolder;  // ends with "/"
    std::string programName;
    std::optional<LocalTime> programWriteTime;

    std::string computerName;
    std::optional<uint32_t> volumeSerial;  // of the root file system

    std::string manufacturer, model;

    std::string osCaption, osVersion, osBuild;
    bool os64Bit = false;
    std::optional<uint32_t> freeMemoryMb, totalMemoryMb;

    std::string cpuBrand;
    int cpuMhz = 0;  // 0: unknown
    int cores = 0, logicalProcessors = 0;
    std::vector<std::string> instructionSets;  // "MMX", "SSE", ... "SSE4.2", in that order

    std::vector<MemoryModule> memoryModules;
    std::vector<SoundDevice> soundDevices;
    std::vector<VideoController> videoControllers;
    std::optional<DisplayMode> displayMode;  // only while the video system runs
};

SystemInfo querySystemInfo();

}  // namespace tsumugi::platform
