// The reveal of the laid-out text: characters appear one per message-speed period from
// revealStart on, each fading in over 256 ms when MessageFade is on, with a pause of one
// period per pause marker after 、 and 。.
#include "text/message_window.h"

#include <algorithm>

#include "core/engine.h"
#include "text/font_state.h"

namespace tsumugi {
namespace {

constexpr uint32_t kTransparentWhite = 0x00FFFFFF;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;

void showAll(CString* layer) {
    if (!layer) return;
    layer->setColourFrom(0, kOpaqueWhite);
    layer->visible = layer->fadeIndex = layer->count;
}

// The ruby characters due once the main layer shows `target` characters.
int rubyDue(const MessageState& m, int target) {
    int n = 0;
    while (n < static_cast<int>(m.rubyAppear.size()) && m.rubyAppear[size_t(n)] < target) ++n;
    return n;
}

}  // namespace

void startReveal(Engine& engine) {
    engine.messages.revealStartTime = engine.clock.timeGetTime();
    if (!engine.fonts) return;
    for (CString* layer : {engine.fonts->mainLayer.get(), engine.fonts->rubyLayer.get()}) {
        if (!layer) continue;
        if (engine.settings.MessageFade)
            layer->setColourFrom(layer->revealStart, kTransparentWhite);
        layer->visible = layer->fadeIndex = std::min(layer->revealStart, layer->count);
    }
}

int advanceReveal(Engine& engine) {
    MessageState& m = engine.messages;
    CString* main = engine.fonts ? engine.fonts->mainLayer.get() : nullptr;
    CString* ruby = engine.fonts ? engine.fonts->rubyLayer.get() : nullptr;
    if (!main || main->fadeIndex >= main->count) return 0;
    const bool fade = engine.settings.MessageFade != 0;
    if (m.speed <= 0 || (m.lineAlreadyRead && engine.settings.AlreadyReadMoment)) {
        showAll(main);
        showAll(ruby);
        return 0;
    }
    const uint32_t now = engine.clock.timeGetTime();
    // Pauses move the start past now; the reveal then waits rather than wrapping around.
    const int64_t elapsed = std::max<int64_t>(0, int64_t(now) - int64_t(m.revealStartTime));
    int target = int(std::min<int64_t>(main->revealStart + elapsed / m.speed, main->count));
    if (engine.settings.PointWait != 0 && !main->pauses.empty() && main->pauses.front() < target) {
        target = main->pauses.front();
        main->pauses.erase(main->pauses.begin());
        m.revealStartTime += uint32_t(m.speed);
    }
    target = std::max(target, main->visible);  // a pause never hides what is shown
    const int rubyTarget = ruby ? std::min(rubyDue(m, target), ruby->count) : 0;
    if (fade) {
        main->setVisible(target);
        if (ruby) ruby->setVisible(std::max(rubyTarget, ruby->visible));
    } else {
        main->visible = main->fadeIndex = target;
        if (ruby) ruby->visible = ruby->fadeIndex = std::max(rubyTarget, ruby->visible);
    }
    return m.skipHold ? 0 : 1;
}

void finishReveal(Engine& engine) {
    if (!engine.fonts) return;
    const bool clickWait = engine.lastWaitKind % 2 == 1;
    for (CString* layer : {engine.fonts->mainLayer.get(), engine.fonts->rubyLayer.get()}) {
        if (!layer) continue;
        showAll(layer);
        layer->revealStart = clickWait ? layer->count : 0;
        const int start = layer->revealStart;
        std::erase_if(layer->pauses, [start](int p) { return p < start; });
    }
}

}  // namespace tsumugi
