/*
 * Turns an error into text and delivers it to a message box or to standard error. errorc first has
 * composeScriptError build the text for the calling language, while errord passes its message on
 * as it stands; both then go through errorBox or printLine. In strict mode errorc also starts the
 * end of the run. The two other boxes only fill in a request and hand it to the platform layer,
 * without touching the log.
 */
#include "core/report.h"

#include "platform/console.h"
#include "platform/fs.h"
#include "util/encoding.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// Spelled as Shift-JIS bytes so that the text does not depend on the encoding of this source file.
constexpr std::string_view kFullWidthColon = "\x81\x46";  // "："

// Writes one "file[line]" row for each gosub level from index 0 up, then the current position.
// Stored lines count from zero: a returnLine of 41 prints as [42]. The two vectors are checked
// separately against the depth, so a level lacking an entry prints file id 0 or line [1] instead
// of reading past the end.
EString ownLanguageTrace(const Engine& engine, std::string_view message) {
    const InterpreterPosition& pos = engine.position;
    EString text(message);
    text += "\r\n";
    for (int level = 0; level < pos.gosubDepth; ++level) {
        const size_t i = static_cast<size_t>(level);
        const FileId caller = i < pos.callerFiles.size() ? pos.callerFiles[i] : 0;
        const int line = i < pos.gosubFrames.size() ? pos.gosubFrames[i].returnLine : 0;
        text += fileIdText(caller);
        text += "[";
        text += itos10(line + 1);
        text += "]\r\n";
    }
    // The last row names the slot's script instead of a file id and has no line end, so the
    // command name closes the text.
    text += engine.slots[pos.slot].displayName;
    text += "[";
    text += itos10(pos.line + 1);
    text += "] ";
    text += engine.currentCommandName;
    return text;
}

// Lua and Squirrel lead with the command name; their bridges add the stack walk.
EString bridgeTrace(const Engine& engine, std::string_view message,
                    const std::function<EString(std::string_view)>& composer) {
    // Calling an empty std::function throws, so without a composer the text falls back to the
    // command name and message.
    if (composer) return composer(message);
    EString text = engine.currentCommandName;
    text += " ";
    text += message;
    return text;
}

void printLine(std::string_view text) {
    EString line(text);
    line += '\n';
    platform::consoleWriteError(line);
}

}  // namespace

EString composeScriptError(const Engine& engine, std::string_view message) {
    EString text = itos10(static_cast<int32_t>(engine.callingLanguage));
    text += kFullWidthColon;
    switch (engine.callingLanguage) {
        case Language::Own: text += ownLanguageTrace(engine, message); break;
        case Language::Lua: text += bridgeTrace(engine, message, engine.luaErrorComposer); break;
        case Language::Squirrel:
            text += bridgeTrace(engine, message, engine.squirrelErrorComposer);
            break;
    }
    return text;
}

void errorc(Engine& engine, std::string_view message, bool showBox) {
    const EString text = composeScriptError(engine, message);
    if (showBox)
        errorBox(engine, text);
    else
        printLine(text);
    // Authors' checks want the first error to fail the run rather than scroll past.
    if (engine.options.strict && !engine.quitRequested) {
        // Skipped once a quit is under way, so a later error cannot replace the exit code already
        // set.
        engine.exitCode = kStrictExitStatus;
        requestQuit(engine);
    }
}

void errord(Engine& engine, std::string_view message, bool showBox) {
    if (showBox)
        errorBox(engine, message);
    else
        printLine(message);
}

void errorBox(Engine& engine, std::string_view message) {
    // When the log cannot be opened nothing is logged; the box still shows. The log is
    // for people, so it is written in UTF-8 like the system report.
    std::string entry = sjisToUtf8Readable(message);
    entry += '\n';
    // userFolder is joined as it stands, so it must end with a separator for the log to land
    // inside it. The box gets the message in its original bytes, not the UTF-8 entry.
    platform::appendToFile(engine.userFolder + "Information.txt", entry);
    platform::BoxRequest request;
    request.kind = platform::BoxKind::Error;
    request.message = EString(message);
    platform::showBox(engine.dialogs, request);
}

void informationBox(Engine& engine, std::string_view message) {
    platform::BoxRequest request;
    request.kind = platform::BoxKind::Information;
    request.message = EString(message);
    platform::showBox(engine.dialogs, request);
}

platform::BoxResult confirmBox(Engine& engine, std::string_view message,
                               std::string_view yesLabel, std::string_view noLabel,
                               std::string_view cancelLabel, bool withCancel) {
    platform::BoxRequest request;
    request.kind = platform::BoxKind::Confirm;
    request.message = EString(message);
    request.labels[0] = EString(yesLabel);
    request.labels[1] = EString(noLabel);
    request.labels[2] = EString(cancelLabel);
    request.withCancel = withCancel;
    return platform::showBox(engine.dialogs, request);
}

}  // namespace tsumugi
