#pragma once

#include <functional>

class QObject;

namespace app {

// Runs on_signal on the event loop when the process gets SIGTERM, SIGINT or SIGHUP (a logout,
// a kill, Ctrl+C in a terminal), so that the program ends through its usual unload instead
// of dying with the keyboard layout switched. The signal handler only writes to a pipe.
void RunOnTerminationSignals(QObject* owner, std::function<void()> on_signal);

}  // namespace app
