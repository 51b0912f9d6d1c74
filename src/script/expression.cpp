// Invariants: `cur` always holds the next unconsumed token and `rest` the text after it;
// `curStart` is where `cur` begins (after blanks), so raw text can be taken from there.
// Every read of a variable or a string byte is checked; a failed check reports once and
// sets the error flag, and evaluation goes on with a neutral value.
#include "script/expression.h"

#include <cmath>
#include <vector>

#include "core/limits.h"
#include "core/report.h"
#include "script/messages.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// Quoted literals and bare words both become String, so an unquoted word in operand position is
// its own text.
enum class Tok { End, Number, String, Op };

struct Token {
    Tok kind = Tok::End;
    // A view into the text being evaluated, so a token must not outlive that text. For an Op it is
    // exactly one byte, which op() and is() rely on.
    std::string_view text;  // number digits, identifier or literal contents, operator byte
    double number = 0;
    char op() const { return kind == Tok::Op ? text[0] : '\0'; }
    bool is(char c) const { return kind == Tok::Op && text[0] == c; }
};

// Plain char may be signed; without this, bytes from 0x80 up would turn negative in the character
// tests and would sign-extend when shifted into a number.
inline uint8_t u8(char c) { return static_cast<uint8_t>(c); }

// Integer arithmetic of the twelve compound operators on 32-bit values, wrapping instead
// of overflowing. `isUnsigned` selects unsigned division, remainder and right shift (byte
// writes). Returns false on division by zero.
bool applyOperator(char op, uint32_t a, uint32_t b, bool isUnsigned, uint32_t& out) {
    const int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    switch (op) {
        case '=': out = b; return true;
        case '+': out = a + b; return true;
        case '-': out = a - b; return true;
        case '*': out = a * b; return true;
        case '&': out = a & b; return true;
        case '|': out = a | b; return true;
        case '^': out = a ^ b; return true;
        // Only the low five bits of the count are used, since shifting a 32-bit value by 32 or
        // more is undefined: a count of 33 shifts by 1.
        case '<': out = a << (b & 31); return true;
        case '>':
            out = isUnsigned ? a >> (b & 31) : static_cast<uint32_t>(sa >> (sb & 31));
            return true;
        case '/':
        case '\\':
        case '%': {
            if (b == 0) return false;
            if (isUnsigned) {
                out = op == '%' ? a % b : a / b;
            } else if (sa == INT32_MIN && sb == -1) {
                // The quotient 2147483648 does not fit into int32_t and the division would be
                // undefined, so the result wraps to INT32_MIN, whose bits are already in `a`; the
                // remainder is 0.
                out = op == '%' ? 0 : a;
            } else {
                out = static_cast<uint32_t>(op == '%' ? sa % sb : sa / sb);
            }
            return true;
        }
    }
    return false;
}

// A recursive descent over one text with one token of lookahead. Each level parses its operands
// with the next higher level and leaves the cursor on the first token it does not handle. After an
// error parsing goes on with neutral values, and the callers discard the result by looking at the
// error flag.
class Evaluator {
public:
    // A quiet evaluator reports nothing; it only records that something failed.
    Evaluator(Engine& engine, std::string_view text, bool quiet = false)
        : engine_(engine), text_(text), rest_(text), quiet_(quiet) {
        // Loads the first token, which the parsing rules expect to find in `cur_`. An unclosed
        // quote at the start therefore sets the error flag before any rule has run.
        next();
    }

    bool failed() const { return error_; }
    bool atEnd() const { return cur_.kind == Tok::End; }

    // A failed evaluation gives the empty error value, never a half-computed one.
    Value evaluateAll() {
        // Empty text gives the error type without a report and without setting the error flag, so
        // callers must test ok() as well as failed().
        if (atEnd()) return Value{};
        Value v = level1();
        return error_ ? Value{} : v;
    }

    void assignStatement();

    // Parses "%"/"$" and a reference as the whole text.
    int32_t* wholeIntRef(bool create) {
        if (!cur_.is('%')) return nullptr;
        next();
        int32_t* ref = intRef(create);
        // Text left over after the reference gives null without raising an error, so failed()
        // alone does not tell whether the text was a whole reference.
        return atEnd() ? ref : nullptr;
    }
    EString* wholeStringRef(bool create) {
        if (!cur_.is('$')) return nullptr;
        next();
        EString* ref = stringRef(create);
        return atEnd() ? ref : nullptr;
    }

private:
    Engine& engine_;
    std::string_view text_;
    std::string_view rest_;
    const char* curStart_ = nullptr;
    Token cur_;
    bool quiet_;
    bool error_ = false;
    bool peeking_ = false;
    bool missingName_ = false;  // a named variable was looked up and not found
    int depth_ = 0;             // recursive rules entered and not yet left

    // Every recursive rule holds one: past the depth limit the evaluation fails and each
    // rule returns at once, so no text can run the stack out.
    struct Nest {
        Evaluator& ev;
        bool ok;
        // The count goes up even when the limit is passed, so the destructor can lower it
        // unconditionally and the two stay balanced.
        explicit Nest(Evaluator& e) : ev(e), ok(++e.depth_ <= limits::kExpressionDepth) {
            if (!ok) e.fail(limitmsg::kExpressionTooDeep);
        }
        ~Nest() { --ev.depth_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
    };

public:
    bool missingName() const { return missingName_; }

private:

    void fail(std::string_view message) {
        if (peeking_) return;  // the token is lexed again, and reported, when consumed
        // Just the first failure is reported; later ones are often consequences of the neutral
        // value. A quiet evaluator still sets the flag.
        if (!error_ && !quiet_) expressionError(engine_, text_, message);
        error_ = true;
    }

    // --- lexer ---
    Token lex(std::string_view& rest, const char*& start) {
        size_t i = 0;
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
        rest.remove_prefix(i);
        // Taken after the blanks are removed, so that raw text cut from here begins at the token
        // itself.
        start = rest.data();
        Token t;
        if (rest.empty()) return t;
        const uint8_t b = u8(rest[0]);
        size_t n = 1;
        if (cc::isDigitStart(b)) {
            t.kind = Tok::Number;
            // An "x" as second character selects hexadecimal, and the conversion gets just the
            // digits after it: "0x1F" has the text "0x1F" and the number 31.
            if (rest.size() > 1 && rest[1] == 'x') {
                n = 2;
                while (n < rest.size() && cc::isHexDigit(u8(rest[n]))) ++n;
                t.number = atoi16(EString(rest.substr(2, n - 2)).c_str());
            } else {
                while (n < rest.size() && cc::isDecimal(u8(rest[n]))) ++n;
                // The copy supplies the terminating null byte that c_str() needs; the view may go
                // straight on into the rest of the expression.
                t.number = atod10(EString(rest.substr(0, n)).c_str());
            }
            t.text = rest.substr(0, n);
        } else if (cc::isLabel(b) || cc::isLead(b)) {
            n = 0;
            while (n < rest.size() && (cc::isIdentifier(u8(rest[n])) || cc::isLead(u8(rest[n]))))
                n += sjisCharLength(rest, n);
            // The last step can go past the end when a two-byte character is cut off at the end of
            // the text, so the length is brought back into range.
            n = std::min(n, rest.size());
            t.kind = Tok::String;
            t.text = rest.substr(0, n);
        } else if (b == '"' || b == '\'') {
            // Only the quote character that opened the literal closes it, so the other kind can
            // stand inside as ordinary text. There are no escape sequences.
            size_t close = 1;
            while (close < rest.size() && rest[close] != rest[0]) close += sjisCharLength(rest, close);
            t.kind = Tok::String;
            if (close >= rest.size()) {
                fail(msg::kUnclosedString);
                t.text = rest.substr(1);
                // Consumes everything, so the next token is End and parsing stops instead of
                // reading the inside of the literal as operators.
                n = rest.size();
            } else {
                t.text = rest.substr(1, close - 1);
                n = close + 1;
            }
        } else {
            // Whatever is left becomes a one-byte operator, even a byte that no rule knows.
            // Operators such as "<=" or "&&" arrive as two tokens, and the parser joins them by
            // peeking.
            t.kind = Tok::Op;
            t.text = rest.substr(0, 1);
        }
        rest.remove_prefix(n);
        return t;
    }

    void next() { cur_ = lex(rest_, curStart_); }

    // Lexes from a copy of `rest_`, so the cursor does not move. The flag keeps fail() silent
    // meanwhile; otherwise an unclosed quote would be reported for a token that has not been
    // consumed yet.
    Token peek() {
        std::string_view r = rest_;
        const char* s;
        peeking_ = true;
        Token t = lex(r, s);
        peeking_ = false;
        return t;
    }
    bool peekIs(char c) { return peek().is(c); }

    // --- references (the sign already consumed) ---
    int32_t* numberedInt(double index) {
        // Written as a negated range test so that NaN is refused too. Fractions are cut off below:
        // 1.9 selects variable 1.
        if (!(index >= 0 && index < Variables::kNumbered)) {
            fail(msg::kIndexOutOfRange);
            return nullptr;
        }
        return &engine_.variables.ints[static_cast<int>(index)];
    }
    EString* numberedString(double index) {
        if (!(index >= 0 && index < Variables::kNumbered)) {
            fail(msg::kIndexOutOfRange);
            return nullptr;
        }
        return &engine_.variables.strings[static_cast<int>(index)];
    }
    int32_t* namedInt(std::string_view name, bool create) {
        Variables& vars = engine_.variables;
        if (int32_t* found = vars.findInt(name)) return found;
        if (create) return &vars.namedInts[EString(name)];
        // Set apart from the error flag so that isMissingVariableReference can tell an unknown
        // name from an index out of range or a malformed reference.
        missingName_ = true;
        fail(msg::kNoSuchVariable);
        return nullptr;
    }
    EString* namedString(std::string_view name, bool create) {
        Variables& vars = engine_.variables;
        if (EString* found = vars.findString(name)) return found;
        if (create) return &vars.namedStrings[EString(name)];
        missingName_ = true;
        fail(msg::kNoSuchVariable);
        return nullptr;
    }

    // Resolves what follows the "%". A number is an index and a word is a name; a further sign
    // makes the reference indirect. With variable 3 holding 7, "%%3" reads variable 3 and then
    // refers to variable 7, while "%$2" takes the name from string 2. Inner references are looked
    // up with create off, so `create` can make just the variable finally named.
    int32_t* intRef(bool create) {
        const Nest nest(*this);
        if (!nest.ok) return nullptr;
        // Copied because next() overwrites `cur_`, while the kind, text and number are still
        // needed afterwards.
        const Token t = cur_;
        if (t.kind == Tok::Number) {
            next();
            return numberedInt(t.number);
        }
        if (t.kind == Tok::String) {
            next();
            return namedInt(t.text, create);
        }
        next();
        if (t.is('%')) {
            const int32_t* index = intRef(false);
            return index ? numberedInt(*index) : nullptr;
        }
        if (t.is('$')) {
            const EString* name = stringRef(false);
            return name ? namedInt(*name, create) : nullptr;
        }
        fail(msg::kBadVariable);
        return nullptr;
    }

    // The counterpart of intRef for strings, and the two call each other: "$%2" uses the value of
    // integer 2 as the index, "$$2" uses the text of string 2 as the name. Both hold a Nest, so a
    // long run of signs ends at the depth limit.
    EString* stringRef(bool create) {
        const Nest nest(*this);
        if (!nest.ok) return nullptr;
        const Token t = cur_;
        if (t.kind == Tok::Number) {
            next();
            return numberedString(t.number);
        }
        if (t.kind == Tok::String) {
            next();
            return namedString(t.text, create);
        }
        next();
        if (t.is('%')) {
            const int32_t* index = intRef(false);
            return index ? numberedString(*index) : nullptr;
        }
        if (t.is('$')) {
            const EString* name = stringRef(false);
            return name ? namedString(*name, create) : nullptr;
        }
        fail(msg::kBadVariable);
        return nullptr;
    }

    // --- grammar ---
    static uint32_t asUnsigned(const Value& v) { return truncateToUint32(v.num); }
    static int32_t asInt(const Value& v) { return truncateToInt32(v.num); }

    // The operators of this level share one precedence and are taken from left to right: "1 || 0
    // && 0" is (1 || 0) && 0 and gives 0. Only `num` is replaced, so the result keeps the type and
    // text of the left operand.
    Value level1() {
        const Nest nest(*this);
        if (!nest.ok) return Value{};
        Value v = level2();
        for (;;) {
            const char op = cur_.op();
            if (op != '&' && op != '|' && op != '^') return v;
            // Must be decided before next(), as the peek looks at the token behind the current
            // one. "^" has no doubled form.
            const bool logical = op != '^' && peekIs(op);
            next();
            if (logical) next();
            const Value r = level2();
            if (logical && op == '&') {
                v.num = (v.num != 0 && r.num != 0) ? 1 : 0;
            } else if (logical) {
                v.num = (v.num != 0 || r.num != 0) ? 1 : 0;
            } else {
                const uint32_t a = asUnsigned(v), b = asUnsigned(r);
                const uint32_t bits = op == '&' ? (a & b) : op == '|' ? (a | b) : (a ^ b);
                // The bits pass through int32_t, so a result with the top bit set becomes a
                // negative number.
                v.num = static_cast<int32_t>(bits);
            }
        }
    }

    // Comparison or shift operator at the cursor: "<", "<=", "<<", ">", ">=", ">>",
    // "==", "!=". Returns 0 when the cursor holds no level-2 operator.
    int level2Operator(char& second) {
        const char op = cur_.op();
        if (op != '<' && op != '>' && op != '=' && op != '!') return 0;
        const Token after = peek();
        // Stays '\0' when no operator follows, so a comparison directly before an operand, as in
        // "1<2", has width 1.
        second = after.kind == Tok::Op ? after.text[0] : '\0';
        if ((op == '<' || op == '>') && (second == '=' || second == op)) return 2;
        if (op == '<' || op == '>') return 1;
        if (second == '=') return 2;
        return -1;  // a lone "=" or "!" where a comparison belongs
    }

    // Comparisons chain from left to right on their 0 or 1 results: "3 > 2 > 1" becomes 1 > 1 and
    // gives 0.
    Value level2() {
        Value v = level3();
        for (;;) {
            char second = '\0';
            const int width = level2Operator(second);
            if (width == 0) return v;
            const char op = cur_.op();
            if (width < 0) {
                // The operator is not consumed. Level 1 does not know it either and returns, so
                // evaluation ends here.
                fail(msg::kBadOperator);
                return v;
            }
            next();
            if (width == 2) next();
            const Value r = level3();
            if ((op == '<' || op == '>') && second == op) {  // shifts
                const int32_t a = asInt(v);
                const uint32_t by = asUnsigned(r) & 31;
                // The left shift is done on the unsigned value, where overflow is defined; the
                // right shift stays signed and so keeps the sign: -8 >> 1 is -4. Like the
                // arithmetic levels, shifts leave the type and text of the left operand in place.
                v.num = op == '<' ? static_cast<int32_t>(static_cast<uint32_t>(a) << by) : (a >> by);
                continue;
            }
            // The right operand's type decides how to compare. Against a string the texts are
            // compared byte by byte, and a number on the left takes part with its text, which is
            // empty if it came from Value::number. Against a number the `num` fields are compared,
            // and that is 0 for a string literal.
            const int order = r.type == Value::kString ? v.str.compare(r.str)
                                                       : (v.num < r.num ? -1 : v.num > r.num ? 1 : 0);
            bool result;
            if (op == '<') result = width == 2 ? order <= 0 : order < 0;
            else if (op == '>') result = width == 2 ? order >= 0 : order > 0;
            else if (op == '=') result = order == 0;
            else result = order != 0;
            // Builds a fresh number, so a comparison of two strings does not leave a string type
            // behind.
            v = Value::number(result ? 1 : 0);
        }
    }

    // Drops bytes from the front, counted in bytes and not in characters. A count at or past the
    // length gives an empty string, where substr alone would throw.
    static std::string_view cut(std::string_view s, double n) {
        const uint32_t skip = truncateToUint32(n);
        return skip >= s.size() ? std::string_view() : s.substr(skip);
    }

    // Two strings are joined; a string and a number, in either order, cut the string: "abcdef" + 2
    // and 2 + "abcdef" both give "cdef". Two numbers are added.
    Value plus(const Value& a, const Value& b) {
        const bool as = a.type == Value::kString, bs = b.type == Value::kString;
        if (as && bs) {
            // Checked before joining, so a script that doubles a string again and again fails at
            // the limit without building the oversized result.
            if (a.str.size() + b.str.size() > limits::kStringBytes) {
                fail(limitmsg::kStringTooLong);
                return Value{};
            }
            return Value{a.str + b.str, a.num, Value::kString};
        }
        if (as) return Value{EString(cut(a.str, b.num)), a.num, Value::kString};
        if (bs) return Value::string(cut(b.str, a.num));
        Value v = a;
        v.num = a.num + b.num;
        return v;
    }

    Value level3() {
        Value v = level4();
        while (cur_.is('+') || cur_.is('-')) {
            const char op = cur_.op();
            next();
            const Value r = level4();
            if (op == '+') v = plus(v, r);
            else v.num -= r.num;
        }
        return v;
    }

    Value level4() {
        Value v = level5();
        for (;;) {
            const char op = cur_.op();
            if (op != '*' && op != '/' && op != '\\' && op != '%') return v;
            next();
            const Value r = level5();
            if (op == '*') {
                v.num *= r.num;
            } else if (r.num == 0) {
                fail(msg::kDivisionByZero);
                v.num = 0;
            } else if (op == '/') {
                v.num /= r.num;
            } else if (op == '\\') {
                v.num = truncateToInt32(v.num / r.num);
            } else {
                // The remainder works on doubles and takes the sign of the left operand: -7 % 3 is
                // -1.
                v.num = std::fmod(v.num, r.num);
            }
        }
    }

    // Starts again at the lowest level. A nested parenthesis takes two steps of the depth limit,
    // one in level5 and one in level1.
    Value parenthesised() {
        next();  // "("
        Value v = level1();
        next();  // the closing parenthesis, consumed unchecked
        return v;
    }

    Value level5() {
        const Nest nest(*this);
        if (!nest.ok) return Value{};
        switch (cur_.kind) {
            case Tok::String: {
                Value v = Value::string(cur_.text);
                next();
                return v;
            }
            case Tok::Op: break;
            default: return signedOperand();
        }
        if (cur_.is('(')) return parenthesised();
        if (cur_.is('!')) {
            next();
            // "!" binds to the next operand alone, so "!0 + 1" is 1 + 1 and gives 2.
            Value v = cur_.is('(') ? parenthesised() : signedOperand();
            v.num = v.num == 0 ? 1 : 0;
            return v;
        }
        if (cur_.is('$')) return dollar();
        if (cur_.is('%')) return percent();
        if (cur_.is('*')) return star();
        return signedOperand();
    }

    // "$(expr)[width digit]" or "$reference".
    Value dollar() {
        next();
        if (!cur_.is('(')) {
            const EString* s = stringRef(false);
            return Value::string(s ? *s : EString());
        }
        const Value v = parenthesised();
        // A string in the parentheses is returned as it is; a width digit after it is not read
        // here.
        if (v.type == Value::kString) return Value::string(v.str);
        EString digits = itos10(truncateToInt32(v.num));
        if (cur_.kind == Tok::Number) {
            // The first digit alone is the width, although the whole number token is consumed.
            // "$(5)3" gives "005" and "$(-5)3" gives "-05".
            const size_t width = static_cast<size_t>(cur_.text[0] - '0');
            next();
            // The width counts the sign, as a zero-padded printf field does.
            const size_t sign = digits[0] == '-' ? 1 : 0;
            if (digits.size() < width) digits.insert(sign, width - digits.size(), '0');
        }
        return Value::string(digits);
    }

    // "%(expr)" converts to a number; "%reference" reads an integer variable.
    Value percent() {
        next();
        if (!cur_.is('(')) {
            const int32_t* i = intRef(false);
            return Value::number(i ? *i : 0);
        }
        const Value v = parenthesised();
        if (v.type != Value::kString) return Value::number(v.num);
        // An "x" in second place selects hexadecimal, the same test the lexer makes: "%("0x1F")"
        // gives 31.
        if (v.str.size() > 1 && v.str[1] == 'x') return Value::number(stoi16(v.str));
        return Value::number(stod10(v.str));
    }

    // A byte read "*(expr)[N]" / "*$ref[N]", or a label literal running to the end.
    Value star() {
        next();
        if (!cur_.is('(') && !cur_.is('$')) {
            EString label = "*";
            while (!atEnd()) {
                // Joins the token texts, so blanks between the tokens do not reach the label.
                label += cur_.text;
                next();
            }
            return Value::string(label);
        }
        // level5 handles both "(" and "$", so the source is one operand and a digit after it is
        // left over as the byte count.
        const Value source = level5();
        size_t count = 1;
        if (cur_.kind == Tok::Number) {
            // Without a digit one byte is read. Up to four fit into the 32-bit result, and three
            // are allowed here, unlike in a byte write.
            count = static_cast<size_t>(cur_.text[0] - '0');
            next();
        }
        if (count > 4) {
            fail(msg::kBadByteCount);
            return Value::number(0);
        }
        // A number has an empty text unless it kept one from an earlier operand, so reading bytes
        // from a plain number ends here too.
        if (count > source.str.size()) {
            fail(msg::kOutsideString);
            return Value::number(0);
        }
        uint32_t value = 0;
        // The first byte is the lowest: "*("AB")2" gives 0x41 + 0x42 * 256 = 16961. The result is
        // unsigned, so four bytes can give values above the int32_t range.
        for (size_t i = 0; i < count; ++i) value |= uint32_t(u8(source.str[i])) << (8 * i);
        return Value::number(value);
    }

    Value signedOperand() {
        std::vector<char> signs;
        // Two equal signs in a row cancel, so "--5" is 5 and a long run of them takes no memory.
        // "!" is kept, because "!!5" must become 1 and not 5. The limit bounds what alternating
        // signs can collect.
        while ((cur_.is('+') || cur_.is('-') || cur_.is('!')) && signs.size() < 256) {
            const char c = cur_.op();
            if (c != '!' && !signs.empty() && signs.back() == c) signs.pop_back();
            else signs.push_back(c);
            next();
        }
        Value v;
        if (cur_.is('$')) {
            next();
            const EString* s = stringRef(false);
            v = Value::string(s ? *s : EString());
        } else if (cur_.is('%')) {
            next();
            const int32_t* i = intRef(false);
            v = Value::number(i ? *i : 0);
        } else if (cur_.kind == Tok::Number) {
            v = Value::number(cur_.number);
            next();
        } else {
            // Words and literals end up here, and so does a stray operator byte, which becomes a
            // string of itself. At the end of the text the string is empty.
            v = Value::string(cur_.text);
            if (!atEnd()) next();
        }
        // Applied in the order written, from left to right: "-!0" negates 0 first and then gives
        // 1. Only `num` changes, so a string keeps its text.
        for (const char c : signs) {
            if (c == '-') v.num = -v.num;
            else if (c == '!') v.num = v.num == 0 ? 1 : 0;
        }
        return v;
    }

    // --- assignment ---
    struct ByteTarget {
        EString* var = nullptr;
        size_t offset = 0;
        size_t count = 1;
    };

    bool parseByteTarget(ByteTarget& target);
    bool parseAssignOperator(char& op);
    void applyByteWrite(const ByteTarget& target, char op, const Value& value);
};

// Reads "*$ref" or "*($ref offset)count" and leaves the cursor on the assignment operator. The
// short form keeps the defaults, offset 0 and one byte, and accepts no count.
bool Evaluator::parseByteTarget(ByteTarget& target) {
    next();  // "*"
    if (cur_.is('$')) {
        next();
        target.var = stringRef(false);
        return target.var != nullptr;
    }
    if (!cur_.is('(')) {
        fail(msg::kNotAssignable);
        return false;
    }
    next();
    if (!cur_.is('$')) {
        fail(msg::kNotAssignable);
        return false;
    }
    next();
    target.var = stringRef(false);
    if (!target.var) return false;
    // The offset is the raw text up to the first ")".
    const std::string_view from(curStart_, static_cast<size_t>(text_.data() + text_.size() - curStart_));
    const size_t close = from.find(')');
    const std::string_view offsetText = from.substr(0, close);
    if (!trimBlanks(offsetText).empty()) {
        const Value offset = evaluate(engine_, offsetText);
        if (!offset.ok()) {
            // The nested evaluation reports its own errors, so the flag is set directly; fail()
            // would put up a second message for the same fault.
            error_ = true;
            return false;
        }
        target.offset = truncateToUint32(offset.num);
    }
    // Lexing restarts behind the parenthesis, since the offset was taken as raw text and not token
    // by token. Without a ")" nothing is left, and parseAssignOperator then fails.
    rest_ = close == std::string_view::npos ? std::string_view() : from.substr(close + 1);
    next();
    if (cur_.kind == Tok::Number) {
        target.count = static_cast<size_t>(cur_.text[0] - '0');
        next();
        if (target.count != 1 && target.count != 2 && target.count != 4) {
            fail(msg::kBadByteCount);
            return false;
        }
    }
    return true;
}

// Returns a single character for every form, so "<<=" gives '<' and "+=" gives '+'. On success the
// cursor stands on the first token of the right side.
bool Evaluator::parseAssignOperator(char& op) {
    op = cur_.op();
    if (op == '=') {
        next();
        return true;
    }
    static constexpr std::string_view kCompound = "+-*/%\\&|^";
    if (op != '\0' && kCompound.find(op) != std::string_view::npos && peekIs('=')) {
        next();
        next();
        return true;
    }
    if ((op == '<' || op == '>') && peekIs(op)) {
        // Moves to the second "<" or ">" so that the peek can see the "=" behind it. The two calls
        // below then consume both.
        next();
        if (peekIs('=')) {
            next();
            next();
            return true;
        }
    }
    fail(msg::kBadAssignOperator);
    return false;
}

void Evaluator::applyByteWrite(const ByteTarget& target, char op, const Value& value) {
    EString& s = *target.var;
    // Compared by subtraction so that no sum can overflow; the first test keeps the subtraction
    // from going below zero. An offset equal to the length passes the first test and fails the
    // second, as at least one byte is written.
    if (target.offset > s.size() || target.count > s.size() - target.offset) {
        fail(msg::kOutsideString);
        return;
    }
    uint32_t old = 0;
    for (size_t i = 0; i < target.count; ++i)
        old |= uint32_t(u8(s[target.offset + i])) << (8 * i);
    // Four bytes need their own case because shifting a 32-bit 1 by 32 is undefined. Two bytes
    // give 0xFFFF.
    const uint32_t mask = target.count == 4 ? 0xFFFFFFFFu : (1u << (8 * target.count)) - 1;
    uint32_t result;
    // The operand is cut to the target's width first, so dividing two bytes by 0x10000 counts as a
    // division by zero.
    if (!applyOperator(op, old, truncateToUint32(value.num) & mask, true, result)) {
        fail(msg::kDivisionByZero);
        return;
    }
    // Writes the lowest byte first and drops what does not fit: adding 1 to a byte of 255 leaves 0
    // and carries nothing into its neighbour. The string's length does not change.
    for (size_t i = 0; i < target.count; ++i)
        s[target.offset + i] = static_cast<char>((result >> (8 * i)) & 0xFF);
}

// Finds the target, then the operator, then evaluates the right side, and writes last, so a
// failure on the way leaves the target untouched. The target must already exist. Its pointer is
// held while the right side is evaluated; references there are looked up with create off and add
// no variables.
void Evaluator::assignStatement() {
    int32_t* intTarget = nullptr;
    EString* stringTarget = nullptr;
    ByteTarget byteTarget;
    if (cur_.is('$')) {
        next();
        if (!(stringTarget = stringRef(false))) return;
    } else if (cur_.is('%')) {
        next();
        if (!(intTarget = intRef(false))) return;
    } else if (cur_.is('*')) {
        if (!parseByteTarget(byteTarget)) return;
    } else {
        fail(msg::kNotAssignable);
        return;
    }
    char op;
    if (!parseAssignOperator(op)) return;
    const Value value = evaluateAll();
    if (error_) return;
    // Reached without an error flag when the right side is empty, as in "%a =", because
    // evaluateAll gives the error type silently.
    if (!value.ok()) {
        fail(msg::kAssignTypeMismatch);
        return;
    }
    const int wanted = stringTarget ? Value::kString : Value::kNumber;
    if (value.type != wanted) return;  // the other type leaves the target as it was
    if (stringTarget) {
        if (op == '=') {
            *stringTarget = value.str;
        } else if (op == '+') {
            if (stringTarget->size() + value.str.size() > limits::kStringBytes) {
                fail(limitmsg::kStringTooLong);
                return;
            }
            *stringTarget += value.str;
        } else {
            EString message(msg::kStringCompoundHead);
            // The parser returns one character for a shift, so it is doubled here and the message
            // shows "<<=" or ">>=".
            message += (op == '<' || op == '>') ? EString(2, op) : EString(1, op);
            message += "=";
            message += msg::kStringCompoundTail;
            fail(message);
        }
    } else if (intTarget) {
        uint32_t result;
        // Both sides are 32-bit integers here, unlike in an expression: with 7 in the variable,
        // "/= 2.5" divides by 2 and stores 3.
        if (!applyOperator(op, static_cast<uint32_t>(*intTarget),
                           static_cast<uint32_t>(truncateToInt32(value.num)), false, result)) {
            fail(msg::kDivisionByZero);
            return;
        }
        *intTarget = static_cast<int32_t>(result);
    } else {
        applyByteWrite(byteTarget, op, value);
    }
}

}  // namespace

Value evaluate(Engine& engine, std::string_view text) {
    // The evaluator keeps views into `text`, but the returned Value owns its string, so the result
    // may outlive the text.
    Evaluator ev(engine, trimBlanks(text));
    return ev.evaluateAll();
}

void assign(Engine& engine, std::string_view text) {
    Evaluator ev(engine, trimBlanks(text));
    // The constructor may already have failed on the first token and reported it.
    if (!ev.failed()) ev.assignStatement();
}

// The pointer leads into the engine's own variables, so writing through it changes the script
// variable.
int32_t* resolveIntRef(Engine& engine, std::string_view text, bool create) {
    Evaluator ev(engine, text, true);
    int32_t* ref = ev.wholeIntRef(create);
    // The flag counts as well as the pointer: in `%"abc` the unclosed name can still match a
    // variable, yet the text is not a valid reference.
    return ev.failed() ? nullptr : ref;
}

EString* resolveStringRef(Engine& engine, std::string_view text, bool create) {
    Evaluator ev(engine, text, true);
    EString* ref = ev.wholeStringRef(create);
    return ev.failed() ? nullptr : ref;
}

// True for "%nosuch" when no such variable exists, false for "%nosuch + 1", since text is left
// over, and false for an index out of range. A missing name inside an indirect reference such as
// "%%nosuch" counts too.
bool isMissingVariableReference(Engine& engine, std::string_view text) {
    if (text.empty() || (text[0] != '%' && text[0] != '$')) return false;
    Evaluator ev(engine, text, true);
    if (text[0] == '%') ev.wholeIntRef(false);
    else ev.wholeStringRef(false);
    return ev.failed() && ev.missingName() && ev.atEnd();
}

void expressionError(Engine& engine, std::string_view text, std::string_view message) {
    const InterpreterPosition& pos = engine.position;
    EString report = engine.slots[pos.slot].displayName;
    report += "[";
    report += itos10(pos.line + 1);
    report += "] ";
    report += text;
    report += msg::kReportMark;
    report += message;
    errorBox(engine, report);
}

}  // namespace tsumugi
