/*
 * Checks a game's scripts without running them and prints what it finds wrong. lintGame prepares
 * the engine, picks the scripts (loose sources, or the containers' scripts when there are none)
 * and passes them to lintScripts, which drives one Linter over them in two passes. The first pass,
 * collect, gathers labels and declared commands from the whole set; the second, check, tests each
 * line against them, so a jump may name a label in a later file. Both passes append to one list of
 * findings, which take hands over sorted by file and line. Script text stays in Shift-JIS for
 * comparing and becomes UTF-8 only in messages.
 */
#include "script/lint.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/hash.h"
#include "platform/fs.h"
#include "script/commands.h"
#include "script/container_reader.h"
#include "script/tokenizer.h"
#include "util/encoding.h"

namespace tsumugi {
namespace {

// Literal arguments with these endings name files the game reads.
constexpr std::string_view kResourceExtensions[] = {
    ".png", ".jpg", ".jpeg", ".bmp", ".tga", ".tlg", ".ogg", ".wav", ".avi",
    ".mpg", ".ttf", ".otf", ".ttc", ".lua", ".nut", ".mjpg", ".thor"};

// Operator spellings the expression grammar does not have, with what they turn into.
struct BadOperator {
    // Matched byte for byte at each unquoted position of a statement's arguments.
    std::string_view text;
    // Completes a sentence that begins with the quoted operator, so it has to start with a verb.
    const char* advice;
};
constexpr BadOperator kBadOperators[] = {
    {"&&&", "is && followed by a stray &"},
    {"|||", "is || followed by a stray |"},
    {"<>", "is not an operator: the > is read as a text operand (write !=)"},
    {"><", "is not an operator (write !=)"},
    {"=<", "is not an operator (write <=)"},
    {"=>", "is not an operator (write >=)"},
};

// Commands whose first argument is a label to jump to or call.
constexpr std::string_view kJumpCommands[] = {"goto", "gosub", "return", "preMessGosub",
                                              "sufMessGosub"};

// Where a label was first met. Both label maps are filled with try_emplace, so a later definition
// never replaces this position.
struct LabelDefinition {
    std::string file;
    int line = 0;
};

// The text is a view, not a copy, so the string it was split from has to outlive the Line.
struct Line {
    std::string_view text;
    int number = 0;
};

// Collects over the whole set of scripts, then checks. collect must have seen each script before
// the first check, or labels and commands declared further on would be reported as missing.
class Linter {
public:
    // Both arguments are kept as references and must outlive the linter. Of the engine only
    // commandTable is read, so the commands have to be registered beforehand.
    Linter(const Engine& engine, const std::function<bool(std::string_view)>& exists)
        : engine_(engine), resourceExists_(exists) {}

    // Follows text blocks line by line to decide which labels can be reached. A block opens at a
    // line that starts with neither a letter nor *, and only an empty line closes it. A command
    // line leaves the state alone, so text, command, label with no empty line between them still
    // hides the label.
    void collect(const LintScript& script) {
        // As the engine indexes: a line holding only a carriage return is not empty.
        std::vector<Line> lines = splitScript(script.text, false);
        // Starts afresh for each script, so text at the end of one file cannot hide a label at the
        // top of the next.
        bool inBlock = false;
        int blockStart = 0;
        bool crReported = false;
        for (const Line& l : lines) {
            // Reported once per file, at the first such line, since a CRLF file would otherwise
            // give a finding for each line.
            if (!crReported && !l.text.empty() && l.text.back() == '\r') {
                crReported = true;
                report(script.name, l.number,
                       "the file has CRLF line ends: a blank line that holds a carriage return "
                       "does not end a message, so a label after text is never found; save it "
                       "with LF line ends");
            }
            // An empty line is mapped to 0. A line holding just a carriage return gives 13
            // instead, which is neither a letter nor *, so it falls through to the text case below
            // and keeps the block open.
            const uint8_t b = l.text.empty() ? 0 : static_cast<uint8_t>(l.text[0]);
            if (b == 0) {
                inBlock = false;
                continue;
            }
            if (cc::isLetter(b)) {
                // Done in this pass so that a command may be used before the line, or in an
                // earlier file than the one, that declares it.
                collectDeclarations(l.text);
                continue;
            }
            if (b == '*') {
                const EString name(labelNameOf(l.text));
                if (inBlock) {
                    // Kept apart from labels_ so that a jump to this name can be told why it fails
                    // instead of only that the label is missing.
                    hiddenLabels_.try_emplace(name, LabelDefinition{script.name, l.number});
                    report(script.name, l.number,
                           "label *" + utf8(name) + " directly follows the text at line " +
                               std::to_string(blockStart) +
                               " without an empty line, so it belongs to that text and can never "
                               "be jumped to; put an empty line before it");
                    continue;
                }
                // On a duplicate the map keeps the first position, which the message quotes. Later
                // checks only ask whether the name exists, so it does not matter to them which
                // definition is stored.
                const auto [it, fresh] =
                    labels_.try_emplace(name, LabelDefinition{script.name, l.number});
                if (!fresh)
                    report(script.name, l.number,
                           "label *" + utf8(name) + " is defined again (first at " +
                               it->second.file + ":" + std::to_string(it->second.line) +
                               "); jumps go to the one read last");
                continue;
            }
            if (!inBlock) {
                inBlock = true;
                blockStart = l.number;
            }
        }
    }

    // Carriage returns are dropped here, unlike in collect, so a line holding only one counts as
    // empty and is passed over.
    void check(const LintScript& script) {
        file_ = script.name;
        std::vector<int> openLoops;  // the line of each `for` still open
        bool afterCondition = false;  // the last command line started with if or elseif
        for (const Line& l : splitScript(script.text)) {
            line_ = l.number;
            const uint8_t b = l.text.empty() ? 0 : static_cast<uint8_t>(l.text[0]);
            // Empty lines do not touch afterCondition, so an else may follow its if after a gap; a
            // label or text line between them clears it.
            if (b == 0) continue;
            if (!cc::isLetter(b)) {
                if (b != '*') checkText(l.text);
                afterCondition = false;
                continue;
            }
            std::vector<ScriptLine> tokens;
            // Empty tables are passed because the declarations were already recorded by collect.
            tokenizeLine(l.text, tokens, TokenizerTables{});
            // Names and arguments alternate in this list: t[0] is the first command, t[1] its
            // arguments, t[2] the next command. That is why the loop below steps by two and stops
            // when no argument string is left.
            const ScriptLine& t = tokens.front();
            checkQuotes(l.text);
            if (!t.empty() && (t[0] == "else" || t[0] == "elseif") && !afterCondition)
                report(file_, line_,
                       t[0] + " does not follow a line that starts with if or elseif, so it "
                              "belongs to whatever condition ran last");
            for (size_t i = 0; i + 1 < t.size(); i += 2) {
                const EString& name = t[i];
                checkStatement(t, i);
                if (name == "for") openLoops.push_back(line_);
                if (name == "next") {
                    if (openLoops.empty())
                        report(file_, line_, "next without a for before it");
                    else
                        openLoops.pop_back();
                }
                if ((name == "else" || name == "elseif") && i > 0)
                    report(file_, line_,
                           name + " on the same line as its if never runs: when the condition "
                                  "is false the rest of the line is skipped; put it on the next "
                                  "line");
            }
            // Only the first command of the line counts, so an if that comes after another
            // statement does not prepare for an else on the next line.
            afterCondition = !t.empty() && (t[0] == "if" || t[0] == "elseif");
        }
        for (const int loop : openLoops)
            report(file_, loop, "for without a matching next in this file");
    }

    // Moves the list out, so it is meant to be called once, after the last check. The stable sort
    // keeps findings for the same line in the order they were made, those of collect before those
    // of check.
    std::vector<LintFinding> take() {
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const LintFinding& a, const LintFinding& b) {
                             return a.file != b.file ? a.file < b.file : a.line < b.line;
                         });
        return std::move(findings_);
    }

private:
    const Engine& engine_;
    // A reference to the caller's function object. When lintGame passes its lambda, that object is
    // a temporary which lives only until lintScripts returns.
    const std::function<bool(std::string_view)>& resourceExists_;
    std::map<EString, LabelDefinition> labels_;
    std::map<EString, LabelDefinition> hiddenLabels_;
    // CRC-32 hashes of command names rather than the names themselves; the tokenizer is given this
    // set during collect, and commandKnown looks names up in it by the same hash.
    std::unordered_set<uint32_t> defsubs_;
    std::unordered_set<uint32_t> bridges_;
    std::vector<LintFinding> findings_;
    // The position check is working on. The helpers it calls report here, so both this and line_
    // must be set before they run.
    std::string file_;
    int line_ = 0;

    static std::string utf8(std::string_view sjis) { return sjisToUtf8Readable(sjis); }

    void report(const std::string& file, int line, std::string message) {
        findings_.push_back(LintFinding{file, line, std::move(message)});
    }

    // The flag exists because the two passes need different views of a CRLF file: collect has to
    // see the carriage return, check does not. At most one is removed per line.
    static std::vector<Line> splitScript(std::string_view text, bool dropCarriageReturns = true) {
        std::vector<Line> lines;
        splitLines(text, [&](std::string_view line, int number) {
            if (dropCarriageReturns && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines.push_back(Line{line, number});
        });
        return lines;
    }

    // Tokenizes only for the side effects on the two hash sets; the tokens themselves are dropped.
    void collectDeclarations(std::string_view line) {
        std::vector<ScriptLine> tokens;
        TokenizerTables tables;
        tables.defsubs = &defsubs_;
        tables.declareBridge = [this](uint32_t hash) { bridges_.insert(hash); };
        tokenizeLine(line, tokens, tables);
    }

    bool commandKnown(const EString& name) const {
        const uint32_t hash = crc32(name);
        return engine_.commandTable.count(hash) || defsubs_.count(hash) || bridges_.count(hash);
    }

    // A label argument written as a literal: *name or "*name". Empty when computed.
    static std::optional<EString> literalLabel(std::string_view args) {
        // Blanks go first so that the quote test sees the real ends, then one matching pair of
        // quotes is removed: both *start and "*start" give start. Empty arguments, as for a plain
        // return, give no label and so no finding.
        std::string_view a = args;
        while (!a.empty() && cc::isBlank(static_cast<uint8_t>(a.front()))) a.remove_prefix(1);
        while (!a.empty() && (cc::isBlank(static_cast<uint8_t>(a.back())) || a.back() == '\r'))
            a.remove_suffix(1);
        if (a.size() >= 2 && (a.front() == '"' || a.front() == '\'') && a.back() == a.front())
            a = a.substr(1, a.size() - 2);
        if (a.empty() || a.front() != '*' || a.size() < 2 || a[1] == '(' || a[1] == '$')
            return std::nullopt;
        EString name;
        // A variable, a + or a parenthesis means the name is only known at run time, so *part%n is
        // not checked at all. Blanks inside the name are left out of the result.
        for (size_t i = 1; i < a.size(); ++i) {
            const uint8_t c = static_cast<uint8_t>(a[i]);
            if (c == '$' || c == '%' || c == '+' || c == '(') return std::nullopt;
            if (!cc::isBlank(c)) name += a[i];
        }
        return name;
    }

    // A name counts as found if one of its definitions is reachable, even when another sits inside
    // a text block; the hidden map is consulted only after that fails.
    void checkLabelExists(const EString& label) {
        if (labels_.count(label)) return;
        const auto hidden = hiddenLabels_.find(label);
        if (hidden != hiddenLabels_.end()) {
            report(file_, line_,
                   "label *" + utf8(label) + " cannot be found: its line " + hidden->second.file +
                       ":" + std::to_string(hidden->second.line) + " is part of a text block");
            return;
        }
        report(file_, line_, "label *" + utf8(label) + " does not exist");
    }

    // Takes the statement whose name is t[i] and whose arguments are t[i + 1]; the caller
    // guarantees that both exist. An unknown name does not stop the remaining checks, so one
    // statement may give several findings.
    void checkStatement(const ScriptLine& t, size_t i) {
        const EString& name = t[i];
        const EString& args = t[i + 1];
        const bool condition = name == "if" || name == "elseif";
        if (!commandKnown(name)) {
            // `if (...)goto` loses the g: say why rather than "unknown command oto".
            if (i >= 2 && (t[i - 2] == "if" || t[i - 2] == "elseif") && !t[i - 1].empty())
                report(file_, line_,
                       "no blank after the ) of " + t[i - 2] +
                           ": the next command loses its first letter and reads as \"" +
                           utf8(name) + "\"");
            else
                report(file_, line_, "unknown command " + utf8(name));
        }
        if (condition && args.empty())
            report(file_, line_,
                   name + " needs its condition in parentheses, like " + name + " (%a == 1)");
        for (std::string_view jump : kJumpCommands) {
            if (name != jump) continue;
            if (const auto label = literalLabel(args)) checkLabelExists(*label);
        }
        if (name == "defsub") {
            EString target(args);
            // For an argument of blanks only, find_first_not_of gives npos and the erase empties
            // the string; npos + 1 on the next line then wraps to 0, which is still a valid
            // position.
            target.erase(0, target.find_first_not_of(" \t"));
            target.erase(target.find_last_not_of(" \t\r") + 1);
            if (!target.empty() && !labels_.count(target))
                report(file_, line_, "defsub " + utf8(target) + " has no label *" + utf8(target));
        }
        if (name == "for") {
            const auto pieces = splitPieces(args, ',', false);
            // Two tests are needed for the assignment form: "for %i = 1, 10" has only two pieces,
            // but "for %i = 1, 10, 2" has three and is caught by the = in the first.
            if (pieces.size() < 3 || pieces[0].find('=') != std::string_view::npos)
                report(file_, line_,
                       "for takes its variable, start and limit separated by commas, like "
                       "for %i, 1, 10");
        }
        checkExpressionText(name, args, condition);
        checkResources(args);
    }

    // Walks a text outside quotes, calling visit(i) at the first byte of each character.
    template <typename Visit>
    static void forEachUnquoted(std::string_view text, Visit visit) {
        // Only the same kind of quote closes a stretch, so an apostrophe inside double quotes is
        // passed over. If no partner follows, nothing after the opening quote is visited.
        char quote = 0;
        for (size_t i = 0; i < text.size(); i += sjisCharLength(text, i)) {
            const char c = text[i];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
                continue;
            }
            visit(i);
        }
    }

    void checkExpressionText(const EString& name, std::string_view args, bool condition) {
        int depth = 0;
        bool unbalanced = false;
        std::set<std::string_view> seen;
        bool loneEquals = false;
        forEachUnquoted(args, [&](size_t i) {
            const char c = args[i];
            if (c == '(') ++depth;
            // A negative depth is remembered separately because the count can recover: ")(" goes
            // to -1 and back to 0 and would otherwise pass as balanced.
            if (c == ')' && --depth < 0) unbalanced = true;
            // Each spelling is reported once per statement, however often it occurs. Near the end
            // substr gives fewer bytes, so a longer operator simply fails to match.
            for (const BadOperator& op : kBadOperators)
                if (args.substr(i, op.text.size()) == op.text && !seen.count(op.text)) {
                    seen.insert(op.text);
                    report(file_, line_, "\"" + std::string(op.text) + "\" " + op.advice);
                }
            if (condition && c == '=') {
                const char before = i > 0 ? args[i - 1] : ' ';
                const char after = i + 1 < args.size() ? args[i + 1] : ' ';
                // Both neighbours are tested so that neither half of == counts as single, nor the
                // = of <=, >= and !=. For => and =< the = is also excluded, because the operator
                // table already reports those. "%a = 1" has blanks on both sides and is caught.
                if (before != '=' && before != '<' && before != '>' && before != '!' &&
                    after != '=' && after != '<' && after != '>')
                    loneEquals = true;
            }
        });
        if (depth != 0 || unbalanced)
            report(file_, line_, "unbalanced parentheses in the arguments of " + utf8(name));
        if (loneEquals)
            report(file_, line_,
                   "a single = in the condition of " + name +
                       " is not a comparison (write ==)");
    }

    void checkResources(std::string_view args) {
        for (std::string_view piece : splitPieces(args, ',', false)) {
            // At least three bytes, so that something stands between the quotes; "" names no file.
            if (piece.size() < 3 || piece.front() != '"' || piece.back() != '"') continue;
            const std::string_view file = piece.substr(1, piece.size() - 2);
            // The lower-case copy serves only the ending test, so the endings in the table must be
            // written in lower case. The lookup gets the name as the script spells it.
            std::string lower(file);
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            bool named = false;
            // The name must be longer than the ending, so ".png" on its own is not taken for a
            // file.
            for (std::string_view ext : kResourceExtensions)
                if (lower.size() > ext.size() && lower.ends_with(ext)) named = true;
            if (named && !resourceExists_(file))
                report(file_, line_,
                       "file \"" + utf8(file) + "\" is in no archive and no folder of the game");
        }
    }

    // A quote opens a stretch only when its partner follows on the line; a lone one
    // protects nothing, so a ":" or ";" after it splits or ends the statement.
    void checkQuotes(std::string_view line) {
        for (size_t i = 0; i < line.size(); i += sjisCharLength(line, i)) {
            const char c = line[i];
            // The rest of the line is a comment, where an odd quote means nothing. A ; or //
            // inside a closed pair never gets here because the scan jumps to the closing quote.
            if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) return;
            if (c != '"' && c != '\'') continue;
            const size_t close = line.find(c, i + 1);
            if (close == std::string_view::npos) {
                report(file_, line_, std::string("unclosed ") + c + " quote");
                return;
            }
            // Stops on the closing quote itself; the loop's own step then moves past it.
            i = close;
        }
    }

    // Message text: inline commands in [ ] and ruby in { / }.
    void checkText(std::string_view line) {
        size_t openSquare = std::string_view::npos, openCurly = std::string_view::npos;
        // Stepping by whole characters matters here: the second byte of a Shift-JIS character can
        // equal a bracket. The long vowel mark is 0x81 0x5B, and 0x5B alone is [.
        for (size_t i = 0; i < line.size(); i += sjisCharLength(line, i)) {
            const char c = line[i];
            // Remembers the first bracket still open; further ones before the ] change nothing,
            // and one ] closes them together.
            if (c == '[' && openSquare == std::string_view::npos) openSquare = i;
            if (c == ']') openSquare = std::string_view::npos;
            if (c == '{' && openCurly == std::string_view::npos) openCurly = i;
            if (c == '}') {
                // {base/reading} passes, {base} is reported. A } with no { before it is ignored.
                if (openCurly != std::string_view::npos &&
                    line.substr(openCurly, i - openCurly).find('/') == std::string_view::npos)
                    report(file_, line_, "ruby {base/reading} without its /");
                openCurly = std::string_view::npos;
            }
        }
        if (openSquare != std::string_view::npos)
            report(file_, line_, "[ without ] in message text");
        if (openCurly != std::string_view::npos)
            report(file_, line_, "{ without } in message text");
    }
};

// Every file below the current folder, as paths relative to it with "/".
std::vector<std::string> filesBelowHere() {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw: if the folder cannot be opened or a step fails, the walk
    // ends and the names found so far are used.
    for (fs::recursive_directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (it->is_directory(ec) && !leaf.empty() && leaf[0] == '.') {
            // Keeps the walk out of folders whose name starts with a dot, including whatever lies
            // below them.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec))
            names.push_back(it->path().lexically_relative(".").generic_string());
    }
    // Directory order is unspecified; sorting makes the order of the scripts, and so which
    // duplicate label counts as first, the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

// Source text as the engine will read it: UTF-8 sources are packed as Shift-JIS.
EString asEngineText(const std::string& bytes) {
    bool ascii = true, utf8 = true;
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        ascii = false;
        // The leading bits give the sequence length: 0xE3 >> 4 is 14, so three bytes. A Shift-JIS
        // lead such as 0x82 fits no pattern and gives 0, which marks the text as not UTF-8.
        const size_t n = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > bytes.size()) {
            utf8 = false;
            break;
        }
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) utf8 = false;
        if (!utf8) break;
        i += n;
    }
    // The decision covers the whole file: one malformed sequence and the bytes are passed on
    // unchanged. Plain ASCII needs no conversion, as it is the same either way.
    if (ascii || !utf8) return bytes;
    std::string_view text = bytes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return utf8ToSjis(text);
}

// Sources: every .txt under a folder named "script", named from that folder on.
std::vector<LintScript> sourceScripts(const std::vector<std::string>& files) {
    std::vector<LintScript> scripts;
    for (const std::string& path : files) {
        if (!path.ends_with(".txt")) continue;
        const size_t at = path.rfind("script/");
        // The match must be a whole folder name: game/script/0.txt is accepted and becomes
        // script/0.txt, while myscript/0.txt is skipped.
        if (at == std::string::npos || (at != 0 && path[at - 1] != '/')) continue;
        std::string bytes;
        if (!platform::readWholeFile(platform::enginePath(path), bytes)) continue;
        scripts.push_back(LintScript{path.substr(at), asEngineText(bytes)});
    }
    return scripts;
}

// Scripts of the containers, named from the files nearby when one hashes to the entry.
std::vector<LintScript> containerScripts(Engine& engine, const std::vector<std::string>& files) {
    std::vector<LintScript> scripts;
    if (!forEachScriptContainer(engine, [](const EString&) { return true; })) return scripts;
    std::unordered_map<FileId, std::string> names;
    for (const char* known : {"script/0.txt", "script/1.txt"}) names[fileIdOf(known)] = known;
    for (const std::string& path : files) {
        // try_emplace lets the first name for an id win, so the two fixed names above cannot be
        // displaced by a file. For game/script/2.txt the ids of the full path, of script/2.txt and
        // of 2.txt are entered.
        names.try_emplace(fileIdOf(platform::enginePath(path)), path);
        for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
            names.try_emplace(fileIdOf(platform::enginePath(path.substr(at + 1))),
                              path.substr(at + 1));
    }
    // The ids are copied out first, so no iterator into containerIndex is held while
    // readScriptText works on the mutable engine.
    std::vector<FileId> ids;
    for (const auto& [id, entry] : engine.files.containerIndex) ids.push_back(id);
    for (const FileId id : ids) {
        EString text;
        if (!readScriptText(engine, id, text)) continue;
        const auto name = names.find(id);
        scripts.push_back(LintScript{
            name != names.end() ? name->second : sjisToUtf8Readable(fileIdText(id)), text});
    }
    // The index is an unordered map, so without this the order of the scripts would be arbitrary.
    std::sort(scripts.begin(), scripts.end(),
              [](const LintScript& a, const LintScript& b) { return a.name < b.name; });
    return scripts;
}

}  // namespace

// Needs no prepared game: a command table and a resource test are enough. The two loops must stay
// separate, since check relies on what collect took from the complete set.
std::vector<LintFinding> lintScripts(const Engine& engine, const std::vector<LintScript>& scripts,
                                     const std::function<bool(std::string_view)>& resourceExists) {
    Linter linter(engine, resourceExists);
    for (const LintScript& s : scripts) linter.collect(s);
    for (const LintScript& s : scripts) linter.check(s);
    return linter.take();
}

// Returns 0 only when scripts were read and nothing was found, and 1 otherwise. The set-up order
// counts: the archive indexes and the command table have to be filled before the scripts are
// checked, or existing files and built-in commands would be reported.
int lintGame(Engine& engine) {
    engine.dialogs.headless = true;  // a corrupt container is reported, never asked about
    readArchiveIndexes(engine);
    registerCommands(engine);
    const std::vector<std::string> files = filesBelowHere();
    std::vector<LintScript> scripts = sourceScripts(files);
    // The containers are a fallback, never mixed with sources, so a game that has both is not
    // checked twice with each label defined again.
    if (scripts.empty()) scripts = containerScripts(engine, files);
    if (scripts.empty()) {
        std::fputs("tsumugi: --lint: no scripts here (neither script/*.txt sources nor "
                   "script.dat)\n",
                   stderr);
        return 1;
    }
    // A file may also wait, unpacked, in a folder of its own (art/image/bg.png for
    // "image/bg.png"), as in a game made by tsumugi-pack new.
    std::unordered_set<std::string> unpacked;
    // Enters what follows each slash: art/image/bg.png gives image/bg.png and bg.png. The path as
    // a whole is left to resourceExists, which looks in the data directory itself.
    for (const std::string& path : files)
        for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
            unpacked.insert(path.substr(at + 1));
    const auto exists = [&](std::string_view name) {
        return resourceExists(engine, name) ||
               unpacked.count(sjisToUtf8Readable(name)) != 0;
    };
    const std::vector<LintFinding> findings = lintScripts(engine, scripts, exists);
    for (const LintFinding& f : findings)
        std::fprintf(stderr, "%s:%d: %s\n", f.file.c_str(), f.line, f.message.c_str());
    std::fprintf(stderr, "tsumugi: --lint: %zu script%s checked, %zu problem%s\n", scripts.size(),
                 scripts.size() == 1 ? "" : "s", findings.size(), findings.size() == 1 ? "" : "s");
    return findings.empty() ? 0 : 1;
}

}  // namespace tsumugi
