// Opening documents with the desktop's opener, and the clipboard through SDL.
#include "platform/shellexec.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tsumugi::platform {
namespace {

constexpr int kVerdictWaitMs = 2000;
constexpr int kPollMs = 10;

// "https://...", "mailto:..." are addresses; a one-letter scheme would be a drive letter.
bool isAddress(std::string_view file) {
    const size_t colon = file.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    if (!std::isalpha(static_cast<unsigned char>(file[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(file[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

int verdictOf(int status) {
    if (!WIFEXITED(status)) return kShellNoAssociation;
    switch (WEXITSTATUS(status)) {
        case 0:
            return kShellOpened;
        case 2:
            return kShellFileNotFound;  // xdg-open: the file does not exist
        default:
            return kShellNoAssociation;
    }
}

// The opener's stdout would mix with the engine's own output, so it goes nowhere.
bool spawn(const std::vector<std::string>& args, pid_t& pid) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

}  // namespace

int shellOpen(std::string_view file, std::string_view parameters, std::string_view opener) {
    const std::string path(file);
    if (path.empty() || path.find('\0') != std::string::npos) return kShellFileNotFound;
    if (!isAddress(file) && ::access(path.c_str(), F_OK) != 0) return kShellFileNotFound;
    std::vector<std::string> args{std::string(opener), path};
    if (!parameters.empty()) args.emplace_back(parameters);
    pid_t pid = 0;
    if (!spawn(args, pid)) return kShellNoAssociation;
    for (int waited = 0; waited < kVerdictWaitMs; waited += kPollMs) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return verdictOf(status);
        if (done < 0) return kShellOpened;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // Still running: it launched something in the foreground. Reap it whenever it ends.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return kShellOpened;
}

bool setClipboardText(std::string_view utf8) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const std::string text(utf8.substr(0, utf8.find('\0')));
    return SDL_SetClipboardText(text.c_str()) == 0;
}

}  // namespace tsumugi::platform
