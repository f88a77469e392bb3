#pragma once
// One process-wide stderr sink; one logger per target ("orvelle::server", ...).
// The filter comes from ORVELLE_LOG, the colour style from ORVELLE_LOG_STYLE.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <spdlog/spdlog.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle::log {

struct Filter {
  spdlog::level::level_enum default_level = spdlog::level::info;
  // (target, level); a target matches its own name and every name below it ("a" matches "a::b").
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;

  spdlog::level::level_enum level_for(std::string_view target) const;
};

// Parses "level" or "target=level" items separated by commas. Malformed items are
// returned in `rejected` (the caller warns about them) and otherwise ignored.
Filter parse_filter(std::string_view text, std::vector<std::string>* rejected = nullptr);

enum class Style { Auto, Always, Never };
std::optional<Style> parse_style(std::string_view text);

// Installs the sink and the filter once, before any other thread exists.
void init(std::optional<std::string> filter_text, std::optional<std::string> style_text);

// The logger for a target; safe from any thread, never destroyed.
spdlog::logger& get(std::string_view target);

// Flushes every logger; called before the process ends.
void flush();

// Keeps lines of one kind that a peer can repeat at will (its connections ending badly) from
// flooding the log. In each window the first `per_key` lines of a key (the peer's address) and
// at most `total` lines of all keys together go out; the rest are counted and summarised as
// "and N more LABEL from KEY" with the first line after the window. Any thread.
class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::size_t per_key = 5;
    std::size_t total = 40;
    Clock::duration window = std::chrono::minutes(1);
    std::size_t keys = 32;  // counted one by one; the others as one sum
  };
  struct Verdict {
    bool pass = false;
    std::vector<std::string> summaries;  // of the window that ended, to go out first
  };

  explicit Throttle(std::string label, Limits limits);
  explicit Throttle(std::string label) : Throttle(std::move(label), Limits{}) {}

  Verdict admit(std::string_view key, Clock::time_point now);

  template <class... Args>
  void warn(spdlog::logger& logger, std::string_view key, spdlog::format_string_t<Args...> format, Args&&... args) {
    Verdict verdict = admit(key, Clock::now());
    for (const std::string& summary : verdict.summaries) logger.warn("{}", summary);
    if (verdict.pass) logger.warn(format, std::forward<Args>(args)...);
  }

 private:
  std::string label_;
  Limits limits_;
  std::mutex mutex_;
  Clock::time_point window_start_{};
  bool started_ = false;
  std::size_t passed_ = 0;
  struct Count {
    std::size_t passed = 0;
    std::uint64_t held = 0;
  };
  std::map<std::string, Count, std::less<>> seen_;  // this window's
  std::uint64_t others_ = 0;                        // lines of keys past `keys`, all held back
};

}  // namespace orvelle::log
