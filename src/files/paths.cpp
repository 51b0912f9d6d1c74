/*
 * Splits paths, creates folders and searches them by wildcard, always stepping through names by
 * Shift-JIS character. findFiles settles the separator and the trailing one on the folder, then
 * search lists, sorts, filters through wildcardMatch and calls itself for subfolders. The folder
 * helpers are thin layers over splitPath and the platform calls.
 */
#include "files/paths.h"

#include <algorithm>

#include "platform/fs.h"

namespace tsumugi {
namespace {

inline uint8_t u8(char c) {
    return static_cast<uint8_t>(c);
}

// The second byte of a Shift-JIS character can equal "\", so a bytewise scan would find false
// separators. A lead byte that ends the text counts as one byte, which keeps every step inside the
// text. The index must be below the size.
inline size_t charLength(std::string_view text, size_t i) {
    return cc::isLead(u8(text[i])) && i + 1 < text.size() ? 2 : 1;
}

inline bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Deep enough for any game's folders; a symbolic-link loop stops here.
constexpr int kMaxSearchDepth = 32;

void search(const EString& folder, std::string_view pattern, int flags, bool wantFolders,
            char separator, int depth, std::vector<EString>& found) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::listFolder(folder, entries)) return;
    // The system lists in no particular order; scripts get a stable one.
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
                  return a.name < b.name;
              });
    for (const platform::FolderEntry& e : entries) {
        // Skipping names with a leading dot also drops "." and "..", which would otherwise send
        // the search back into itself.
        if (e.name.empty() || e.name[0] == '.') continue;
        if (e.folder == wantFolders && wildcardMatch(pattern, e.name))
            found.push_back(folder + e.name);
    }
    // The starting folder is depth 0, so folders up to 32 levels below it are listed and nothing
    // deeper.
    if (!(flags & kSearchSubfolders) || depth >= kMaxSearchDepth) return;
    // A second pass puts matches from this folder ahead of those from below. Subfolders are
    // entered whether or not their own names match the pattern.
    for (const platform::FolderEntry& e : entries) {
        if (!e.folder || e.name.empty() || e.name[0] == '.') continue;
        search(folder + e.name + separator, pattern, flags, wantFolders, separator, depth + 1,
               found);
    }
}

}  // namespace

// Only "\" needs the length check, as "/" is never a second byte in Shift-JIS. A tie gives "/",
// and so does a path with no separator at all.
char pathSeparatorFor(std::string_view path) {
    size_t slashes = 0, backslashes = 0;
    for (size_t i = 0; i < path.size(); i += charLength(path, i)) {
        if (path[i] == '/')
            ++slashes;
        else if (path[i] == '\\' && charLength(path, i) == 1)
            ++backslashes;
    }
    return slashes >= backslashes ? '/' : '\\';
}

// Accepts both separators and writes the given one, folding a run of them into one. With "/", the
// path "data\\img/a.b.png" gives folder "data/img/", base name "a.b" and extension ".png".
bool splitPath(std::string_view path, char separator, PathParts& parts) {
    parts = PathParts{};
    if (path.empty()) return false;
    size_t segment = 0;
    size_t dot = std::string_view::npos;
    for (size_t i = 0; i < path.size();) {
        const size_t n = charLength(path, i);
        if (n == 1 && path[i] == '.') {
            dot = i;
        } else if (n == 1 && isSeparator(path[i])) {
            parts.folder.append(path.substr(segment, i - segment));
            parts.folder.push_back(separator);
            while (i < path.size() && isSeparator(path[i])) ++i;
            segment = i;
            // Forgets a dot seen in a folder name, so "v1.2/readme" gets no extension.
            dot = std::string_view::npos;
            continue;
        }
        i += n;
    }
    // A dot at the very start of the path belongs to the base name: ".cfg" has no extension.
    if (dot != std::string_view::npos && dot != 0) {
        parts.baseName = EString(path.substr(segment, dot - segment));
        parts.extension = EString(path.substr(dot));
    } else {
        parts.baseName = EString(path.substr(segment));
    }
    parts.fileName = parts.baseName + parts.extension;
    return true;
}

bool ensureFolder(std::string_view folder) {
    if (folder.empty()) return true;
    return platform::folderExists(folder) || platform::createFolders(folder);
}

bool ensureParentFolder(std::string_view filePath) {
    PathParts parts;
    if (!splitPath(filePath, '\\', parts)) return false;
    return ensureFolder(parts.folder);
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    // The loop below would demand a dot in the name for "*.*", so names such as "readme" need this
    // shortcut.
    if (pattern == "*.*" || pattern == "*") return true;
    // Greedy match with one remembered star: each failure resumes one character past the
    // last star's start, so the work stays linear in pattern times name.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        const size_t nLen = charLength(name, n);
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            const size_t pLen = charLength(pattern, p);
            bool same;
            if (pLen == 1 && pattern[p] == '?')
                same = true;
            else if (pLen != nLen)
                same = false;
            else if (pLen == 1)
                same = foldAscii(pattern[p]) == foldAscii(name[n]);
            else
                same = pattern.compare(p, 2, name, n, 2) == 0;
            if (same) {
                p += pLen;
                n += nLen;
                continue;
            }
        }
        // With no star to fall back on, a mismatch is final. Otherwise the star takes in one more
        // whole character: for "a*b" against "acab" it grows over "c" and "a" until "b" fits.
        if (starP == std::string_view::npos) return false;
        p = starP;
        starN += charLength(name, starN);
        n = starN;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<EString> findFiles(std::string_view folder, std::string_view pattern, int flags,
                               bool wantFolders) {
    std::vector<EString> found;
    EString base = folder.empty() ? EString("./") : EString(folder);
    if (platform::pathKind(base) != 1) return found;
    const char separator = pathSeparatorFor(base);
    // A pattern without wildcards is looked up in the given folder alone, even when subfolders
    // were asked for.
    if (pattern.find_first_of("*?") == std::string_view::npos) flags &= ~kSearchSubfolders;
    PathParts tail;
    // search joins folder and name directly, so "data" must become "data/"; a folder already
    // ending in a separator has an empty file name and stays as it is.
    if (splitPath(base, separator, tail) && !tail.fileName.empty()) base.push_back(separator);
    search(base, pattern, flags, wantFolders, separator, 0, found);
    return found;
}

}  // namespace tsumugi
