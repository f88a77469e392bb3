/*
 * Starts external programs with posix_spawnp. spawn shares this process's streams and is finished
 * with Child::wait; run_captured sends standard output into a pipe it reads under a byte bound and
 * an optional time limit. start builds argv and the environment, resets chosen signals, gives the
 * child its own process group and closes descriptors from 3 up. wait_for reaps with EINTR retries,
 * and exit_code_of turns the status into an exit code or an error.
 */
#include "orvelle/os/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvelle::os {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Without a pidfd (old kernels) the end of the child is noticed by polling this often.
constexpr int EXIT_POLL_MS = 20;
// wait_for's answers that are not a wait status.
constexpr int STILL_RUNNING = -1;
// exit_code_of checks STATUS_LOST before decoding; STILL_RUNNING never reaches it, since only
// WNOHANG produces it and run_captured keeps waiting then.
constexpr int STATUS_LOST = -2;

// ENOENT, a program that could not be found, becomes NotFound; every other code becomes Other.
Error start_error(const std::string& program, int code) {
  return Error(fmt::format("start {}: {}", program, std::strerror(code)),
               code == ENOENT ? ErrorKind::NotFound : ErrorKind::Other);
}

// Owns one descriptor and closes it on destruction, reset or being assigned over; a move leaves
// the source at -1, and the declared moves make the class non-copyable.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The environment for the child: ours, with the extra names replaced or added.
class Environment {
 public:
  explicit Environment(const Command& command) {
    if (command.extra_env.empty()) return;
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view text(*entry);
      bool replaced = false;
      for (const auto& [name, value] : command.extra_env)
        if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') replaced = true;
      if (!replaced) strings_.emplace_back(text);
    }
    for (const auto& [name, value] : command.extra_env) strings_.push_back(name + "=" + value);
    // Pointers are taken only once strings_ has stopped growing; a later push_back could move the
    // strings and leave earlier pointers dangling.
    for (auto& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  // With no extra names nothing is built and the child gets this process's environ; a name matches
  // only as NAME=, so PATH replaces "PATH=/bin" but keeps "PATHX=1".
  char** get() { return pointers_.empty() ? environ : pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Starts the program. `output_fd` >= 0 becomes its standard output, with standard input
// and error on /dev/null; otherwise it shares our three streams.
Result<pid_t> start(const Command& command, int output_fd) {
  std::vector<std::string> argv_strings;
  argv_strings.push_back(command.program);
  argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  Environment environment(command);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::unexpected(start_error(command.program, ENOMEM));
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(start_error(command.program, ENOMEM));
  }
  int code = 0;
  // step keeps the first failing code; later setup calls still run, but the spawn itself is
  // skipped.
  auto step = [&code](int result) {
    if (code == 0 && result != 0) code = result;
  };
  if (output_fd >= 0) {
    step(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0));
    // dup2 onto 1 clears close-on-exec on the new descriptor, so the child keeps the pipe as
    // standard output while the original end is closed on exec.
    step(posix_spawn_file_actions_adddup2(&actions, output_fd, 1));
    step(posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0));
  }
  // Descriptors opened elsewhere in the process without close-on-exec must not leak.
  step(posix_spawn_file_actions_addclosefrom_np(&actions, 3));
  // Ignored dispositions survive exec, so these three are reset to default in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  step(posix_spawnattr_setsigdefault(&attributes, &defaults));
  // The blocked mask is also inherited across exec; on_termination blocks SIGINT, SIGTERM and
  // SIGHUP here, so the child starts with none blocked.
  step(posix_spawnattr_setsigmask(&attributes, &no_mask));
  // Group 0 makes the child lead a new group whose id is its pid, which kill_and_reap signals as
  // -pid; keyboard signals sent to our foreground group do not reach it.
  step(posix_spawnattr_setpgroup(&attributes, 0));
  step(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

  pid_t pid = -1;
  if (code == 0)
    code = posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), environment.get());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return std::unexpected(start_error(command.program, code));
  return pid;
}

// Retries on EINTR; 0 comes back only with WNOHANG while the child still runs.
int wait_for(pid_t pid, int flags) {
  int status = 0;
  while (true) {
    pid_t got = ::waitpid(pid, &status, flags);
    if (got == pid) return status;
    if (got == 0) return STILL_RUNNING;
    if (errno != EINTR) return STATUS_LOST;  // reaped elsewhere (SIGCHLD ignored)
  }
}

// Signals the child's group, reaching programs it started, then the child itself, then blocks to
// reap it.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  wait_for(pid, 0);
}

// Exit 3 gives 3; death by SIGKILL gives the error "<program> ended by signal 9".
Result<int> exit_code_of(const std::string& program, int status) {
  if (status == STATUS_LOST) return fail(fmt::format("the exit status of {} was lost", program));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return fail(fmt::format("{} ended by signal {}", program, WTERMSIG(status)));
  return fail(fmt::format("{} ended with status {}", program, status));
}

}  // namespace

Result<Captured> run_captured(const Command& command, const CaptureLimits& limits) {
  int ends[2];
  // Both ends are close-on-exec, so only the copy placed on the child's standard output survives
  // exec. The read end is then made non-blocking, so drain stops at EAGAIN.
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(start_error(command.program, errno));
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  ::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);

  auto started = start(command, write_end.get());
  // Our write end is closed at once; while we held it the pipe could never report end of file.
  write_end.reset();
  if (!started) return std::unexpected(started.error());
  pid_t pid = *started;
  // glibc 2.36 declares pidfd_open without C linkage, so go through the system call itself.
  Fd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  std::optional<SteadyClock::time_point> deadline;
  if (limits.time_limit) deadline = SteadyClock::now() + *limits.time_limit;

  Captured captured;
  bool pipe_open = true;
  std::optional<int> status;
  char buffer[16384];

  // Reads what the pipe holds now; false once the bound is passed.
  auto drain = [&]() {
    // Returns false once output passes max_output_bytes, which is checked after each append; read
    // errors other than EINTR and EAGAIN end reading like end of file.
    while (pipe_open) {
      ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        pipe_open = false;
        return true;
      }
      if (n == 0) {
        pipe_open = false;
        return true;
      }
      captured.output.append(buffer, static_cast<std::size_t>(n));
      if (captured.output.size() > limits.max_output_bytes) return false;
    }
    return true;
  };
  auto too_large = [&]() -> Result<Captured> {
    kill_and_reap(pid);
    return fail(fmt::format("{} wrote more than {} bytes", command.program, limits.max_output_bytes));
  };

  while (true) {
    if (!status) {
      int s = wait_for(pid, WNOHANG);
      if (s != STILL_RUNNING) status = s;
    }
    if (status) {
      // The program has ended; what it wrote is in the pipe. Something it started may keep
      // the pipe open, so take what is there and do not wait for the end of the pipe.
      if (!drain()) return too_large();
      break;
    }

    int timeout = -1;
    if (deadline) {
      // Rounded up, so 0.3 ms left becomes a 1 ms wait rather than 0.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
      if (left <= 0) {
        kill_and_reap(pid);
        return fail(fmt::format("{} ran past its time limit", command.program), ErrorKind::TimedOut);
      }
      // Capped at 2^30 ms to fit poll's int timeout.
      timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    // exit_fd is -1 where pidfd_open is unavailable; poll then wakes at least every 20 ms, so
    // waitpid notices the end.
    if (exit_fd.get() < 0 && (timeout < 0 || timeout > EXIT_POLL_MS)) timeout = EXIT_POLL_MS;

    pollfd fds[2];
    nfds_t count = 0;
    if (pipe_open) fds[count++] = {read_end.get(), POLLIN, 0};
    if (exit_fd.get() >= 0) fds[count++] = {exit_fd.get(), POLLIN, 0};
    int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) {
      kill_and_reap(pid);
      return fail(fmt::format("wait for {}: {}", command.program, std::strerror(errno)));
    }
    // fds[0] is the pipe only while pipe_open holds. A ready pidfd needs no handling here: the
    // next waitpid collects the status.
    if (ready > 0 && pipe_open && fds[0].revents != 0 && !drain()) return too_large();
  }

  // status is set here, since the loop only breaks after storing it.
  auto code = exit_code_of(command.program, *status);
  if (!code) return std::unexpected(code.error());
  captured.exit_code = *code;
  return captured;
}

Result<int> Child::wait() {
  // id_ is cleared before waiting, so a second call fails instead of waiting again.
  if (id_ < 0) return fail("the program was already waited for");
  int status = wait_for(static_cast<pid_t>(std::exchange(id_, -1)), 0);
  return exit_code_of("the program", status);
}

Result<Child> spawn(const Command& command) {
  auto started = start(command, -1);
  if (!started) return std::unexpected(started.error());
  return Child(*started);
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("the program's own file: {}", ec.message()));
  return path;
}

}  // namespace orvelle::os
