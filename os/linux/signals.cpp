#include "orvelle/os/signals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace orvelle::os {

void on_termination(std::function<void()> before_exit) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked everywhere, the signals wait for sigwait instead of killing the process at once
  // in the middle of a file.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set, before_exit = std::move(before_exit)] {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    before_exit();
    // End the way the signal would have, so the parent sees the right status.
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
  }).detach();
}

}  // namespace orvelle::os
