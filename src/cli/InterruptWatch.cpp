/*
 * InterruptWatch receives the stop signals on a thread of its own: the constructor blocks them and
 * starts the thread, which waits for them with sigwait. The first signal only sets requested_,
 * which the run polls through Requested(); a second one ends the process at once. The destructor
 * sets stopping_, wakes the thread with SIGUSR1, joins it and unblocks the signals.
 */
#include "cli/InterruptWatch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);   // the terminal was closed: stop as safely as for Ctrl-C
  sigaddset(&set, SIGUSR1);  // wakes the watcher when it is no longer needed
  return set;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  const sigset_t set = WatchedSignals();
  // The mask is set before the thread starts, so the new thread inherits it; sigwait can only take
  // signals that are blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] { Watch(); });
}

InterruptWatch::~InterruptWatch() {
  // stopping_ is set before the wake-up signal, so the watcher sees it as soon as sigwait returns
  // and leaves its loop.
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void InterruptWatch::Watch() {
  const sigset_t set = WatchedSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0 || stopping_) return;
    // A SIGUSR1 arriving while stopping_ is still false is just skipped.
    if (signal == SIGUSR1) continue;
    // exchange returns the previous value: the first signal sets the flag and the loop goes on;
    // any later one finds it already true and exits through write and _Exit, which run no
    // destructors and flush no stdio buffers.
    if (requested_.exchange(true)) {
      static const char kText[] = "\ncorvbsl-cli: stopped at once; run the update again to finish the sensor\n";
      (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
      std::_Exit(130);
    }
  }
}
