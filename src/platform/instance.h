// The single-instance channel: the first start of a game holds a lock and listens on a
// Unix-domain socket named after the window class; a later start finds the lock taken and
// sends its arguments over the socket instead of opening a second window.
//
// Both live in a private runtime folder ($XDG_RUNTIME_DIR, else /tmp/tsumugi-UID made with
// mode 0700). The lock (flock on "<name>.lock") decides who is first, so two starts at the
// same moment cannot both become first; the lock dies with its process, so a crashed
// instance leaves nothing that blocks the next start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/estring.h"

namespace tsumugi::platform {

// The runtime folder (created when missing); "" with the reason in `error` when unusable.
std::string instanceRuntimeFolder(EString& error);
// The socket path for a window class name inside `folder` ("<folder>/tsumugi-<name>.sock").
std::string instanceSocketPath(std::string_view folder, std::string_view windowClass);

// The outcome of asking for the instance role.
enum class InstanceRole { First, HandedOver, Failed };

// One message from a later start: its argument count and its arguments joined by ",".
struct InstanceMessage {
    int32_t count = 0;
    EString text;
};

class InstanceServer {
  public:
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Takes the first-instance role for `socketPath`, or, when another process holds it,
    // sends it `message` and reports HandedOver (with no server). Failed: `error` says why.
    static InstanceRole claim(const std::string& socketPath, const InstanceMessage& message,
                              std::unique_ptr<InstanceServer>& server, EString& error);

    // Takes one waiting message from a later start without blocking; false when none.
    bool receive(InstanceMessage& out);

  private:
    InstanceServer(int lockFd, int listenFd, std::string socketPath)
        : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath)) {}
    int lockFd_;
    int listenFd_;
    std::string socketPath_;
};

}  // namespace tsumugi::platform
