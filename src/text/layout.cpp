// Invariants: the text before cursor.lineStart is in the backlog entry and the text after
// it is not; every byte is classified once, so a Shift-JIS trail byte is never taken for a
// marker; font size changes made by the `p` tag last until the layout returns.
#include "text/layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/limits.h"
#include "core/report.h"
#include "render/renderer_state.h"
#include "script/commands.h"
#include "script/messages.h"
#include "text/font_state.h"
#include "text/message_window.h"

namespace tsumugi {
namespace {

constexpr std::string_view kBadRuby =
    "\x83\x8b\x83\x72\x82\xcc\x8f\x88\x97\x9d\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7";  // ルビの処理が不正です
constexpr std::string_view kFullWidthSpace = "\x81\x40";                                 // 　

// Null means that there is no layer to draw on. Layout, waits and the backlog still work then, so
// each caller tests the result.
CString* mainLayer(Engine& engine) {
    return engine.fonts ? engine.fonts->mainLayer.get() : nullptr;
}
CString* rubyLayer(Engine& engine) {
    return engine.fonts ? engine.fonts->rubyLayer.get() : nullptr;
}

bool isOpeningBracket(uint16_t code) {
    return code == 0x8169 || code == 0x8175 || code == 0x8177;  // （ 「 『
}

// A lead byte at the very end has no trail byte and counts as a single byte. charLength applies
// the same test; the two must agree, or place() would read past the end of the text.
uint16_t codeAt(std::string_view text, size_t i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (cc::isLead(b) && i + 1 < text.size())
        return static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(text[i + 1]));
    return b;
}

size_t charLength(std::string_view text, size_t i) {
    return cc::isLead(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// The first `c` at or after `from`, stepping over double-byte characters; size() if none.
size_t findByte(std::string_view text, size_t from, char c) {
    // A trail byte can equal a marker: 0x83 0x5D is one character whose second byte is the code of
    // `]`.
    for (size_t i = from; i < text.size(); i += charLength(text, i))
        if (text[i] == c) return i;
    return text.size();
}

// Replay lays the log out again: at the end of the text it neither waits nor moves to a new line.
enum class LineEnd { Script, Replay };

// One pass over a source line. The cursor lives in the engine, because inline commands
// (`n`, `i`, `p`) move it while the pass runs.
class LineLayout {
  public:
    LineLayout(Engine& engine, std::string_view text, bool resumable, LineEnd end,
               size_t nextLength, size_t afterNextLength)
        : e_(engine),
          m_(engine.messages),
          c_(engine.messages.cursor),
          text_(text),
          resumable_(resumable),
          end_(end),
          next_(nextLength),
          afterNext_(afterNextLength),
          savedSize_(m_.window.fontSize),
          savedSize2_(m_.window.fontSize2) {}

    bool run();

  private:
    // Columns are counted in half-width cells: a window of 20 columns is 40 wide, and a
    // double-byte character takes 2.
    int lineWidth() const { return 2 * m_.window.columns; }
    int fullAdvance() const { return m_.window.fontSize + m_.window.pitch; }
    void log(size_t to);
    void breakLine(size_t at);
    size_t forcedBreak(size_t at);
    void chooseIndent(size_t from);
    bool hangs(size_t i) const;
    void place(size_t i, size_t length);
    void alignOpeningBracket(CString& main, int index);
    bool runInline(size_t open);
    size_t layoutRuby(size_t from);
    void placeRuby(std::string_view ruby);
    bool wordBreaksAt(size_t space) const;
    bool endOfLine();
    bool finishWait(int kind, bool last);
    void restoreFontSize();

    Engine& e_;
    MessageState& m_;
    LayoutCursor& c_;
    std::string_view text_;
    bool resumable_;
    LineEnd end_;
    size_t next_, afterNext_;
    int savedSize_, savedSize2_;
    bool inRuby_ = false;
    int rubyFirst_ = 0, rubyBase_ = 0, rubyStartX_ = 0;
};

void LineLayout::log(size_t to) {
    // lineStart marks what is already logged and moves forward only, so a second call with the
    // same position adds nothing.
    const auto from = static_cast<size_t>(c_.lineStart);
    if (to > from) appendBacklogText(e_, text_.substr(from, to - from));
    c_.lineStart = static_cast<int>(std::max(to, from));
}

void LineLayout::breakLine(size_t at) {
    // The text must be logged before the separator, and the indent must be set by now, because
    // advanceLine derives the new column and x from it.
    log(at);
    appendBacklogLineBreak(e_, c_.indent);
    advanceLine(e_);
}

// A form feed or `/`. The next line keeps the hanging indent like a wrapped one: the log
// holds the same separator for both (with the indent's full-width space), so laying the log
// out again steps over that space instead of placing it a second time.
size_t LineLayout::forcedBreak(size_t at) {
    // The separator byte itself is not logged as text; breakLine has written the log's own line
    // break, and lineStart moves past the byte.
    breakLine(at);
    size_t next = at + 1;
    if (c_.indent == 2 && text_.substr(next, 2) == kFullWidthSpace) next += 2;
    c_.lineStart = static_cast<int>(next);
    return next;
}

void LineLayout::chooseIndent(size_t from) {
    // One leading command is skipped so that the first real character decides the indent. With `]`
    // missing, the result lies past the end, which the next test catches.
    if (from < text_.size() && text_[from] == '[') from = findByte(text_, from, ']') + 1;
    const uint16_t first = from < text_.size() ? codeAt(text_, from) : 0;
    const int messageIndent = m_.window.messageIndent;
    if (isOpeningBracket(first)) {
        c_.indent = m_.window.quoteIndent ? 2 : 0;
    } else if (messageIndent == 1) {
        c_.indent = 2;
        // Only the first line of an empty backlog entry gets the space. The pen is moved by hand
        // to where advanceLine puts a line with indent 2, and no glyph is added for the space.
        if (e_.backlog.current().text.empty()) {
            appendBacklogText(e_, kFullWidthSpace);
            c_.column = 2;
            c_.x = fullAdvance();
        }
    } else {
        c_.indent = messageIndent == 2 ? 2 : 0;
    }
}

// A hanging mark at the margin stays on the line unless another one follows it.
bool LineLayout::hangs(size_t i) const {
    if (charLength(text_, i) != 2 || !isHangingCode(codeAt(text_, i))) return false;
    const size_t next = i + 2;
    // With two hanging marks in a row at the margin, the first does not hang, so the line breaks
    // before it and both start the next row.
    return next >= text_.size() || charLength(text_, next) != 2 ||
           !isHangingCode(codeAt(text_, next));
}

void LineLayout::place(size_t i, size_t length) {
    const auto lead = static_cast<uint8_t>(text_[i]);
    const auto trail = length == 2 ? static_cast<uint8_t>(text_[i + 1]) : uint8_t(0);
    int advance = length == 2 ? fullAdvance() : fullAdvance() / 2;
    CString* main = mainLayer(e_);
    // In jump mode no glyph is rendered, but the column, pen, deadline and ruby base count below
    // still advance. The same holds when the layer is full and addCharacter returns -1.
    if (main && !e_.jumpMode) {
        const int index = main->addCharacter(c_.x, c_.y + m_.window.lineSpacing, lead, trail);
        if (index >= 0) {
            alignOpeningBracket(*main, index);
            // A proportional font moves the pen by the glyph's own advance plus the pitch, halved
            // for single bytes; a fixed one keeps the nominal advance.
            if (!main->fixedPitch())
                advance =
                    (length == 2 ? m_.window.pitch : m_.window.pitch / 2) + main->advance(index);
        }
    }
    c_.column += static_cast<int>(length);
    c_.x += advance;
    // Each character adds its reading time here; finishWait then adds the current clock, which
    // turns the sum into a point in time.
    m_.autoDeadline += static_cast<uint32_t>(e_.settings.AutoChar + m_.speed);
    if (inRuby_) ++rubyBase_;
}

// An opening bracket that starts the window ends where a full-width character would end.
void LineLayout::alignOpeningBracket(CString& main, int index) {
    if (index != 0 || main.fixedPitch() || !isOpeningBracket(main.code(0))) return;
    const uint16_t code = main.code(0);
    // With font size 24 and a bracket advance of 10, the bracket is added again 14 to the right.
    const int shift = m_.window.fontSize - main.advance(0);
    // Setting the count to 0 makes the next addCharacter reuse slot 0. The code is read before
    // that, since the slot is overwritten.
    main.count = 0;  // placed again at its aligned position
    main.visible = main.fadeIndex = 0;
    main.addCharacter(main.characterX(0) + shift, main.characterY(0), uint8_t(code >> 8),
                      uint8_t(code & 0xFF));
}

// Runs `[name args]`. The text before it is logged first; every command except the `n`
// family is kept in the log with its brackets, so that laying the log out again repeats it.
bool LineLayout::runInline(size_t open) {
    log(open);
    // Without a closing bracket, close is the text's length, so the rest of the line becomes the
    // command; the min calls below keep the offsets inside the text.
    const size_t close = findByte(text_, open + 1, ']');
    std::string_view body = text_.substr(open + 1, close - open - 1);
    const size_t space = body.find(' ');
    const std::string_view name = body.substr(0, space);
    std::string_view args =
        space == std::string_view::npos ? std::string_view{} : body.substr(space + 1);
    if (!name.empty() && name[0] != 'n')
        appendBacklogText(e_, text_.substr(open, std::min(close + 1, text_.size()) - open));
    // This must be set before the command runs: the command can lay out text or move the cursor,
    // and run() continues from lineStart afterwards.
    c_.lineStart = static_cast<int>(std::min(close + 1, text_.size()));
    const auto it = e_.commandTable.find(crc32(name));
    if (it == e_.commandTable.end()) {
        setCommandName(e_, name);
        errorc(e_, msg::kUnknownCommand, true);
        // An unknown command is reported and the layout goes on after its bracket; only a quit
        // request ends the pass.
        return true;
    }
    runOwnCommand(e_, it->second, args);
    return !e_.quitRequested;
}

// The ruby text from `from` to `}`; the index after `}` (the line's end when it is missing).
size_t LineLayout::layoutRuby(size_t from) {
    const size_t close = findByte(text_, from, '}');
    if (!e_.jumpMode) placeRuby(text_.substr(from, close - from));
    // When `}` is missing, inRuby_ stays set, which is how endOfLine knows to report the error.
    if (close >= text_.size()) return text_.size();
    inRuby_ = false;
    return close + 1;
}

void LineLayout::placeRuby(std::string_view ruby) {
    CString* main = mainLayer(e_);
    CString* layer = rubyLayer(e_);
    if (!main || !layer) return;
    // Measure by adding, then place again where the widths say.
    const int first = layer->count;
    std::vector<uint16_t> codes;
    std::vector<int> widths;
    for (size_t i = 0; i < ruby.size(); i += charLength(ruby, i)) {
        const uint16_t code = codeAt(ruby, i);
        // The layer takes a lead and a trail byte, so a single-byte code goes in as the lead with
        // trail 0: 0x41 becomes (0x41, 0) and 0x8175 becomes (0x81, 0x75).
        const int index = layer->addCharacter(0, c_.y, uint8_t(code > 255 ? code >> 8 : code),
                                              uint8_t(code > 255 ? code & 0xFF : 0));
        // When the layer is full, the ruby is cut to the characters that were accepted.
        if (index < 0) break;
        codes.push_back(code);
        widths.push_back(layer->advance(index));
    }
    // The measuring pass is undone completely: count, reveal positions, pauses and rubyAppear all
    // go back to `first`. If one were left, it would refer to characters that are about to be
    // placed again.
    layer->count = first;
    layer->visible = std::min(layer->visible, first);
    layer->fadeIndex = std::min(layer->fadeIndex, first);
    std::erase_if(layer->pauses, [first](int p) { return p >= first; });
    m_.rubyAppear.resize(size_t(first));

    const int n = rubyBase_, r = static_cast<int>(codes.size());
    if (r == 0) return;
    // Base characters may be missing from the main layer when it is full. Their positions cannot
    // be used then, and the pen position saved at `{` stands in.
    const bool basesPlaced = n > 0 && rubyFirst_ + n <= main->count;
    std::vector<int> xs(static_cast<size_t>(r));
    // With as many ruby characters as bases, each is centred over its own: a width of 12 over an
    // advance of 24 starts 6 in.
    if (r == n && basesPlaced) {
        for (int k = 0; k < r; ++k)
            xs[size_t(k)] = main->characterX(rubyFirst_ + k) +
                            (main->advance(rubyFirst_ + k) - widths[size_t(k)]) / 2;
    } else {
        // Otherwise the ruby is spread over the whole base with equal gaps, also at both ends.
        // Four characters of 12 over a span of 72 leave 24, a gap of 24 / 5 = 4, and start at 4,
        // 20, 36 and 52. A ruby of 96 over 72 has no gap and starts 12 left of the base.
        const int left = basesPlaced ? main->characterX(rubyFirst_) : rubyStartX_;
        const int right = main->fixedPitch() ? c_.column * fullAdvance() / 2 : c_.x;
        const int span = right - left;
        int width = 0;
        for (int w : widths) width += w;
        const int gap = width > span ? 0 : (span - width) / (r + 1);
        int x = width > span ? left - (width - span) / 2 : left + gap;
        for (int k = 0; k < r; ++k) {
            xs[size_t(k)] = x;
            x += widths[size_t(k)] + gap;
        }
    }
    // Each ruby character gets one rubyAppear entry, so the list stays parallel to the layer. With
    // two bases and four ruby characters, k x n / r gives 0, 0, 1, 1: two appear with each base.
    for (int k = 0; k < r; ++k) {
        const uint16_t code = codes[size_t(k)];
        layer->addCharacter(xs[size_t(k)], c_.y, uint8_t(code > 255 ? code >> 8 : code),
                            uint8_t(code > 255 ? code & 0xFF : 0));
        // Spread evenly over the base characters' reveal.
        m_.rubyAppear.push_back(rubyFirst_ + (n > 0 ? k * n / r : 0));
    }
}

// Single-byte text wraps at spaces: the next word must end before the right margin.
bool LineLayout::wordBreaksAt(size_t space) const {
    size_t end = space + 1;
    while (end < text_.size()) {
        const char b = text_[end];
        if (b == ' ' || b == '\f' || b == '\0') break;
        if (text_.substr(end, 3) == "[n]" || text_.substr(end, 3) == "[n ") break;
        end += charLength(text_, end);
    }
    // The count includes the space itself. At column 30 of 40, a word of nine bytes reaches 40 and
    // wraps, while one of eight reaches 39 and stays.
    return c_.column + static_cast<int>(end - space) >= lineWidth();
}

void LineLayout::restoreFontSize() {
    // The fonts are reopened only when a size really changed during the pass.
    if (m_.window.fontSize == savedSize_ && m_.window.fontSize2 == savedSize2_) return;
    m_.window.fontSize = savedSize_;
    m_.window.fontSize2 = savedSize2_;
    reopenMessageFonts(e_);
}

bool LineLayout::finishWait(int kind, bool last) {
    m_.autoDeadline += e_.clock.timeGetTime() + static_cast<uint32_t>(m_.autoWait + m_.speed);
    storeBacklogLineCount(e_);
    // A page wait at the end of the line starts the next one with a fresh cursor. Another wait
    // there resets only the offset, so the next line goes on at the same pen position. In mid-line
    // the offset stays, and layoutText saves it as the place to resume.
    if (last && kind == kWaitPage) {
        ++m_.pageCount;
        c_ = LayoutCursor{};
    } else if (last) {
        c_.lineStart = 0;
    }
    restoreFontSize();
    e_.lastWaitKind = kind;
    return true;
}

bool LineLayout::endOfLine() {
    if (inRuby_) {
        errorc(e_, kBadRuby, true);
        inRuby_ = false;
    }
    log(text_.size());
    if (end_ == LineEnd::Replay) {
        restoreFontSize();
        return true;
    }
    const int blank = m_.window.blankLineWait;
    int kind = m_.window.eolWait;
    // This applies when the next line is empty. With bit 4 set, two empty lines make a page wait
    // and one makes a click wait; without it, the setting is itself the wait kind.
    if (blank != 0 && next_ == 0)
        kind = (blank & 4) ? (afterNext_ == 0 ? kWaitPage : kWaitClick) : blank;
    if (kind != 0) return finishWait(kind, true);
    appendBacklogLineBreak(e_, 0);
    restoreFontSize();  // first, so the next row starts tracking the restored size
    advanceLine(e_);
    // Only y survives. Column 0 makes the next line choose its own indent in run(), so the one
    // advanceLine just applied must not remain.
    c_ = LayoutCursor{0, 0, 0, c_.y, 0};
    // Without a window nothing waits, so a message ends with the block it stands in.
    if (!mainLayer(e_) && next_ == 0) e_.backlog.current().text.clear();
    e_.lastWaitKind = kWaitNone;
    return true;
}

bool LineLayout::run() {
    size_t i = static_cast<size_t>(c_.lineStart);
    // A line resumed past its start keeps the indent chosen earlier, because its column is no
    // longer 0.
    if (c_.column == 0) chooseIndent(i);
    while (i < text_.size()) {
        const char b = text_[i];
        const size_t length = charLength(text_, i);
        if (length == 2) {
            if (c_.column >= lineWidth() && !hangs(i)) breakLine(i);
            place(i, 2);
            i += 2;
            continue;
        }
        // A case that ends in `break` goes on to place the byte as ordinary text after the switch;
        // one that ends in `continue` has consumed it.
        switch (b) {
            case '@':
            case '\\':
            case '&': {
                const int kind = b == '@' ? kWaitClick : b == '\\' ? kWaitPage : kWaitClickNoPage;
                // The text before the marker is logged and the marker itself is stepped over, so
                // it never enters the backlog and a replay does not meet it.
                log(i);
                c_.lineStart = static_cast<int>(++i);
                const bool last = i >= text_.size();
                // Nobody comes back to the rest of a line that cannot be resumed.
                if (resumable_ || last) return finishWait(kind, last);
                e_.lastWaitKind = kind;
                continue;
            }
            case '[':
                if (!runInline(i)) {
                    restoreFontSize();
                    return false;
                }
                // The command may have moved the cursor, so the position is taken from it again.
                i = static_cast<size_t>(c_.lineStart);
                continue;
            case '{':
                // lineStart does not move here, so the braces and the ruby text are logged with
                // the line, and a replay can build the ruby again.
                inRuby_ = true;
                rubyFirst_ = mainLayer(e_) ? mainLayer(e_)->count : 0;
                rubyBase_ = 0;
                rubyStartX_ = c_.x;
                ++i;
                continue;
            case '}':
                // A closing brace without an open ruby is shown as text.
                if (!inRuby_) break;
                inRuby_ = false;
                ++i;
                continue;
            case '/':
                // Inside braces the slash separates the base from its ruby; elsewhere it breaks
                // the line.
                if (inRuby_) {
                    i = layoutRuby(i + 1);
                    continue;
                }
                i = forcedBreak(i);
                continue;
            case '\f':
            case '\n':
                i = forcedBreak(i);
                continue;
            case ' ':
                if (!wordBreaksAt(i)) break;
                // The space at the break is dropped: it is neither placed on the new row nor
                // logged, as the line break replaces it.
                breakLine(i);
                c_.lineStart = static_cast<int>(++i);
                continue;
            default:
                break;
        }
        if (c_.column >= lineWidth()) breakLine(i);
        place(i, 1);
        ++i;
    }
    return endOfLine();
}

std::string_view withoutCarriageReturn(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

}  // namespace

double messageScale(const Engine& engine) {
    return engine.renderer && engine.renderer->screen.renderScale > 0
               ? engine.renderer->screen.renderScale
               : 1.0;
}

int messagePixelSize(const Engine& engine, int size) {
    // Rounds halves up: size 25 at scale 1.5 is 37.5 and becomes 38.
    return static_cast<int>(std::floor(size * messageScale(engine) + 0.5));
}

void reopenMessageFonts(Engine& engine) {
    FontState* fonts = engine.fonts.get();
    if (!fonts) return;
    const double scale = messageScale(engine);
    const int size = engine.messages.window.fontSize;
    if (fonts->mainLayer)
        fonts->mainLayer->setFont(fonts->fontName, messagePixelSize(engine, size),
                                  messageLayerStyle(fonts->style, scale, false));
    if (fonts->rubyLayer)
        fonts->rubyLayer->setFont(fonts->fontName, messagePixelSize(engine, size / 2),
                                  messageLayerStyle(fonts->style, scale, true));
}

void clearMessageLayers(Engine& engine) {
    if (CString* main = mainLayer(engine)) main->clear();
    if (CString* ruby = rubyLayer(engine)) ruby->clear();
    // rubyAppear holds one entry per ruby character and has to be emptied together with the layer.
    engine.messages.rubyAppear.clear();
}

void advanceLine(Engine& engine) {
    MessageState& m = engine.messages;
    int tallest = m.window.fontSize;
    if (CString* main = mainLayer(engine)) {
        // The row is as high as its tallest font, so a large size used earlier in the line still
        // counts. Layer sizes are screen pixels and are scaled back: 36 at scale 1.5 is 24.
        // Tracking then restarts from the current size.
        const int pixels = std::max(main->lineTallest, main->pixelSize());
        tallest = static_cast<int>(std::floor(pixels / messageScale(engine) + 0.5));
        main->lineTallest = main->pixelSize();
    }
    // Text that is never cleared goes on down; its pen stops far below any screen rather
    // than running past the int range.
    m.cursor.y = int(std::clamp<int64_t>(int64_t{m.cursor.y} + m.window.lineSpacing + tallest,
                                         -limits::kCoordinate, limits::kCoordinate));
    m.cursor.column = m.cursor.indent;
    // The indent counts half-width cells: indent 2 with font size 24 and pitch 2 puts x at 26, one
    // full character in.
    m.cursor.x = m.cursor.indent * (m.window.fontSize + m.window.pitch) / 2;
}

bool layoutText(Engine& engine, std::string_view text, size_t nextLength, size_t afterNextLength) {
    text = withoutCarriageReturn(text);
    LayoutCursor& cursor = engine.messages.cursor;
    // The saved offset may lie beyond this line's end, so it is limited to the text before the
    // pass uses it as an index.
    cursor.lineStart = std::clamp(engine.position.resumeOffset, 0, static_cast<int>(text.size()));
    LineLayout layout(engine, text, engine.messageSuffixLabel != 0, LineEnd::Script, nextLength,
                      afterNextLength);
    const bool ok = layout.run();
    // An offset of 0 means that the line is finished; anything else is where the next call picks
    // it up.
    engine.position.resumeOffset = cursor.lineStart;
    engine.position.resumingMidLine = cursor.lineStart != 0;
    return ok && !engine.quitRequested;
}

bool layoutString(Engine& engine, std::string_view text) {
    LayoutCursor& cursor = engine.messages.cursor;
    // The pass uses the shared cursor, so the caller's offset into its own line is kept and put
    // back. Column and pen stay where the string ended.
    const int lineStart = cursor.lineStart;
    cursor.lineStart = 0;
    // A string is never resumed, and no blank script line follows it.
    LineLayout layout(engine, text, false, LineEnd::Script, 1, 1);
    const bool ok = layout.run();
    cursor.lineStart = lineStart;
    return ok;
}

void relayoutBacklog(Engine& engine) {
    MessageState& m = engine.messages;
    EString& log = engine.backlog.current().text;
    std::string_view text = log;
    // The indent space is logged again by the layout itself.
    if (m.window.messageIndent == 1 && text.substr(0, 2) == kFullWidthSpace) text.remove_prefix(2);
    // The text has to be copied: the view points into the log, which is cleared next and filled
    // again by the pass.
    const EString source(text);
    log.clear();
    clearMessageLayers(engine);
    // The offset belongs to the script line, not to the log, so it is restored after the replay
    // while the pen keeps its new position.
    const int lineStart = m.cursor.lineStart;
    m.cursor = LayoutCursor{};
    LineLayout layout(engine, source, false, LineEnd::Replay, 1, 1);
    layout.run();
    m.cursor.lineStart = lineStart;
}

EString transcriptLine(const Engine& engine, std::string_view text) {
    EString out;
    const EString& name = engine.backlog.current().name;
    if (!name.empty()) {
        out += "\x81\x79";  // 【
        out += name;
        out += "\x81\x7a";  // 】
    }
    // Limiting the offset keeps substr from throwing when it lies past the end; the transcript
    // text is then empty.
    const size_t from = std::min(static_cast<size_t>(engine.position.resumeOffset), text.size());
    out += withoutCarriageReturn(text.substr(from));
    return out;
}

}  // namespace tsumugi
