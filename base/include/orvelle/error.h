#pragma once
// Errors are values: a message plus the chain of its causes, outermost first.
// A log line shows message() only; the entry point's report shows the chain.

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace orvelle {

// What kind of failure an error stands for, kept through wrapping so that a caller
// several layers up can still tell a time-out from any other failure.
enum class ErrorKind {
  Other,
  TimedOut,       // a receive time-out; would-block counts as the same
  EndOfStream,    // the peer closed before the expected bytes arrived
  NotFound,
  AlreadyExists,
  Unsupported,
  StorageFull,    // the disk (or the user's quota) has no room left
};

class [[nodiscard]] Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : chain_{std::move(message)}, kind_(kind) {}

  // Wraps this error under a new outer message; the old message becomes the first cause.
  [[nodiscard]] Error context(std::string outer) const& {
    Error wrapped = *this;
    wrapped.chain_.insert(wrapped.chain_.begin(), std::move(outer));
    return wrapped;
  }
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }

  const std::string& message() const { return chain_.front(); }
  // Every message, outermost first; chain()[0] == message().
  const std::vector<std::string>& chain() const { return chain_; }
  ErrorKind kind() const { return kind_; }

 private:
  std::vector<std::string> chain_;
  ErrorKind kind_;
};

// std::expected<T, Error> under a type of its own, only so that it can be [[nodiscard]]: the
// standard library's std::expected is not, and a dropped Result would drop its error unseen.
// A result left unused on purpose is cast to void, with the reason beside it.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

[[nodiscard]] inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return std::unexpected(Error(std::move(message), kind));
}

// The report the entry point prints: "Error: msg", then "Caused by:" and the causes.
std::string error_report(const Error& error);

}  // namespace orvelle
