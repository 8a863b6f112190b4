/*
 * A signal crosses into the event loop through a socket pair: the handler writes one byte to end
 * 0, and the notifier watching end 1 reads it back and runs on_signal.
 */
#include "app/TerminationSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <QObject>
#include <QSocketNotifier>

namespace app {
namespace {

int g_signal_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int /*signal*/) {
  const char byte = 1;
  (void)!::write(g_signal_pipe[0], &byte, 1);  // async-signal-safe; a full pipe drops it
}

}  // namespace

void RunOnTerminationSignals(QObject* owner, std::function<void()> on_signal) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[1], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner,
                   [on_signal = std::move(on_signal)] {
                     // Takes one byte per wake-up; left unread, it would make the notifier fire
                     // again at once.
                     char byte = 0;
                     (void)!::read(g_signal_pipe[1], &byte, 1);
                     on_signal();
                   });
  // The handlers go in last, once the pair exists for them to write to.
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace app
