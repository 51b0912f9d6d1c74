// Label and read-flag indexing of a tokenised script file.
#pragma once

#include <vector>

#include "core/engine.h"

namespace tsumugi {

// Enters the file's labels into the LabelTable (a later definition of a name replaces an
// earlier one), adds one read flag per text block, and registers the file's display name.
// An invalid label name is reported in the error box and fails the indexing.
bool indexScript(Engine& engine, FileId file, const std::vector<ScriptLine>& lines,
                 ReadFlags& flags);

// Tokenises script text into lines, registering user-command and bridge names on the way.
void tokenizeScript(Engine& engine, std::string_view text, std::vector<ScriptLine>& out);

}  // namespace tsumugi
