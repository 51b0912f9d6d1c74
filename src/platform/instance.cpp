#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/hash.h"
#include "util/encoding.h"

namespace tsumugi::platform {
namespace {

// A later start's message is a handful of arguments; anything larger is refused rather
// than buffered.
constexpr uint32_t kMaxMessageBytes = 1u << 20;
// How long a later start keeps trying while the first one is still opening its socket.
constexpr auto kConnectPatience = std::chrono::seconds(3);

EString errnoText(const char* call) {
    return EString(call) + ": " + utf8ToSjis(std::strerror(errno));
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void putLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t getLe32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Wire form: count (LE 32), byte length including the terminating zero (LE 32), bytes.
bool sendMessage(int fd, const InstanceMessage& message) {
    unsigned char header[8];
    putLe32(header, static_cast<uint32_t>(message.count));
    putLe32(header + 4, static_cast<uint32_t>(message.text.size() + 1));
    return writeAll(fd, header, sizeof header) &&
           writeAll(fd, message.text.c_str(), message.text.size() + 1);
}

// Connects to the first instance, retrying while it is still between its lock and listen.
int connectToFirst(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return -1;
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    while (true) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        ::close(fd);
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int listenOn(const std::string& path, EString& error) {
    sockaddr_un addr;
    if (!fillAddress(path, addr)) {
        error = "instance socket path too long";
        return -1;
    }
    ::unlink(path.c_str());  // left by an instance that ended without cleaning up
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errnoText("socket");
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        error = errnoText("bind");
        ::close(fd);
        return -1;
    }
    return fd;
}

// The readable part of a class name in a file name; the hash keeps different names apart.
std::string fileSafeName(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, 32)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08x", crc32(name));
    return out + "-" + hash;
}

}  // namespace

std::string instanceRuntimeFolder(EString& error) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (xdg && *xdg && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return xdg;
    const std::string folder = "/tmp/tsumugi-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // Someone else's folder (or a link) in /tmp must not become our channel.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        error = EString("runtime folder unusable: ") + folder;
        return {};
    }
    return folder;
}

std::string instanceSocketPath(std::string_view folder, std::string_view windowClass) {
    return std::string(folder) + "/tsumugi-" + fileSafeName(windowClass) + ".sock";
}

InstanceRole InstanceServer::claim(const std::string& socketPath, const InstanceMessage& message,
                                   std::unique_ptr<InstanceServer>& server, EString& error) {
    server.reset();
    const std::string lockPath = socketPath + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        error = errnoText("open lock");
        return InstanceRole::Failed;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        if (errno != EWOULDBLOCK) {
            error = errnoText("flock");
            return InstanceRole::Failed;
        }
        int fd = connectToFirst(socketPath);
        const bool sent = fd >= 0 && sendMessage(fd, message);
        closeFd(fd);
        if (sent) return InstanceRole::HandedOver;
        error = "the running instance does not answer";
        return InstanceRole::Failed;
    }
    const int listenFd = listenOn(socketPath, error);
    if (listenFd < 0) {
        ::close(lockFd);
        return InstanceRole::Failed;
    }
    server.reset(new InstanceServer(lockFd, listenFd, socketPath));
    return InstanceRole::First;
}

InstanceServer::~InstanceServer() {
    ::unlink(socketPath_.c_str());
    closeFd(listenFd_);
    closeFd(lockFd_);  // releases the lock; the lock file itself stays for the next start
}

bool InstanceServer::receive(InstanceMessage& out) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    // A sender that stalls must not freeze the window: give up after a short while.
    timeval timeout{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    unsigned char header[8];
    bool ok = readAll(fd, header, sizeof header);
    const uint32_t size = ok ? getLe32(header + 4) : 0;
    ok = ok && size >= 1 && size <= kMaxMessageBytes;
    EString text(ok ? size : 0, '\0');
    ok = ok && readAll(fd, text.data(), size);
    closeFd(fd);
    if (!ok) return false;
    text.resize(std::strlen(text.c_str()));  // up to the terminating zero
    out.count = static_cast<int32_t>(getLe32(header));
    out.text = std::move(text);
    return true;
}

}  // namespace tsumugi::platform
