// Commands for the engine's surroundings: its folders, the command line, the clipboard,
// opening documents, and the network. Results stay unchanged after an argument error.
#include "core/report.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/shellexec.h"
#include "script/commands.h"
#include "script/messages.h"
#include "util/diagnostics.h"
#include "util/encoding.h"

namespace tsumugi {
namespace {

// The messages are spelled as Shift-JIS byte escapes, so their bytes do not depend on the encoding
// of the source. A hex escape takes in every hex digit after it, so a plain letter from a to f or
// a digit put right behind one would change that byte; start a new literal there instead.
constexpr std::string_view kFirstNotString =
    "\x91\xe6\x88\xea\x88\xf8\x90\x94\x82\xaa\x95\xb6\x8e\x9a\x97\xf1\x82\xc5\x82\xcd\x82\xa0\x82"
    "\xe8\x82\xdc\x82\xb9\x82\xf1";  // 第一引数が文字列ではありません
constexpr std::string_view kSecondNotString =
    "\x91\xe6\x93\xf1\x88\xf8\x90\x94\x82\xaa\x95\xb6\x8e\x9a\x97\xf1\x82\xc5\x82\xcd\x82\xa0\x82"
    "\xe8\x82\xdc\x82\xb9\x82\xf1";  // 第二引数が文字列ではありません
constexpr std::string_view kThirdNotIntVariable =
    "\x91\xe6\x8e\x4f\x88\xf8\x90\x94\x82\xcc\x90\x94\x92\x6c\x95\xcf\x90\x94\x82\xaa\x95\x73\x90"
    "\xb3\x82\xc5\x82\xb7";  // 第三引数の数値変数が不正です
constexpr std::string_view kSecondNotStringVariable =
    "\x91\xe6\x93\xf1\x88\xf8\x90\x94\x82\xcc\x95\xb6\x8e\x9a\x97\xf1\x95\xcf\x90\x94\x82\xaa\x95"
    "\x73\x90\xb3\x82\xc5\x82\xb7";  // 第二引数の文字列変数が不正です
constexpr std::string_view kFirstNotIntVariable =
    "\x91\xe6\x88\xea\x88\xf8\x90\x94\x82\xcc\x90\x94\x92\x6c\x95\xcf\x90\x94\x82\xaa\x95\x73\x90"
    "\xb3\x82\xc5\x82\xb7";  // 第一引数の数値変数が不正です

// Reports `message` as a script error unless `ok`; returns `ok`.
bool require(Engine& engine, bool ok, std::string_view message) {
    // Handing ok back lets callers chain checks with ||, so the first failed check reports its
    // message and the later ones are not evaluated.
    if (!ok) errorc(engine, message, true);
    return ok;
}

void cmdGetExecutableDirectory(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getExecutableDirectory");
    // The answer is the engine's data directory as stored; the system is not asked where the
    // executable lies.
    args.setString(1, engine.dataDirectory);
}

void cmdGetCurrentDirectory(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getCurrentDirectory");
    // Likewise this is the engine's user folder, not the working directory of the process.
    args.setString(1, engine.userFolder);
}

void cmdGetArg(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getArg");
    const int32_t index = args.getInt(1);
    // Indexes start at 0. With two arguments, 0 and 1 return text, while 2 and -1 return an empty
    // string without an error.
    const bool inside = index >= 0 && static_cast<size_t>(index) < engine.arguments.size();
    args.setString(2, inside ? std::string_view(engine.arguments[static_cast<size_t>(index)])
                             : std::string_view());
}

// This engine is one native build; scripts asking for the 64-bit build get "no".
void cmdGetWin64(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getWin64");
    args.setInt(1, 0);
}

void cmdGetWallPaper(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getWallPaper");
    args.setString(1, engine.settings.WallPaper);
}

void cmdGetCursor(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getCursor");
    args.setString(1, engine.settings.CursorFile);
}

// The clipboard holds the text up to its first zero byte, as UTF-8 for the desktop.
void cmdSetClipboard(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setClipboard");
    // A call without arguments ends without an error and leaves the clipboard as it was.
    if (args.count() < 1) return;
    const std::string_view text = args.getString(1);
    // If there is no zero byte, find returns npos and substr takes the whole text.
    platform::setClipboardText(sjisToUtf8(text.substr(0, text.find('\0'))));
}

void cmdShellExecute(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "shellExecute");
    // The count is checked first, so the type checks that follow look only at arguments that were
    // passed. The result variable is checked before anything is opened, so a script with a wrong
    // third argument gets an error and no document is launched.
    if (!require(engine, args.count(1) == 3, msg::kWrongArgumentCount) ||
        !require(engine, args.isString(1), kFirstNotString) ||
        !require(engine, args.isString(2), kSecondNotString) ||
        !require(engine, args.isIntVariable(3), kThirdNotIntVariable))
        return;
    // The two strings are converted differently: the first is a file name and goes through osPath,
    // the second is free text and only changes encoding to UTF-8.
    const std::string file = platform::osPath(args.getString(1));
    const std::string parameters = sjisToUtf8(args.getString(2));
    args.setInt(3, platform::shellOpen(file, parameters));
}

void cmdIsNetworkAlive(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "isNetworkAlive");
    if (!require(engine, args.count(1) == 1, msg::kWrongArgumentCount) ||
        !require(engine, args.isIntVariable(1), kFirstNotIntVariable))
        return;
    // Scripts get exactly 1 or 0.
    args.setInt(1, platform::networkAlive() ? 1 : 0);
}

// Blocks until the transfer ends or times out; the body's bytes are stored unconverted.
void cmdFileDownload(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "fileDownload");
    // All three checks come before the transfer, so a wrong argument costs no waiting and leaves
    // the result variable untouched.
    if (!require(engine, args.count(1) == 2, msg::kWrongArgumentCount) ||
        !require(engine, args.isString(1), kFirstNotString) ||
        !require(engine, args.isStringVariable(2), kSecondNotStringVariable))
        return;
    // The body starts empty and is stored whatever the outcome, so a transfer that delivers
    // nothing leaves an empty string in the second argument.
    std::string body;
    platform::httpDownload(sjisToUtf8(args.getString(1)), body);
    args.setBytes(2, body);
}

// The authoring tools' hooks: kept so that their scripts run unchanged.
void cmdGetEditorName(Engine& engine, ArgumentInterface&) {
    // Only the command name is set. No argument is read and no result is written, so a variable
    // passed by the script keeps its value; the next two handlers work the same way.
    setCommandName(engine, "getEditorName");
}

void cmdGetEditorPath(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "getEditorPath");
}

void cmdSystemMessage(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "systemMessage");
}

}  // namespace

// These strings are the names scripts use and must stay as they are. systemMessage is the one
// command registered with kInOwn; the others take the default of registerCommand.
void registerDiagnosticCommands(Engine& engine) {
    registerCommand(engine, "getExecutableDirectory", cmdGetExecutableDirectory);
    registerCommand(engine, "getCurrentDirectory", cmdGetCurrentDirectory);
    registerCommand(engine, "getArg", cmdGetArg);
    registerCommand(engine, "getWin64", cmdGetWin64);
    registerCommand(engine, "getWallPaper", cmdGetWallPaper);
    registerCommand(engine, "getCursor", cmdGetCursor);
    registerCommand(engine, "setClipboard", cmdSetClipboard);
    registerCommand(engine, "shellExecute", cmdShellExecute);
    registerCommand(engine, "isNetworkAlive", cmdIsNetworkAlive);
    registerCommand(engine, "fileDownload", cmdFileDownload);
    registerCommand(engine, "getEditorName", cmdGetEditorName);
    registerCommand(engine, "getEditorPath", cmdGetEditorPath);
    registerCommand(engine, "systemMessage", cmdSystemMessage, kInOwn);
}

}  // namespace tsumugi
