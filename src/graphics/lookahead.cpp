// Invariants: `names` is written only while no thread runs; the thread reads `names`, the
// position atomics and the cache (under its guard), and nothing else of the engine except
// the immutable file indexes.
#include "graphics/lookahead.h"

#include "core/engine.h"
#include "graphics/image_cache.h"
#include "platform/clock.h"
#include "script/tokenizer.h"

namespace tsumugi {
namespace {

constexpr int kLinesAhead = 20;
constexpr std::string_view kOpenName = "\x81\x79";   // 【
constexpr std::string_view kCloseName = "\x81\x7a";  // 】

std::string_view unquoted(std::string_view piece) {
    if (piece.size() >= 2 && (piece[0] == '"' || piece[0] == '\'') && piece.back() == piece[0])
        return piece.substr(1, piece.size() - 2);
    return piece;
}

// The size-letter rule of speaker lines: a face image in the small size when the number
// after the comma says so. Changes the remembered pattern itself.
bool applySizeLetters(std::string_view line, size_t comma, EString& pattern) {
    if (comma + 4 > line.size()) return false;
    int number = 0;
    for (size_t i = comma + 1; i < comma + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        number = number * 10 + (line[i] - '0');
    }
    if (number % 300 >= 100) return false;
    const size_t n = pattern.size();
    if (n >= 5 && (pattern[n - 5] == 'M' || pattern[n - 5] == 'L')) {
        pattern[n - 5] = 'S';
        const bool upper = n >= 7 && cc::isUpper(static_cast<uint8_t>(pattern[n - 7]));
        const size_t back = upper ? 24 : 23;
        if (n >= back) pattern[n - back] = 'S';
    }
    return true;
}

// Position of the "," between 【 and 】 of a speaker line, or npos.
size_t speakerComma(std::string_view line) {
    if (line.substr(0, 2) != kOpenName) return std::string_view::npos;
    for (size_t i = 2; i + 1 < line.size(); i += sjisCharLength(line, i)) {
        if (line.substr(i, 2) == kCloseName) return std::string_view::npos;
        if (line[i] == ',') return i;
    }
    return std::string_view::npos;
}

void addName(const Engine& engine, std::vector<EString>& list, const EString& expanded) {
    if (expanded.size() > 2) list.push_back(resolveImageName(engine, expanded, nullptr));
}

void collectCommandNames(const Engine& engine, Lookahead& la, const ScriptLine& line,
                         EString& speakerPattern, std::vector<EString>& out) {
    for (size_t t = 0; t + 1 < line.size(); t += 2) {
        const uint32_t hash = crc32(line[t]);
        const auto pieces = splitPieces(line[t + 1], ',', false);
        std::vector<std::string_view> args;
        for (std::string_view p : pieces) args.push_back(unquoted(p));
        if (const auto c = la.commandPatterns.find(hash); c != la.commandPatterns.end())
            addName(engine, out, expandLookaheadPattern(c->second, args));
        if (const auto s = la.speakerPatterns.find(hash); s != la.speakerPatterns.end()) {
            speakerPattern = expandLookaheadPattern(s->second, args);
            addName(engine, out, speakerPattern);
        }
    }
}

// The first line the look-ahead considers: after the current one, or inside a subroutine
// after the line saved in the outermost call frame.
int firstLineAhead(const Engine& engine) {
    const InterpreterPosition& pos = engine.position;
    if (pos.gosubDepth > 0 && !pos.gosubFrames.empty()) return pos.gosubFrames[0].returnLine + 1;
    return pos.line + 1;
}

void decodeAhead(Engine& engine, const EString& name) {
    ImageCache& cache = engine.imageCache;
    const uint64_t key = crc64(name);
    if (cacheContains(cache, key, ImageCache::kLookahead)) return;
    // Inserted as decoded: from now on the main side may hold the same image, so it is only read.
    const SharedImage image = shareImage(decodeImageQuietly(engine, name));
    if (!image) return;
    if (uint64_t(image->width) * uint64_t(image->height) * 4 < kUncachedImageBytes)
        cacheInsert(cache, key, image, ImageCache::kLookahead);
    // An image naming another by its name tag brings that one too, from the same folder.
    const std::string_view tag(image->name);
    if (!tag.empty()) {
        const size_t slash = name.find_last_of('/');
        const EString other = (slash == EString::npos ? EString() : name.substr(0, slash + 1)) + EString(tag);
        const uint64_t otherKey = crc32(other);
        if (!cacheContains(cache, otherKey, ImageCache::kLookahead))
            cacheInsert(cache, otherKey, shareImage(decodeImageQuietly(engine, other)),
                        ImageCache::kLookahead);
    }
}

void lookaheadThread(Engine* engine, uint64_t file) {
    Lookahead& la = engine->lookahead;
    int lastLine = -1;
    while (la.runState.load() == 1 && la.currentFile.load(std::memory_order_relaxed) == file) {
        const int line = la.currentLine.load(std::memory_order_relaxed);
        if (line != lastLine && la.currentSlot.load(std::memory_order_relaxed) == 2) {
            lastLine = line;
            const int end = std::min<int>(line + kLinesAhead, static_cast<int>(la.names.size()) - 1);
            for (int i = std::max(line, 0); i <= end && la.runState.load() == 1; ++i)
                for (const EString& name : la.names[static_cast<size_t>(i)]) decodeAhead(*engine, name);
        }
        platform::sleepRealMs(1);
    }
    la.runState.store(-1);
}

}  // namespace

Lookahead::~Lookahead() {
    runState.store(0);
    if (thread.joinable()) thread.join();
}

EString expandLookaheadPattern(std::string_view pattern, const std::vector<std::string_view>& args) {
    EString out;
    for (size_t i = 0; i < pattern.size(); i += sjisCharLength(pattern, i)) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const size_t arg = static_cast<size_t>(pattern[i + 1] - '1');
            if (arg < args.size()) out += args[arg];
            ++i;
            continue;
        }
        out.append(pattern.substr(i, sjisCharLength(pattern, i)));
    }
    return out;
}

void stopLookahead(Engine& engine) {
    Lookahead& la = engine.lookahead;
    if (!la.thread.joinable()) return;
    if (la.runState.load() != -1) la.runState.store(0);
    // The thread polls every millisecond and stops within one image decode.
    la.thread.join();
}

void buildLookahead(Engine& engine) {
    if (!engine.settings.LookaHead || engine.imageCache.capacity == 0) return;
    stopLookahead(engine);
    Lookahead& la = engine.lookahead;
    const auto& lines = engine.slots[engine.position.slot].lines;
    la.names.assign(lines.size(), {});
    EString speakerPattern;
    bool any = false;
    for (size_t i = static_cast<size_t>(std::max(firstLineAhead(engine), 0)); i < lines.size(); ++i) {
        const EString& first = lines[i][0];
        if (first.empty() || first[0] == ';') continue;
        std::vector<EString>& out = la.names[i];
        if (cc::isLetter(static_cast<uint8_t>(first[0]))) {
            collectCommandNames(engine, la, lines[i], speakerPattern, out);
        } else if (const size_t comma = speakerComma(first);
                   comma != std::string_view::npos && !speakerPattern.empty()) {
            if (applySizeLetters(first, comma, speakerPattern)) addName(engine, out, speakerPattern);
        }
        any = any || !out.empty();
    }
    if (!any) return;
    const InterpreterPosition& pos = engine.position;
    noteLookaheadPosition(la, pos.slot, pos.line, engine.slots[pos.slot].id);
    la.runState.store(1);
    la.thread = std::thread(lookaheadThread, &engine, engine.slots[pos.slot].id);
}

}  // namespace tsumugi
