#pragma once
// Runs part of a test in a forked child, for what a process cannot take back: its environment
// as a whole, its user. Linux only.
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// What `body` returned in the child, or a text starting "child failed" when it did not end
// normally.
inline std::string in_child_process(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "child failed: no pipe";
  pid_t pid = ::fork();
  if (pid < 0) return "child failed: no fork";
  if (pid == 0) {
    ::close(pipe_ends[0]);
    std::string answer = body();
    std::size_t sent = 0;
    while (sent < answer.size()) {
      ssize_t n = ::write(pipe_ends[1], answer.data() + sent, answer.size() - sent);
      if (n <= 0) ::_exit(1);
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: status " + std::to_string(status);
  return answer;
}
