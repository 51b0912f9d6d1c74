// The input state: the button table and the map of reachable buttons, the hover and press
// records, the wheel accumulator, the cursor as the game sees it, the tool tip, the auto,
// skip and jump modes, the cursor glide and the scripted input of headless
// runs.
//
// Invariants:
// - buttons[i].id == i; an empty or erased slot has sprite -1;
// - every value of ActiveButtonMap is a button id in 0..399; its key is the button's
//   sprite number, or -1 for the one reachable rectangle button;
// - hoveredButton and pressedButton are -1 or a button id;
// - cursorX, cursorY are design pixels, taken from every mouse message the pump passes on
//   (scripted ones too) and from the engine's own cursor moves.
//
// The mode flags live in `modes`, except the skip-hold flag (engine.messages.skipHold) and
// whether jump mode is on (engine.jumpMode, which the image, text and sound commands read).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>

#include "core/estring.h"

namespace tsumugi {

class CString;
struct ScriptedInput;

inline constexpr int kButtonCount = 400;
inline constexpr int kToolTipBytes = 256;  // with the terminating NUL

struct Button {
    int32_t id = 0;
    int32_t alphaThreshold = 0;                        // 0: the rectangle alone decides a hit
    int32_t noKeyFocus = 0;                            // never reached by arrow-key navigation
    int32_t arrowCapture = 0;                          // bits 1 up, 2 down, 4 left, 8 right
    int32_t sprite = -1;                               // -1: a rectangle button or an erased one
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    int32_t centreX = 0, centreY = 0;
    char toolTip[kToolTipBytes] = {};
};

// One poll's outcome; `text` is the fourth result of the D variants.
struct InputEvent {
    int32_t target = 256;
    int32_t code = 256;
    int32_t state = 256;
    EString text;
};

inline constexpr int kNothing = 256;
inline constexpr int kModeNotice = 257;
inline constexpr int kFullScreenSwitched = 258;
inline constexpr int kFileDropped = 259;
inline constexpr int kAutoAdvance = 260;
inline constexpr int kMenuRequest = 261;
inline constexpr int kAspectChanged = 262;
inline constexpr int kFindRequest = 263;
inline constexpr int kShellValue = 264;

struct ModeRecord {
    bool autoMode = false;
    bool skipMode = false;
    int notification = 0;  // 0 none, else the pending code
    // 0 off; 1 to the next unread message (setJump); 2 back to an earlier message (the
    // saves); 4 to a file and line (fileJump). engine.jumpMode is on exactly while this is
    // non-zero.
    int jump = 0;
    bool hasJumpTarget = false;
    uint64_t jumpFile = 0;  // the target's script file identity
    int jumpLine = 0;       // the target line, 0-based
};

// Requests of the Find dialog and the window menu, left here by their owners.
struct SpecialRequests {
    bool find = false;
    int findFlags = 0;
    EString findText;
    int menuRequest = 0;  // the request value, 0 none
    EString menuText;
};

// The tool tip of the hovered button, drawn by the engine over the frame.
struct ToolTip {
    bool visible = false;
    EString text;
    int left = 0, top = 0, right = 0, bottom = 0;  // the button's rectangle, design pixels
    std::unique_ptr<CString> layer;                // the laid-out text, made on first draw
    EString laidOut;                               // the text the layer holds
    int layerPixelSize = 0;
};

// A cursor glide: the worker publishes positions; the main thread moves the cursor, since
// the window system is used from the main thread only.
struct CursorGlide {
    CursorGlide() = default;
    CursorGlide(const CursorGlide&) = delete;
    CursorGlide& operator=(const CursorGlide&) = delete;
    ~CursorGlide();

    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> fresh{false};     // a position waits to be applied
    std::atomic<uint64_t> position{0};  // x in the high half, y in the low half
    // Main thread only: when the glide ends (engine clock) and where (packed as above).
    uint32_t endTime = 0;
    uint64_t target = 0;
};

struct InputState {
    InputState();
    ~InputState();
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;

    std::array<Button, kButtonCount> buttons;
    std::map<int, int> ActiveButtonMap;  // sprite (or -1) -> button id, hit-tested in order
    int hoveredButton = -1;
    int pressedButton = -1;
    bool arrowNavigation = false;  // on after keyboard use, off after clearBtn
    int wheelAccumulator = 0;

    int cursorX = -1, cursorY = -1;
    uint32_t lastCursorMove = 0;
    bool cursorHidden = false;
    uint32_t lastKeepAwake = 0;
    std::array<bool, 256> heldKeys{};  // from the key and button messages pumped

    ModeRecord modes;
    bool autoCheckTurn = false;  // the auto deadline is checked on every second poll
    SpecialRequests requests;
    ToolTip toolTip;
    CursorGlide glide;
    std::unique_ptr<ScriptedInput> scripted;
};

}  // namespace tsumugi
