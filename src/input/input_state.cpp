#include "input/input_state.h"

#include "input/scripted_input.h"
#include "text/cstring.h"

namespace tsumugi {

InputState::InputState() {
    for (int i = 0; i < kButtonCount; ++i) buttons[size_t(i)].id = i;
}

InputState::~InputState() = default;

// A glide still running (the engine is ending) is told to stop and waited for.
CursorGlide::~CursorGlide() {
    stop = true;
    if (worker.joinable()) worker.join();
}

}  // namespace tsumugi
