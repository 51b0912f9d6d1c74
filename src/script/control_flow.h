// Jumps, subroutine calls and file selection: they change the interpreter position, and
// the interpreter's step to the next line and its pending-switch handling do the rest.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// The position at which execution resumes after a call made by the statement at the
// current token: the next statement of the line, or the next line.
struct ReturnPosition {
    int line;
    int token;
};
ReturnPosition returnPosition(const Engine& engine);

// Token 0 of the label's line (reached after the interpreter's line step), in its file.
void jumpToLabel(Engine& engine, const LabelRecord& label);
// Pushes a subroutine frame and jumps; an unknown hash jumps to line 0 of FileId 0, so
// callers check that the label exists first. At the depth limit it reports, changes
// nothing and returns false: execution goes on after the calling statement.
bool callLabel(Engine& engine, uint32_t labelHash);
// The message prefix and suffix calls: made from a text line (a single token) with L
// already stepped back one line, so the return is always to the start of line L + 1,
// whatever the line before holds.
bool callLabelFromText(Engine& engine, uint32_t labelHash);
// Requests the slot that holds the file (loading it into slot 2 when it is not resident).
void selectFile(Engine& engine, FileId file);

const LabelRecord* findLabel(const Engine& engine, uint32_t labelHash);

}  // namespace tsumugi
