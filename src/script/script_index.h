// Label and read-flag indexing of a script file, done for every script at start-up.
#pragma once

#include <string_view>
#include <vector>

#include "core/engine.h"

namespace tsumugi {

// Indexes one script's text: enters its labels into the LabelTable (a later definition of
// a name replaces an earlier one), adds one read flag per text block, registers the
// user-command and bridge names its lines declare, and registers the file's display name.
// An invalid label name is reported in the error box and fails the indexing.
bool indexScript(Engine& engine, FileId file, std::string_view text, ReadFlags& flags);

// Tokenises script text into lines, registering user-command and bridge names on the way.
void tokenizeScript(Engine& engine, std::string_view text, std::vector<ScriptLine>& out);

}  // namespace tsumugi
