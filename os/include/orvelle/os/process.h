#pragma once
// Running other programs. Arguments go to the program as a list, never through a shell;
// the child inherits no descriptor of ours beyond the three standard streams, and runs in a
// process group of its own so that a kill reaches whatever it started.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvelle/error.h"

namespace orvelle::os {

struct Command {
  std::string program;             // a name without a folder is looked up on the search path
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
// A non-zero exit status is not a failure: the caller reads exit_code.
Result<Captured> run_captured(const Command& command, const CaptureLimits& limits);

// A started program that shares our standard streams. Move-only; wait() must be called
// once (from any one thread) to release it.
class Child {
 public:
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&&) = delete;
  ~Child() = default;

  // Blocks until the program ends; its exit status, or a failure when a signal ended it.
  Result<int> wait();

 private:
  friend Result<Child> spawn(const Command& command);
  explicit Child(int pid) : pid_(pid) {}
  int pid_;
};

Result<Child> spawn(const Command& command);

// The running program's own file.
Result<std::filesystem::path> current_executable();

}  // namespace orvelle::os
