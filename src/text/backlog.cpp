#include "text/backlog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/engine.h"
#include "core/report.h"
#include "graphics/camera.h"
#include "graphics/sprite.h"
#include "render/renderer_state.h"
#include "text/font_state.h"

namespace tsumugi {
namespace {

constexpr std::string_view kFullWidthSpace = "\x81\x40";  // 　
constexpr char kLineBreak = '\f';

// The longest prefix of `text` of at most `room` bytes that does not split a character.
std::string_view wholeCharacters(std::string_view text, size_t room) {
    size_t end = 0;
    while (end < text.size()) {
        const size_t length = cc::isLead(static_cast<uint8_t>(text[end])) ? 2 : 1;
        if (end + length > room) break;
        end += length;
    }
    return text.substr(0, std::min(end, text.size()));
}

void appendLimited(EString& target, std::string_view text, size_t capacity) {
    if (target.size() + 1 >= capacity) return;
    target.append(wholeCharacters(text, capacity - 1 - target.size()));
}

// Sprites a backlog page remembers: on screen, visible, and neither part of the message
// window, a system sprite nor excluded with load flag 0x200.
bool recordable(const SpriteRecord& r, const SpriteState& s) {
    if (r.flags & kSpriteDelete) return false;
    if (spriteKind(r) == kKindRenderTexture || r.fileName[0] == '\0') return false;
    if (s.alpha <= 0 || s.group != 0) return false;
    return (s.loadFlags & (0x01 | 0x08 | 0x200)) == 0;
}

BacklogImage imageRecord(const SpriteRecord& r, const SpriteState& s) {
    BacklogImage image;
    image.fileName = r.fileName;
    image.subName = EString(r.subName, strnlen(r.subName, sizeof r.subName));
    image.maskName = EString(r.maskFileName, strnlen(r.maskFileName, sizeof r.maskFileName));
    image.kind = spriteKind(r);
    image.blendMode = s.blendMode;
    image.cellGrid = s.cellGrid;
    image.cell = s.cell;
    image.x = s.x;
    image.y = s.y;
    image.anchorX = s.anchorX;
    image.anchorY = s.anchorY;
    image.scaleX = s.scaleX * 100;
    image.scaleY = s.scaleY * 100;
    image.rotation = -s.rotZ;
    image.alpha = s.alpha;
    image.colourOp = s.colourOp;
    image.colourFactor = s.colourFactor;
    image.maskProgress = s.maskProgress;
    image.maskInvert = s.maskInvert;
    return image;
}

// The displayed camera: position in pixels, zoom in percent (getImgLog draws with them).
void storeCamera(Engine& engine, BacklogEntry& entry) {
    const CameraState& c = engine.renderer->camera;
    auto value = [&](int channel) {
        const double v = std::round(c.channels[size_t(channel)].value[size_t(c.index)]);
        return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    };
    entry.screenX = value(kCamX);
    entry.screenY = value(kCamY);
    entry.screenW = value(kCamW);
    entry.screenH = value(kCamH);
}

}  // namespace

const BacklogEntry& Backlog::back(int back) const {
    // In 64 bits: any int back is a valid offset, wrapping round the ring.
    const int64_t n = kBacklogEntries;
    const int i = int(((int64_t{index} - back) % n + n) % n);
    return entries[size_t(i)];
}

void appendBacklogText(Engine& engine, std::string_view text) {
    appendLimited(engine.backlog.current().text, text, kBacklogTextSize);
}

void appendBacklogLineBreak(Engine& engine, int indentColumns) {
    EString separator(1, kLineBreak);
    if (indentColumns == 2) separator += kFullWidthSpace;
    appendBacklogText(engine, separator);
}

void setBacklogName(Engine& engine, std::string_view name) {
    EString& target = engine.backlog.current().name;
    target.clear();
    appendLimited(target, name, kBacklogNameSize);
}

void storeBacklogLineCount(Engine& engine) {
    BacklogEntry& entry = engine.backlog.current();
    const auto lines = 1 + std::count(entry.text.begin(), entry.text.end(), kLineBreak);
    entry.lineCount = static_cast<uint8_t>(std::min<long>(lines + 1, 255));
}

void recordBacklogOrigin(Engine& engine, int line) {
    BacklogEntry& entry = engine.backlog.current();
    entry.origin = engine.slots[engine.position.slot].id;
    entry.line = static_cast<uint16_t>(line);
    // What a return to this message restores: the snapshot then current, and the flag.
    entry.pushDepth = static_cast<uint16_t>(engine.persist.saves.pushDepth);
    entry.saveFlag = engine.persist.saves.saveFlag;
}

std::vector<BacklogImage> captureBacklogImages(Engine& engine) {
    std::vector<BacklogImage> images;
    SpriteTable& t = engine.sprites;
    const auto group = t.groups.find(0);
    if (group == t.groups.end()) return images;
    for (const auto& [key, n] : group->second.tree) {
        const SpriteState* s = displayedState(t, n);
        if (s && recordable(t.records[n], *s)) images.push_back(imageRecord(t.records[n], *s));
    }
    return images;
}

void commitBacklogPage(Engine& engine, bool keepEntry) {
    Backlog& log = engine.backlog;
    BacklogEntry& entry = log.current();
    entry.images = captureBacklogImages(engine);
    if (entry.images.size() > size_t(kBacklogImageLimit)) {
        // "バックログイメージの画像数が" count "です"
        errorc(engine,
               "\x83\x6f\x83\x62\x83\x4e\x83\x8d\x83\x4f\x83\x43\x83\x81\x81\x5b\x83\x57\x82\xcc"
               "\x89\xe6\x91\x9c\x90\x94\x82\xaa" +
                   std::to_string(entry.images.size()) + "\x82\xc5\x82\xb7",
               true);
        // The frontmost sprites (drawn last) are the ones a reader recognises the page by.
        entry.images.erase(entry.images.begin(), entry.images.end() - kBacklogImageLimit);
    }
    storeCamera(engine, entry);
    engine.messages.autoDeadline = 0;
    engine.messages.pageCount = 0;
    engine.lastWaitKind = 0;
    if (keepEntry) {
        // The next page continues the same entry on a new line.
        if (!entry.text.empty()) appendBacklogLineBreak(engine, 0);
        return;
    }
    // A kept entry is still the same entry: only advancing brings one more into use.
    log.logCount = std::min(log.logCount + 1, kBacklogEntries);
    log.index = (log.index + 1) % kBacklogEntries;
    log.current().text.clear();
    log.current().name.clear();
}

void resetBacklog(Engine& engine) {
    Backlog& log = engine.backlog;
    for (BacklogEntry& entry : log.entries) entry = BacklogEntry{};
    log.index = 0;
    log.logCount = 1;
    engine.messages.pageCount = 0;
}

}  // namespace tsumugi
