/*
 * Converts settings, script variables and read flags to text and back, and wraps text in the
 * packed container; nothing here touches files. The key tables serve both directions:
 * buildSettingsText walks them in fileOrder, and applySettingsText looks up each key through
 * applyOne, so key, field and range are stated once. Reading is tolerant: a bad value is counted
 * in the outcome and the earlier value stays, while the remaining lines are still applied. Callers
 * run unpackData before the apply functions and packData after the build functions.
 */
#include "persist/settings_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "util/numtext.h"

namespace tsumugi {
namespace {

// Decides how a WordKey is written and read. Hex is written as bare digits and may use all 32
// bits; Colour is written with 0x, may be read as 0x digits or as decimal, and is limited to
// 0xFFFFFF.
enum class Kind { Decimal, Hex, Colour };

// One integer setting: its key, how it is written, and the values a file may give it. A
// value outside the range is treated as damage: the setting keeps what it had.
struct IntKey {
    const char* name;
    // A pointer to member, so one loop can read or write every row without code for each setting.
    int Settings::*field;
    // Both ends are allowed values. They are 64 bits wide so that a parsed number is compared
    // before it is narrowed to int; a huge value is refused instead of wrapping into the range.
    int64_t least, most;
};
// The words need their own table because a pointer to a uint32_t member can't be stored as a
// pointer to an int member. The limits follow from the kind and are checked in applyOne.
struct WordKey {
    const char* name;
    uint32_t Settings::*field;
    Kind kind;
};

constexpr int64_t kFlag = 255;  // switches and small choices; some use several bits

// File order. TotalTime and the font colours are 32-bit words and sit in their own table;
// kOrder interleaves the two.
constexpr IntKey kInts[] = {
    {"StartingSetUp", &Settings::StartingSetUp, 0, kFlag},
    {"ResolutionWindow", &Settings::ResolutionWindow, 0, kFlag},
    {"Resolution", &Settings::Resolution, 0, 16384},
    {"FullScreen", &Settings::FullScreen, 0, kFlag},
    {"ScreenAspect", &Settings::ScreenAspect, 0, kFlag},
    {"FullMode", &Settings::FullMode, 0, kFlag},
    {"WindowWidth", &Settings::WindowWidth, 0, 16384},
    {"WindowHeight", &Settings::WindowHeight, 0, 16384},
    {"WindowChange", &Settings::WindowChange, 0, kFlag},
    {"WindowMenu", &Settings::WindowMenu, 0, kFlag},
    {"MenuLock1", &Settings::MenuLock1, 0, kFlag},
    {"WindowPos", &Settings::WindowPos, 0, kFlag},
    {"WindowMost", &Settings::WindowMost, 0, kFlag},
    {"ClientLeft", &Settings::ClientLeft, -32768, 32768},
    {"ClientTop", &Settings::ClientTop, -32768, 32768},
    {"CacheAutoSize", &Settings::CacheAutoSize, 0, kFlag},
    {"CacheMaxSize", &Settings::CacheMaxSize, 0, 65536},
    {"LookaHead", &Settings::LookaHead, 0, kFlag},
    {"HardwareVertex", &Settings::HardwareVertex, 0, kFlag},
    {"VertexShader", &Settings::VertexShader, 0, kFlag},
    {"PixelShader", &Settings::PixelShader, 0, kFlag},
    {"Interpolation", &Settings::Interpolation, 0, kFlag},
    {"TextureMax", &Settings::TextureMax, -1, 65536},
    {"TexturePow2", &Settings::TexturePow2, 0, kFlag},
    {"TextureSquare", &Settings::TextureSquare, 0, kFlag},
    {"MipMap", &Settings::MipMap, 0, kFlag},
    {"ColorMode", &Settings::ColorMode, 0, kFlag},
    {"ColorBlend", &Settings::ColorBlend, 0, kFlag},
    {"VSyncWait", &Settings::VSyncWait, 0, kFlag},
    {"LimitFPS", &Settings::LimitFPS, 0, 1000},
    {"MMX", &Settings::MMX, 0, kFlag},
    {"SSE", &Settings::SSE, 0, kFlag},
    {"SSE2", &Settings::SSE2, 0, kFlag},
    {"Thread", &Settings::Thread, 0, kFlag},
    {"PowerSaver", &Settings::PowerSaver, 0, kFlag},
    {"TaskTray", &Settings::TaskTray, 0, kFlag},
    {"SystemActive", &Settings::SystemActive, 0, kFlag},
    {"CursorClear", &Settings::CursorClear, 0, 86400000},
    {"CursorMove", &Settings::CursorMove, 0, kFlag},
    {"EffectSkip", &Settings::EffectSkip, 0, kFlag},
    {"EffectCancel", &Settings::EffectCancel, 0, kFlag},
    {"ConfirmSave", &Settings::ConfirmSave, 0, 1},
    {"ConfirmLoad", &Settings::ConfirmLoad, 0, 1},
    {"ConfirmQSave", &Settings::ConfirmQSave, 0, 1},
    {"ConfirmQLoad", &Settings::ConfirmQLoad, 0, 1},
    {"ConfirmMove", &Settings::ConfirmMove, 0, 1},
    {"ConfirmDelete", &Settings::ConfirmDelete, 0, 1},
    {"ConfirmBack", &Settings::ConfirmBack, 0, 1},
    {"ConfirmNext", &Settings::ConfirmNext, 0, 1},
    {"ConfirmFormat", &Settings::ConfirmFormat, 0, 1},
    {"ConfirmReplay", &Settings::ConfirmReplay, 0, 1},
    {"ConfirmTitle", &Settings::ConfirmTitle, 0, 1},
    {"ConfirmExit", &Settings::ConfirmExit, 0, 1},
    {"TextSpeed", &Settings::TextSpeed, 0, 10000},
    {"MessageClick", &Settings::MessageClick, 0, kFlag},
    {"AutoWait", &Settings::AutoWait, 0, 600000},
    {"AutoChar", &Settings::AutoChar, 0, 10000},
    {"PointWait", &Settings::PointWait, 0, 1000},
    {"MessageFade", &Settings::MessageFade, 0, kFlag},
    {"AlreadyReadSkip", &Settings::AlreadyReadSkip, 0, 1},
    {"AlreadyReadAutoSkip", &Settings::AlreadyReadAutoSkip, 0, 1},
    {"AlreadyReadMoment", &Settings::AlreadyReadMoment, 0, 1},
    {"SelectSkipMode", &Settings::SelectSkipMode, 0, 1},
    {"SelectAutoMode", &Settings::SelectAutoMode, 0, 1},
    {"FontStyle", &Settings::FontStyle, 0, 0xFFFF},
    {"WindowAlpha", &Settings::WindowAlpha, 0, 255},
    {"HardwareSound", &Settings::HardwareSound, 0, kFlag},
    {"StreamBufferSize", &Settings::StreamBufferSize, 1, 16384},
    {"GlobalFocus", &Settings::GlobalFocus, 0, kFlag},
    {"MasterVolume", &Settings::MasterVolume, 0, 100},
    {"MovieVolume", &Settings::MovieVolume, 0, 100},
    {"BgmVolume", &Settings::BgmVolume, 0, 100},
    {"SeVolume", &Settings::SeVolume, 0, 100},
    {"SysSeVolume", &Settings::SysSeVolume, 0, 100},
    {"VoVolume", &Settings::VoVolume, 0, 100},
    {"SysVoVolume", &Settings::SysVoVolume, 0, 100},
    {"MasterMute", &Settings::MasterMute, 0, 1},
    {"MovieMute", &Settings::MovieMute, 0, 1},
    {"BgmMute", &Settings::BgmMute, 0, 1},
    {"SeMute", &Settings::SeMute, 0, 1},
    {"SysSeMute", &Settings::SysSeMute, 0, 1},
    {"VoMute", &Settings::VoMute, 0, 1},
    {"SysVoMute", &Settings::SysVoMute, 0, 1},
    {"VoiceCancel", &Settings::VoiceCancel, 0, kFlag},
    {"VoiceWait", &Settings::VoiceWait, 0, kFlag},
    {"BgmVolDown", &Settings::BgmVolDown, 0, kFlag},
    {"BgmMax", &Settings::BgmMax, 0, 100},
    {"BgmMin", &Settings::BgmMin, 0, 100},
    {"SeVolDown", &Settings::SeVolDown, 0, kFlag},
    {"SeMax", &Settings::SeMax, 0, 100},
    {"SeMin", &Settings::SeMin, 0, 100},
    {"FadeVolDown", &Settings::FadeVolDown, 0, 600000},
};

// The row order matters: fileOrder refers to TotalTime as 0 and to the three colours as 1 to 3.
constexpr WordKey kWords[] = {
    {"TotalTime", &Settings::TotalTime, Kind::Hex},
    {"FontColor1", &Settings::FontColor1, Kind::Colour},
    {"FontColor2", &Settings::FontColor2, Kind::Colour},
    {"FontColor3", &Settings::FontColor3, Kind::Colour},
};

// The written order: 'w' entries index kWords, 'i' entries kInts, 'f' is FontFile.
struct OrderItem {
    char table;
    // A row number in the table named above; for 'f' it is ignored.
    int index;
};

// Gives -1 for an unknown name. In fileOrder no row would then match, and FontFile and the colours
// would be left out of the written file, so the FontStyle row must keep its name.
int intIndex(std::string_view name) {
    for (size_t i = 0; i < std::size(kInts); ++i)
        if (name == kInts[i].name) return int(i);
    return -1;
}

// Gives TotalTime, then the integers in table order, with FontFile put just before FontStyle and
// the three colours just after it. CursorFile, WallPaper and the lists aren't part of this order;
// buildSettingsText adds them at the end.
std::vector<OrderItem> fileOrder() {
    std::vector<OrderItem> order;
    order.push_back({'w', 0});
    const int fontStyle = intIndex("FontStyle");
    for (int i = 0; i < int(std::size(kInts)); ++i) {
        if (i == fontStyle) {
            order.push_back({'f', 0});
            order.push_back({'i', i});
            for (int w = 1; w <= 3; ++w) order.push_back({'w', w});
            continue;
        }
        order.push_back({'i', i});
    }
    return order;
}

// A decimal integer, optionally signed, and nothing else.
bool parseDecimal(std::string_view s, int64_t& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "-" fails as empty. Twelve digits reach at most
    // 999999999999, far inside 64 bits, so the loop below can't overflow and needs no check of its
    // own. Leading zeros count towards the twelve.
    if (s.empty() || s.size() > 12) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = negative ? -v : v;
    return true;
}

bool parseHex(std::string_view s, uint32_t& out) {
    // The prefix is removed only when something follows it; a bare "0x" stays whole and then fails
    // at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    // Eight digits fill exactly 32 bits, so the shifts below lose nothing.
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31.
        v = v << 4 | uint32_t(d);
    }
    out = v;
    return true;
}

// A single-string value: kept whole, without surrounding double quotes.
std::string_view singleString(std::string_view v) {
    // The length test keeps a single quote character from being taken as both the opening and the
    // closing one. A value of just two quotes becomes empty.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

// Splits a list value at commas; the empty item after a trailing comma is dropped.
std::vector<std::string_view> commaItems(std::string_view v) {
    // The items are views into v and live only as long as its text. "1,0," gives two items, "1,,0"
    // gives three with an empty one in the middle, and an empty value gives none.
    std::vector<std::string_view> items;
    size_t start = 0;
    while (start < v.size()) {
        size_t end = v.find(',', start);
        if (end == std::string_view::npos) end = v.size();
        items.push_back(v.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Only variables of the file's own kind may come from it: a name beginning with the prefix
// ("s_" for the settings, "g_" for saves) of printable bytes. Anything else in a damaged
// or edited file could reach into the game's other variables.
bool ownVariableName(std::string_view name, std::string_view prefix) {
    // The prefix must be two characters long, as exactly two are compared, and at least one more
    // must follow it. An item name can be at most 255 bytes.
    if (name.size() < 3 || name.size() > 255 || name.substr(0, 2) != prefix) return false;
    // Refuses the characters that separate items, so an accepted name can't swallow part of its
    // neighbour. The cast matters for bytes from 0x80 up: where char is signed they would be
    // negative, compare below the space and be refused.
    for (char c : name)
        if (static_cast<uint8_t>(c) <= ' ' || c == '=' || c == ',' || c == '\'') return false;
    return true;
}

// The good items are set even when others in the list are rejected. A name given twice ends with
// the later value, and variables the list doesn't mention keep what they have.
void applyIntegers(std::string_view v, Variables& vars, SettingsReadOutcome& out) {
    std::vector<std::pair<EString, int32_t>> items;
    out.rejected += readIntegerItems(v, "s_", items);
    for (auto& [name, value] : items) vars.namedInts[name] = value;
}

void applyStrings(std::string_view v, Variables& vars, SettingsReadOutcome& out) {
    std::vector<std::pair<EString, EString>> items;
    out.rejected += readStringItems(v, "s_", items);
    for (auto& [name, value] : items) vars.namedStrings[name] = std::move(value);
}

// An item's position is its index in saveProtect. A bad item is counted and skipped without moving
// the others: "1,x,1," sets flags 0 and 2 and leaves flag 1 alone. Items beyond the end of the
// array are parsed but not stored.
void applyProtection(std::string_view v, PersistState& persist, SettingsReadOutcome& out) {
    const std::vector<std::string_view> items = commaItems(v);
    for (size_t i = 0; i < items.size(); ++i) {
        int64_t n = 0;
        if (!parseDecimal(trimBlanks(items[i]), n)) {
            ++out.rejected;
            continue;
        }
        if (i < persist.saveProtect.size()) persist.saveProtect[i] = n != 0;
    }
}

// True means that the key belongs to a setting, even if its value was refused, so that the caller
// doesn't try it as something else. False is left for unknown keys and for the list lines.
bool applyOne(std::string_view key, std::string_view value, Settings& s, SettingsReadOutcome& out) {
    for (const IntKey& k : kInts) {
        if (key != k.name) continue;
        int64_t n = 0;
        // The field is written only after both checks: a BgmVolume of 101 is counted as rejected
        // and the volume stays as it was.
        if (parseDecimal(value, n) && n >= k.least && n <= k.most) {
            s.*k.field = int(n);
            ++out.applied;
        } else {
            ++out.rejected;
        }
        return true;
    }
    for (const WordKey& k : kWords) {
        if (key != k.name) continue;
        uint32_t n = 0;
        int64_t d = 0;
        bool ok = false;
        if (k.kind == Kind::Hex) {
            // Any 32-bit value is accepted here, with or without 0x, to match the bare digits that
            // buildSettingsText writes.
            ok = parseHex(value, n);
        } else if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
            // The prefix decides the base of a colour: 0xFF is 255, while "255" without it is read
            // as decimal and gives the same colour. Bare "FF8000" is refused, and so is 0x1000000,
            // which needs more than 24 bits.
            ok = parseHex(value, n) && n <= 0xFFFFFF;
        } else if (parseDecimal(value, d) && d >= 0 && d <= 0xFFFFFF) {
            ok = true;
            n = uint32_t(d);
        }
        if (ok) {
            s.*k.field = n;
            ++out.applied;
        } else {
            ++out.rejected;
        }
        return true;
    }
    EString* text = key == "FontFile"     ? &s.FontFile
                    : key == "CursorFile" ? &s.CursorFile
                    : key == "WallPaper"  ? &s.WallPaper
                                          : nullptr;
    if (!text) return false;
    const std::string_view v = singleString(value);
    // The length is measured without the surrounding quotes. An empty value is allowed for
    // CursorFile and WallPaper but not for FontFile, which keeps its earlier name.
    if (v.size() > 255 || (key == "FontFile" && v.empty())) {
        ++out.rejected;
        return true;
    }
    *text = EString(v);
    ++out.applied;
    return true;
}

}  // namespace

// "Integer" items: name=value.
int readIntegerItems(std::string_view v, std::string_view prefix,
                     std::vector<std::pair<EString, int32_t>>& out) {
    int rejected = 0;
    for (std::string_view item : commaItems(v)) {
        item = ::tsumugi::trimBlanks(item);
        // Doubled commas and blank items are harmless and don't count as rejected.
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        int64_t n = 0;
        // The missing '=' is tested first because the later tests cut the item at eq. With the
        // prefix "s_", the list "s_a=5,s_b=x,g_c=1" yields s_a only and two rejections: one for
        // the value, one for the name.
        if (eq == std::string_view::npos || !ownVariableName(item.substr(0, eq), prefix) ||
            !parseDecimal(item.substr(eq + 1), n) || n < INT32_MIN || n > INT32_MAX) {
            ++rejected;
            continue;
        }
        out.emplace_back(EString(item.substr(0, eq)), int32_t(n));
    }
    return rejected;
}

// "String" items: name='text'. The text is written as it is, so a comma inside it would
// split a plain comma list; an item ends at "'," followed by the next name or the end.
int readStringItems(std::string_view v, std::string_view prefix,
                    std::vector<std::pair<EString, EString>>& out) {
    int rejected = 0;
    size_t at = 0;
    while (at < v.size()) {
        while (at < v.size() && (v[at] == ' ' || v[at] == '\t' || v[at] == ',')) ++at;
        if (at >= v.size()) break;
        const size_t open = v.find("='", at);
        // What is left has no opening quote, so no further item can be found. The whole remainder
        // counts as one rejection, and the items read so far stay in out.
        if (open == std::string_view::npos) return rejected + 1;
        const std::string_view name = v.substr(at, open - at);
        size_t close = std::string_view::npos;
        // Tries each "'," in turn as the end of the text and takes the first that is followed by
        // nothing or by a valid name and "='". In s_a='x',y',s_b='z', the first candidate is
        // followed by y',s_b, which is no valid name, so the search goes on; the second is
        // followed by s_b, and s_a gets the text x',y.
        for (size_t p = v.find("',", open + 2); p != std::string_view::npos;
             p = v.find("',", p + 1)) {
            const size_t next = p + 2;
            const size_t nextOpen = v.find("='", next);
            const std::string_view rest = ::tsumugi::trimBlanks(v.substr(next));
            if (rest.empty() ||
                (nextOpen != std::string_view::npos &&
                 ownVariableName(::tsumugi::trimBlanks(v.substr(next, nextOpen - next)), prefix))) {
                close = p;
                break;
            }
        }
        if (close == std::string_view::npos) {
            // The last item may lack its comma.
            if (v.size() >= open + 3 && v.back() == '\'')
                close = v.size() - 1;
            else
                return rejected + 1;
        }
        // An item with an unsuitable name is counted, but its end is known, so reading continues
        // behind it.
        if (ownVariableName(name, prefix))
            out.emplace_back(EString(name), EString(v.substr(open + 2, close - open - 2)));
        else
            ++rejected;
        // Lands on the comma after the closing quote, which the skip at the top of the loop passes
        // over, or on the end of the value.
        at = close + 1;
    }
    return rejected;
}

// Each item ends in a comma, the last one too, as in s_a=5,s_b=-1, which commaItems accepts
// without seeing an extra item. Other variables, whose names lack the prefix, are left out.
EString integerItems(const Variables& variables, std::string_view prefix) {
    // Sorted, so that the same state always gives the same file.
    std::vector<const NamedMap<int32_t>::value_type*> ints;
    for (const auto& e : variables.namedInts)
        if (std::string_view(e.first).substr(0, prefix.size()) == prefix) ints.push_back(&e);
    std::sort(ints.begin(), ints.end(), [](auto* a, auto* b) { return a->first < b->first; });
    EString text;
    for (const auto* e : ints) text += e->first + "=" + itos10(e->second) + ",";
    return text;
}

// The counterpart of readStringItems: the text isn't escaped, and each item ends in "'," because
// the reader looks for that pair to find the end.
EString stringItems(const Variables& variables, std::string_view prefix) {
    std::vector<const NamedMap<EString>::value_type*> strings;
    for (const auto& e : variables.namedStrings)
        if (std::string_view(e.first).substr(0, prefix.size()) == prefix) strings.push_back(&e);
    std::sort(strings.begin(), strings.end(), [](auto* a, auto* b) { return a->first < b->first; });
    EString text;
    for (const auto* e : strings) {
        // A line end inside the text would end the line early and leave the rest as junk.
        EString value = e->second;
        // Works on a copy, so the variable itself keeps its line ends. Each character is replaced
        // singly, so a CR LF pair comes back as two spaces.
        std::replace(value.begin(), value.end(), '\r', ' ');
        std::replace(value.begin(), value.end(), '\n', ' ');
        text += e->first + "='" + value + "',";
    }
    return text;
}

EString buildSettingsText(const Settings& settings, const PersistState& persist,
                          const Variables& variables, uint32_t totalTime) {
    EString text;
    text.reserve(4096);
    bool first = true;
    // The line end is put before each line except the first, so the file doesn't begin with an
    // empty line. The list lines further down therefore bring their own.
    auto line = [&](std::string_view key, const EString& value) {
        if (!first) text += "\r\n";
        first = false;
        text += key;
        text += " = ";
        text += value;
    };
    for (const OrderItem& o : fileOrder()) {
        if (o.table == 'f') {
            line("FontFile", settings.FontFile);
        } else if (o.table == 'i') {
            const IntKey& k = kInts[size_t(o.index)];
            // A copy, so that masking it doesn't clear the running state. A value of 3 is written
            // as 1; written unmasked it would be outside the range 0 to 1 and be rejected at the
            // next start.
            int v = settings.*k.field;
            // Bit 1 of AlreadyReadAutoSkip only says skip was started by itself this run.
            if (k.field == &Settings::AlreadyReadAutoSkip) v &= 1;
            line(k.name, itos10(v));
        } else {
            const WordKey& k = kWords[size_t(o.index)];
            // The total comes from the parameter, since the field holds only what was read from
            // the file.
            const uint32_t v = k.field == &Settings::TotalTime ? totalTime : settings.*k.field;
            // The 0x is needed for colours because the reader takes bare digits as decimal.
            // TotalTime goes without it, as its kind is read as hex either way.
            line(k.name, k.kind == Kind::Hex ? itos16(v) : "0x" + itos16(v));
        }
    }
    line("CursorFile", settings.CursorFile);
    line("WallPaper", settings.WallPaper);
    text += "\r\nsaveProtect=";
    // One item for each flag, set or not, because the reader finds a flag by its position in the
    // list.
    for (uint8_t p : persist.saveProtect) text += p ? "1," : "0,";
    text += "\r\nInteger=";
    text += integerItems(variables, "s_");
    text += "\r\nString=";
    text += stringItems(variables, "s_");
    text += "\r\n";
    return text;
}

// Null for own or variables makes the matching lines pass unused and uncounted, which is how a
// take-over leaves out the protection flags and the variables.
SettingsReadOutcome applySettingsText(std::string_view text, Settings& settings, PersistState* own,
                                      Variables* variables) {
    SettingsReadOutcome out;
    const bool clean = forEachKeyValue(text, [&](std::string_view key, std::string_view value) {
        if (applyOne(key, value, settings, out)) return;
        if (key == "saveProtect") {
            if (own) applyProtection(value, *own, out);
        } else if (key == "Integer") {
            if (variables) applyIntegers(value, *variables, out);
        } else if (key == "String") {
            if (variables) applyStrings(value, *variables, out);
        }
        // Unknown keys are left alone: a newer engine may have written them.
    });
    // Trouble found while splitting the lines adds one to the count, so the caller can see damage
    // even when each value that was found was good.
    if (!clean) ++out.rejected;
    return out;
}

SettingsReadOutcome applyInitializationText(std::string_view text, Settings& settings) {
    SettingsReadOutcome out;
    forEachKeyValue(text, [&](std::string_view key, std::string_view value) {
        // The two named keys are the only ones this file may set; they go through the same range
        // checks as in setting.dat.
        if (key == "Resolution" || key == "FullScreen") applyOne(key, value, settings, out);
    });
    return out;
}

std::string buildReadRecordText(const std::unordered_map<FileId, ReadFlags>& scripts) {
    std::vector<FileId> ids;
    size_t bytes = 0;
    for (const auto& [id, flags] : scripts) {
        ids.push_back(id);
        // Sixteen covers the S, up to thirteen digits of the id, the '=' and the line end, so the
        // text needn't grow while it is built.
        bytes += flags.size() + 16;
    }
    // The map has no fixed order; sorting gives the same file for the same state.
    std::sort(ids.begin(), ids.end());
    std::string text;
    text.reserve(bytes);
    for (FileId id : ids) {
        const ReadFlags& flags = scripts.at(id);
        text += 'S';
        text += ulltos32(id);
        text += '=';
        // One character per flag, with any value other than zero written as 1.
        for (uint8_t f : flags.flags) text += f ? '1' : '0';
        text += '\n';
    }
    return text;
}

ReadRecordOutcome applyReadRecordText(std::string_view text,
                                      std::unordered_map<FileId, ReadFlags>& scripts) {
    ReadRecordOutcome out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // With the S at position 0 the id is eq - 1 digits long, so the limits 2 and 14 below
        // allow 1 to 13 digits. A line that fails is marked as damage and skipped, and the lines
        // after it are still read.
        const size_t eq = line.find('=');
        // Thirteen base-32 digits hold 64 bits.
        if (line[0] != 'S' || eq == std::string_view::npos || eq < 2 || eq > 14) {
            out.damaged = true;
            continue;
        }
        const std::string_view idText = line.substr(1, eq - 1);
        bool digits = true;
        // Ten digits and the letters A to V make the 32 symbols of base 32. Lower case isn't
        // accepted. This must be checked before the text is converted to a number.
        for (char c : idText) digits = digits && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'V'));
        if (!digits) {
            out.damaged = true;
            continue;
        }
        const FileId id = stoull32(EString(idText));
        const auto it = scripts.find(id);
        if (it == scripts.end()) {
            // An unknown script isn't damage: its id text is passed back so that the caller can
            // name it.
            out.missing.emplace_back(idText);
            continue;
        }
        std::vector<uint8_t>& flags = it->second.flags;
        const std::string_view bits = line.substr(eq + 1);
        // The script may have changed length since the record was written. Extra characters in the
        // line are ignored, and flags beyond its end keep their values.
        const size_t n = std::min(bits.size(), flags.size());
        for (size_t i = 0; i < n; ++i) {
            // Stops at the first bad character but keeps what came before: "10x1" sets the first
            // two flags and leaves the rest. The script still counts in files.
            if (bits[i] != '0' && bits[i] != '1') {
                out.damaged = true;
                break;
            }
            flags[i] = uint8_t(bits[i] - '0');
        }
        ++out.files;
    }
    return out;
}

// The container is four bytes of unpacked length, lowest byte first, followed by a zlib stream. An
// empty result means failure and can't be mistaken for packed empty text, which still has the
// length and a stream.
std::string packData(std::string_view text) {
    uLongf bound = compressBound(uLong(text.size()));
    std::string out(4 + bound, '\0');
    const uint32_t n = uint32_t(text.size());
    // Built with shifts, so the file is the same on machines of either byte order: 300 is stored
    // as 2C 01 00 00.
    const unsigned char length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16),
                                     uint8_t(n >> 24)};
    std::memcpy(out.data(), length, 4);
    // On entry bound is the room available, on return the bytes really used, and the resize below
    // relies on that to cut off the unused end.
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &bound,
                  reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9) != Z_OK)
        return {};
    out.resize(4 + bound);
    return out;
}

// Succeeds only when the stream unpacks to exactly the length stated in front of it. Once the
// early checks have passed, out is overwritten even if unpacking then fails, so callers must not
// use it after false.
bool unpackData(std::string_view stored, size_t maxUnpacked, std::string& out) {
    if (stored.size() < 5) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(stored.data());
    // Widened to 64 bits before shifting, because a top byte of 0x80 or more shifted as an int
    // would run into the sign bit.
    const uint64_t claimed =
        uint64_t(b[0]) | uint64_t(b[1]) << 8 | uint64_t(b[2]) << 16 | uint64_t(b[3]) << 24;
    // Deflate expands at most 1032:1, so a larger claim is corrupt; refusing it early
    // keeps a bad length word from driving a huge allocation.
    if (claimed > maxUnpacked || claimed > (stored.size() - 4) * 1032 + 64) return false;
    // The memory is allocated in full before unpacking, which is why the claim is checked first. A
    // stored size of 100 bytes allows a claim of at most 96 * 1032 + 64 = 99136.
    out.assign(size_t(claimed), '\0');
    uLongf length = uLongf(claimed);
    std::string scratch;
    // For a claimed length of zero the stream is still unpacked and checked, into a single spare
    // byte. If the stream does hold a byte, length comes back as 1 and the comparison at the end
    // fails.
    if (claimed == 0) {
        scratch.resize(1);
        length = 1;
    }
    Bytef* target = reinterpret_cast<Bytef*>(claimed == 0 ? scratch.data() : out.data());
    const int status = uncompress(target, &length, b + 4, uLong(stored.size() - 4));
    // Z_OK alone isn't enough: a stream shorter than claimed also ends well, with length lowered
    // to what it held. A longer one runs out of room and fails in uncompress.
    return status == Z_OK && length == claimed;
}

}  // namespace tsumugi
