// Files and paths at the OS border. Engine paths are Shift-JIS and may use "\" or "/" as
// separators; the OS sees UTF-8 with "/". Every function here takes and returns engine
// paths.
#pragma once

#include <string>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/estring.h"

namespace tsumugi::platform {

// Engine path -> OS path: UTF-8, backslash separators turned into "/". The conversion runs
// before the separators are touched, so a 0x5C trail byte of a two-byte character stays.
std::string osPath(std::string_view enginePath);
// OS path -> engine path (Shift-JIS); characters without a Shift-JIS code are dropped.
EString enginePath(std::string_view osPath);

// False when the engine path holds a byte sequence with no character (it has no OS name:
// converting it would cut the path short at a zero byte).
bool pathConvertible(std::string_view enginePath);

bool fileExists(std::string_view path);
bool folderExists(std::string_view path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool createFolders(std::string_view path);
// Reads the whole file; false when it cannot be opened or read.
bool readWholeFile(std::string_view path, std::string& out);
// Reads the whole file when it holds at most maxBytes; false when it cannot be opened or
// read, or is larger (tooLarge is then set).
bool readFileUpTo(std::string_view path, size_t maxBytes, std::string& out, bool& tooLarge);
// Appends the bytes; false when the file cannot be opened for appending.
bool appendToFile(std::string_view path, std::string_view bytes);
// Replaces the file atomically: writes a temporary file in the same folder, flushes it to
// disk, renames it over the target and flushes the folder, so neither a crash nor a power
// cut leaves half a file. Temporary files of this target left by a killed writer
// ("name.tmpXXXXXX", held by no live writer) are removed first.
bool writeFileAtomic(std::string_view path, std::string_view bytes);
// An OS path made absolute against the current directory (unchanged when already absolute).
std::string absoluteOsPath(const char* osPathText);
// Makes an OS path (as given on the command line) the current directory.
bool changeDirectory(const char* osPathText);
// 1 folder, 0 file (or anything else that is not a folder), -1 missing.
int pathKind(std::string_view path);
// Copies a regular file over any old destination (atomically, through a temporary file).
bool copyFile(std::string_view source, std::string_view destination);
// Renames a file or folder; an existing destination is kept and the move fails. Across file
// systems a file is copied and the source removed.
bool moveFile(std::string_view source, std::string_view destination);
// Removes a file (never a folder).
bool deleteFile(std::string_view path);

// A file's last write: nanoseconds since the epoch (to order files) and the local time.
struct FileWriteTime {
    int64_t nanoseconds = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool fileWriteTime(std::string_view path, FileWriteTime& out);

struct FolderEntry {
    EString name;  // engine encoding
    bool folder = false;
};
// The entries of a folder, "." and ".." left out, and names that have no Shift-JIS form
// left out too (they could not be named back). False when the folder cannot be read.
bool listFolder(std::string_view path, std::vector<FolderEntry>& entries);

// Where a user's application data lives: $XDG_DATA_HOME, else $HOME/.local/share, ending
// in "/"; "" when neither gives an absolute folder.
EString userDataFolder();
// Whether files can be created in the folder (which must exist).
bool folderWritable(std::string_view path);
// The text of the last OS error, in engine encoding.
EString lastErrorText();

}  // namespace tsumugi::platform
