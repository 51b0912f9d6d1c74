// Reading a snapshot text into a SnapshotData, checking every value on the way, and the
// number and record texts the writer shares with it. Nothing here touches an engine: a
// refused snapshot leaves no trace.
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

#include "core/estring.h"
#include "persist/settings_text.h"
#include "persist/snapshot.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// Text is cut into lines and then into a key-to-value map of views, so the caller's buffer has to
// outlive the parse. A parser object walks the map in no fixed order, hands a value to a
// comma-field reader, and copies the resulting record into the output once its fields have passed.
// Motion steps and movies can turn up before their sprite, so they are reconciled in a pass after
// the loop. Both readers keep their first error and turn later calls into harmless ones. The
// writer helpers at the end produce texts that these readers accept back.
constexpr int kMaxMotionSteps = 4096;
// Despite the name this also bounds camera values and anchors, besides the script line in
// position().
constexpr int32_t kMaxLine = 1 << 24;
constexpr int32_t kMaxSize = 1 << 15;  // sprite and text sizes
// Default limit of Fields::g(), applied to both signs; a caller with a tighter range passes its
// own, as the sprite scales do with 1e5.
constexpr float kMaxCoordinate = 1e7f;

// Carriage return counts as blank, so text with CRLF line ends parses like text with plain
// newlines.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The result has at least one item: an empty input gives one empty item, and "a,,b," gives "a",
// "", "b" and "". Callers therefore test for emptiness themselves when an empty value means
// "none". The items are views into v and die with its buffer.
std::vector<std::string_view> splitAt(std::string_view v, char separator) {
    std::vector<std::string_view> items;
    size_t start = 0;
    while (true) {
        size_t end = start;
        // Shift-JIS trail bytes may equal "|": step over whole characters.
        while (end < v.size() && v[end] != separator)
            end += cc::isLead(static_cast<uint8_t>(v[end])) && end + 1 < v.size() ? 2 : 1;
        items.push_back(v.substr(start, std::min(end, v.size()) - start));
        if (end >= v.size()) break;
        start = end + 1;
    }
    return items;
}

// Succeeds only when the whole trimmed text is one number, so "12x" and "" are refused. On failure
// out may already have been overwritten, so use it only after a true result.
bool decimal(std::string_view s, int64_t& out) {
    s = trim(s);
    // std::from_chars takes a minus sign but not a plus, so the plus is removed by hand.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Takes bare digits, without a "0x" prefix or a sign. Sixteen digits fill the 64 bits, and longer
// texts are refused even if they begin with zeros.
bool hexadecimal(std::string_view s, uint64_t& out) {
    s = trim(s);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out, 16);
    return !s.empty() && s.size() <= 16 && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Digits run 0-9 then A-V in either case, five bits each. Thirteen digits could hold 65 bits, so
// length alone does not rule out overflow. out is written only on success.
bool base32(std::string_view s, uint64_t& out) {
    s = trim(s);
    if (s.empty() || s.size() > 13) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'V')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'v')
            d = c - 'a' + 10;
        else
            return false;
        // Tested before the shift by five bits: once v reaches 2^59, v * 32 no longer fits.
        // "FVVVVVVVVVVVV" is the largest accepted text, and "G000000000000" is refused at its last
        // digit.
        if (v >> 59) return false;  // a 14th digit's worth: beyond 64 bits
        v = v * 32 + unsigned(d);
    }
    out = v;
    return true;
}

// The comma-separated fields of one value, read in order; the first bad field is kept.
class Fields {
  public:
    // The items are views into value, so the text behind it must live as long as this object.
    Fields(std::string_view value) : items_(splitAt(value, ',')) {}
    size_t size() const { return items_.size(); }
    bool ok() const { return bad_.empty(); }
    const EString& problem() const { return bad_; }
    // A minimum, not an exact count: surplus trailing fields go unread by most records, so a
    // longer record still parses. Call it before leading(), which indexes the items unchecked.
    bool atLeast(size_t n) {
        if (items_.size() >= n) return true;
        fail("has " + std::to_string(items_.size()) + " fields, needs " + std::to_string(n));
        return false;
    }

    // The readers share one pattern: take the next position, return a zero or empty value if an
    // earlier field failed, otherwise parse and range-check. A caller can thus read a whole record
    // straight through and test ok() once at the end, but must not use the values before that. The
    // result is narrowed to 32 bits, so a hi above INT32_MAX suits only a caller that discards it,
    // as sound() does.
    int32_t d(int64_t lo = INT32_MIN, int64_t hi = INT32_MAX) {
        int64_t v = 0;
        const size_t at = next_++;
        if (!bad_.empty()) return 0;
        if (at >= items_.size() || !decimal(items_[at], v)) return fail(at, "not a number"), 0;
        if (v < lo || v > hi) return fail(at, "out of range"), 0;
        return int32_t(v);
    }
    // %u: also takes what a signed print of the same bits gives.
    uint32_t u(uint64_t hi = UINT32_MAX) {
        int64_t v = 0;
        const size_t at = next_++;
        if (!bad_.empty()) return 0;
        if (at >= items_.size() || !decimal(items_[at], v)) return fail(at, "not a number"), 0;
        // Parsing goes through a signed 64-bit value, so "-1" reads as a number first and is then
        // refused here as out of range.
        if (v < 0 || uint64_t(v) > hi) return fail(at, "out of range"), 0;
        return uint32_t(v);
    }
    uint32_t x(uint64_t hi = UINT32_MAX) {
        uint64_t v = 0;
        const size_t at = next_++;
        if (!bad_.empty()) return 0;
        if (at >= items_.size() || !hexadecimal(items_[at], v)) return fail(at, "not hexadecimal"), 0;
        if (v > hi) return fail(at, "out of range"), 0;
        return uint32_t(v);
    }
    float g(float limit = kMaxCoordinate) {
        const size_t at = next_++;
        if (!bad_.empty()) return 0;
        if (at >= items_.size()) return fail(at, "missing"), 0;
        const std::string_view s = trim(items_[at]);
        float v = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
            return fail(at, "not a number"), 0;
        // std::from_chars also accepts "inf" and "nan". A NaN compares false with the limit, so
        // the finiteness test is what stops it.
        if (!std::isfinite(v) || std::fabs(v) > limit) return fail(at, "out of range"), 0;
        return v;
    }
    // The limit counts bytes after trimming, not characters. An empty field is a valid empty
    // string.
    EString s(size_t maxBytes) {
        const size_t at = next_++;
        if (!bad_.empty()) return {};
        if (at >= items_.size()) return fail(at, "missing"), EString{};
        const std::string_view v = trim(items_[at]);
        if (v.size() > maxBytes) return fail(at, "too long"), EString{};
        return EString(v);
    }
    // The first field when commas inside it pushed the total past `fields`: joined again.
    EString leading(size_t fields, size_t maxBytes) {
        const size_t extra = items_.size() > fields ? items_.size() - fields : 0;
        const std::string_view first = items_.front();
        const std::string_view last = items_[extra];
        // Both views point into the same value, so the span between them still contains the
        // original commas.
        const std::string_view joined(first.data(), size_t(last.data() + last.size() - first.data()));
        next_ = extra + 1;
        if (trim(joined).size() > maxBytes) return fail(0, "too long"), EString{};
        return EString(trim(joined));
    }
    void skip(size_t n) { next_ += n; }

  private:
    // Only the first failure is kept, since later ones may just follow from it. Positions count
    // from 0 inside and from 1 in the message. An empty bad_ means success, so a message must
    // never be empty.
    void fail(size_t at, const char* what) {
        if (bad_.empty()) bad_ = "field " + std::to_string(at + 1) + " " + what;
    }
    void fail(std::string what) {
        if (bad_.empty()) bad_ = std::move(what);
    }
    std::vector<std::string_view> items_;
    size_t next_ = 0;
    EString bad_;
};

// "ImageA12_3" -> property, sprite and step; "Image12" -> sprite; "ImageF12" -> sprite.
struct ImageKey {
    // Look at kind before the numbers: n can already be filled in when a key turns out malformed
    // and kind stays kNone.
    enum Kind { kNone, kSprite, kMovie, kStep } kind = kNone;
    int property = 0, n = 0, step = 0;
};

// At most six digits, so v cannot overflow an int. Leading zeros are accepted, which lets "7" and
// "007" name the same thing; signs and blanks are not. out is untouched on failure.
bool number(std::string_view s, int lo, int hi, int& out) {
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// For "ImageA12_3" the rest is "A12_3": prefix "A" matches, the underscore splits "12_3", and n
// becomes 12 with step 3. A key that does not fit comes back as kNone, which parseSnapshot passes
// over as unknown.
ImageKey imageKey(std::string_view key) {
    ImageKey k;
    if (key.substr(0, 5) != "Image") return k;
    std::string_view rest = key.substr(5);
    struct Prefix {
        const char* text;
        int property;
    };
    static constexpr Prefix kSteps[] = {
        {"RX", kPropRx},    {"RY", kPropRy},   {"RZ", kPropRz},     {"A", kPropAlpha},
        {"L", kPropCell},   {"C", kPropColour}, {"X", kPropX},      {"Y", kPropY},
        {"W", kPropW},      {"H", kPropH},      {"M", kPropMask},   {"S", kPropSwitch},
    };
    // Handled apart from the table because a movie key has no step number after an underscore.
    if (!rest.empty() && rest.front() == 'F') {
        if (number(rest.substr(1), 0, 999, k.n)) k.kind = ImageKey::kMovie;
        return k;
    }
    for (const Prefix& p : kSteps) {
        const size_t len = std::strlen(p.text);
        if (rest.substr(0, len) != p.text) continue;
        const std::string_view numbers = rest.substr(len);
        const size_t under = numbers.find('_');
        if (under == std::string_view::npos) return k;
        // A number beyond 999 is kept as an error, not ignored as an unknown key.
        if (!number(numbers.substr(0, under), 0, 999999, k.n) ||
            !number(numbers.substr(under + 1), 0, 999999, k.step))
            return k;
        k.property = p.property;
        k.kind = ImageKey::kStep;
        return k;
    }
    if (number(rest, 0, 999999, k.n)) k.kind = ImageKey::kSprite;
    return k;
}

using Values = std::unordered_map<std::string_view, std::string_view>;

// Removes one enclosing pair only; quotes inside the text stay as they are, and a text quoted at
// just one end is returned whole.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

// Holds what has to survive between keys: the steps gathered so far, the sprites seen and whether
// something has failed. The order of calls matters: the Image keys first, then finishSteps(),
// because only then is it known which sprites exist.
class Parser {
  public:
    Parser(SnapshotData& out, SnapshotError& error) : out_(out), error_(error) {}

    // Returns false in either case, so a caller can write "return fail(...)". The first problem is
    // the one reported.
    bool fail(std::string_view key, std::string problem) {
        if (failed_) return false;
        failed_ = true;
        error_.key = EString(key);
        error_.problem = std::move(problem);
        return false;
    }
    // Ends the reading of a record: passes the reader's problem on under the key's name, and tells
    // the caller whether the values may be stored.
    bool check(std::string_view key, Fields& f) {
        return f.ok() || fail(key, f.problem());
    }

    // Both keys are optional, and a missing one leaves its output as it was. The local struct is
    // copied over only after the check.
    bool screen(const Values& v) {
        if (auto it = v.find("ScQ"); it != v.end()) {
            Fields f(it->second);
            if (!f.atLeast(15)) return check("ScQ", f);
            SavedScreenShake q;
            q.flags = f.u(7);
            // Values lie grouped by property, not by axis: both amplitudes, then both counts, and
            // so on. One flags field and seven pairs make up the 15 fields demanded above.
            for (int a = 0; a < 2; ++a) q.amplitude[a] = f.d(-kMaxSize, kMaxSize);
            for (int a = 0; a < 2; ++a) q.count[a] = f.d(0, INT32_MAX);
            for (int a = 0; a < 2; ++a) q.easing[a] = f.d(-20, 20);
            for (int a = 0; a < 2; ++a) q.sinceStart[a] = f.u();
            for (int a = 0; a < 2; ++a) q.period[a] = f.u(INT32_MAX);
            for (int a = 0; a < 2; ++a) q.offset[a] = f.g();
            for (int a = 0; a < 2; ++a) q.hook[a] = f.d(0, 2);
            if (!check("ScQ", f)) return false;
            out_.screenShake = q;
        }
        if (auto it = v.find("ScXYWH"); it != v.end()) {
            Fields f(it->second);
            if (!f.atLeast(24)) return check("ScXYWH", f);
            SavedCamera c;
            // Six arrays follow one another here. The order of these loops is the file format, so
            // swapping two would silently misread existing snapshots.
            for (auto& e : c.easing) e = f.d(-20, 20);
            for (auto& e : c.elapsed) e = f.u();
            for (auto& e : c.duration) e = f.u(INT32_MAX);
            for (auto& e : c.from) e = f.d(-kMaxLine, kMaxLine);
            for (auto& e : c.delta) e = f.d(-kMaxLine, kMaxLine);
            for (auto& e : c.value) e = f.g();
            if (!check("ScXYWH", f)) return false;
            out_.camera = c;
        }
        return true;
    }

    // The reads below are positional: their order is the record's layout, so a member added,
    // dropped or moved here shifts the fields after it.
    bool sprite(std::string_view key, std::string_view value, int n) {
        Fields f(value);
        if (!f.atLeast(59)) return check(key, f);
        SavedSprite s;
        // The file name is the one field that may contain commas; joining it first puts the
        // remaining 58 fields back in their places.
        s.fileName = f.leading(59, 255);
        s.maskFileName = f.s(127);
        s.textFont = f.s(31);
        s.textSize = f.d(0, kMaxSize);
        s.textStyle = f.d();
        for (auto& c : s.textColours) c = f.x();
        s.order = f.d(-(1 << 20), 1 << 20);
        for (SavedShake& q : s.shake) {
            q.amplitude = f.d(-kMaxSize, kMaxSize);
            q.repeat = f.d(0, INT32_MAX);
            q.easing = f.d(-20, 20);
            q.shape = f.d();
            q.sinceStart = f.u();
            q.period = f.u(INT32_MAX);
            q.offset = f.g();
        }
        for (auto& filter : s.filters) filter = f.d();
        s.loadFlags = f.d();
        s.alpha = f.d(0, 255);
        s.blendMode = f.d(0, 255);
        s.colourOp = f.d(0, 255);
        s.colourFactor = f.x(0xFFFFFFFF);
        s.width = f.d(0, kMaxSize);
        s.height = f.d(0, kMaxSize);
        s.x = f.g();
        s.y = f.g();
        s.scaleX = f.g(1e5f);
        s.scaleY = f.g(1e5f);
        s.rotX = f.g();
        s.rotY = f.g();
        s.rotZ = f.g();
        s.anchorX = f.d(-kMaxLine, kMaxLine);
        s.anchorY = f.d(-kMaxLine, kMaxLine);
        s.cellAndGrid = f.u(0xFFFF);
        s.group = f.d(0, 999);
        s.maskInvert = f.d();
        s.maskProgress = f.d(0, 0x3FF);
        s.maskSoftness = f.d(0, 255);
        s.animated = f.d();
        s.maskParam1 = f.d();
        s.maskParam2 = f.d();
        s.cutX = f.d(-kMaxSize, kMaxSize);
        s.cutY = f.d(-kMaxSize, kMaxSize);
        s.cutW = f.d(-kMaxSize, kMaxSize);
        s.cutH = f.d(-kMaxSize, kMaxSize);
        if (!check(key, f)) return false;
        // The sprite may have gained its steps or movie already (keys come in any order).
        SavedSprite& target = out_.sprites[n];
        s.motions = std::move(target.motions);
        s.movie = target.movie;
        target = std::move(s);
        // Having an entry in out_.sprites proves nothing, since movie() creates one too. This set
        // records that the sprite's own record was read.
        spritesSeen_.insert(n);
        return true;
    }

    // Parks the step in steps_ instead of the sprite, because steps arrive unordered and the
    // sprite may not be known yet.
    bool step(std::string_view key, std::string_view value, const ImageKey& k) {
        Fields f(value);
        // These two properties carry a ninth field, a number for the mask and a name for the
        // switch; the others end after the easing.
        const bool nine = k.property == kPropMask || k.property == kPropSwitch;
        if (!f.atLeast(nine ? 9 : 8)) return check(key, f);
        SavedMotionStep m;
        m.elapsed = f.u();
        m.startOffset = f.d();
        m.flags = f.d();
        m.loops = f.d(0, INT32_MAX);
        m.from = f.d();
        m.to = f.d();
        m.duration = f.d(0, INT32_MAX);
        m.easing = f.d(-20, 20);
        if (k.property == kPropMask) m.extra = f.d(0, 255);
        if (k.property == kPropSwitch) m.name = f.s(255);
        if (!check(key, f)) return false;
        steps_[{k.n, k.property}][k.step] = std::move(m);
        return true;
    }

    bool movie(std::string_view key, std::string_view value, int n) {
        Fields f(value);
        if (!f.atLeast(5)) return check(key, f);
        SavedMovie m;
        m.loops = f.d();
        m.variant = f.d();
        m.frames = f.u(1u << 24);
        m.durationMs = f.u();
        m.soundLength = f.u();
        // Fields six and seven are optional. Without them the members keep the defaults of
        // SavedMovie.
        if (f.size() > 5) m.fps = f.d(0, 1000);
        if (f.size() > 6) m.restartFrame = f.d(0, 1 << 24);
        if (!check(key, f)) return false;
        // Creates the sprite entry if its record has not been read yet; finishSteps() refuses the
        // snapshot if that record never comes.
        out_.sprites[n].movie = m;
        return true;
    }

    // Checks the numbers but stores the value text whole, so the fields read below are thrown
    // away. The caller has already limited channel to 1 to 9.
    bool sound(std::string_view key, std::string_view value, int channel) {
        Fields f(value);
        if (!f.atLeast(5)) return check(key, f);
        // The name is everything before the last four or five numbers.
        const size_t numbers = f.size() >= 6 ? 5 : 4;
        f.skip(f.size() - numbers);
        f.d(0, INT32_MAX);      // plays
        f.d(0, 100);            // level
        f.d(-100, 100);         // pan
        f.d(0, UINT32_MAX);     // sample
        if (numbers == 5) f.d(0, UINT32_MAX);
        if (!check(key, f)) return false;
        if (value.size() > 300) return fail(key, "too long");
        out_.sounds[channel] = EString(value);
        return true;
    }

    // Images are separated by commas and the 19 fields of one image by "|". An empty value means
    // an entry without images.
    bool backlogImages(std::string_view key, std::string_view value, BacklogEntry& entry) {
        entry.images.clear();
        if (trim(value).empty()) return true;
        const std::vector<std::string_view> items = splitAt(value, ',');
        for (std::string_view item : items) {
            item = trim(item);
            if (item.empty()) continue;
            if (entry.images.size() >= 16) return fail(key, "more than 16 images");
            const std::vector<std::string_view> p = splitAt(item, '|');
            if (p.size() != 19) return fail(key, "an image record has " + std::to_string(p.size()) + " fields");
            BacklogImage im;
            EString joined;
            // Fields splits at commas, so the 16 fields after the names are joined again with
            // commas to reuse its checks. An error message therefore counts from the kind: "field
            // 1" is the fourth field of the record. joined must outlive f, which only views it.
            for (size_t i = 3; i < p.size(); ++i) joined += EString(p[i]) + (i + 1 < p.size() ? "," : "");
            Fields f(joined);
            if (p[0].size() > 255 || p[1].size() > 31 || p[2].size() > 127)
                return fail(key, "a name is too long");
            im.fileName = EString(p[0]);
            im.subName = EString(p[1]);
            im.maskName = EString(p[2]);
            im.kind = f.d(0, 255);
            im.blendMode = f.d(0, 255);
            im.cellGrid = f.d(0, 255);
            im.cell = f.d(0, 255);
            im.x = f.g();
            im.y = f.g();
            im.anchorX = f.d(-kMaxLine, kMaxLine);
            im.anchorY = f.d(-kMaxLine, kMaxLine);
            im.scaleX = f.g();
            im.scaleY = f.g();
            im.rotation = f.g();
            im.alpha = f.d(0, 255);
            im.colourOp = f.d(0, 255);
            im.colourFactor = f.x();
            im.maskProgress = f.d(0, 0x3FF);
            im.maskInvert = f.d();
            if (!check(key, f)) return false;
            entry.images.push_back(std::move(im));
        }
        // An entry keeps the frontmost images, as a committed page does.
        if (entry.images.size() > size_t(kBacklogImageLimit))
            entry.images.erase(entry.images.begin(),
                               entry.images.end() - kBacklogImageLimit);
        return true;
    }

    // Reads one member for the whole backlog from a list. A missing key is fine and leaves the
    // member alone. Values past the needed count are ignored, which matters because the writer
    // ends its lists with an extra "0".
    template <class T>
    bool entryList(const Values& v, std::string_view key, int base, int64_t lo, uint64_t hi,
                   T BacklogEntry::*field) {
        const auto it = v.find(key);
        if (it == v.end()) return true;
        const std::vector<std::string_view> items = splitAt(it->second, ',');
        if (items.size() < size_t(kBacklogEntries))
            return fail(key, "has " + std::to_string(items.size()) + " values, needs 200");
        for (int i = 0; i < kBacklogEntries; ++i) {
            int64_t value = 0;
            uint64_t u = 0;
            bool ok;
            if (base == 10) {
                ok = decimal(items[size_t(i)], value);
            } else {
                ok = base == 16 ? hexadecimal(items[size_t(i)], u) : base32(items[size_t(i)], u);
                value = int64_t(u);
                // The upper limit is compared unsigned in bases 16 and 32. For msgHash hi is
                // UINT64_MAX, which would turn into -1 in the signed comparison used for base 10
                // and refuse ordinary values. lo plays no part here.
                if (ok && u > hi) ok = false;
            }
            if (!ok || (base == 10 && (value < lo || value > int64_t(hi))))
                return fail(key, "value " + std::to_string(i + 1) + " is bad");
            out_.backlog[size_t(i)].*field = T(value);
        }
        return true;
    }

    bool backlog(const Values& v) {
        // Set before the lists are read, so a snapshot without msgScreenW or msgScreenH gets 100
        // for these.
        for (BacklogEntry& e : out_.backlog) e.screenW = e.screenH = 100;
        for (const auto& [key, value] : v) {
            int n = 0;
            // A key whose tail is not a number is passed over, while a number past the last entry
            // is an error. The size limits below are strict: a text of exactly kBacklogNameSize
            // bytes is refused.
            if (key.substr(0, 9) == "tagBuffer" && number(key.substr(9), 0, 999999, n)) {
                if (n >= kBacklogEntries) return fail(key, "entry out of range");
                if (value.size() >= kBacklogNameSize) return fail(key, "too long");
                out_.backlog[size_t(n)].name = EString(value);
            } else if (key.substr(0, 9) == "msgBuffer" && number(key.substr(9), 0, 999999, n)) {
                if (n >= kBacklogEntries) return fail(key, "entry out of range");
                const std::string_view text = unquote(value);
                if (text.size() >= kBacklogTextSize) return fail(key, "too long");
                out_.backlog[size_t(n)].text = EString(text);
            } else if (key.substr(0, 8) == "msgImage" && number(key.substr(8), 0, 999999, n)) {
                if (n >= kBacklogEntries) return fail(key, "entry out of range");
                if (!backlogImages(key, value, out_.backlog[size_t(n)])) return false;
            }
        }
        return entryList(v, "msgScreenX", 10, INT16_MIN, INT16_MAX, &BacklogEntry::screenX) &&
               entryList(v, "msgScreenY", 10, INT16_MIN, INT16_MAX, &BacklogEntry::screenY) &&
               entryList(v, "msgScreenW", 16, 0, 0x7FFF, &BacklogEntry::screenW) &&
               entryList(v, "msgScreenH", 16, 0, 0x7FFF, &BacklogEntry::screenH) &&
               entryList(v, "msgCounts", 16, 0, 0xFF, &BacklogEntry::lineCount) &&
               entryList(v, "msgHash", 32, 0, UINT64_MAX, &BacklogEntry::origin) &&
               entryList(v, "msgLine", 16, 0, 0xFFFF, &BacklogEntry::line) &&
               entryList(v, "msgSave", 16, 0, 0xFFFF, &BacklogEntry::pushDepth) &&
               entryList(v, "saveFlags", 16, 0, 0xFF, &BacklogEntry::saveFlag);
    }

    // Three optional records, each read into a local value and stored after its check, like those
    // in screen().
    bool window(const Values& v) {
        if (auto it = v.find("Massage"); it != v.end()) {
            Fields f(it->second);
            if (!f.atLeast(9)) return check("Massage", f);
            std::array<int32_t, 9> m{};
            m[0] = f.d(0, 1 << 20);
            m[1] = f.d(0, 1 << 24);
            for (int i = 2; i < 6; ++i) m[size_t(i)] = f.d();
            m[6] = f.d(0, kBacklogEntries - 1);
            m[7] = f.d(1, kBacklogEntries);
            m[8] = f.d(0, 0xFFFF);
            if (!check("Massage", f)) return false;
            out_.massage = m;
        }
        if (auto it = v.find("Font"); it != v.end()) {
            Fields f(it->second);
            if (!f.atLeast(11)) return check("Font", f);
            SavedFont font;
            font.fontName = f.s(255);
            font.style = f.x();
            for (auto& c : font.colours) c = f.x(0x1000000);
            font.layerFontName = f.s(31);
            font.layerStyle = f.x();
            for (auto& c : font.layerColours) c = f.x(0xFFFFFF);
            font.layerSize = f.d(0, kMaxSize);
            if (!check("Font", f)) return false;
            out_.font = font;
        }
        if (auto it = v.find("Window"); it != v.end()) {
            Fields f(it->second);
            if (!f.atLeast(15)) return check("Window", f);
            std::array<int32_t, 15> w{};
            w[0] = f.d(-kMaxLine, kMaxLine);
            w[1] = f.d(-kMaxLine, kMaxLine);
            w[2] = f.d();
            for (int i = 3; i < 15; ++i) w[size_t(i)] = f.d(0, kMaxSize);
            if (!check("Window", f)) return false;
            // Sizes the message layers cannot be opened at.
            if (w[3] < 1 || w[4] < 1 || w[9] < 1 || w[10] < 1) return fail("Window", "a font size is 0");
            out_.window = w;
        }
        return true;
    }

    // A missing key leaves out empty and is no error. The line is read only once the file part has
    // parsed, and -1 is an accepted line.
    bool position(const Values& v, std::string_view key, std::optional<SavedPosition>& out) {
        const auto it = v.find(key);
        if (it == v.end()) return true;
        const std::vector<std::string_view> items = splitAt(it->second, ',');
        SavedPosition p;
        int64_t line = 0;
        if (items.size() < 2 || !base32(items[0], p.file) || !decimal(items[1], line) ||
            line < -1 || line > kMaxLine)
            return fail(key, "not a script position");
        p.line = int32_t(line);
        out = p;
        return true;
    }

    // A nonzero result from either reader refuses the whole snapshot; items are not dropped one by
    // one.
    bool variables(const Values& v) {
        if (auto it = v.find("Integer"); it != v.end()) {
            if (readIntegerItems(it->second, "g_", out_.integers) != 0)
                return fail("Integer", "an item is not g_name=number");
        }
        if (auto it = v.find("String"); it != v.end()) {
            if (readStringItems(it->second, "g_", out_.strings) != 0)
                return fail("String", "an item is not g_name='text'");
        }
        return true;
    }

    // Steps of a motion must run from 0 without a gap; each sprite with steps must exist.
    bool finishSteps() {
        for (auto& [where, steps] : steps_) {
            const auto [n, property] = where;
            if (n >= 1000) return fail("Image", "sprite " + std::to_string(n) + " is beyond 999");
            if (!spritesSeen_.count(n))
                return fail("Image", "motion of sprite " + std::to_string(n) + " without the sprite");
            // The map is sorted, has no duplicates and holds no negative keys, so the last key
            // equals size - 1 exactly when the steps run 0, 1, 2 and on. Steps 0, 1, 3 have size 3
            // and last key 3, and are refused.
            if (int(steps.size()) > kMaxMotionSteps || steps.rbegin()->first != int(steps.size()) - 1)
                return fail("Image", "motion steps of sprite " + std::to_string(n) + " have a gap");
            auto& list = out_.sprites[n].motions[size_t(property)];
            for (auto& [k, m] : steps) list.push_back(std::move(m));
        }
        // An entry not in spritesSeen_ can only have been created by movie(), hence the key named
        // in the error.
        for (const auto& [n, s] : out_.sprites)
            if (!spritesSeen_.count(n))
                return fail("ImageF" + std::to_string(n), "movie of a sprite that is not saved");
        return true;
    }

    // Sprite and property, then step number. Both levels are sorted, so finishSteps() can append
    // the steps in playing order.
    std::map<std::pair<int, int>, std::map<int, SavedMotionStep>> steps_;
    std::set<int> spritesSeen_;

  private:
    SnapshotData& out_;
    SnapshotError& error_;
    bool failed_ = false;
};

}  // namespace

// Splits only at a line consisting of a single backtick, with or without a carriage return; a
// backtick inside a longer line is ordinary text. "a\n`\nb\n" gives "a\n" and "b\n". The parts are
// views into text, and there is always at least one, possibly empty.
std::vector<std::string_view> splitSaveText(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0, at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "`") {
            parts.push_back(text.substr(start, at - start));
            start = end + 1;
        }
        if (end == text.size()) break;
        at = end + 1;
    }
    // When the text ends in a separator without a newline, start is one past the end, where substr
    // would throw; the last part is then empty.
    parts.push_back(start <= text.size() ? text.substr(start) : std::string_view{});
    return parts;
}

EString joinSnapshots(const std::vector<std::string_view>& snapshots) {
    EString out;
    for (std::string_view s : snapshots) {
        out += s;
        // The separator has to begin a line of its own, so a snapshot lacking its final newline
        // gets one. The separator follows the last snapshot too.
        if (!s.empty() && s.back() != '\n') out += '\n';
        out += kSnapshotSeparator;
    }
    return out;
}

namespace {

// The number texts of the snapshot lines.
EString decimalText(int64_t v) { return EString(std::to_string(v)); }
EString hexText(uint32_t v) { return itos16(v); }

}  // namespace

// std::to_chars without a precision writes the shortest text that reads back as the same float, so
// a value within the reader's limits survives saving and loading unchanged. 32 bytes are ample for
// that form.
EString shortestFloat(float value) {
    if (value == 0) return "0";  // no "-0"
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return EString(buffer, size_t(r.ptr - buffer));
}

// Counterpart of the parser's list reader. Base 16 keeps only the low 32 bits of a value, so wider
// values such as the hashes need base 32, which is what a base other than 10 or 16 gives.
EString entryList(const std::array<int64_t, kBacklogEntries>& values, int base) {
    EString out;
    out.reserve(kBacklogEntries * 4);
    for (int64_t v : values) {
        out += base == 10 ? decimalText(v) : base == 16 ? hexText(uint32_t(v)) : ulltos32(uint64_t(v));
        out += ',';
    }
    // Closes the list after the trailing comma: values 1, 2, 3 become "1,2,3,0". The reader stops
    // before this one.
    out += '0';
    return out;
}

// Returns false, leaving out untouched, when a name contains a byte that would break the record or
// the line. Number ranges are not checked here, so the reader may still refuse a record written
// from values outside its limits.
bool backlogImageText(const BacklogImage& im, EString& out) {
    for (const EString* name : {&im.fileName, &im.subName, &im.maskName}) {
        // "|" is also a Shift-JIS trail byte; only a lone one would split the record.
        for (size_t i = 0; i < name->size(); ++i) {
            const uint8_t b = uint8_t((*name)[i]);
            if (cc::isLead(b) && i + 1 < name->size()) {
                ++i;
                continue;
            }
            if (b == ',' || b == '|' || b == '\n' || b == '\r') return false;
        }
    }
    // Same 19 fields in the same order as backlogImages() reads them; change the two together.
    const EString fields[] = {im.fileName,        im.subName,          im.maskName,
                              decimalText(im.kind),         decimalText(im.blendMode),     decimalText(im.cellGrid),
                              decimalText(im.cell),         shortestFloat(im.x),             shortestFloat(im.y),
                              decimalText(im.anchorX),      decimalText(im.anchorY),       shortestFloat(im.scaleX),
                              shortestFloat(im.scaleY),       shortestFloat(im.rotation),      decimalText(im.alpha),
                              decimalText(im.colourOp),     hexText(im.colourFactor),  decimalText(im.maskProgress),
                              decimalText(im.maskInvert)};
    out.clear();
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (i) out += '|';
        out += fields[i];
    }
    return true;
}

// out is reset first and filled as parsing proceeds, so after a false result it may be half filled
// and must not be used. error is written only on failure.
bool parseSnapshot(std::string_view text, SnapshotData& out, SnapshotError& error) {
    out = SnapshotData{};
    Values values;
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() > kSnapshotLineLimit) {
            error = {{}, "line " + std::to_string(lineNumber) + " is too long"};
            return false;
        }
        // The first "=" divides the line, so the value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            if (!trim(line).empty()) {
                error = {{}, "line " + std::to_string(lineNumber) + " is not key=value"};
                return false;
            }
            continue;
        }
        // When a key occurs twice, the later line wins.
        values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }

    Parser p(out, error);
    if (!p.screen(values)) return false;
    // The map has no fixed order, so with several bad keys the one reported may vary. Keys
    // recognised neither here nor by the later calls are ignored.
    for (const auto& [key, value] : values) {
        const ImageKey k = imageKey(key);
        bool ok = true;
        // Stops a sprite number that is too large before sprite() or step() can create anything
        // under it.
        if (k.kind != ImageKey::kNone && k.n > 999)
            ok = p.fail(key, "sprite number beyond 999");
        else if (k.kind == ImageKey::kSprite)
            ok = p.sprite(key, value, k.n);
        else if (k.kind == ImageKey::kStep)
            ok = p.step(key, value, k);
        else if (k.kind == ImageKey::kMovie)
            ok = p.movie(key, value, k.n);
        else if (key.substr(0, 5) == "Sound") {
            int channel = 0;
            if (number(key.substr(5), 0, 999999, channel)) {
                if (channel < 1 || channel > 9) ok = p.fail(key, "channel out of range");
                else ok = p.sound(key, value, channel);
            }
        }
        if (!ok) return false;
    }
    // finishSteps() has to come after the loop above, when the Image keys have all been read. The
    // first failing call ends the chain, so its error is the one that stands.
    if (!p.finishSteps() || !p.backlog(values) || !p.window(values) || !p.variables(values) ||
        !p.position(values, "File", out.file) || !p.position(values, "File2", out.file2))
        return false;
    if (auto it = values.find("Comment"); it != values.end()) {
        const std::string_view c = it->second;
        if (c.size() >= 2 && c.front() == '"' && c.back() == '"')
            out.comment = EString(c.substr(1, c.size() - 2));
        else
            out.comment = EString(trim(c.substr(0, std::min(c.find(','), c.size()))));
    }
    return true;
}

}  // namespace tsumugi
