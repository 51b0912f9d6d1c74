/*
 * Edits the search text and flags of the find box from window messages, and turns Enter and Escape
 * into requests in the engine's input state. Messages pass through untouched while the box is
 * closed. Closing only clears a flag, so text, direction and case are still there at the next
 * opening.
 */
#include "shell/find_box.h"

#include <memory>

#include "shell/shell_state.h"

namespace tsumugi {
namespace {

constexpr int kVkBack = 8, kVkTab = 9, kVkReturn = 13, kVkEscape = 27, kVkUp = 38, kVkDown = 40;

FindBox* box(const Engine& engine) {
    return engine.shell->findBox.get();
}

void request(Engine& engine, int flags) {
    SpecialRequests& r = engine.input.requests;
    r.find = true;
    r.findFlags = flags;
    r.findText = box(engine)->text;
}

// Appends typed text up to the limit, whole characters only.
void type(FindBox& b, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = sjisCharLength(text, i);
        // A control character ends the append, and so does one that does not fit: with 78 bytes
        // held, a double-byte character is refused (80 > 79) but a single-byte one still goes in.
        if (uint8_t(text[i]) < 0x20 || b.text.size() + n > kFindTextBytes) return;
        b.text.append(text.substr(i, n));
        i += n;
    }
}

// Removes the last character (both bytes of a double-byte one).
void erase(FindBox& b) {
    size_t last = 0;
    // Walks from the front because a Shift JIS trail byte cannot be recognised from behind. With a
    // one-byte and then a two-byte character, last ends at 1.
    for (size_t i = 0; i < b.text.size(); i += sjisCharLength(b.text, i)) last = i;
    b.text.resize(b.text.empty() ? 0 : last);
}

}  // namespace

void openFindBox(Engine& engine) {
    auto& b = engine.shell->findBox;
    if (!b) b = std::make_shared<FindBox>();
    b->open = true;
    b->flags |= kFindDown;
}

bool findBoxOpen(const Engine& engine) {
    return box(engine) && box(engine)->open;
}

bool findBoxMessage(Engine& engine, const platform::Message& m) {
    if (!findBoxOpen(engine)) return false;
    FindBox& b = *box(engine);
    switch (m.message) {
        case platform::WM_CHAR:
            type(b, m.text);
            return true;
        // Releases are taken too, so the game sees no release of a key whose press it never got.
        case platform::WM_KEYUP:
            return true;
        case platform::WM_KEYDOWN:
            break;
        default:
            return false;  // the mouse and the window stay the game's
    }
    switch (int(m.wParam)) {
        case kVkBack:
            erase(b);
            break;
        case kVkReturn:
            if (!b.text.empty()) request(engine, b.flags | kFindNext);
            break;
        case kVkUp:
            b.flags &= ~kFindDown;
            break;
        case kVkDown:
            b.flags |= kFindDown;
            break;
        case kVkTab:
            b.flags ^= kFindMatchCase;
            break;
        case kVkEscape:
            b.open = false;
            request(engine, kFindClosed);
            break;
        default:
            break;
    }
    return true;
}

}  // namespace tsumugi
