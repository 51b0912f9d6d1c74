// The engine's side of the bregexp plug-in: loading it in the search order the scripts
// rely on, and the calls the commands make (each frees its result record at once).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/estring.h"
#include "files/file_state.h"

namespace tsumugi {

struct Engine;

// Loads the library once: "plugin64/" beside the engine, then the engine's plug-in folder,
// then the system's search path. True when it is loaded.
bool loadRegexpLibrary(Engine& engine);
// Loads one library file into `library` (every narrow entry must be present).
bool loadRegexpLibraryFile(const std::string& osPath, RegexpLibrary& library);

// The results below are the plug-in's: a count (> 0 something changed), 0, or -1 with the
// plug-in's message in `message`.

// s/// (or tr///) over text; `out` receives the new text when the result is positive.
int regexpSubstitute(const RegexpLibrary& library, std::string_view op, std::string_view text,
                     EString& out, EString& message);
// tr/// over text; `out` receives the new text whenever the call succeeds.
int regexpTranslate(const RegexpLibrary& library, std::string_view op, std::string_view text,
                    EString& out, EString& message);
// The first match: 1 with its byte position and length, 0 none.
int regexpMatch(const RegexpLibrary& library, std::string_view op, std::string_view text,
                size_t& position, size_t& length, EString& message);
// The pieces of text split at the pattern's matches.
int regexpSplit(const RegexpLibrary& library, std::string_view op, std::string_view text,
                std::vector<EString>& pieces, EString& message);

}  // namespace tsumugi
