// Regular-expression and kana commands over the bregexp plug-in. regexp_create loads the
// plug-in; every other command here reports a script error until it is loaded. A pattern
// the plug-in refuses (or gives up on as too costly) is reported with its message.
#include <string_view>
#include <vector>

#include "core/report.h"
#include "files/file_messages.h"
#include "files/kana.h"
#include "files/regexp_library.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/expression.h"
#include "script/messages.h"
#include "script/output_list.h"
#include "script/tokenizer.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

const RegexpLibrary* library(Engine& engine) {
    if (engine.scriptFiles.regexp.loaded()) return &engine.scriptFiles.regexp;
    errorc(engine, filemsg::kRegexpNotLoaded, true);
    return nullptr;
}

// The texts end at their first zero byte, as the plug-in reads its operator text.
std::string_view untilZero(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

void reportPattern(Engine& engine, const EString& message) {
    errorc(engine, message.empty() ? EString("bregexp") : message, true);
}

void cmdRegexpCreate(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "regexp_create", 0, 0, 0)) return;
    if (!loadRegexpLibrary(engine)) errorBox(engine, filemsg::kRegexpLoadFailed);
}

// Runs the s/// (or tr///) text of argument 2 over argument 1, leaving the result in `text`
// and the number of changes in `count`; false when the command failed (reported) and its
// result variable must be left alone.
bool rewrite(Engine& engine, ArgumentInterface& args, const char* name, bool translate,
             EString& text, int& count) {
    if (!enterCommand(engine, args, name, 1, 3, 3)) return false;
    const RegexpLibrary* lib = library(engine);
    if (!lib) return false;
    text = EString(args.getString(1));
    const EString op(untilZero(args.getString(2)));
    count = 0;
    if (text.empty() || op.empty()) return true;
    EString out, message;
    count = translate ? regexpTranslate(*lib, op, text, out, message)
                      : regexpSubstitute(*lib, op, text, out, message);
    if (count < 0) {
        reportPattern(engine, message);
        return false;
    }
    if (translate || count > 0) text = std::move(out);
    return true;
}

void cmdRegexpCount(Engine& engine, ArgumentInterface& args) {
    EString text;
    int count = 0;
    if (rewrite(engine, args, "regexp_count", false, text, count)) args.setInt(3, count);
}

void cmdRegexpReplace(Engine& engine, ArgumentInterface& args) {
    EString text;
    int count = 0;
    if (rewrite(engine, args, "regexp_replace", false, text, count)) args.setBytes(3, text);
}

void cmdRegexpTrans(Engine& engine, ArgumentInterface& args) {
    EString text;
    int count = 0;
    if (rewrite(engine, args, "regexp_trans", true, text, count)) args.setBytes(3, text);
}

// 1 with the first match, 0 when there is none, -1 after reporting a bad pattern.
int firstMatch(Engine& engine, const RegexpLibrary& lib, const EString& text, const EString& op,
               size_t& position, size_t& length) {
    if (text.empty() || op.empty()) return 0;
    EString message;
    const int r = regexpMatch(lib, op, text, position, length, message);
    if (r < 0) reportPattern(engine, message);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Own language: text, pattern, %position [, %length [, $matched]]
void cmdRegexpMatchOwn(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "regexp_match", 0, 3, 5)) return;
    const RegexpLibrary* lib = library(engine);
    if (!lib) return;
    const EString text(args.getString(1));
    const EString op(untilZero(args.getString(2)));
    size_t position = 0, length = 0;
    const int result = firstMatch(engine, *lib, text, op, position, length);
    if (result < 0) return;  // a failed command leaves its results alone
    const bool found = result > 0;
    if (found) args.setInt(3, static_cast<int32_t>(position));
    if (args.count() >= 4) args.setInt(4, found ? static_cast<int32_t>(length) : 0);
    if (found && args.count() >= 5)
        args.setBytes(5, std::string_view(text).substr(position, length));
}

// Lua and Squirrel: text, pattern -> {position, length, matched} or nothing.
void cmdRegexpMatch(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "regexp_match", 0, 2, 2)) return;
    const RegexpLibrary* lib = library(engine);
    if (!lib) return;
    const EString text(args.getString(1));
    const EString op(untilZero(args.getString(2)));
    size_t position = 0, length = 0;
    if (firstMatch(engine, *lib, text, op, position, length) <= 0 || length == 0) {
        args.setNone(3);
        return;
    }
    args.beginList();
    args.setInt(3, static_cast<int32_t>(position));
    args.appendToList(1);
    args.setInt(3, static_cast<int32_t>(length));
    args.appendToList(2);
    args.setBytes(3, std::string_view(text).substr(position, length));
    args.appendToList(3);
}

// The pieces, or false after reporting a bad pattern. An empty text or pattern gives the
// whole text as the one piece.
bool splitPiecesOf(Engine& engine, const RegexpLibrary& lib, const EString& text, const EString& op,
                   std::vector<EString>& pieces) {
    pieces.clear();
    if (text.empty() || op.empty()) {
        pieces.push_back(text);
        return true;
    }
    EString message;
    if (regexpSplit(lib, op, text, pieces, message) >= 0) return true;
    reportPattern(engine, message);
    return false;
}

EString ownText(Engine& engine, std::string_view piece) {
    const Value v = evaluate(engine, piece);
    if (v.type == Value::kNumber) return dtos10(v.num);
    return v.type == Value::kString ? v.str : EString();
}

// Own language: text, pattern, output variables...
void cmdRegexpSplitOwn(Engine& engine, std::string_view arguments) {
    setCommandName(engine, "regexp_split");
    const std::vector<std::string_view> p = splitPieces(arguments, ',', false);
    if (p.size() < 2) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    const RegexpLibrary* lib = library(engine);
    if (!lib) return;
    const EString text = ownText(engine, p[0]);
    const EString op(untilZero(ownText(engine, p[1])));
    std::vector<EString> pieces;
    if (!splitPiecesOf(engine, *lib, text, op, pieces)) return;
    const std::vector<std::string_view> views(pieces.begin(), pieces.end());
    storeOutputList(engine, std::span(p).subspan(2), views);
}

void cmdRegexpSplit(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "regexp_split", 0, 2, 2)) return;
    const RegexpLibrary* lib = library(engine);
    if (!lib) return;
    const EString text(args.getString(1));
    const EString op(untilZero(args.getString(2)));
    std::vector<EString> pieces;
    if (!splitPiecesOf(engine, *lib, text, op, pieces)) return;
    const std::vector<std::string_view> views(pieces.begin(), pieces.end());
    deliverPieceList(args, 3, views);
}

// kana $s, mode
void cmdKana(Engine& engine, std::string_view arguments) {
    setCommandName(engine, "kana");
    const std::vector<std::string_view> p = splitPieces(arguments, ',', false);
    if (p.size() != 2) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    EString* target = resolveStringRef(engine, p[0], true);
    if (!target) {
        errorc(engine, msg::kResultNotVariable, true);
        return;
    }
    const EString mode = ownText(engine, p[1]);
    const RegexpLibrary* lib = library(engine);
    if (!lib) return;
    EString text = *target;
    EString message;
    if (!convertKana(*lib, text, mode, message)) {
        reportPattern(engine, message);
        return;
    }
    *target = std::move(text);
}

}  // namespace

EString printSubstitution(Engine& engine, std::string_view text) {
    const RegexpLibrary& lib = engine.scriptFiles.regexp;
    if (!lib.loaded() || text.empty()) return EString(text);
    // Each backslash followed by "n" becomes a line feed.
    EString out, message;
    if (regexpSubstitute(lib, "s/\\\\n/\n/kg", text, out, message) > 0) return out;
    return EString(text);
}

void registerRegexpCommands(Engine& engine) {
    registerCommand(engine, "regexp_create", cmdRegexpCreate);
    registerCommand(engine, "regexp_count", cmdRegexpCount);
    registerCommand(engine, "regexp_replace", cmdRegexpReplace);
    registerCommand(engine, "regexp_trans", cmdRegexpTrans);
    registerCommand(engine, "regexp_match", cmdRegexpMatchOwn, kInOwn);
    registerCommand(engine, "regexp_match", cmdRegexpMatch, kInBridges);
    registerCommand(engine, "regexp_split", cmdRegexpSplit, kInBridges);
    registerRawCommand(engine, "regexp_split", cmdRegexpSplitOwn);
    registerRawCommand(engine, "kana", cmdKana);
}

}  // namespace tsumugi
