// Files and paths at the OS border (POSIX): conversion of engine paths, whole-file reads,
// atomic replacement of files, folders and file times.
#include "platform/fs.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/encoding.h"

namespace tsumugi::platform {

// Converts to UTF-8 before touching separators, since 0x5C can be the second byte of a Shift-JIS
// character (0x95 0x5C is one). In UTF-8 a multi-byte character has no byte below 0x80, so only
// real backslashes become slashes.
std::string osPath(std::string_view enginePath) {
    std::string path = sjisToUtf8(enginePath);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Slashes stay as they are, so engine paths made here carry '/' where a script might write a
// backslash.
EString enginePath(std::string_view osPath) { return utf8ToSjis(osPath); }

// A NUL would end the name early at c_str() and make the system call act on a different, shorter
// path. The converted text is checked as well as the input.
bool pathConvertible(std::string_view enginePath) {
    return enginePath.find('\0') == std::string_view::npos &&
           osPath(enginePath).find('\0') == std::string::npos;
}

namespace {

// The OS path, or false (with errno set) when the engine path has no OS form.
bool toOs(std::string_view path, std::string& os) {
    if (!pathConvertible(path)) {
        errno = EILSEQ;
        return false;
    }
    os = osPath(path);
    return true;
}

// Follows symbolic links, so a link counts as whatever it points to.
bool statPath(std::string_view path, struct stat& st) {
    std::string os;
    return toOs(path, os) && ::stat(os.c_str(), &st) == 0;
}

// Temporary files of a replacement are named after their target: the target's name,
// ".tmp" and mkstemp's six letters or digits.
bool isTempOf(std::string_view name, std::string_view targetName) {
    // The 10 is four characters of ".tmp" plus mkstemp's six: for "save.dat" (8) only names of 18
    // such as "save.dat.tmpAb3xY9" qualify. Testing the size first keeps the later substr calls in
    // range.
    if (name.size() != targetName.size() + 10 || name.substr(0, targetName.size()) != targetName ||
        name.substr(targetName.size(), 4) != ".tmp")
        return false;
    for (const char c : name.substr(targetName.size() + 4))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Removes the temporary files a killed writer of this target left behind. A live writer
// holds a lock on its temporary file for as long as it writes, so only files nobody
// holds are removed; other files of the folder are never touched.
void removeStaleTemps(const std::string& target) {
    const size_t slash = target.rfind('/');
    // The slash stays on the folder, so "/x" gives "/" and not an empty name.
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string targetName = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        if (!isTempOf(e->d_name, targetName)) continue;
        const std::string path = (slash == std::string::npos ? "" : folder) + e->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st;
        // LOCK_NB makes the attempt fail at once on a live writer's file instead of waiting for
        // that writer to finish.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// A fresh temporary file beside the target, locked for as long as it stays open (the lock
// tells a later writer that this one is alive). Stale ones of the same target go first.
int openTempBeside(const std::string& target, std::string& temp) {
    removeStaleTemps(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The template is rebuilt each round because mkstemp overwrites the X's. Staying in the
        // target's folder keeps the later rename within one file system.
        temp = target + ".tmpXXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) return -1;
        struct stat st;
        // Between mkstemp and the lock another writer's clean-up may have taken the file.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// A rename lives in the folder's own data: without this a power cut can bring back the
// old file, or neither. File systems that cannot sync a folder (EINVAL) need no sync.
bool syncFolderOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

}  // namespace

bool fileExists(std::string_view path) {
    struct stat st;
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool folderExists(std::string_view path) {
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

// Returns 1 for a folder, 0 for anything else that exists and -1 when the path cannot be examined.
int pathKind(std::string_view path) {
    // Trailing separators are ignored; a 0x5C that ends a two-byte character is no separator.
    for (;;) {
        size_t last = 0;
        // Walks whole characters from the front, because a last byte alone does not tell whether
        // it is a trail byte. For 'a' 0x95 0x5C the last character starts at 1, not at the final
        // index 2, so nothing is stripped; for "a\" both are 1 and the separator goes.
        for (size_t i = 0; i < path.size(); i += cc::isLead(static_cast<uint8_t>(path[i])) ? 2 : 1)
            last = i;
        // A path of one character is kept, so "/" still names the root.
        if (path.size() < 2 || last != path.size() - 1 || (path[last] != '/' && path[last] != '\\'))
            break;
        path.remove_suffix(1);
    }
    struct stat st;
    if (!statPath(path, st)) return -1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

// Fills a locked temporary file and renames it over the destination, so a reader sees either the
// old file or the complete new one. The new file takes the source's permission bits. A failed
// folder sync returns false although the new file is already in place.
bool copyFile(std::string_view source, std::string_view destination) {
    std::string from, to;
    if (!toOs(source, from) || !toOs(destination, to)) return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    // Opening a folder read-only succeeds, so the kind has to be checked on the descriptor.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        errno = EISDIR;
        return false;
    }
    std::string temp;
    const int out = openTempBeside(to, temp);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A write may accept only part of the chunk: if 40000 of 65536 bytes go through, the next
        // round sends the remaining 25536.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // Zero counts as failure too, otherwise the loop could repeat without progress.
            ok = w > 0;
            if (ok) done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // mkstemp creates the file for its owner only, hence the fchmod. The data must reach the disk
    // before the rename, or a power cut could leave the new name on incomplete contents.
    ok = ok && ::fchmod(out, st.st_mode & 0777) == 0 && ::fsync(out) == 0;
    // The close stands first so that it runs even after a failure; its own error also spoils the
    // result.
    ok = (::close(out) == 0) && ok;
    if (ok && ::rename(temp.c_str(), to.c_str()) == 0 && syncFolderOf(to)) return true;
    // The clean-up may overwrite errno, which lastErrorText reads.
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
}

bool moveFile(std::string_view source, std::string_view destination) {
    std::string from, to;
    if (!toOs(source, from) || !toOs(destination, to)) return false;
    struct stat st;
    // lstat also sees a link whose target is gone, so such a name counts as taken.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // Rename cannot cross file systems. The fallback removes the source only after a complete
    // copy, and since copyFile refuses folders, a folder moves only within its file system.
    if (errno != EXDEV) return false;
    return copyFile(source, destination) && ::unlink(from.c_str()) == 0;
}

bool deleteFile(std::string_view path) {
    std::string os;
    if (!toOs(path, os)) return false;
    struct stat st;
    // lstat looks at the link itself: a link to a folder is removed like a file, and its target
    // stays.
    if (::lstat(os.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return ::unlink(os.c_str()) == 0;
}

// Appends to the entries already present, in the order the system delivers them, unsorted.
bool listFolder(std::string_view path, std::vector<FolderEntry>& entries) {
    std::string os;
    if (!toOs(path, os)) return false;
    if (os.empty()) os.push_back('.');  // the current folder
    DIR* dir = ::opendir(os.c_str());
    if (!dir) return false;
    if (os.back() != '/') os += '/';
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        EString engineName = enginePath(name);
        // Only names that survive the round trip are listed, since a script could not open the
        // others. A name containing a backslash drops out as well, because osPath never returns
        // one.
        if (osPath(engineName) != name || engineName.find('\0') != EString::npos) continue;
        struct stat st;
        // A link to a folder counts as a folder; a broken link is listed as a non-folder.
        const bool isFolder = ::stat((os + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.push_back(FolderEntry{std::move(engineName), isFolder});
    }
    ::closedir(dir);
    return true;
}

bool createFolders(std::string_view path) {
    std::string os;
    if (!toOs(path, os)) return false;
    // For "a/b/c" this makes "a", "a/b" and "a/b/c" in turn. Starting at 1 skips the leading slash
    // of an absolute path, whose prefix would be empty.
    for (size_t i = 1; i <= os.size(); ++i) {
        if (i < os.size() && os[i] != '/') continue;
        const std::string prefix = os.substr(0, i);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported when a plain file has the name, so the final check decides.
    return folderExists(path);
}

bool readWholeFile(std::string_view path, std::string& out) {
    std::string os;
    if (!toOs(path, os)) return false;
    std::FILE* f = std::fopen(os.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart. After an
    // error the output holds what was read so far.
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
        // Checked before appending, so the output never exceeds the limit. With a limit of 100000,
        // a file of exactly that size passes as 65536 + 34464; one byte more stops with 65536
        // bytes kept.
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
    std::string os;
    if (!toOs(path, os)) return false;
    std::FILE* f = std::fopen(os.c_str(), "ab");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may be written only at fclose, so its result counts, and calling it first
    // closes the file even after a short write.
    return std::fclose(f) == 0 && ok;
}

// Same sequence as copyFile, but the mode is 0644 whatever the old file had. Empty input gives an
// empty file.
bool writeFileAtomic(std::string_view path, std::string_view bytes) {
    std::string target;
    if (!toOs(path, target)) return false;
    std::string temp;
    const int fd = openTempBeside(target, temp);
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
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return syncFolderOf(target);
    ::unlink(temp.c_str());
    return false;
}

bool fileWriteTime(std::string_view path, FileWriteTime& out) {
    std::string os;
    if (!toOs(path, os)) return false;
    struct stat st;
    std::tm t{};
    if (::stat(os.c_str(), &st) != 0 || !localtime_r(&st.st_mtim.tv_sec, &t)) return false;
    // The full-precision value keeps apart writes within one second, which the local calendar
    // fields below cannot.
    out.nanoseconds = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // tm counts years from 1900 and months from 0: 124 and 0 mean January 2024.
    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.day = t.tm_mday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec;
    return true;
}

// Joins the text to the current folder without resolving ".." or links, so it must run before
// changeDirectory for paths given relative to the old folder. If the current folder cannot be
// read, the path stays relative.
std::string absoluteOsPath(const char* osPathText) {
    std::string path = osPathText;
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    return path;
}

bool changeDirectory(const char* osPathText) { return ::chdir(osPathText) == 0; }

// Returns the folder with a trailing slash, or empty text when neither variable holds an absolute
// path. Nothing is created here.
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
    // Creating a file in a folder takes search permission as well as write permission.
    return ::access(osPath(path).c_str(), W_OK | X_OK) == 0;
}

// Reads errno as it stands, so call it directly after the failed operation, before another call
// can change it.
EString lastErrorText() { return enginePath(std::strerror(errno)); }

}  // namespace tsumugi::platform
