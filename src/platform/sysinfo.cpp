// Reads the machine's facts for the system report. Every reader tolerates a missing or
// unreadable source (containers often hide /sys/class/dmi, /proc/asound and DRM devices)
// and then leaves the property empty.
#include "platform/sysinfo.h"

#include <SDL.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace tsumugi::platform {
namespace {

namespace fs = std::filesystem;

// Cuts blanks at both ends and keeps those inside: for "  a b \n" the first kept character is at 2
// and the last at 4, so substr(2, 3) gives "a b".
std::string trim(std::string s) {
    const char* blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    // Text made of blanks alone has no first kept character, and substr would throw if given npos
    // as its start.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The first line of a small file, trimmed; "" when unreadable.
std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // When the file did not open, getline stores nothing and the line stays empty, so callers see
    // a missing file and an empty one alike.
    std::getline(in, line);
    return trim(line);
}

// The value of "key<sep>value" lines (as in /proc/cpuinfo, /proc/meminfo, uevent).
std::string findKey(const std::string& path, const std::string& key, char sep) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The split is at the first separator, so a value may contain further ones. Trimming the
        // key drops the tabs that pad the names in /proc/cpuinfo.
        const size_t at = line.find(sep);
        if (at != std::string::npos && trim(line.substr(0, at)) == key)
            return trim(line.substr(at + 1));
    }
    return {};
}

// Turns a figure in kB into megabytes: for "16384000 kB" strtoull stops at the blank, and 16384000
// / 1024 gives 16000. An absent key gives nullopt rather than 0, which is what readOperatingSystem
// tests before it tries another key.
std::optional<uint32_t> meminfoMegabytes(const std::string& key) {
    const std::string text = findKey("/proc/meminfo", key, ':');
    if (text.empty()) return std::nullopt;
    return static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 10) / 1024);
}

// Finds the executable through the kernel's link, so neither argv[0] nor the working directory
// matters. If the link cannot be read, no program field is set.
void readProgram(SystemInfo& info) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    info.programFolder = exe.parent_path().string();
    // Keeps the rule that the folder ends with "/": "/opt/app/run" gives "/opt/app/", while a
    // program in the root already has its "/" and gets no second one.
    if (info.programFolder.empty() || info.programFolder.back() != '/') info.programFolder += '/';
    info.programName = exe.filename().string();
    struct stat st;
    std::tm t{};
    // A failure here leaves only the write time absent; folder and name are already stored.
    if (::stat(exe.c_str(), &st) != 0 || !localtime_r(&st.st_mtime, &t)) return;
    // struct tm counts years from 1900 and months from 0, hence the two offsets.
    info.programWriteTime =
        LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

void readIdentity(SystemInfo& info, const struct utsname& u) {
    info.computerName = u.nodename;
    struct statvfs vfs;
    // The cast keeps the low 32 bits of the file system's id. If the call fails the serial stays
    // absent, which differs from a serial of 0.
    if (::statvfs("/", &vfs) == 0) info.volumeSerial = static_cast<uint32_t>(vfs.f_fsid);
    info.manufacturer = readLine("/sys/class/dmi/id/sys_vendor");
    info.model = readLine("/sys/class/dmi/id/product_name");
}

void readOperatingSystem(SystemInfo& info, const struct utsname& u) {
    std::string caption = findKey("/etc/os-release", "PRETTY_NAME", '=');
    if (caption.empty()) caption = findKey("/usr/lib/os-release", "PRETTY_NAME", '=');
    // Quotes are removed only as a pair. The size test stops a lone quote from counting as both
    // ends, where size() - 2 would wrap around.
    if (caption.size() >= 2 && caption.front() == '"' && caption.back() == '"')
        caption = caption.substr(1, caption.size() - 2);
    info.osCaption = caption.empty() ? std::string(u.sysname) : caption;
    info.osVersion = u.release;
    info.osBuild = u.version;
    // "x86_64" and "aarch64" contain "64", "i686" and "armv7l" do not.
    info.os64Bit = std::strstr(u.machine, "64") != nullptr;
    info.freeMemoryMb = meminfoMegabytes("MemAvailable");
    // MemFree leaves out the cache the kernel could reclaim, so it reads lower and serves only as
    // the fallback.
    if (!info.freeMemoryMb) info.freeMemoryMb = meminfoMegabytes("MemFree");
    info.totalMemoryMb = meminfoMegabytes("MemTotal");
}

// Joins the processor's brand text from three cpuid leaves of 16 bytes each. An empty result makes
// readProcessor turn to /proc/cpuinfo.
std::string cpuidBrand() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned regs[12] = {};
    if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004) return {};
    // The registers must land in the order eax, ebx, ecx, edx, because the text is then read
    // straight from memory: leaf i fills regs[4i] to regs[4i + 3], so i = 2 fills 8 to 11.
    for (unsigned i = 0; i < 3; ++i)
        __get_cpuid(0x80000002 + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2],
                    &regs[i * 4 + 3]);
    // One byte more than the 48 copied stays zero and ends the string even when the text fills all
    // three leaves.
    char text[49] = {};
    std::memcpy(text, regs, 48);
    return trim(text);
#else
    return {};
#endif
}

void readInstructionSets(SystemInfo& info) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const std::pair<bool, const char*> sets[] = {
        {__builtin_cpu_supports("mmx") != 0, "MMX"},
        {__builtin_cpu_supports("sse") != 0, "SSE"},
        {__builtin_cpu_supports("sse2") != 0, "SSE2"},
        {__builtin_cpu_supports("sse3") != 0, "SSE3"},
        {__builtin_cpu_supports("ssse3") != 0, "SSSE3"},
        {__builtin_cpu_supports("sse4.1") != 0, "SSE4.1"},
        {__builtin_cpu_supports("sse4.2") != 0, "SSE4.2"},
    };
    for (const auto& [supported, name] : sets)
        if (supported) info.instructionSets.push_back(name);
#else
    (void)info;
#endif
}

// Cores are the distinct (package, core) pairs of the online processors' topology.
void readProcessorCounts(SystemInfo& info) {
    // Threads of one core share a pair and collapse in the set: four processors with core ids 0,
    // 1, 0, 1 in one package give 2 cores and 4 logical processors.
    std::set<std::pair<std::string, std::string>> cores;
    int logical = 0;
    std::error_code ec;
    // With the error code an unreadable directory yields an empty range instead of throwing, and
    // the count of zero leads to the sysconf fallback below.
    for (const auto& entry : fs::directory_iterator("/sys/devices/system/cpu", ec)) {
        const std::string name = entry.path().filename().string();
        // Accepts "cpu0" or "cpu12" and passes over neighbours such as "cpufreq" and "cpuidle".
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        const std::string topology = entry.path().string() + "/topology/";
        const std::string core = readLine(topology + "core_id");
        if (core.empty()) continue;  // offline processors have no topology
        cores.emplace(readLine(topology + "physical_package_id"), core);
        ++logical;
    }
    if (logical == 0) {
        // sysconf cannot tell threads from cores, so both counts get the same number; its -1 on
        // failure becomes 0.
        logical = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
        info.cores = info.logicalProcessors = logical > 0 ? logical : 0;
        return;
    }
    info.cores = static_cast<int>(cores.size());
    info.logicalProcessors = logical;
}

void readProcessor(SystemInfo& info) {
    info.cpuBrand = cpuidBrand();
    if (info.cpuBrand.empty()) info.cpuBrand = findKey("/proc/cpuinfo", "model name", ':');
    // This file is in kHz, so 3600000 becomes 3600. The "cpu MHz" fallback is in MHz already and
    // only loses its fraction; with neither source the parse of "" gives 0.
    const std::string maxKhz = readLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    if (!maxKhz.empty())
        info.cpuMhz = static_cast<int>(std::strtol(maxKhz.c_str(), nullptr, 10) / 1000);
    else
        info.cpuMhz = static_cast<int>(
            std::strtod(findKey("/proc/cpuinfo", "cpu MHz", ':').c_str(), nullptr));
    readProcessorCounts(info);
    readInstructionSets(info);
}

// /proc/asound/cards: " 0 [PCH            ]: HDA-Intel - HDA Intel PCH", then a long name.
void readSoundDevices(SystemInfo& info) {
    std::ifstream in("/proc/asound/cards");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find("]: ");
        // The search starts at the bracket so that a " - " inside the card's short id is not taken
        // for the divider.
        const size_t dash = line.find(" - ", colon == std::string::npos ? 0 : colon);
        if (colon == std::string::npos || dash == std::string::npos) continue;
        // The 3 steps over "]: " and over " - ": the line shown above gives "HDA-Intel" and "HDA
        // Intel PCH".
        info.soundDevices.push_back(SoundDevice{trim(line.substr(colon + 3, dash - colon - 3)),
                                                trim(line.substr(dash + 3))});
    }
}

// The vendor and device names of a PCI id ("8086:1912") from the pci.ids database.
std::string pciName(const std::string& pciId) {
    const size_t colon = pciId.find(':');
    if (colon == std::string::npos) return {};
    std::string vendor = pciId.substr(0, colon), device = pciId.substr(colon + 1);
    // The database writes its hex ids in lower case, while the kernel's uevent has them in upper
    // case, and the comparisons below are exact.
    for (std::string* s : {&vendor, &device})
        for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* db : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        std::ifstream in(db);
        std::string line, vendorName;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // Vendor lines start at the margin, their devices have one tab and subsystems two. The
            // first line at the margin after our vendor therefore ends its devices.
            if (line[0] != '\t') {
                if (!vendorName.empty()) break;  // past our vendor's devices
                if (line.compare(0, 4, vendor) == 0) vendorName = trim(line.substr(4));
            } else if (!vendorName.empty() && line.size() > 6 && line[1] != '\t' &&
                       line.compare(1, 4, device) == 0) {
                return vendorName + " " + trim(line.substr(5));
            }
        }
        // A known vendor with an unlisted device still gives the vendor's name; the second
        // database is tried only if the first had no such vendor.
        if (!vendorName.empty()) return vendorName;
    }
    return {};
}

void readVideoControllers(SystemInfo& info) {
    std::error_code ec;
    std::set<fs::path> cards;  // sorted, so card0 comes first
    for (const auto& entry : fs::directory_iterator("/sys/class/drm", ec)) {
        const std::string name = entry.path().filename().string();
        // Names with a dash, such as "card0-HDMI-A-1", are connectors of a card, not cards.
        if (name.compare(0, 4, "card") == 0 && name.find('-') == std::string::npos)
            cards.insert(entry.path());
    }
    for (const fs::path& card : cards) {
        const std::string device = card.string() + "/device/";
        const std::string pciId = findKey(device + "uevent", "PCI_ID", '=');
        VideoController c;
        c.driver = findKey(device + "uevent", "DRIVER", '=');
        if (pciId.empty() && c.driver.empty()) continue;
        c.description = pciName(pciId);
        if (c.description.empty()) c.description = pciId.empty() ? c.driver : "PCI " + pciId;
        const std::string vram = readLine(device + "mem_info_vram_total");
        // The file counts bytes: 8589934592 becomes 8192. Where the driver has no such file the
        // text is empty and parses to 0.
        c.vramMegabytes = std::strtoull(vram.c_str(), nullptr, 10) / (1024 * 1024);
        if (!c.driver.empty()) c.driverVersion = readLine("/sys/module/" + c.driver + "/version");
        info.videoControllers.push_back(std::move(c));
    }
}

void readDisplayMode(SystemInfo& info) {
    SDL_DisplayMode mode;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(0, &mode) != 0) return;
    info.displayMode = DisplayMode{mode.w, mode.h, static_cast<int>(SDL_BITSPERPIXEL(mode.format)),
                                   mode.refresh_rate};
}

}  // namespace

// Gathers the sections one after another; a source that fails leaves its own fields at their
// defaults and the later readers still run.
SystemInfo querySystemInfo() {
    SystemInfo info;
    struct utsname u;
    const bool haveUname = ::uname(&u) == 0;
    readProgram(info);
    // Without a successful uname the struct holds no values, so both readers that take it are
    // skipped whole.
    if (haveUname) {
        readIdentity(info, u);
        readOperatingSystem(info, u);
    }
    readProcessor(info);
    readSoundDevices(info);
    readVideoControllers(info);
    readDisplayMode(info);
    return info;
}

}  // namespace tsumugi::platform
