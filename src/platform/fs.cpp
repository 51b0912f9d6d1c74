#include "platform/fs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "util/encoding.h"

namespace tsumugi::platform {

std::string osPath(std::string_view enginePath) {
    std::string path = sjisToUtf8(enginePath);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

EString enginePath(std::string_view osPath) { return utf8ToSjis(osPath); }

bool fileExists(std::string_view path) {
    struct stat st;
    return ::stat(osPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(std::string_view path) {
    struct stat st;
    return ::stat(osPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createFolders(std::string_view path) {
    const std::string os = osPath(path);
    for (size_t i = 1; i <= os.size(); ++i) {
        if (i < os.size() && os[i] != '/') continue;
        const std::string prefix = os.substr(0, i);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return folderExists(path);
}

bool readWholeFile(std::string_view path, std::string& out) {
    std::FILE* f = std::fopen(osPath(path).c_str(), "rb");
    if (!f) return false;
    out.clear();
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool readFileUpTo(std::string_view path, size_t maxBytes, std::string& out, bool& tooLarge) {
    tooLarge = false;
    std::FILE* f = std::fopen(osPath(path).c_str(), "rb");
    if (!f) return false;
    out.clear();
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (out.size() + n > maxBytes) {
            tooLarge = true;
            break;
        }
        out.append(chunk, n);
    }
    const bool ok = !tooLarge && !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool appendToFile(std::string_view path, std::string_view bytes) {
    std::FILE* f = std::fopen(osPath(path).c_str(), "ab");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool writeFileAtomic(std::string_view path, std::string_view bytes) {
    const std::string target = osPath(path);
    std::string temp = target + ".tmpXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

std::string absoluteOsPath(const char* osPathText) {
    std::string path = osPathText;
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    return path;
}

bool changeDirectory(const char* osPathText) { return ::chdir(osPathText) == 0; }

EString userDataFolder() {
    std::string folder;
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (data && data[0] == '/') {
        folder = data;
    } else if (home && home[0] == '/') {
        folder = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    if (folder.back() != '/') folder += '/';
    return enginePath(folder);
}

bool folderWritable(std::string_view path) {
    return ::access(osPath(path).c_str(), W_OK | X_OK) == 0;
}

EString lastErrorText() { return enginePath(std::strerror(errno)); }

}  // namespace tsumugi::platform
