#include "platform/signals.h"

#include <csignal>

namespace tsumugi::platform {
namespace {

// The one process-wide flag: a signal handler cannot reach the engine any other way.
volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal) { g_stopSignal = signal; }

}  // namespace

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int stopSignal() { return g_stopSignal; }

void raiseStopSignal(int signal) { g_stopSignal = signal; }

}  // namespace tsumugi::platform
