// A program the engine starts and looks after: spawned directly (never through a shell, so
// no argument is ever read as shell syntax), asked to close with SIGTERM, reaped, and
// ended with the engine (it gets SIGTERM when the engine's process dies).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tsumugi::platform {

class ChildProcess {
  public:
    ~ChildProcess();  // asks the program to close and reaps it (end() with a short wait)
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `path` (UTF-8) with `arguments`. Null with the reason in `error` when the file
    // does not exist, is not an executable file, or cannot be started.
    static std::unique_ptr<ChildProcess> start(const std::string& path,
                                               const std::vector<std::string>& arguments,
                                               std::string& error);

    // Still running (reaps it when it has ended).
    bool running();
    // Asks it to close, waits up to `waitMs`, then kills it; its exit code (128 + signal
    // when a signal ended it). Once ended, the same code again.
    int end(int waitMs);
    int pid() const { return pid_; }
    // Lets it run on after this object (and the engine) are gone.
    void detach() { reaped_ = true; }

  private:
    ChildProcess() = default;
    int pid_ = -1;
    bool reaped_ = false;
    int exitCode_ = 0;
    void noteStatus(int status);
};

}  // namespace tsumugi::platform
