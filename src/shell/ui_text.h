// The labels of the engine's own screens (menu, launcher, take-over list), each in both
// languages; the message language picks one.
#pragma once

namespace tsumugi {

struct UiText {
    const char* ja;
    const char* en;
};

inline const char* pick(bool ja, UiText t) {
    return ja ? t.ja : t.en;
}

}  // namespace tsumugi
