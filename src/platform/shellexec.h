// Handing things to the desktop: opening a file or address with its default application,
// and the clipboard.
#pragma once

#include <string_view>

namespace tsumugi::platform {

// Results in the shell's numbering: above 32 on success, 2 when the file does not exist,
// 31 when no application could open it.
enum : int { kShellOpened = 42, kShellFileNotFound = 2, kShellNoAssociation = 31 };

// Opens `file` (UTF-8; a path or an address with a scheme) with `opener` (xdg-open unless a
// test names another program). The file and the non-empty parameters are separate argv
// entries of the opener, never a shell command line. Waits a short while for the opener's
// verdict; an opener still busy then counts as launched.
int shellOpen(std::string_view file, std::string_view parameters,
              std::string_view opener = "xdg-open");

// Puts UTF-8 text on the clipboard when the video system runs; false otherwise.
bool setClipboardText(std::string_view utf8);

}  // namespace tsumugi::platform
