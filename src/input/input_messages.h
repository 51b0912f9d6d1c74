// Script-error texts of the button commands (Shift-JIS).
#pragma once

#include <string_view>

namespace tsumugi::inputmsg {

inline constexpr std::string_view kBadButton =
    "\x83\x7b\x83\x5e\x83\x93\x94\xd4\x8d\x86\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7";  // ボタン番号が不正です
// Follows the button number, like the sprite messages.
inline constexpr std::string_view kButtonOutOfRange =
    "\x20\x83\x7b\x83\x5e\x83\x93\x94\xd4\x8d\x86\x82\xaa\x94\xcd\x88\xcd\x8a\x4f\x82\xc5\x82"
    "\xb7";  //  ボタン番号が範囲外です

}  // namespace tsumugi::inputmsg
