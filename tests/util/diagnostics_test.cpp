// The system report: its lines for known facts, what is left out when a fact is unknown,
// and where Information.txt goes (and what happens when it cannot be written).
#include "util/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/engine.h"
#include "core/hash.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {
namespace fs = std::filesystem;

// Checks the report in two ways: formatSystemReport turns hand-made facts into text that is
// compared exactly, and writeSystemReport runs on the real machine, where the lines are matched by
// pattern. The first way needs no engine or disk; the second takes the target folder from the
// engine and reads Information.txt back. The last tests make the folder or the file impossible to
// write and look at what reaches stderr.
platform::SystemInfo fullMachine() {
    platform::SystemInfo info;
    info.programFolder = "/opt/game/";
    info.programName = "tsumugi";
    // One-digit parts show the zero padding: 2024/03/07 09:05:01.
    info.programWriteTime = platform::LocalTime{2024, 3, 7, 9, 5, 1};
    info.computerName = "desk";
    // The leading zeros matter, because the serial enters the machine id as eight hex digits,
    // 00AB12CD.
    info.volumeSerial = 0x00AB12CDu;
    info.manufacturer = "ACME";
    info.model = "Box 9";
    info.osCaption = "Debian GNU/Linux 12 (bookworm)";
    info.os64Bit = true;
    info.osVersion = "6.1.0-18-amd64";
    info.osBuild = "#1 SMP";
    info.freeMemoryMb = 1500;
    info.totalMemoryMb = 8000;
    info.cpuBrand = "Example CPU @ 3.00GHz";
    info.cpuMhz = 3000;
    info.cores = 4;
    info.logicalProcessors = 8;
    info.instructionSets = {"MMX", "SSE", "SSE2", "SSE3", "SSSE3", "SSE4.1", "SSE4.2"};
    // The second module has no known speed, so its line ends after the size: "RAM : 4096MB".
    info.memoryModules = {{4096, 2400}, {4096, 0}};
    info.soundDevices = {{"HDA-Intel", "HDA Intel PCH"}};
    info.videoControllers = {{"Intel HD Graphics 530", 512, "i915", "1.6"}};
    info.displayMode = platform::DisplayMode{1920, 1080, 32, 60};
    return info;
}

// The expected text with "<uid>" standing for the hashed machine id.
std::string withUid(std::string text, std::string_view identity) {
    // The text must contain the placeholder; without it find returns npos and replace throws.
    text.replace(text.find("<uid>"), 5, ulltos32(crc64(identity)));
    return text;
}

TEST(SystemReport, WritesEveryKnownFactInOrder) {
    const std::string expected =
        "Cwd: /opt/game/\n"
        "\ttsumugi: 2024/03/07 09:05:01\n"
        "UID : <uid>\n"
        "Model : ACME / Box 9\n"
        "OS : Debian GNU/Linux 12 (bookworm) 64bit (6.1.0-18-amd64) #1 SMP\n"
        "CPU : Example CPU @ 3.00GHz ~3000MHz\n"
        "\tPC4 LC8 MMX SSE SSE2 SSE3 SSSE3 SSE4.1 SSE4.2\n"
        "RAM : 4096MB / 2400MHz\n"
        "RAM : 4096MB\n"
        "Memoy : 1500/8000MB\n"
        "Sound : HDA-Intel / HDA Intel PCH\n"
        "GPU : Intel HD Graphics 530\n"
        "VRAM : 512MB\n"
        "Driver : i915 1.6\n"
        "Mode : 1920 x 1080 32bit 60Hz\n";
    // The id hashes the computer name followed directly by the volume serial in hex.
    EXPECT_EQ(formatSystemReport(fullMachine()), withUid(expected, "desk00AB12CD"));
}

// A container or a locked-down machine hides most of /sys: those lines disappear rather
// than showing made-up values.
TEST(SystemReport, LeavesOutWhatTheMachineDoesNotTell) {
    // Fields not set below keep their defaults and count as unknown. No program name drops the
    // second line, no clock speed drops the "~MHz" part, and an empty OS version drops the
    // brackets.
    platform::SystemInfo info;
    info.programFolder = "/g/";
    info.computerName = "vm";
    info.osCaption = "Linux";
    info.osBuild = "#1";
    info.cpuBrand = "CPU";
    info.cores = info.logicalProcessors = 1;
    info.freeMemoryMb = 10;  // the total is unknown, so no memory line
    // Zero video memory and empty driver texts remove the VRAM and Driver lines, while the GPU
    // line stays.
    info.videoControllers = {{"PCI 1234:1111", 0, "", ""}};
    // A refresh rate of 0 is unknown, so the mode line ends after the colour depth.
    info.displayMode = platform::DisplayMode{800, 600, 24, 0};
    const std::string expected =
        "Cwd: /g/\n"
        "UID : <uid>\n"
        "OS : Linux 32bit #1\n"
        "CPU : CPU\n"
        "\tPC1 LC1\n"
        "GPU : PCI 1234:1111\n"
        "Mode : 800 x 600 24bit\n";
    // With no volume serial the id is made from the name alone, not from the name and eight zeros.
    EXPECT_EQ(formatSystemReport(info), withUid(expected, "vm"));
}

std::string readFile(const fs::path& path) {
    // A file that cannot be opened gives an empty string, so the checks on its content fail
    // instead of the read.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path freshDir(const std::string& tag) {
    // Tag and process id keep the folders apart; leftovers of an earlier run with the same id are
    // removed first.
    const fs::path dir =
        fs::path(testing::TempDir()) / ("tsumugi-diag-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The lines this machine can always give: the program, the id, the OS, the processor and
// the memory totals from /proc.
void expectCoreLines(const std::string& report) {
    // test_util is the name of the running test program. The id is written in base 32, whose
    // digits are 0-9 and A-V (10 + 22 = 32).
    const std::string lines[] = {
        R"(Cwd: /.*/)",         R"(\ttest_util: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})",
        R"(UID : [0-9A-V]+)",   R"(OS : .+ (32|64)bit \(.+\) .*)",
        R"(CPU : .*)",          R"(\tPC[1-9]\d* LC[1-9]\d*( [A-Z0-9.]+)*)",
        R"(Memoy : \d+/\d+MB)",
    };
    std::istringstream in(report);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);
    // The count is checked before the loop indexes the lines, since a short report would otherwise
    // be read past its end.
    ASSERT_GE(got.size(), 7u) << report;
    for (size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(std::regex_match(got[i], std::regex(lines[i]))) << got[i];
    // The memory line is searched for anywhere, because the number of RAM lines before it differs
    // between machines.
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const std::string& l) {
        return std::regex_match(l, std::regex(lines[6]));
    })) << report;
}

TEST(SystemReport, MakesTheUserFolderAndWritesTheReportThere) {
    const fs::path root = freshDir("user");
    Engine engine;
    engine.dataDirectory = root.string() + "/data/";
    // Three folder levels are missing here, so the report call has to create the whole chain.
    engine.userFolder = root.string() + "/Documents/game/sub/";
    writeSystemReport(engine);
    expectCoreLines(readFile(engine.userFolder + "Information.txt"));
}

TEST(SystemReport, OldContentIsReplacedNotAppendedTo) {
    const fs::path root = freshDir("replace");
    Engine engine;
    engine.userFolder = root.string() + "/";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the report is written.
    std::ofstream(root / "Information.txt") << "old error\n";
    writeSystemReport(engine);
    const std::string report = readFile(root / "Information.txt");
    // rfind with position 0 can match at the start alone, so this tests that the report begins the
    // file.
    EXPECT_EQ(report.rfind("Cwd: ", 0), 0u);
    EXPECT_EQ(report.find("old error"), std::string::npos);
}

TEST(SystemReport, EmptyPrefixesWriteToTheCurrentDirectory) {
    const fs::path root = freshDir("cwd");
    const fs::path before = fs::current_path();
    fs::current_path(root);
    Engine engine;
    writeSystemReport(engine);
    // The working directory belongs to the whole process, so it is put back before the checks and
    // the tests that follow.
    fs::current_path(before);
    expectCoreLines(readFile(root / "Information.txt"));
}

TEST(SystemReport, NoReportWhenTheUserFolderCannotBeMade) {
    const fs::path root = freshDir("blocked");
    // A regular file in the place of a parent folder stops the creation for every user, which
    // permission bits would not do for root.
    std::ofstream(root / "file") << "x";
    Engine engine;
    engine.dialogs.headless = true;
    engine.userFolder = (root / "file" / "sub").string() + "/";
    testing::internal::CaptureStderr();
    writeSystemReport(engine);
    // In headless mode the error box is written to stderr, so empty output means that no box was
    // shown.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(root / "file" / "sub"));
}

// The folder exists but the file cannot be replaced: the error box names the report.
TEST(SystemReport, UnwritableFileShowsTheErrorBox) {
    const fs::path root = freshDir("unwritable");
    // A directory with content cannot be opened for writing, nor removed or replaced by a plain
    // file operation, so the write must fail.
    fs::create_directories(root / "Information.txt" / "inside");
    Engine engine;
    engine.dialogs.headless = true;
    engine.userFolder = root.string() + "/";
    testing::internal::CaptureStderr();
    writeSystemReport(engine);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("PrintVideoController\nInformation.txt "), std::string::npos) << err;
    // The failed write must leave what stood at that path untouched.
    EXPECT_TRUE(fs::is_directory(root / "Information.txt" / "inside"));
}

}  // namespace
}  // namespace tsumugi
