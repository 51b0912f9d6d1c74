// tsumugi: runs the game whose containers are in GAME_DIR (default: the current folder),
// or checks its scripts without running them (--lint).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/startup.h"
#include "input/scripted_input.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "script/lint.h"
#include "shell/shell_state.h"
#include "platform/signals.h"

namespace {

// Exit status for a command line that does not parse.
constexpr int kUsageStatus = 2;

// What parse() gathered, before any of it reaches the engine. The pointers refer to argv, which
// lasts as long as main, and stay null when the option was not given.
struct CommandLine {
    const char* gameDir = nullptr;
    bool help = false;
    bool lint = false;
    bool strict = false;
    bool headless = false;
    bool launcher = false;
    bool virtualClock = false;
    bool transcript = false;
    // Stays 0 when --max-ms is absent, so an explicit 0 cannot be told apart from leaving the
    // option out.
    unsigned long maxMs = 0;
    const char* framesDir = nullptr;
    const char* inputFile = nullptr;
    const char* shotsDir = nullptr;
    const char* audioOut = nullptr;
    const char* userDir = nullptr;
    // Giving the option twice adds to the list, as parseFrameList appends without clearing.
    std::vector<int> framesAt;
    std::vector<int> loseDeviceAt;
};

// "3,10,25" -> {3, 10, 25}; false on anything that is not a list of positive numbers.
bool parseFrameList(const char* text, std::vector<int>& out) {
    while (*text) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text, &end, 10);
        // No digits, overflow, zero, negative numbers and foreign separators all end here. "3,,5"
        // fails on its second round, where strtol finds no digits before the comma. The explicit
        // upper limit matters where long is wider than int.
        if (end == text || errno != 0 || n <= 0 || n > 0x7FFFFFFF || (*end != ',' && *end != '\0'))
            return false;
        out.push_back(static_cast<int>(n));
        if (*end == ',' && end[1] == '\0') return false;  // "3," lost a number
        // Steps over the comma, or stays on the terminator and ends the loop.
        text = *end ? end + 1 : end;
    }
    // An empty argument never enters the loop and is refused here.
    return !out.empty();
}

// A whole decimal number of 0 or more; no sign, no trailing bytes, no overflow.
bool parseCount(const char* text, unsigned long& out) {
    // strtoul would skip leading blanks and accept a minus sign, turning -1 into a huge value, so
    // the first character must already be a digit.
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(text, &end, 10);
    // The upper limit lets main narrow the value to 32 bits without loss. `out` is written only on
    // success.
    if (*end != '\0' || errno != 0 || n > 0xFFFFFFFFul) return false;
    out = n;
    return true;
}

// One option. `value` names what a valued option takes (nullptr for a switch); `apply`
// stores it and returns the reason it is refused (nullptr when accepted). Add a new option
// as one more row.
struct Option {
    const char* name;
    const char* value;
    const char* help;
    // The rows use lambdas without captures, which convert to plain function pointers; whatever
    // they set goes through `cl`.
    const char* (*apply)(CommandLine& cl, const char* value);
};

// parse() looks options up here and printUsage() lists them in this order, so a row is all that an
// option needs on the command-line side. A newline in the help text is followed by an indent when
// printed.
const Option kOptions[] = {
    {"--help", nullptr, "print this help and exit",
     [](CommandLine& cl, const char*) -> const char* { cl.help = true; return nullptr; }},
    {"--lint", nullptr,
     "check the game's scripts without running them: unknown labels\n"
     "and commands, unbalanced forms, missing files, each with its file\n"
     "and line; status 1 when anything was found",
     [](CommandLine& cl, const char*) -> const char* { cl.lint = true; return nullptr; }},
    {"--strict", nullptr, "stop at the first script error with exit status 3",
     [](CommandLine& cl, const char*) -> const char* { cl.strict = true; return nullptr; }},
    {"--headless", nullptr, "no window; message boxes print to standard error",
     [](CommandLine& cl, const char*) -> const char* { cl.headless = true; return nullptr; }},
    {"--launcher", nullptr,
     "show the launcher dialog and the settings take-over list in a\n"
     "headless run too (when due); the scripted input then answers them",
     [](CommandLine& cl, const char*) -> const char* { cl.launcher = true; return nullptr; }},
    {"--virtual-clock", nullptr, "time moves only when the game sleeps or draws",
     [](CommandLine& cl, const char*) -> const char* { cl.virtualClock = true; return nullptr; }},
    {"--transcript", nullptr, "print every text line shown to standard output",
     [](CommandLine& cl, const char*) -> const char* { cl.transcript = true; return nullptr; }},
    {"--max-ms", "N", "stop after N milliseconds of engine time",
     [](CommandLine& cl, const char* v) -> const char* {
         return parseCount(v, cl.maxMs) ? nullptr : "needs a whole number of milliseconds, 0 or more";
     }},
    {"--frames", "DIR", "write every presented frame (or those of --frames-at) as PNG into DIR",
     [](CommandLine& cl, const char* v) -> const char* { cl.framesDir = v; return nullptr; }},
    {"--frames-at", "N,M,...", "only these frame numbers",
     [](CommandLine& cl, const char* v) -> const char* {
         return parseFrameList(v, cl.framesAt) ? nullptr : "needs a list of frame numbers 1 or more, like 1,10,25";
     }},
    {"--lose-device-at", "N,M,...", "simulate a lost graphics device before these frames",
     [](CommandLine& cl, const char* v) -> const char* {
         return parseFrameList(v, cl.loseDeviceAt) ? nullptr : "needs a list of frame numbers 1 or more, like 1,10,25";
     }},
    {"--input", "FILE", "play the player's part from FILE (scripted input)",
     [](CommandLine& cl, const char* v) -> const char* { cl.inputFile = v; return nullptr; }},
    {"--shots", "DIR", "where the scripted input's shot actions save their pictures",
     [](CommandLine& cl, const char* v) -> const char* { cl.shotsDir = v; return nullptr; }},
    {"--audio-out", "FILE", "record everything the sound mixer produced as a 16-bit stereo WAV",
     [](CommandLine& cl, const char* v) -> const char* { cl.audioOut = v; return nullptr; }},
    {"--user-dir", "DIR",
     "keep the player's data (settings, read record, saves, Information.txt)\n"
     "in DIR for this run, instead of ~/.local/share/<game folder>",
     [](CommandLine& cl, const char* v) -> const char* {
         // The comma expression stores the folder and yields nullptr, which means accepted. An
         // empty argument is refused.
         return *v ? (cl.userDir = v, nullptr) : "needs a folder";
     }},
};

void printUsage(std::FILE* out) {
    std::fputs("usage: tsumugi [GAME_DIR] [options]\n"
               "       tsumugi --lint [GAME_DIR]\n"
               "Runs the game whose script.dat and arc*.dat lie in GAME_DIR (default: the current\n"
               "folder).\n\noptions:\n",
               out);
    for (const Option& o : kOptions) {
        std::string head = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        std::fprintf(out, "%-26s", head.c_str());
        // The help column starts at 26. `--lose-device-at N,M,...` with its two leading blanks is
        // exactly 26 wide and would touch the help text, so that text starts on a line of its own.
        if (head.size() >= 26) std::fprintf(out, "\n%-26s", "");
        for (const char* p = o.help; *p; ++p) {
            std::fputc(*p, out);
            // Indents each continued line to the same column.
            if (*p == '\n') std::fprintf(out, "%-26s", "");
        }
        std::fputc('\n', out);
    }
    std::fputs("\nExit status: 0 after a normal end, 1 when the game cannot start (or --lint found\n"
               "something), 2 for a command line that does not parse, 3 when --strict stopped the\n"
               "run at a script error.\n",
               out);
}

// False with the reason printed on standard error.
bool parse(int argc, char** argv, CommandLine& out) {
    // Options and the folder may come in any order. For options that store a single value, the
    // last one given wins.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A lone "-" is not an option and is taken as the game folder.
        if (a[0] == '-' && a[1] != '\0') {
            const std::string_view name = std::strcmp(a, "-h") == 0 ? "--help" : a;
            const Option* option = nullptr;
            for (const Option& o : kOptions)
                if (name == o.name) option = &o;
            if (!option) {
                std::fprintf(stderr, "tsumugi: unknown option %s\n", a);
                return false;
            }
            const char* value = nullptr;
            if (option->value) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "tsumugi: %s needs a value (%s)\n", a, option->value);
                    return false;
                }
                // The next argument is taken as the value whatever it looks like: in `--input
                // --lint`, the file is called "--lint".
                value = argv[++i];
            }
            // For a switch `value` is null and must not reach the message below, so a switch's
            // apply has to return nullptr, as those in the table do.
            if (const char* reason = option->apply(out, value)) {
                std::fprintf(stderr, "tsumugi: %s %s: %s\n", a, value, reason);
                return false;
            }
        } else if (!out.gameDir) {
            out.gameDir = a;
        } else {
            std::fprintf(stderr, "tsumugi: one game folder only (%s, then %s)\n", out.gameDir, a);
            return false;
        }
    }
    return true;
}

// An output folder named on the command line, absolute and ending in "/" ("" for none).
std::string folderArgument(const char* path) {
    // The empty string stands for "not given" and must not gain a slash, which would turn it into
    // the root folder.
    if (!path) return {};
    std::string folder = tsumugi::platform::absoluteOsPath(path);
    // Code that saves pictures joins folder and file name directly, so without the slash "shots"
    // and "a.png" would become "shotsa.png".
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine cl;
    if (!parse(argc, argv, cl)) {
        std::fputs("Try 'tsumugi --help'.\n", stderr);
        return kUsageStatus;
    }
    if (cl.help) {
        printUsage(stdout);
        return 0;
    }
    // Output folders and the input file are named relative to where we start, not the game.
    const std::string framesDir = folderArgument(cl.framesDir);
    const std::string shotsDir = folderArgument(cl.shotsDir);
    const std::string userDir = folderArgument(cl.userDir);
    // A file and not a folder, so it is made absolute without a closing slash.
    const std::string audioOut = cl.audioOut ? tsumugi::platform::absoluteOsPath(cl.audioOut) : "";
    // Plug-ins live in "plugin" beside the executable.
    const std::string pluginDirectory = tsumugi::platform::executableDirectory(argv[0]) + "plugin/";
    // Filled before the engine exists, because the file has to be read before the change of folder
    // below; the engine takes it over later.
    auto scripted = std::make_unique<tsumugi::ScriptedInput>();
    if (cl.inputFile) {
        std::string error;
        // A malformed line ends the run with status 1 before anything of the game starts. This
        // comes ahead of the --lint branch, so a bad input file stops a lint run too.
        if (!tsumugi::loadScriptedInput(cl.inputFile, *scripted, error)) {
            std::fprintf(stderr, "tsumugi: %s: %s\n", cl.inputFile, error.c_str());
            return 1;
        }
    }
    // Relative paths mean the game folder from here on, so any path counted from the starting
    // folder must be made absolute above this line.
    if (cl.gameDir && !tsumugi::platform::changeDirectory(cl.gameDir)) {
        std::fprintf(stderr, "tsumugi: cannot enter %s: %s\n", cl.gameDir, std::strerror(errno));
        return 1;
    }
    auto engine = std::make_unique<tsumugi::Engine>();
    // Returns before the options are copied to the engine, so settings such as --strict or
    // --headless play no part in a lint run.
    if (cl.lint) return tsumugi::lintGame(*engine);
    // The list keeps the program name and the options as well, not only the game folder.
    for (int i = 0; i < argc; ++i) engine->arguments.push_back(tsumugi::platform::enginePath(argv[i]));
    engine->options.framesDir = tsumugi::platform::enginePath(framesDir);
    engine->options.framesAt = cl.framesAt;
    engine->options.shotsDir = tsumugi::platform::enginePath(shotsDir);
    engine->options.loseDeviceAt = cl.loseDeviceAt;
    engine->options.audioOut = audioOut;
    // Empty without --user-dir; the line after it gives the engine's userFolder the same starting
    // value.
    engine->options.userDirectory = tsumugi::platform::enginePath(userDir);
    engine->userFolder = engine->options.userDirectory;
    engine->options.pluginDirectory = pluginDirectory;
    // --headless acts in two places: it selects null audio here and sets the dialogs' headless
    // flag below.
    engine->options.nullAudio = cl.headless;
    engine->options.strict = cl.strict;
    engine->dialogs.headless = cl.headless;
    engine->shell->launcherHeadless = cl.launcher;
    // The clock is chosen before runEngine, so the whole run uses one kind of time.
    engine->clock.reset(cl.virtualClock);
    engine->options.transcript = cl.transcript;
    engine->options.maxMs = static_cast<uint32_t>(cl.maxMs);
    // Without an input file the engine's pointer is left alone. feedScriptedInput and
    // noteScriptedPoll return at once when it is null, so moving an empty list in would give up
    // that shortcut.
    if (cl.inputFile) engine->input.scripted = std::move(scripted);
    tsumugi::platform::installStopSignals();  // SIGTERM/SIGINT end the run as `end` does
    const int status = tsumugi::runEngine(*engine);
    // A test whose input outlived the game usually waits for something that never came.
    if (engine->input.scripted) {
        // Leftover actions are only reported; the exit status stays what runEngine returned, so a
        // caller that needs to know must read standard error.
        const std::string pending = tsumugi::pendingActionsReport(*engine->input.scripted);
        if (!pending.empty()) std::fprintf(stderr, "tsumugi: %s: %s\n", cl.inputFile, pending.c_str());
    }
    return status;
}
