// The comparison of two recorded frames and the drawing of the parts that changed.
#include "render/compose_partial.h"

#include <algorithm>

#include "render/renderer_state.h"

namespace tsumugi {
namespace {

using namespace platform;

constexpr size_t kMaxRects = 6;        // a draw is repeated once per rectangle it meets
constexpr size_t kMaxBoxes = 64;       // more changed boxes than this: their bounding box
constexpr size_t kMaxLcsCells = 1u << 18;  // larger middles count as changed entirely
constexpr double kMostOfTheTarget = 0.6;

bool sameOperation(const DrawRecord& a, const DrawRecord& b) {
    return a.hash == b.hash && a.left == b.left && a.top == b.top && a.right == b.right &&
           a.bottom == b.bottom;
}

int64_t area(const RECT& r) {
    return int64_t(r.right - r.left) * (r.bottom - r.top);
}

RECT united(const RECT& a, const RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool meet(const RECT& a, const RECT& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

void addBox(std::vector<RECT>& boxes, const DrawRecord& d) {
    if (d.left < d.right && d.top < d.bottom) boxes.push_back({d.left, d.top, d.right, d.bottom});
}

// Marks the operations of a[i..) and b[j..) (lengths n, m) that a longest common
// subsequence pairs up; the others are the changes.
void unmatchedInMiddle(const std::vector<DrawRecord>& a, size_t i, size_t n,
                       const std::vector<DrawRecord>& b, size_t j, size_t m,
                       std::vector<RECT>& boxes) {
    if (n * m > kMaxLcsCells) {
        for (size_t k = 0; k < n; ++k) addBox(boxes, a[i + k]);
        for (size_t k = 0; k < m; ++k) addBox(boxes, b[j + k]);
        return;
    }
    // lcs[x][y]: the longest common subsequence of a[i+x..] and b[j+y..].
    std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
    auto at = [&](size_t x, size_t y) -> uint32_t& { return lcs[x * (m + 1) + y]; };
    for (size_t x = n; x-- > 0;)
        for (size_t y = m; y-- > 0;)
            at(x, y) = sameOperation(a[i + x], b[j + y]) ? at(x + 1, y + 1) + 1
                                                          : std::max(at(x + 1, y), at(x, y + 1));
    size_t x = 0, y = 0;
    while (x < n && y < m) {
        if (sameOperation(a[i + x], b[j + y])) {
            ++x;
            ++y;
        } else if (at(x + 1, y) >= at(x, y + 1)) {
            addBox(boxes, a[i + x++]);
        } else {
            addBox(boxes, b[j + y++]);
        }
    }
    for (; x < n; ++x) addBox(boxes, a[i + x]);
    for (; y < m; ++y) addBox(boxes, b[j + y]);
}

// Joins boxes that meet, then the pairs whose union grows least, until few remain.
std::vector<RECT> merged(std::vector<RECT> boxes) {
    if (boxes.size() > kMaxBoxes) {
        RECT all = boxes[0];
        for (const RECT& r : boxes) all = united(all, r);
        return {all};
    }
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < boxes.size() && !joined; ++i)
            for (size_t k = i + 1; k < boxes.size() && !joined; ++k)
                if (meet(boxes[i], boxes[k])) {
                    boxes[i] = united(boxes[i], boxes[k]);
                    boxes.erase(boxes.begin() + std::ptrdiff_t(k));
                    joined = true;
                }
    }
    while (boxes.size() > kMaxRects) {
        size_t bi = 0, bk = 1;
        int64_t best = INT64_MAX;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t k = i + 1; k < boxes.size(); ++k) {
                const int64_t growth =
                    area(united(boxes[i], boxes[k])) - area(boxes[i]) - area(boxes[k]);
                if (growth < best) best = growth, bi = i, bk = k;
            }
        boxes[bi] = united(boxes[bi], boxes[bk]);
        boxes.erase(boxes.begin() + std::ptrdiff_t(bk));
    }
    return boxes;
}

}  // namespace

std::vector<RECT> changedRects(const std::vector<DrawRecord>& before,
                               const std::vector<DrawRecord>& after, int width, int height) {
    size_t head = 0;
    while (head < before.size() && head < after.size() &&
           sameOperation(before[head], after[head]))
        ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           sameOperation(before[before.size() - 1 - tail], after[after.size() - 1 - tail]))
        ++tail;
    std::vector<RECT> boxes;
    unmatchedInMiddle(before, head, before.size() - head - tail, after, head,
                      after.size() - head - tail, boxes);
    std::vector<RECT> rects = merged(std::move(boxes));
    int64_t covered = 0;
    for (const RECT& r : rects) covered += area(r);
    if (double(covered) >= kMostOfTheTarget * double(width) * double(height))
        return {RECT{0, 0, width, height}};
    return rects;
}

void forgetPreviousFrame(Engine& engine) {
    PartialFrame& f = engine.renderer->partial;
    f.previous.clear();
    f.target = nullptr;
    f.targetVersion = 0;
}

void drawChangedParts(Engine& engine, Surface* target, const PartialScene& scene) {
    RendererState& r = *engine.renderer;
    PartialFrame& f = r.partial;
    Device& d = *r.device;
    if (!f.enabled || r.multiSampleType >= 2) {
        f.backBufferChanges.reset();
        forgetPreviousFrame(engine);
        return scene(engine, target, true);
    }
    // The first pass draws the side targets and records the frame target's part.
    std::vector<DrawRecord> records;
    const bool known = f.target == target->owner() && f.targetVersion == target->contentVersion();
    d.setRecorder(&records, target);
    scene(engine, target, true);
    d.setRecorder(nullptr, nullptr);
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    const int w = int(desc.Width), h = int(desc.Height);
    std::vector<RECT> rects =
        known ? changedRects(f.previous, records, w, h) : std::vector<RECT>{RECT{0, 0, w, h}};
    if (!rects.empty()) {
        const bool whole = rects.size() == 1 && area(rects[0]) == int64_t(w) * h;
        if (!whole) d.setClipRects(target, rects);
        scene(engine, target, false);
        d.setClipRects(nullptr, {});
    }
    f.previous = std::move(records);
    f.target = target->owner();
    f.targetVersion = target->contentVersion();
    if (target != r.g_pBackBuffer.get()) {
        f.backBufferChanges.reset();  // a presenter then draws the whole back buffer
        return;
    }
    // The parts of a frame drawn but never presented still wait to be shown.
    if (!f.backBufferChanges) f.backBufferChanges.emplace();
    std::vector<RECT>& changed = f.backBufferChanges->rects;
    changed.insert(changed.end(), rects.begin(), rects.end());
}

}  // namespace tsumugi
