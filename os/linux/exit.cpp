#include "orvelle/os/exit.h"

#include <unistd.h>

#include "termination.h"

namespace orvelle::os {

void end_process(int status) {
  // A termination signal asked for this end: its thread finishes the saves and then ends the
  // process by the signal, whose status the parent must see. The window's exit path, which led
  // here, may get here first: it waits for that thread (bounded, against a thread that hangs).
  if (int signal = linux_internal::termination_signal()) {
    for (int i = 0; i < 1000; ++i) ::usleep(10'000);
    linux_internal::end_by_signal(signal);
  }
  ::_exit(status);
}

}  // namespace orvelle::os
