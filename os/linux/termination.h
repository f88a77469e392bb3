#pragma once
// Shared by signals.cpp and exit.cpp: the termination signal that arrived, which then ends the
// process itself. Include only from os/linux.
namespace orvelle::os::linux_internal {

// The signal that asked the process to end (SIGINT, SIGTERM or SIGHUP), or 0.
int termination_signal();

// Ends the process by that signal, as its default action would.
[[noreturn]] void end_by_signal(int signal);

}  // namespace orvelle::os::linux_internal
