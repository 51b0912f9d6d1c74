// Error reports and the three boxes.
//
// errorc reports a script error: the calling language's number, a full-width colon, and
// for the own language the message followed by the call stack and the current position.
// errord reports a plain message. Either goes to the error box (which also appends the
// text to Information.txt in the user folder) or, without the box, to standard error.
#pragma once

#include <string_view>

#include "core/engine.h"
#include "platform/dialogs.h"

namespace tsumugi {

// The full text of a script error for the current calling language.
EString composeScriptError(const Engine& engine, std::string_view message);

void errorc(Engine& engine, std::string_view message, bool showBox);
void errord(Engine& engine, std::string_view message, bool showBox);

void errorBox(Engine& engine, std::string_view message);
void informationBox(Engine& engine, std::string_view message);
// Yes/No, or Yes/No/Cancel when withCancel; non-empty labels replace the captions.
platform::BoxResult confirmBox(Engine& engine, std::string_view message,
                               std::string_view yesLabel = {}, std::string_view noLabel = {},
                               std::string_view cancelLabel = {}, bool withCancel = false);

}  // namespace tsumugi
