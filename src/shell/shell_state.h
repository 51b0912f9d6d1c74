// The platform shell's state: the main window, its modes and the message queue.
#pragma once

namespace tsumugi {

struct ShellState {};

}  // namespace tsumugi
