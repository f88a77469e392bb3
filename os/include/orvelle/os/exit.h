#pragma once
// Ending the process while detached worker threads may still run.
namespace orvelle::os {

// Ends the process with `status` at once: no static destructor and no atexit handler runs,
// so none can race a thread that is still working; flush what must be kept first. Linux:
// through _exit, where ThreadSanitizer still reports and sets its exit code for the races it
// saw (std::_Exit would bypass it and end a racy run with status 0). After a termination
// signal (os/signals.h) the process ends by that signal instead, once its thread is done.
[[noreturn]] void end_process(int status);

}  // namespace orvelle::os
