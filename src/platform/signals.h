// SIGTERM and SIGINT as a stop request: the handler only records the signal, and the
// engine's interpreter and wait loops poll it and end the run as a normal end does.
#pragma once

namespace tsumugi::platform {

// Installs the handlers (once per process; the engine executable calls it at start).
void installStopSignals();
// The signal number received (SIGTERM or SIGINT), or 0 while none arrived.
int stopSignal();
// Records a stop as the handler would (tests, and the exported quit paths).
void raiseStopSignal(int signal);

}  // namespace tsumugi::platform
