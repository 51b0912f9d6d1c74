// bregexp: Perl-style m//, s/// and tr/// over Oniguruma. Oniguruma does all matching (in
// its Shift-JIS mode for the "k" flag, so no match starts or ends inside a double-byte
// character); this library only reads the operator text and builds the result records.
#include <oniguruma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/bregexp_api.h"

// Reads Perl-style operator texts, has Oniguruma run the patterns and fills the records that
// callers keep between calls. An exported function picks the byte or the 16-bit instance of one
// template, which calls prepare to reuse or build the Compiled form behind the record, does its
// work and hands the results out through publish. The compiled form lives in the record's priv
// field, so repeating an operator text on the same record skips parsing and compiling. Results
// point into that compiled form or into the caller's target text, so they last only as long as
// both do. Nothing locks a record, so calls that share one must not overlap.
#define BREGEXP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// s/// and m// both compile a regex, while tr/// and y/// fill only the translation table and
// leave regex null. Code that searches must therefore rule out Trans first.
enum class Op { Match, Subst, Trans };

// One piece of a replacement: literal text, or a group's text (group >= 0).
template <typename Ch>
struct ReplacementPart {
    // Used only while group is negative; parts that name a group leave it empty.
    std::basic_string<Ch> text;
    int group = -1;
};

// Everything one operator text compiles to, together with the results of the last call made with
// it. It owns regex, and the record's priv field owns it in turn.
template <typename Ch>
struct Compiled {
    std::basic_string<Ch> source;  // the operator text, to reuse the compiled form
    Op op = Op::Match;
    bool global = false;
    bool shiftJis = false;
    bool deleteUnmatched = false;  // tr///d
    OnigRegex regex = nullptr;
    std::vector<ReplacementPart<Ch>> replacement;
    // Keys are codes as charCode builds them, so the target text must be cut into characters with
    // the same shiftJis setting that was used for the lists.
    std::unordered_map<uint32_t, int64_t> translation;  // code -> code, or -1 to delete
    // Results.
    std::basic_string<Ch> out;
    // Start and end pointers alternate here, two per piece, so the number of pieces is half the
    // size.
    std::vector<const Ch*> split;
    // Index 0 is the whole match and index n is group n. A group that took no part in the match
    // holds null in both vectors.
    std::vector<const Ch*> starts, ends;

    ~Compiled() {
        // A tr/// text, or a pattern that failed to compile, leaves regex null.
        if (regex) onig_free(regex);
    }
};

// Maps the character unit to the public record type, so each template below serves both the narrow
// and the W functions.
template <typename Ch>
struct RecordOf;
template <>
struct RecordOf<char> {
    using type = BREGEXP;
};
template <>
struct RecordOf<uint16_t> {
    using type = BREGEXPW;
};

// Oniguruma has to be initialized with its encodings before a pattern is compiled. call_once lets
// first calls from several threads meet here without initializing twice.
void initializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_SJIS, ONIG_ENCODING_ASCII,
                                    ONIG_ENCODING_UTF16_LE};
        onig_initialize(encodings, 3);
    });
}

// A null msg means the caller wants no text, so callers here need not test it themselves.
void setMessage(char* msg, const char* text) {
    if (!msg) return;
    // The caller's buffer holds 80 bytes; longer messages are cut.
    const size_t n = std::min<size_t>(std::strlen(text), 79);
    std::memcpy(msg, text, n);
    msg[n] = 0;
}

void setOnigMessage(char* msg, int code, OnigErrorInfo* info) {
    OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN];
    // Compile errors can carry a piece of the pattern, which Oniguruma takes from info; search
    // errors have none and pass null.
    if (info)
        onig_error_code_to_str(text, code, info);
    else
        onig_error_code_to_str(text, code);
    setMessage(msg, reinterpret_cast<const char*>(text));
}

// Lead bytes of Shift-JIS double-byte characters. The gap from 0xA0 to 0xDF holds the single-byte
// half-width katakana.
inline bool isLead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Length in units of the character at p (one unit unless a Shift-JIS lead byte with its
// trail, or a UTF-16 surrogate pair).
template <typename Ch>
size_t charLength(const Ch* p, const Ch* end, bool shiftJis) {
    // The last unit counts as one character even when it is a lead byte or a high surrogate, so
    // stepping by this length cannot pass end.
    if (p + 1 >= end) return 1;
    if constexpr (sizeof(Ch) == 1) {
        return shiftJis && isLead(static_cast<uint8_t>(*p)) ? 2 : 1;
    } else {
        return (*p >= 0xD800 && *p <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) ? 2 : 1;
    }
}

// Packs one or two units into a code, 16 bits per unit even for bytes: the Shift-JIS pair 0x82
// 0xA0 becomes 0x008200A0. appendCode takes the code apart in the same way, so the two must change
// together.
template <typename Ch>
uint32_t charCode(const Ch* p, size_t n) {
    uint32_t code = 0;
    for (size_t i = 0; i < n; ++i)
        code = code << 16 | (sizeof(Ch) == 1 ? static_cast<uint8_t>(p[i]) : p[i]);
    return code;
}

template <typename Ch>
void appendCode(std::basic_string<Ch>& out, uint32_t code) {
    // A code above 0xFFFF came from two units, so its upper half goes out first. For 0x008200A0
    // that writes 0x82 and then 0xA0.
    if (code > 0xFFFF) out.push_back(static_cast<Ch>(code >> 16));
    out.push_back(static_cast<Ch>(code & 0xFFFF));
}

// Accepts printable ASCII punctuation. Brackets do not pair up, because the character that opens a
// part must also close it: m{a} is refused, m{a{ is accepted.
bool isDelimiter(uint32_t c) {
    return c > 0x20 && c < 0x7F && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') &&
           !(c >= 'A' && c <= 'Z') && c != '\\';
}

// Reads one delimited part starting at p; a backslash before the delimiter stands for the
// delimiter itself, any other escape is kept as written. False when the part is unclosed.
template <typename Ch>
bool readPart(const Ch*& p, const Ch* end, Ch delimiter, bool shiftJis,
              std::basic_string<Ch>& part) {
    part.clear();
    while (p < end) {
        if (*p == delimiter) {
            ++p;
            return true;
        }
        // Both units of an escape are consumed here, so an escaped backslash cannot escape what
        // follows it. In \\/ the first two characters are kept and the slash closes the part.
        if (*p == '\\' && p + 1 < end) {
            if (p[1] == delimiter) {
                part.push_back(delimiter);
                p += 2;
                continue;
            }
            part.push_back(*p++);
        }
        // Copying whole characters keeps a Shift-JIS trail byte that equals the backslash or the
        // delimiter from being taken for one.
        const size_t n = charLength(p, end, shiftJis);
        part.append(p, n);
        p += n;
    }
    return false;
}

// Splits the replacement into literal runs and group references once, so doSubst only has to join
// parts for each match. The delimiter's own escapes have already been removed by readPart.
template <typename Ch>
bool parseReplacement(const std::basic_string<Ch>& text, bool shiftJis, Compiled<Ch>& c) {
    std::basic_string<Ch> literal;
    // Literal text gathered so far must be stored before a group part is added, or the parts would
    // come out in the wrong order.
    auto flush = [&] {
        if (!literal.empty()) c.replacement.push_back({literal, -1});
        literal.clear();
    };
    const Ch* p = text.data();
    const Ch* end = p + text.size();
    while (p < end) {
        const Ch ch = *p;
        if ((ch == '\\' || ch == '$') && p + 1 < end) {
            const Ch next = p[1];
            // Only one digit is read, after either a backslash or a dollar sign: $12 means group 1
            // followed by the character 2.
            if (next >= '0' && next <= '9') {
                flush();
                c.replacement.push_back({{}, static_cast<int>(next - '0')});
                p += 2;
                continue;
            }
            // Group 0 is the whole match, so $& and $0 give the same part.
            if (ch == '$' && next == '&') {
                flush();
                c.replacement.push_back({{}, 0});
                p += 2;
                continue;
            }
            if (ch == '\\') {
                switch (next) {
                    case 'n':
                        literal.push_back('\n');
                        break;
                    case 't':
                        literal.push_back('\t');
                        break;
                    case 'r':
                        literal.push_back('\r');
                        break;
                    // An unknown escape drops the backslash and keeps the character, so \$ gives a
                    // plain dollar sign. The whole character is copied because it may be a
                    // double-byte one.
                    default: {
                        const size_t n = charLength(p + 1, end, shiftJis);
                        literal.append(p + 1, n);
                        p += 1 + n;
                        continue;
                    }
                }
                p += 2;
                continue;
            }
        }
        const size_t n = charLength(p, end, shiftJis);
        literal.append(p, n);
        p += n;
    }
    flush();
    return true;
}

// The characters of a tr/// list with "a-z" ranges expanded, as codes.
template <typename Ch>
bool expandList(const std::basic_string<Ch>& text, bool shiftJis, std::vector<uint32_t>& codes,
                char* msg) {
    const Ch* p = text.data();
    const Ch* end = p + text.size();
    std::vector<uint32_t> raw;
    // Marks the dashes written without a backslash, since the codes alone cannot tell - from \-
    // when ranges are expanded.
    std::vector<bool> isDash;
    while (p < end) {
        if (*p == '\\' && p + 1 < end) {
            ++p;
            uint32_t code;
            if (*p == 'n')
                code = '\n';
            else if (*p == 't')
                code = '\t';
            else if (*p == 'r')
                code = '\r';
            else {
                const size_t n = charLength(p, end, shiftJis);
                code = charCode(p, n);
                // Stops on the character's last unit, because the shared step below moves one
                // further for every kind of escape.
                p += n - 1;
            }
            ++p;
            raw.push_back(code);
            isDash.push_back(false);
            continue;
        }
        const size_t n = charLength(p, end, shiftJis);
        raw.push_back(charCode(p, n));
        isDash.push_back(n == 1 && *p == '-');
        p += n;
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        // A dash forms a range only between two characters; at the start or end of the list it is
        // literal.
        if (isDash[i] && i > 0 && i + 1 < raw.size() && !codes.empty()) {
            // The range's first character is already in codes, so expansion starts one above it.
            // For a-d the list holds a, the loop adds b, c and d, and the extra step skips the d
            // in raw.
            const uint32_t from = codes.back(), to = raw[i + 1];
            if (to < from || (from > 0xFF) != (to > 0xFF)) {
                setMessage(msg, "tr: invalid range");
                return false;
            }
            // Bounds the list a single range can produce, as each code takes an entry in the
            // vector and later in the table.
            if (to - from > 0x10000) {
                setMessage(msg, "tr: range too long");
                return false;
            }
            for (uint32_t c = from + 1; c <= to; ++c) codes.push_back(c);
            ++i;
            continue;
        }
        codes.push_back(raw[i]);
    }
    return true;
}

// The pattern and the target must share this encoding. Without the k flag narrow text is matched
// byte by byte.
template <typename Ch>
OnigEncoding encodingFor(bool shiftJis) {
    if constexpr (sizeof(Ch) == 2) return ONIG_ENCODING_UTF16_LE;
    return shiftJis ? ONIG_ENCODING_SJIS : ONIG_ENCODING_ASCII;
}

// Parses and compiles an operator text; null with a message on failure.
template <typename Ch>
Compiled<Ch>* compile(const Ch* str, bool forSplit, char* msg) {
    // Has to come before onig_new; prepare reaches the library through here, so searches are
    // covered as well.
    initializeOnce();
    if (!str) {
        setMessage(msg, "no pattern");
        return nullptr;
    }
    size_t length = 0;
    while (str[length]) ++length;
    const Ch* p = str;
    const Ch* end = str + length;
    Op op = Op::Match;
    // A letter counts as an operator only when a delimiter follows it. A text without an operator
    // letter must begin with a slash and is a match.
    if (p < end && *p == 'm' && p + 1 < end && isDelimiter(p[1])) {
        ++p;
    } else if (p < end && *p == 's' && p + 1 < end && isDelimiter(p[1])) {
        op = Op::Subst;
        ++p;
    } else if (p + 1 < end && p[0] == 't' && p[1] == 'r' && p + 2 < end && isDelimiter(p[2])) {
        op = Op::Trans;
        p += 2;
    } else if (p < end && *p == 'y' && p + 1 < end && isDelimiter(p[1])) {
        op = Op::Trans;
        ++p;
    } else if (!(p < end && *p == '/')) {
        setMessage(msg, "unknown operator: expected m//, s/// or tr///");
        return nullptr;
    }
    if (forSplit && op != Op::Match) {
        setMessage(msg, "split needs a match pattern");
        return nullptr;
    }
    const Ch delimiter = *p++;
    // The flags are the letters after the last delimiter; they decide how the parts are
    // read (a Shift-JIS trail byte may look like a backslash).
    const Ch* flagsAt = end;
    while (flagsAt > p && ((*(flagsAt - 1) >= 'a' && *(flagsAt - 1) <= 'z'))) --flagsAt;
    // Scanning back over letters must end at a delimiter that is not the opening one. For s/a/b
    // the scan stops at b, which is then refused as an unknown flag.
    if (flagsAt == p || *(flagsAt - 1) != delimiter) {
        setMessage(msg, "missing closing delimiter");
        return nullptr;
    }
    auto* c = new (std::nothrow) Compiled<Ch>();
    if (!c) {
        setMessage(msg, "out of memory");
        return nullptr;
    }
    c->source.assign(str, length);
    c->op = op;
    // Keeps plain groups numbered even when the pattern also has named groups, so $1 and the
    // record's start and end lists still work.
    OnigOptionType options = ONIG_OPTION_CAPTURE_GROUP;
    for (const Ch* f = flagsAt; f < end; ++f) {
        switch (*f) {
            case 'k':
                c->shiftJis = true;
                break;
            case 'g':
                c->global = true;
                break;
            case 'i':
                options |= ONIG_OPTION_IGNORECASE;
                break;
            case 'm':
                // Oniguruma's Perl syntax turns single-line mode on by default, so Perl's m is
                // expressed by clearing it.
                options |= ONIG_OPTION_NEGATE_SINGLELINE;
                break;
            case 's':
                // Oniguruma's MULTILINE option lets the dot match a newline, which is what Perl
                // calls s, not m.
                options |= ONIG_OPTION_MULTILINE;
                break;
            case 'x':
                options |= ONIG_OPTION_EXTEND;
                break;
            case 'd':
                if (op == Op::Trans) {
                    c->deleteUnmatched = true;
                    break;
                }
                // Outside tr/// the letter d has no meaning and is reported like any other unknown
                // flag.
                [[fallthrough]];
            default: {
                char text[40];
                std::snprintf(text, sizeof text, "unknown flag '%c'", static_cast<char>(*f));
                setMessage(msg, text);
                delete c;
                return nullptr;
            }
        }
    }
    // 16-bit text is UTF-16, so k is accepted there but changes nothing.
    if constexpr (sizeof(Ch) == 2) c->shiftJis = false;
    const bool sjis = c->shiftJis;
    std::basic_string<Ch> first, second;
    const Ch* bodyEnd = flagsAt;  // the parts end at the final delimiter
    bool ok = readPart(p, bodyEnd, delimiter, sjis, first);
    if (ok && op != Op::Match) ok = readPart(p, bodyEnd, delimiter, sjis, second);
    // The parts must use up the body exactly. m/a/b/ leaves text after its only part, and s/a/g
    // fails because g was taken as a flag and no second part remains.
    if (!ok || p != bodyEnd) {
        setMessage(msg, ok ? "text after the last part" : "missing delimiter");
        delete c;
        return nullptr;
    }
    if (op == Op::Trans) {
        std::vector<uint32_t> from, to;
        if (!expandList(first, sjis, from, msg) || !expandList(second, sjis, to, msg)) {
            delete c;
            return nullptr;
        }
        // An empty second list without d maps each character to itself, which leaves the text
        // unchanged and makes the call a way to count characters.
        if (to.empty() && !c->deleteUnmatched) to = from;
        for (size_t i = 0; i < from.size(); ++i) {
            if (c->translation.count(from[i])) continue;  // the first mention wins
            int64_t target = -1;
            if (i < to.size())
                target = to[i];
            else if (!c->deleteUnmatched && !to.empty())
                target = to.back();
            c->translation[from[i]] = target;
        }
        return c;
    }
    if (op == Op::Subst) parseReplacement(second, sjis, *c);
    OnigErrorInfo info;
    const auto* pattern = reinterpret_cast<const OnigUChar*>(first.data());
    // Oniguruma takes byte pointers, so the length in units is scaled by the unit size.
    const int r = onig_new(&c->regex, pattern, pattern + first.size() * sizeof(Ch), options,
                           encodingFor<Ch>(sjis), ONIG_SYNTAX_PERL, &info);
    if (r != ONIG_NORMAL) {
        // The destructor frees a regex that is not null, so the pointer is cleared before the
        // object is deleted.
        c->regex = nullptr;
        setOnigMessage(msg, r, &info);
        delete c;
        return nullptr;
    }
    return c;
}

// The record for this call: the old one when its operator text is the same, else new.
template <typename Ch>
Compiled<Ch>* prepare(const Ch* str, typename RecordOf<Ch>::type** rxp, bool forSplit, char* msg) {
    // Starts each call with an empty message, so a non-empty one afterwards belongs to this call.
    if (msg) msg[0] = 0;
    using Record = typename RecordOf<Ch>::type;
    Record* old = rxp ? *rxp : nullptr;
    // A changed operator text destroys the old record before the new one is compiled. Pointers the
    // caller took from it become invalid, and after a failure *rxp stays null. Split also refuses
    // to reuse a form that is not a match.
    if (old) {
        auto* c = static_cast<Compiled<Ch>*>(old->priv);
        size_t length = 0;
        while (str && str[length]) ++length;
        if (c && str && c->source.size() == length &&
            std::equal(str, str + length, c->source.begin()) && (!forSplit || c->op == Op::Match)) {
            return c;
        }
        delete c;
        delete old;
        *rxp = nullptr;
    }
    Compiled<Ch>* c = compile(str, forSplit, msg);
    if (!c) return nullptr;
    auto* record = new (std::nothrow) Record();
    if (!record) {
        delete c;
        setMessage(msg, "out of memory");
        return nullptr;
    }
    record->priv = c;
    if (rxp) *rxp = record;
    return c;
}

// Holds the match state for one call: the region that receives group positions and the parameters
// that carry the limits. The destructor releases both on every return path.
template <typename Ch>
struct Search {
    OnigRegion* region = onig_region_new();
    OnigMatchParam* param = onig_new_match_param();
    Search() {
        onig_initialize_match_param(param);
        // These limits make a pattern with runaway backtracking end in an error, which
        // reportSearchError turns into a message, rather than stall the caller.
        onig_set_retry_limit_in_match_of_match_param(param, BREGEXP_RETRY_LIMIT_IN_MATCH);
        onig_set_retry_limit_in_search_of_match_param(param, BREGEXP_RETRY_LIMIT_IN_SEARCH);
        onig_set_match_stack_limit_size_of_match_param(param, BREGEXP_MATCH_STACK_LIMIT);
    }
    ~Search() {
        onig_region_free(region, 1);
        onig_free_match_param(param);
    }
    // ONIG_MISMATCH, a negative error, or the match start offset in units.
    int run(OnigRegex regex, const Ch* text, const Ch* end, const Ch* from) {
        const auto* s = reinterpret_cast<const OnigUChar*>(text);
        const auto* e = reinterpret_cast<const OnigUChar*>(end);
        const auto* f = reinterpret_cast<const OnigUChar*>(from);
        // The text's real start is passed along with from, so anchors and look-behind still see
        // what precedes the search position in later rounds.
        return onig_search_with_param(regex, s, e, f, e, region, ONIG_OPTION_NONE, param);
    }
    const Ch* at(const Ch* text, int offset) const {
        // Region offsets are in bytes and are divided down to units. The cast keeps the division
        // signed.
        return text + offset / static_cast<int>(sizeof(Ch));
    }
};

// Copies pointers into the record without copying data, so it must run after the vectors and out
// have reached their final size. Lists that are empty are published as null.
template <typename Ch>
void publish(Compiled<Ch>& c, typename RecordOf<Ch>::type* record) {
    record->outp = c.out.data();
    record->outendp = c.out.data() + c.out.size();
    record->splitctr = static_cast<int>(c.split.size() / 2);
    record->splitp = c.split.empty() ? nullptr : c.split.data();
    // starts also holds the whole match, which is not counted as a parenthesis.
    record->nparens = c.starts.empty() ? 0 : static_cast<int>(c.starts.size()) - 1;
    record->startp = c.starts.empty() ? nullptr : c.starts.data();
    record->endp = c.ends.empty() ? nullptr : c.ends.data();
}

template <typename Ch>
int reportSearchError(int r, char* msg) {
    // Running into one of the limits set in Search gets a common text; other errors use
    // Oniguruma's own.
    if (r == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER || r == ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER ||
        r == ONIGERR_MATCH_STACK_LIMIT_OVER)
        setMessage(msg, "pattern too costly: search abandoned");
    else
        setOnigMessage(msg, r, nullptr);
    return -1;
}

template <typename Ch>
bool validRange(const Ch* target, const Ch* end, char* msg) {
    // An empty target, where end equals target, is valid; a null pointer or a reversed range is
    // not.
    if (!target || !end || end < target) {
        setMessage(msg, "invalid target range");
        return false;
    }
    return true;
}

// Searches once from the start of the target, so the g flag has no effect here. An s/// text is
// accepted too and only its pattern is used. Returns 1 for a match, 0 for none and -1 on error.
template <typename Ch>
int doMatch(const Ch* str, const Ch* target, const Ch* end, typename RecordOf<Ch>::type** rxp,
            char* msg) {
    if (!rxp) return setMessage(msg, "no record"), -1;
    Compiled<Ch>* c = prepare(str, rxp, false, msg);
    if (!c) return -1;
    if (c->op == Op::Trans) return setMessage(msg, "tr/// is not a match"), -1;
    if (!validRange(target, end, msg)) return -1;
    c->starts.clear();
    c->ends.clear();
    c->out.clear();
    c->split.clear();
    Search<Ch> s;
    const int r = s.run(c->regex, target, end, target);
    if (r == ONIG_MISMATCH) {
        publish(*c, *rxp);
        return 0;
    }
    if (r < 0) return reportSearchError<Ch>(r, msg);
    for (int g = 0; g < s.region->num_regs; ++g) {
        // Oniguruma gives a negative offset to a group that did not take part; null tells the
        // caller apart from a group that matched empty text.
        const bool set = s.region->beg[g] >= 0;
        c->starts.push_back(set ? s.at(target, s.region->beg[g]) : nullptr);
        c->ends.push_back(set ? s.at(target, s.region->end[g]) : nullptr);
    }
    publish(*c, *rxp);
    return 1;
}

// Builds the whole result in out and returns the number of replacements, or -1 on error. The
// result is published even when nothing matched, and is then a copy of the target.
template <typename Ch>
int doSubst(const Ch* str, const Ch* target, const Ch* end, typename RecordOf<Ch>::type** rxp,
            char* msg) {
    if (!rxp) return setMessage(msg, "no record"), -1;
    Compiled<Ch>* c = prepare(str, rxp, false, msg);
    if (!c) return -1;
    if (!validRange(target, end, msg)) return -1;
    c->out.clear();
    c->split.clear();
    c->starts.clear();
    c->ends.clear();
    int count = 0;
    if (c->op == Op::Trans) {
        for (const Ch* p = target; p < end;) {
            const size_t n = charLength(p, end, c->shiftJis);
            const auto found = c->translation.find(charCode(p, n));
            if (found == c->translation.end()) {
                c->out.append(p, n);
            } else {
                // Counts each character found in the table, including those mapped to themselves
                // and those deleted.
                ++count;
                if (found->second >= 0) appendCode(c->out, static_cast<uint32_t>(found->second));
            }
            p += n;
        }
        publish(*c, *rxp);
        return count;
    }
    if (c->op != Op::Subst) return setMessage(msg, "m// is not a substitution"), -1;
    Search<Ch> s;
    // copied marks the end of the target text already dealt with in out, and from is where the
    // next search starts.
    const Ch* copied = target;
    const Ch* from = target;
    while (from <= end) {
        const int r = s.run(c->regex, target, end, from);
        if (r == ONIG_MISMATCH) break;
        if (r < 0) return reportSearchError<Ch>(r, msg);
        const Ch* ms = s.at(target, s.region->beg[0]);
        const Ch* me = s.at(target, s.region->end[0]);
        c->out.append(copied, static_cast<size_t>(ms - copied));
        for (const ReplacementPart<Ch>& part : c->replacement) {
            if (part.group < 0) {
                c->out += part.text;
            } else if (part.group < s.region->num_regs && s.region->beg[part.group] >= 0) {
                c->out.append(s.at(target, s.region->beg[part.group]),
                              s.at(target, s.region->end[part.group]));
            }
        }
        copied = me;
        ++count;
        if (!c->global) break;
        if (me == ms) {
            // An empty match: keep the next character and search after it.
            if (me >= end) break;
            const size_t n = charLength(me, end, c->shiftJis);
            c->out.append(me, n);
            copied = me + n;
            from = me + n;
        } else {
            from = me;
        }
    }
    c->out.append(copied, static_cast<size_t>(end - copied));
    publish(*c, *rxp);
    return count;
}

// Cuts the target at each match and returns the number of pieces, or -1 on error. Text captured by
// groups adds no pieces, and the g flag is not consulted.
template <typename Ch>
int doSplit(const Ch* str, const Ch* target, const Ch* end, int limit,
            typename RecordOf<Ch>::type** rxp, char* msg) {
    if (!rxp) return setMessage(msg, "no record"), -1;
    Compiled<Ch>* c = prepare(str, rxp, true, msg);
    if (!c) return -1;
    if (!validRange(target, end, msg)) return -1;
    c->out.clear();
    c->split.clear();
    c->starts.clear();
    c->ends.clear();
    Search<Ch> s;
    const Ch* pieceStart = target;
    const Ch* from = target;
    // The extra 1 stands for the rest of the text, which always becomes the last piece. With limit
    // 2, a,b,c splits into a and b,c.
    while (from < end && (limit <= 0 || static_cast<int>(c->split.size() / 2) + 1 < limit)) {
        const int r = s.run(c->regex, target, end, from);
        if (r == ONIG_MISMATCH) break;
        if (r < 0) return reportSearchError<Ch>(r, msg);
        const Ch* ms = s.at(target, s.region->beg[0]);
        const Ch* me = s.at(target, s.region->end[0]);
        // With an empty pattern on ab, the match at 0 is skipped, the one at 1 ends the piece a,
        // and b is left as the rest. Without the step forward the same empty match would be found
        // for ever.
        if (me == ms && ms <= pieceStart) {
            // An empty match where the piece starts separates nothing: look one character on.
            if (ms >= end) break;
            from = ms + charLength(ms, end, c->shiftJis);
            continue;
        }
        if (me == ms && ms >= end) break;
        c->split.push_back(pieceStart);
        c->split.push_back(ms);
        pieceStart = me;
        from = me;
    }
    c->split.push_back(pieceStart);
    c->split.push_back(end);
    // Without a positive limit empty pieces at the end are dropped, so a,b,, gives 2 pieces and an
    // empty target gives 0. Empty pieces at the start or in the middle stay.
    if (limit <= 0)
        while (c->split.size() >= 2 && c->split[c->split.size() - 2] == c->split.back())
            c->split.resize(c->split.size() - 2);
    publish(*c, *rxp);
    return static_cast<int>(c->split.size() / 2);
}

// BTrans takes only a tr/// text; the work is the substitution's.
template <typename Ch>
int doTrans(const Ch* str, const Ch* target, const Ch* targetendp,
            typename RecordOf<Ch>::type** rxp, char* msg) {
    Compiled<Ch>* c = prepare<Ch>(str, rxp, false, msg);
    if (!c) return -1;
    if (c->op != Op::Trans) return setMessage(msg, "not a tr/// text"), -1;
    // doSubst calls prepare again, which finds the same operator text in the record and returns
    // the form compiled above.
    return doSubst<Ch>(str, target, targetendp, rxp, msg);
}

// The unit type must be the one the record was made with, because priv is cast back to it. The
// caller's own pointer is not cleared; passing it to a later call would make prepare read freed
// memory.
template <typename Ch>
void doFree(typename RecordOf<Ch>::type* rx) {
    if (!rx) return;
    delete static_cast<Compiled<Ch>*>(rx->priv);
    delete rx;
}

}  // namespace

BREGEXP_EXPORT int BMatch(const char* str, const char* target, const char* targetendp,
                          BREGEXP** rxp, char* msg) {
    return doMatch<char>(str, target, targetendp, rxp, msg);
}
BREGEXP_EXPORT int BSubst(const char* str, const char* target, const char* targetendp,
                          BREGEXP** rxp, char* msg) {
    return doSubst<char>(str, target, targetendp, rxp, msg);
}
BREGEXP_EXPORT int BTrans(const char* str, const char* target, const char* targetendp,
                          BREGEXP** rxp, char* msg) {
    return doTrans<char>(str, target, targetendp, rxp, msg);
}
BREGEXP_EXPORT int BSplit(const char* str, const char* target, const char* targetendp, int limit,
                          BREGEXP** rxp, char* msg) {
    return doSplit<char>(str, target, targetendp, limit, rxp, msg);
}
// Takes records filled by the narrow functions; those from the W functions go to BRegfreeW. Null
// is accepted by both.
BREGEXP_EXPORT void BRegfree(BREGEXP* rx) {
    doFree<char>(rx);
}

// The W functions take UTF-16 little-endian text ending in a zero unit for the operator, but msg
// still receives narrow text.
BREGEXP_EXPORT int BMatchW(const uint16_t* str, const uint16_t* target, const uint16_t* targetendp,
                           BREGEXPW** rxp, char* msg) {
    return doMatch<uint16_t>(str, target, targetendp, rxp, msg);
}
BREGEXP_EXPORT int BSubstW(const uint16_t* str, const uint16_t* target, const uint16_t* targetendp,
                           BREGEXPW** rxp, char* msg) {
    return doSubst<uint16_t>(str, target, targetendp, rxp, msg);
}
BREGEXP_EXPORT int BTransW(const uint16_t* str, const uint16_t* target, const uint16_t* targetendp,
                           BREGEXPW** rxp, char* msg) {
    return doTrans<uint16_t>(str, target, targetendp, rxp, msg);
}
BREGEXP_EXPORT int BSplitW(const uint16_t* str, const uint16_t* target, const uint16_t* targetendp,
                           int limit, BREGEXPW** rxp, char* msg) {
    return doSplit<uint16_t>(str, target, targetendp, limit, rxp, msg);
}
BREGEXP_EXPORT void BRegfreeW(BREGEXPW* rx) {
    doFree<uint16_t>(rx);
}
