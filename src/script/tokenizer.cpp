/*
 * Cuts script text into lines and each line into the tokens of a ScriptLine. tokenizeLine keeps a
 * line that does not start with a letter whole; otherwise splitPieces cuts it at colons and
 * tokenizeStatement appends name and argument pairs to the same line. Names declared on the way
 * enter the tables as CRC32 values. The scans for quotes, brackets and separators step by whole
 * Shift-JIS characters, because a second byte can equal an ASCII delimiter.
 */
#include "script/tokenizer.h"

#include <algorithm>

#include "core/hash.h"

namespace tsumugi {
namespace {

inline uint8_t byteAt(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// Position of the partner of the quote at `open`, or npos when it has none.
size_t quotePartner(std::string_view text, size_t open) {
    const char quote = text[open];
    for (size_t i = open + 1; i < text.size(); i += sjisCharLength(text, i))
        if (text[i] == quote) return i;
    return std::string_view::npos;
}

size_t nameEnd(std::string_view stmt, size_t from) {
    size_t i = from;
    while (i < stmt.size() && cc::isCommandName(byteAt(stmt, i))) ++i;
    return i;
}

size_t skipBlanks(std::string_view s, size_t i) {
    while (i < s.size() && cc::isBlank(byteAt(s, i))) ++i;
    return i;
}

// End of the parenthesised condition of `if`/`elseif` scanning from `from`: the position
// just after the ")" that closes the first "(", or `from` when there is none.
size_t conditionEnd(std::string_view stmt, size_t from) {
    int depth = 0;
    for (size_t i = from; i < stmt.size(); i += sjisCharLength(stmt, i)) {
        if (stmt[i] == '(') {
            ++depth;
        } else if (stmt[i] == ')') {
            if (--depth == 0) return i + 1;
        }
    }
    return from;
}

// One statement can yield several pairs, because a condition is followed by another command.
// "if(%0==1) print 5" gives "if", "(%0==1)", "print", " 5"; the blank before the 5 is kept.
void tokenizeStatement(std::string_view stmt, ScriptLine& line, const TokenizerTables& tables) {
    size_t firstNameByte = 1;  // the statement's first byte starts the name unconditionally
    while (!stmt.empty()) {
        const size_t end = nameEnd(stmt, firstNameByte);
        const std::string_view name = stmt.substr(0, end);
        line.emplace_back(name);

        size_t restStart;
        if (name == "if" || name == "elseif") {
            const size_t condEnd = conditionEnd(stmt, end);
            line.emplace_back(stmt.substr(end, condEnd - end));
            restStart = condEnd + 1;  // the byte after the condition is skipped unexamined
        } else if (name == "else") {
            // The empty argument keeps names and arguments paired.
            line.emplace_back();
            restStart = end + 1;
        } else {
            const std::string_view args = stmt.substr(end);
            line.emplace_back(args);
            if (name == "defsub" && tables.defsubs) {
                // Trimmed before hashing so that spacing around the declared name does not change
                // its key.
                tables.defsubs->insert(crc32(trimBlanks(args)));
            } else if ((name == "funcLua" || name == "funcSqu") && tables.declareBridge) {
                const auto pieces = splitPieces(args, ',', false);
                if (!pieces.empty()) tables.declareBridge(crc32(pieces[0]));
            }
            return;
        }
        // restStart can lie one past the end, where substr would throw.
        if (restStart >= stmt.size()) return;
        stmt = stmt.substr(skipBlanks(stmt, restStart));
        // If the rest does not begin with a name byte, the name is empty and everything left
        // becomes its argument, which ends the loop.
        firstNameByte = 0;
    }
}

}  // namespace

void splitLines(std::string_view text,
                const std::function<void(std::string_view, int)>& emit) {
    size_t start = 0;
    int number = 1;
    for (size_t i = 0; i < text.size();) {
        if (cc::isLead(byteAt(text, i))) {
            // May step past the end after a lone lead byte; the loop condition then stops the
            // scan.
            i += 2;
            continue;
        }
        if (text[i] == '\n') {
            emit(text.substr(start, i - start), number++);
            start = i + 1;
        }
        ++i;
    }
    if (text.size() > start + 1) emit(text.substr(start), number);
}

std::vector<std::string_view> splitPieces(std::string_view text, char separator,
                                          bool commentsEnd) {
    std::vector<std::string_view> pieces;
    if (text.empty()) return pieces;
    auto push = [&](size_t from, size_t to) {
        const std::string_view piece = trimBlanks(text.substr(from, to - from));
        // As arguments "a,,b" gives three pieces, the middle one empty; as statements "a::b" gives
        // two.
        if (!commentsEnd || !piece.empty()) pieces.push_back(piece);
    };
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t partner = quotePartner(text, i);
            if (partner != std::string_view::npos) {
                // Jumps over the whole stretch, separators included. A quote without a partner
                // falls through and is stepped over like any other character.
                i = partner + 1;
                continue;
            }
        } else if (commentsEnd && (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/'))) {
            push(start, i);
            return pieces;
        } else if (c == separator) {
            push(start, i);
            start = i + 1;
        }
        i += sjisCharLength(text, i);
    }
    push(start, text.size());
    return pieces;
}

void tokenizeLine(std::string_view text, std::vector<ScriptLine>& out,
                  const TokenizerTables& tables) {
    ScriptLine& line = out.emplace_back();
    if (text.empty() || !cc::isLetter(byteAt(text, 0))) {
        line.emplace_back(text);
        return;
    }
    for (std::string_view stmt : splitPieces(text, ':', true)) tokenizeStatement(stmt, line, tables);
}

std::string_view labelNameOf(std::string_view labelLine) {
    size_t i = 1;
    while (i < labelLine.size()) {
        const char c = labelLine[i];
        if (c == '\t' || c == ' ' || c == '/' || c == ':' || c == '\r') break;
        i += sjisCharLength(labelLine, i);
    }
    // The line must hold at least its first byte, or substr throws. "*start /x" gives "start", and
    // "*" alone an empty name.
    return labelLine.substr(1, std::min(i, labelLine.size()) - 1);
}

}  // namespace tsumugi
