/*
 * Starts a program with fork and execve, and follows it until its exit status has been collected.
 * start() waits to hear whether exec failed before it hands out an object. running() and end()
 * pass a collected status to noteStatus(), which sets reaped_; from then on the pid is neither
 * signalled nor waited for, since the system may give it to another process.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tsumugi::platform {

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& path,
                                                  const std::vector<std::string>& arguments,
                                                  std::string& error) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        error = "not found: " + path;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
        error = "not an executable file: " + path;
        return nullptr;
    }
    // Built before the fork, so the child need not allocate memory. The pointers borrow from
    // `path` and `arguments`, and execve needs the closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A pipe closed on exec tells whether exec worked; the child dies with the engine.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Taken before the fork: if the engine dies before the child has set its death signal, no
    // signal comes, but getppid() no longer matches.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return nullptr;
    }
    if (pid == 0) {
        ::close(report[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);  // the engine is already gone
        ::execve(path.c_str(), argv.data(), environ);
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    // Blocks until exec closes the child's write end, giving 0 bytes, or until the child sends its
    // errno. The parent's own write end must be closed by now, or end-of-file would never arrive.
    const ssize_t n = ::read(report[0], &childError, sizeof childError);
    ::close(report[0]);
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    if (n == sizeof childError) {
        ::waitpid(pid, nullptr, 0);
        child->reaped_ = true;
        error = std::string("cannot start ") + path + ": " + std::strerror(childError);
        return nullptr;
    }
    return child;
}

ChildProcess::~ChildProcess() {
    if (!reaped_) end(1000);
}

// An exit with 3 gives 3; an end by SIGTERM (15) gives 143.
void ChildProcess::noteStatus(int status) {
    reaped_ = true;
    if (WIFEXITED(status))
        exitCode_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exitCode_ = 128 + WTERMSIG(status);
}

bool ChildProcess::running() {
    if (reaped_) return false;
    int status = 0;
    // With WNOHANG the call returns 0 while the program still runs, so reaped_ stays false.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) noteStatus(status);
    return !reaped_;
}

int ChildProcess::end(int waitMs) {
    if (!running()) return exitCode_;
    ::kill(pid_, SIGTERM);
    // Each round sleeps at least 1 ms, so waitMs is a lower bound on the grace period before
    // SIGKILL.
    for (int waited = 0; waited < waitMs; ++waited) {
        if (!running()) return exitCode_;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) noteStatus(status);
    reaped_ = true;
    return exitCode_;
}

}  // namespace tsumugi::platform
