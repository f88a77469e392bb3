#include "orvelle/os/signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

#include "termination.h"

namespace orvelle::os {

namespace linux_internal {

namespace {
std::atomic<int> received{0};
}  // namespace

int termination_signal() { return received.load(); }

void end_by_signal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // not reached: the signal's default action ends the process
}

}  // namespace linux_internal

void on_termination(std::function<void()> before_exit) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Ignored from the start (nohup, a background job): leave it so.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  // Blocked everywhere, the signals wait for sigwait instead of killing the process at once
  // in the middle of a file.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set, before_exit = std::move(before_exit)] {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    // From here on the program's own end (os/exit.h) leaves the ending to this thread.
    linux_internal::received.store(signal);
    before_exit();
    // End the way the signal would have, so the parent sees the right status.
    linux_internal::end_by_signal(signal);
  }).detach();
}

}  // namespace orvelle::os
