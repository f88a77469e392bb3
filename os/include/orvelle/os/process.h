#pragma once
// Running other programs. Arguments go to the program as a list, never through a shell;
// the child inherits no descriptor of ours beyond the three standard streams, and runs in a
// process group of its own so that a kill reaches whatever it started. Windows: the list is
// written into one command line by the usual quoting rules (CommandLineToArgvW reads it back
// unchanged), only the standard handles are inherited, and a job object takes the group's place.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvelle/error.h"

namespace orvelle::os {

struct Command {
  // A name without a folder is looked up on the search path (Windows: first in the running
  // program's folder, then the system folder and the Windows folder, then the search path; never
  // the working folder; ".exe" is added to a name without an extension).
  std::string program;
  std::vector<std::string> args;   // after the program name, each passed as it stands
  std::vector<std::pair<std::string, std::string>> extra_env;  // added to (or replacing in) ours
};

struct CaptureLimits {
  std::size_t max_output_bytes = 1 << 20;
  std::optional<std::chrono::milliseconds> time_limit;  // none: wait as long as it runs
};

struct Captured {
  int exit_code = 0;
  std::string output;  // standard output, whole
};

// Runs the program to its end: standard input empty, standard output read while it runs,
// standard error discarded. Fails when it cannot be started (ErrorKind::NotFound for a
// missing program), when it writes more than the bound or outlives the time limit (it and
// its process group are killed; ErrorKind::TimedOut for the limit), or when a signal ends it.
// A non-zero exit status is not a failure: the caller reads exit_code. Windows: it starts
// without a console window, and whatever it started and left running ends with it.
Result<Captured> run_captured(const Command& command, const CaptureLimits& limits);

// A started program that shares our standard streams. Move-only; wait() must be called
// once (from any one thread) to release it.
class Child {
 public:
  Child(Child&& other) noexcept : id_(std::exchange(other.id_, -1)) {}
  Child& operator=(Child&&) = delete;
  ~Child() = default;

  // Blocks until the program ends; its exit status, or a failure when a signal ended it.
  Result<int> wait();

 private:
  friend Result<Child> spawn(const Command& command);
  explicit Child(std::intptr_t id) : id_(id) {}
  std::intptr_t id_;  // Linux: the process id; Windows: the process handle
};

Result<Child> spawn(const Command& command);

// The running program's own file.
Result<std::filesystem::path> current_executable();

}  // namespace orvelle::os
