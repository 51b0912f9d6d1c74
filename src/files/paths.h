// Path helpers shared by the file commands and by any code that writes files: splitting a
// path into folder, base name and extension, making sure a folder exists, and the folder
// search behind the file lists. Paths are engine paths (Shift-JIS, "/" or "\").
#pragma once

#include <string_view>
#include <vector>

#include "core/estring.h"

namespace tsumugi {

struct PathParts {
    EString folder;  // every folder segment followed by one separator
    EString baseName;
    EString extension;  // with its "."
    EString fileName;   // base name + extension
};

// "/" when the path holds at least as many "/" as "\" (counted at character positions),
// else "\".
char pathSeparatorFor(std::string_view path);

// Splits the path; false for an empty path.
bool splitPath(std::string_view path, char separator, PathParts& parts);

// Makes sure the folder exists, creating every missing parent; true when it exists after.
bool ensureFolder(std::string_view folder);
// Makes sure the folder part of a file path exists (nothing to do for a bare file name).
bool ensureParentFolder(std::string_view filePath);

// Shell-style match of a name against a pattern with "*" and "?" (each "?" one character),
// ASCII letters compared without case, as the folder search matches; "*.*" matches every
// name. Linear in the pattern times the name, however many stars.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Search flags.
constexpr int kSearchSubfolders = 1;
constexpr int kSearchAppend = 8;

// The files (or folders) under folder whose names match pattern, as folder + name, with
// the subfolder flag searching every folder below too. Names beginning with "." are never
// listed. Nested folders are followed to a bounded depth so a link loop cannot run away.
std::vector<EString> findFiles(std::string_view folder, std::string_view pattern, int flags,
                               bool wantFolders);

}  // namespace tsumugi
