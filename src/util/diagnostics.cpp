// The system report in Information.txt. The facts come from the platform layer; this file
// decides the lines and their order, which people comparing reports rely on.
#include "util/diagnostics.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core/hash.h"
#include "core/report.h"
#include "platform/fs.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// For short pieces only: output beyond 511 characters is cut. snprintf returns the length the full
// text would have had, so a result of 600 is limited to the 511 characters really in the buffer,
// and a negative result appends nothing. The arguments go through C varargs, so their types must
// match the format and a std::string cannot be passed.
template <typename... Args>
void appendf(std::string& out, const char* format, Args... args) {
    char line[512];
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) out.append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

// Long texts (paths, names) are appended whole rather than through the fixed buffer.
void appendText(std::string& out, const char* head, const std::string& text, const char* tail) {
    out += head;
    out += text;
    out += tail;
}

void formatProgram(std::string& out, const platform::SystemInfo& info) {
    appendText(out, "Cwd: ", info.programFolder, "\n");
    // The write time is optional; without it the program's own line is left out altogether.
    if (const auto& t = info.programWriteTime) {
        appendText(out, "\t", info.programName, ": ");
        appendf(out, "%04d/%02d/%02d %02d:%02d:%02d\n", t->year, t->month, t->day, t->hour,
                t->minute, t->second);
    }
}

// The machine's name and its root volume's id, hashed so the report does not reveal them.
void formatIdentity(std::string& out, const platform::SystemInfo& info) {
    std::string identity = info.computerName;
    // The serial is added as eight hex digits, so 0x1A2B becomes 00001A2B. Any change to this text
    // or its order gives the same machine a different UID. Without a serial the name alone is
    // hashed.
    if (info.volumeSerial) appendf(identity, "%08X", *info.volumeSerial);
    appendText(out, "UID : ", ulltos32(crc64(identity)), "\n");
    // The line is dropped only when both texts are empty; with one of them known, the slash still
    // separates the two places.
    if (!info.manufacturer.empty() || !info.model.empty())
        appendText(out, "Model : ", info.manufacturer + " / " + info.model, "\n");
}

void formatOperatingSystem(std::string& out, const platform::SystemInfo& info) {
    appendText(out, "OS : ", info.osCaption, info.os64Bit ? " 64bit" : " 32bit");
    if (!info.osVersion.empty()) appendText(out, " (", info.osVersion, ")");
    appendText(out, " ", info.osBuild, "\n");
}

void formatProcessor(std::string& out, const platform::SystemInfo& info) {
    appendText(out, "CPU : ", info.cpuBrand, "");
    // Here and below, a zero figure means unknown and its part is left out, while the line end is
    // still written.
    if (info.cpuMhz > 0) appendf(out, " ~%dMHz", info.cpuMhz);
    out += '\n';
    appendf(out, "\tPC%i LC%i", info.cores, info.logicalProcessors);
    for (const std::string& set : info.instructionSets) appendText(out, " ", set, "");
    out += '\n';
}

void formatMemory(std::string& out, const platform::SystemInfo& info) {
    for (const platform::MemoryModule& m : info.memoryModules) {
        appendf(out, "RAM : %" PRIu64 "MB", m.megabytes);
        if (m.mhz > 0)
            appendf(out, " / %" PRIu32 "MHz\n", m.mhz);
        else
            out += '\n';
    }
    // Both figures are needed, since both optionals are dereferenced.
    if (info.freeMemoryMb && info.totalMemoryMb)
        appendf(out, "Memoy : %" PRIu32 "/%" PRIu32 "MB\n", *info.freeMemoryMb,
                *info.totalMemoryMb);
}

void formatDevices(std::string& out, const platform::SystemInfo& info) {
    for (const platform::SoundDevice& d : info.soundDevices)
        appendText(out, "Sound : ", d.manufacturer + " / " + d.description, "\n");
    for (const platform::VideoController& c : info.videoControllers) {
        appendText(out, "GPU : ", c.description, "\n");
        if (c.vramMegabytes > 0) appendf(out, "VRAM : %" PRIu64 "MB\n", c.vramMegabytes);
        // A driver version is printed only behind a driver name, never alone.
        if (!c.driver.empty()) {
            appendText(out, "Driver : ", c.driver, "");
            if (!c.driverVersion.empty()) appendText(out, " ", c.driverVersion, "");
            out += '\n';
        }
    }
    if (const auto& m = info.displayMode) {
        appendf(out, "Mode : %d x %d %dbit", m->width, m->height, m->bitsPerPixel);
        if (m->refreshHz > 0)
            appendf(out, " %dHz\n", m->refreshHz);
        else
            out += '\n';
    }
}

}  // namespace

// The order of these calls is the order of the report's sections; each one appends to the same
// string and ends its own lines.
std::string formatSystemReport(const platform::SystemInfo& info) {
    std::string out;
    formatProgram(out, info);
    formatIdentity(out, info);
    formatOperatingSystem(out, info);
    formatProcessor(out, info);
    formatMemory(out, info);
    formatDevices(out, info);
    return out;
}

void writeSystemReport(Engine& engine) {
    // The folder is created only when it is set and differs from the data directory. If that
    // fails, no report is written and no message appears.
    if (!engine.userFolder.empty() && engine.userFolder != engine.dataDirectory &&
        !platform::createFolders(engine.userFolder))
        return;
    // No separator is added, so a userFolder that is not empty has to end with one.
    const EString path = engine.userFolder + "Information.txt";
    // Emptying the file first removes the previous report and shows a write error before the
    // system is queried; the append below then starts from an empty file.
    if (!platform::writeFileAtomic(path, "")) {
        errorBox(engine, "PrintVideoController\nInformation.txt " + platform::lastErrorText());
        return;
    }
    platform::appendToFile(path, formatSystemReport(platform::querySystemInfo()));
}

}  // namespace tsumugi
