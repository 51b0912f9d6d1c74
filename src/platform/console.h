// The diagnostic console: engine text (Shift-JIS) written as UTF-8 to the standard streams.
// Safe from any thread: each call is one write.
#pragma once

#include <string_view>

namespace tsumugi::platform {

void consoleWrite(std::string_view sjis);       // standard output
void consoleWriteError(std::string_view sjis);  // standard error

}  // namespace tsumugi::platform
