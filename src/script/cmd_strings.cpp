// String commands. Shift-JIS texts are scanned one character at a time (a lead byte with
// its trail byte) and end at their first zero byte; UTF-16 texts are little-endian units
// ending at their first zero unit. A character argument must be exactly one character.
//
// The own-only commands read their raw argument text: the result variable is resolved
// (and made when missing), the other pieces are evaluated, a number standing for its text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/report.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/expression.h"
#include "script/messages.h"
#include "script/output_list.h"
#include "script/tokenizer.h"
#include "util/encoding.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

constexpr size_t npos = std::string_view::npos;

// Plain char may be signed, so a byte such as 0x83 would turn negative; the cast keeps it as 0x83
// for the lead-byte test.
inline uint8_t u8(char c) {
    return static_cast<uint8_t>(c);
}

// With no zero byte find returns npos, and substr then keeps the whole text. The result is a view,
// so the text passed in must outlive it.
std::string_view untilZero(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// ---- raw arguments of the own-only commands ----

std::optional<std::vector<std::string_view>> rawPieces(Engine& engine, std::string_view text,
                                                       size_t wanted) {
    // The pieces are still unevaluated views into the raw text. Each command picks out its result
    // variable by position before it evaluates the others.
    std::vector<std::string_view> pieces = splitPieces(text, ',', false);
    if (pieces.size() == wanted) return pieces;
    errorc(engine, msg::kWrongArgumentCount, true);
    return std::nullopt;
}

// Reports the failure itself, so a caller that gets null just returns.
int32_t* intResult(Engine& engine, std::string_view piece) {
    int32_t* target = resolveIntRef(engine, piece, true);
    if (!target) errorc(engine, msg::kResultNotVariable, true);
    return target;
}

EString* stringResult(Engine& engine, std::string_view piece) {
    EString* target = resolveStringRef(engine, piece, true);
    if (!target) errorc(engine, msg::kResultNotVariable, true);
    return target;
}

// A value that is neither number nor string gives empty text, and nothing is reported here.
EString textOf(Engine& engine, std::string_view piece) {
    const Value v = evaluate(engine, piece);
    if (v.type == Value::kNumber) return dtos10(v.num);
    return v.type == Value::kString ? v.str : EString();
}

// A value that is not ok() counts as 0, which in mid means an empty result when it stands for the
// count.
int32_t numberOf(Engine& engine, std::string_view piece) {
    const Value v = evaluate(engine, piece);
    return v.ok() ? truncateToInt32(v.num) : 0;
}

// ---- Shift-JIS character search ----

bool isOneCharacter(std::string_view ch) {
    // A lone lead byte is half a character and is refused. "A" passes as one byte and 0x83 0x5C as
    // two, while "AB" fails because "A" is no lead byte. Empty text fails both tests.
    if (ch.size() == 1) return !cc::isLead(u8(ch[0]));
    return ch.size() == 2 && cc::isLead(u8(ch[0]));
}

// Callers pass text already cut at its first zero byte, so a separator that is empty or starts
// with a zero byte is refused here.
bool checkCharacter(Engine& engine, std::string_view ch) {
    if (isOneCharacter(ch)) return true;
    errorc(engine, msg::kNotOneCharacter, true);
    return false;
}

// The offset of the next whole-character occurrence of `ch` at or after the character
// boundary `from`; a trail byte never matches.
size_t findCharacter(std::string_view text, std::string_view ch, size_t from) {
    // Stepping by whole characters is what keeps trail bytes out of the comparison. In 0x83 0x5C
    // the second byte equals a backslash, but i moves from 0 to 2 and never stops on it. Starting
    // anywhere but on a boundary would break this.
    for (size_t i = from; i < text.size(); i += sjisCharLength(text, i))
        if (sjisCharLength(text, i) == ch.size() && text.compare(i, ch.size(), ch) == 0) return i;
    return npos;
}

// The pieces between separators; the rest after the last one is always a piece.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    // Empty text gives no pieces at all, whereas a text holding just the separator gives two empty
    // ones.
    if (text.empty()) return pieces;
    size_t start = 0;
    for (size_t i; (i = findCharacter(text, separator, start)) != npos;) {
        pieces.push_back(text.substr(start, i - start));
        // Skipping the whole separator leaves start on a character boundary, as findCharacter
        // requires.
        start = i + separator.size();
    }
    // Splitting "a,b," at a comma reaches this with start at 4, the end of the text, so the pieces
    // are "a", "b" and "".
    pieces.push_back(text.substr(start));
    return pieces;
}

// The UTF-16 pieces as byte ranges of `bytes`, split at every unit equal to `separator`.
std::vector<std::string_view> splitUnitsAt(std::string_view bytes, uint16_t separator) {
    // The units serve for comparing only. The pieces must point into bytes, because this vector is
    // gone when the function returns.
    const std::vector<uint16_t> units = utf16Units(bytes);
    std::vector<std::string_view> pieces;
    if (units.empty()) return pieces;
    size_t start = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] != separator) continue;
        // Unit indexes are doubled to get byte offsets. For the three units A , B the comma is at
        // i = 1, so the first piece is bytes 0-1; start becomes 2 and the last piece is bytes 4-5.
        pieces.push_back(bytes.substr(start * 2, (i - start) * 2));
        start = i + 1;
    }
    // The end comes from units.size(), not bytes.size(), so bytes from the first zero unit on stay
    // out of the last piece.
    pieces.push_back(bytes.substr(start * 2, (units.size() - start) * 2));
    return pieces;
}

// Just the first unit of a longer separator counts. An empty one gives 0, which no unit before the
// terminating zero can equal, so splitUnitsAt then returns the whole text as one piece.
uint16_t firstUnit(std::string_view bytes) {
    const std::vector<uint16_t> units = utf16Units(bytes);
    return units.empty() ? 0 : units[0];
}

// ---- own-only commands ----

void cmdLen(Engine& engine, std::string_view text) {
    setCommandName(engine, "len");
    const auto p = rawPieces(engine, text, 2);
    if (!p) return;
    // The length is in bytes and is not cut at a zero byte, so a two-byte Shift-JIS character
    // counts as 2.
    if (int32_t* r = intResult(engine, (*p)[0]))
        *r = static_cast<int32_t>(textOf(engine, (*p)[1]).size());
}

// A start outside the text, or a count below 1, gives "" rather than a read outside it.
void cmdMid(Engine& engine, std::string_view text) {
    setCommandName(engine, "mid");
    const auto p = rawPieces(engine, text, 4);
    if (!p) return;
    EString* r = stringResult(engine, (*p)[0]);
    if (!r) return;
    // This is a copy of the evaluated text, so the result variable may also be the source.
    const EString source = textOf(engine, (*p)[1]);
    const int32_t start = numberOf(engine, (*p)[2]);
    const int32_t count = numberOf(engine, (*p)[3]);
    // The start is a 0-based byte offset. The sign is tested before the cast, since a negative
    // value would become a huge size_t, and substr throws for a start past the end. A count that
    // is too long is clipped: "hello" with 3 and 10 gives "lo", with 1 and 3 "ell".
    if (start < 0 || static_cast<size_t>(start) >= source.size() || count <= 0)
        r->clear();
    else
        *r = source.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

// Trail bytes can fall in the letter range, so whole characters are stepped over.
void changeCase(std::string_view arguments, Engine& engine, char from, char to) {
    const auto p = rawPieces(engine, arguments, 1);
    if (!p) return;
    // The one argument is both input and result, and the variable's text is changed in place. Its
    // length stays the same because a letter is replaced by a letter.
    EString* s = stringResult(engine, (*p)[0]);
    if (!s) return;
    for (size_t i = 0; i < s->size(); i += sjisCharLength(*s, i)) {
        char& c = (*s)[i];
        // With from 'a' and to 'A', the byte 0x63 becomes 0x63 - 0x61 + 0x41 = 0x43, "C". Lead
        // bytes fall outside both letter ranges whether char is signed or not.
        if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    }
}

void cmdUpper(Engine& engine, std::string_view text) {
    setCommandName(engine, "upper");
    changeCase(text, engine, 'a', 'A');
}

void cmdLower(Engine& engine, std::string_view text) {
    setCommandName(engine, "lower");
    changeCase(text, engine, 'A', 'a');
}

// The classic C library sequence, kept per engine.
int32_t nextRandom(Engine& engine) {
    engine.randomState = engine.randomState * 214013u + 2531011u;
    // Bits 16 to 30 of the state form the number, so it lies in 0-32767. From state 0 the next
    // state is 2531011, which shifted right by 16 gives 38.
    return static_cast<int32_t>((engine.randomState >> 16) & 0x7FFF);
}

void cmdRand(Engine& engine, std::string_view text) {
    setCommandName(engine, "rand");
    const auto p = rawPieces(engine, text, 3);
    if (!p) return;
    int32_t* r = intResult(engine, (*p)[0]);
    if (!r) return;
    // The sums use 64 bits because high - low + 1 can exceed an int32_t. For 1 and 6 the range is
    // 6, and a draw of 38 gives 1 + 38 % 6 = 3.
    const int64_t low = numberOf(engine, (*p)[1]);
    const int64_t range = int64_t{numberOf(engine, (*p)[2])} - low + 1;
    // A high bound one below the low one, such as 5 and 4, makes the range 0, and the remainder
    // below would divide by zero.
    if (range == 0) {
        errorc(engine, msg::kBadRandomRange, true);
        return;
    }
    *r = static_cast<int32_t>(low + nextRandom(engine) % range);
}

void cmdSplitOwn(Engine& engine, std::string_view text) {
    setCommandName(engine, "split");
    const std::vector<std::string_view> p = splitPieces(text, ',', false);
    // Two pieces are enough: the output variables after the text and separator may be left out.
    if (p.size() < 2) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    const EString source = textOf(engine, p[0]);
    const EString separator = textOf(engine, p[1]);
    // Checked before anything is stored, so a bad separator leaves the output variables alone.
    if (!checkCharacter(engine, untilZero(separator))) return;
    // The pieces are views into source, which must stay alive and unchanged until storeOutputList
    // has finished.
    const auto pieces = splitAt(untilZero(source), untilZero(separator));
    storeOutputList(engine, std::span(p).subspan(2), pieces);
}

void cmdSplitUOwn(Engine& engine, std::string_view text) {
    setCommandName(engine, "splitU");
    const std::vector<std::string_view> p = splitPieces(text, ',', false);
    if (p.size() < 2) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    // Kept in a named variable because the pieces point into it. The separator can come from a
    // temporary, since firstUnit returns a plain number.
    const EString source = textOf(engine, p[0]);
    const uint16_t separator = firstUnit(textOf(engine, p[1]));
    storeOutputList(engine, std::span(p).subspan(2), splitUnitsAt(source, separator));
}

// ---- commands of every language ----

void cmdSplit(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "split");
    if (!checkArgumentCount(engine, args, 0, 2)) return;
    // The local copy holds the bytes that the pieces view until deliverPieceList returns.
    const EString source(args.getString(1));
    const EString separator(args.getString(2));
    if (!checkCharacter(engine, untilZero(separator))) return;
    deliverPieceList(args, 3, splitAt(untilZero(source), untilZero(separator)));
}

void cmdSplitU(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "splitU");
    if (!checkArgumentCount(engine, args, 0, 2)) return;
    const EString source(args.getString(1));
    const uint16_t separator = firstUnit(args.getString(2));
    deliverPieceList(args, 3, splitUnitsAt(source, separator));
}

// displayWidth asks this before isNarrowUnit. The order matters for 0x005C, 0x00D7 and 0x00F7,
// which also lie in the narrow range but must count 2.
bool isWideUnit(uint16_t u) {
    return u == 0x005C || u == 0x00D7 || u == 0x00F7 || (u >= 0x2000 && u <= 0x9FFF) ||
           (u >= 0xD800 && u <= 0xDBFF) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6);
}

// A unit in neither set adds no width; 0x0300, for example, lies above 0x02FF and below the wide
// range.
bool isNarrowUnit(uint16_t u) {
    return u <= 0x02FF || u == 0x203E || (u >= 0xFF61 && u <= 0xFFDC) ||
           (u >= 0xFFE8 && u <= 0xFFEE);
}

int32_t displayWidth(const std::vector<uint16_t>& units) {
    int32_t width = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint16_t u = units[i];
        // The units 0x0041 and 0x3042 give 1 + 2 = 3. A high surrogate is in the wide set, so a
        // surrogate pair counts 2 in total.
        width += isWideUnit(u) ? 2 : isNarrowUnit(u) ? 1 : 0;
        if (u >= 0xD800 && u <= 0xDBFF) ++i;  // its low surrogate adds nothing
    }
    return width;
}

// Own language: %r, data; Lua and Squirrel: data.
void cmdLenU(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "lenU");
    if (!checkArgumentCount(engine, args, 1, 2)) return;
    // In the own language slot 1 is the result variable, so the data sits in slot 2. In the other
    // languages the data itself is argument 1. The result goes to slot 1 either way.
    const int dataAt = args.language() == Language::Own ? 2 : 1;
    args.setInt(1, displayWidth(utf16Units(args.getString(dataAt))));
}

void cmdCount(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "count");
    if (!checkArgumentCount(engine, args, 1, 3)) return;
    const EString text(args.getString(1));
    const EString ch(args.getString(2));
    // Both are views into the two local strings above, so those must not change while the search
    // runs.
    const std::string_view t = untilZero(text), c = untilZero(ch);
    if (!checkCharacter(engine, c)) return;
    int32_t n = 0;
    // Moving on by c.size() lands on the next character boundary and counts no byte twice, so
    // "aaa" holds three "a".
    for (size_t i = findCharacter(t, c, 0); i != npos; i = findCharacter(t, c, i + c.size())) ++n;
    args.setInt(3, n);
}

void cmdCountU(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "countU");
    if (!checkArgumentCount(engine, args, 1, 3)) return;
    const std::vector<uint16_t> text = utf16Units(args.getString(1));
    const std::vector<uint16_t> ch = utf16Units(args.getString(2));
    // One character here means one unit, so a character written as a surrogate pair is refused, as
    // is empty text.
    if (ch.size() != 1) {
        errorc(engine, msg::kNotOneCharacter, true);
        return;
    }
    args.setInt(3, static_cast<int32_t>(std::count(text.begin(), text.end(), ch[0])));
}

// The own language gets the position or -1; Lua and Squirrel nothing, or the list of
// position (1-based in Lua), 1 and the character.
void cmdMatch(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "match");
    if (!checkArgumentCount(engine, args, 1, 3)) return;
    const EString text(args.getString(1));
    const EString ch(args.getString(2));
    const std::string_view c = untilZero(ch);
    if (!checkCharacter(engine, c)) return;
    // The position is a byte offset, not a character count: an "A" after one two-byte character is
    // found at 2.
    const size_t at = findCharacter(untilZero(text), c, 0);
    if (args.language() == Language::Own) {
        args.setInt(3, at == npos ? -1 : static_cast<int32_t>(at));
        return;
    }
    if (at == npos) {
        args.setNone(3);
        return;
    }
    // Slot 3 is reused for every element: each value is set there and then appended under its
    // index, so each set must be followed by its append before the next.
    args.beginList();
    args.setInt(3, static_cast<int32_t>(at) + (args.language() == Language::Lua ? 1 : 0));
    args.appendToList(1);
    args.setInt(3, 1);
    args.appendToList(2);
    args.setString(3, c);
    args.appendToList(3);
}

// Runs one of the six converters over `data`; nothing when memory runs out.
std::optional<EString> convert(std::string_view data, int32_t mode) {
    // The UTF-16 converters take uint16_t pointers, and the bytes of data need not be aligned for
    // that, hence the copy. Five bytes give three units: four bytes are copied, the odd one is
    // dropped and the third unit stays 0.
    std::vector<uint16_t> units((data.size() + 1) / 2);
    if (!data.empty()) std::memcpy(units.data(), data.data(), data.size() & ~size_t{1});
    // Goes in as the input size in bytes and comes back as the output size.
    size_t length = data.size();
    void* out = nullptr;
    // There is no default case: an unknown mode leaves out null and yields nothing. cmdCodeConv
    // refuses such modes beforehand.
    switch (mode) {
        case 0:
            out = sjis_to_utf16(data.data(), &length);
            break;
        case 1:
            out = sjis_to_utf8(data.data(), &length);
            break;
        case 2:
            out = utf16_to_utf8(units.data(), &length);
            break;
        case 3:
            out = utf16_to_sjis(units.data(), &length);
            break;
        case 4:
            out = utf8_to_sjis(data.data(), &length);
            break;
        case 5:
            out = utf8_to_utf16(data.data(), &length);
            break;
    }
    if (!out) return std::nullopt;
    // The explicit length keeps zero bytes, which UTF-16 output is full of for plain ASCII text.
    EString result(static_cast<const char*>(out), length);
    // The converter's buffer belongs to this function and is released after the copy is made.
    std::free(out);
    return result;
}

// A mode outside 0-5 names no conversion and is reported like a bad argument list.
void cmdCodeConv(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "codeConv");
    if (!checkArgumentCount(engine, args, 1, 3)) return;
    const EString data(args.getString(1));
    const int32_t mode = args.getInt(2);
    if (mode < 0 || mode > 5) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    // Slot 3 is set only when the conversion gave a result.
    if (const auto result = convert(data, mode)) args.setBytes(3, *result);
}

void cmdItos16(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "itos16");
    if (!checkArgumentCount(engine, args, 1, 2)) return;
    args.setString(2, itos16(args.getUnsigned(1)));
}

void cmdStoi16(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "stoi16");
    if (!checkArgumentCount(engine, args, 1, 2)) return;
    // The cast keeps the low 32 bits, so 0xFFFFFFFF is stored as -1.
    args.setInt(2, static_cast<int32_t>(stoi16(EString(args.getString(1)))));
}

}  // namespace

// Raw commands receive their argument text unevaluated. The others go through ArgumentInterface,
// and those registered without a language flag must handle every language, which is why lenU and
// match ask for args.language().
void registerStringCommands(Engine& engine) {
    registerRawCommand(engine, "len", cmdLen);
    registerCommand(engine, "lenU", cmdLenU);
    registerRawCommand(engine, "mid", cmdMid);
    registerRawCommand(engine, "upper", cmdUpper);
    registerRawCommand(engine, "lower", cmdLower);
    registerRawCommand(engine, "rand", cmdRand);
    registerCommand(engine, "count", cmdCount);
    registerCommand(engine, "countU", cmdCountU);
    registerCommand(engine, "match", cmdMatch);
    // The own language names output variables in the raw text, so it reads that itself.
    registerCommand(engine, "split", cmdSplit, kInBridges);
    registerRawCommand(engine, "split", cmdSplitOwn);
    registerCommand(engine, "splitU", cmdSplitU, kInBridges);
    registerRawCommand(engine, "splitU", cmdSplitUOwn);
    registerCommand(engine, "codeConv", cmdCodeConv);
    registerCommand(engine, "itos16", cmdItos16);
    registerCommand(engine, "stoi16", cmdStoi16);
}

}  // namespace tsumugi
