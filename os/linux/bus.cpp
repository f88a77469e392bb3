/*
 * Helpers shared by the Linux session-bus code. They cover error texts for sd-bus return codes,
 * opening a session connection, and one wait step for a thread that serves a bus, which its caller
 * repeats until it returns false. They also convert between absolute paths and file URIs.
 * serve_and_wait pairs the bus descriptor with an eventfd, so another thread can cut a wait short
 * by writing to it.
 */
#include "bus.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>

namespace orvelle::os::bus {

// r is the negative code of the failed call. A non-empty message is preferred over the error's
// name, and the name over the text of the code.
std::string CallError::text(int r) const {
  if (error_.message && *error_.message) return error_.message;
  if (error_.name) return error_.name;
  return std::strerror(-r);
}

std::string describe(const char* what, int r) { return fmt::format("{}: {}", what, std::strerror(-r)); }

Result<Bus> open_session() {
  sd_bus* raw = nullptr;
  int r = sd_bus_open_user(&raw);
  if (r < 0) return fail(describe("no session bus", r));
  return Bus(raw);
}

bool serve_and_wait(sd_bus* bus, int wake_fd) {
  int r;
  // sd_bus_process returns positive while it still has work, 0 once everything queued is handled,
  // and negative once the connection is broken.
  while ((r = sd_bus_process(bus, nullptr)) > 0) {
  }
  if (r < 0) return false;
  int fd = sd_bus_get_fd(bus);
  int events = sd_bus_get_events(bus);
  if (fd < 0 || events < 0) return false;
  // sd-bus gives an absolute CLOCK_MONOTONIC deadline for its pending calls.
  int timeout_ms = -1;
  std::uint64_t deadline_us = 0;
  if (sd_bus_get_timeout(bus, &deadline_us) > 0 && deadline_us != UINT64_MAX) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t now_us = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    // The wait is rounded up to a whole millisecond so that poll does not wake just before the
    // deadline and spin. For a deadline 1500 µs away, (1500 + 999) / 1000 gives 2 ms. A deadline
    // already passed gives 0, which polls once without waiting.
    timeout_ms = deadline_us <= now_us ? 0 : static_cast<int>((deadline_us - now_us + 999) / 1000);
  }
  pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {wake_fd, POLLIN, 0}};
  // An interrupted poll still counts as success, and the caller simply calls again.
  if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return false;
  if (fds[1].revents & POLLIN) {
    // Reading the eventfd resets its counter; otherwise every later poll would return at once.
    std::uint64_t count;
    (void)!::read(wake_fd, &count, sizeof count);
  }
  return true;
}

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string file_uri(const std::filesystem::path& absolute) {
  std::string out = "file://";
  for (unsigned char c : absolute.native()) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::optional<std::filesystem::path> path_of_file_uri(std::string_view uri) {
  constexpr std::string_view SCHEME = "file://";
  if (!uri.starts_with(SCHEME)) return std::nullopt;
  uri.remove_prefix(SCHEME.size());
  std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path;
  for (std::size_t i = slash; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path.push_back(uri[i]);
      continue;
    }
    // A '%' needs two more bytes: "%2" at the end, or a non-hex digit, gives none.
    int high = i + 2 < uri.size() ? hex_value(uri[i + 1]) : -1;
    int low = high >= 0 ? hex_value(uri[i + 2]) : -1;
    // A NUL cannot be part of a path.
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return std::filesystem::path(std::move(path));
}

}  // namespace orvelle::os::bus
