/*
 * Keeps one leaked registry holding the stderr sink, the parsed filter and every logger made so
 * far, all behind one mutex. init parses the filter and colour style, reports bad input straight
 * to stderr, then swaps in a new sink and re-levels every existing logger; get creates a logger on
 * first use with the current sink and its filter level. Throttle counts lines per key inside a
 * window and hands back summaries of what it held once the next window opens.
 */
#include "orvelle/log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace orvelle::log {

namespace {

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, spdlog::level::level_enum> names[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},   {"error", spdlog::level::err},   {"off", spdlog::level::off},
  };
  for (auto [name, level] : names) {
    // Only the input is lowered, so "WARN" and "Warn" give warn, while "warning" or "err" is no
    // level.
    if (text.size() == name.size() &&
        std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) { return std::tolower(a) == b; }))
      return level;
  }
  return std::nullopt;
}

// Only spaces and tabs are trimmed, so " debug " parses but an item with a newline in it is
// malformed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Process-wide objects are leaked on purpose: detached worker threads may still log
// while static destructors run at exit.
struct Registry {
  std::mutex mutex;
  Filter filter;
  spdlog::sink_ptr sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  // Built on first use, so a get() before init() still has a sink with automatic colour and the
  // default filter at info.
  static Registry* instance = [] {
    auto* r = new Registry;
    r->sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
    return r;
  }();
  return *instance;
}

}  // namespace

spdlog::level::level_enum Filter::level_for(std::string_view target) const {
  spdlog::level::level_enum level = default_level;
  std::size_t best = 0;
  // The longest matching target wins, and among equal names the later item, because of >=.
  // Example: with a=debug and a::b=trace, "a::b::c" gets trace, "a::bc" debug (only "a" matches)
  // and "ab" the default.
  for (const auto& [name, item_level] : targets) {
    bool matches = target == name ||
                   (target.size() > name.size() + 1 && target.starts_with(name) &&
                    target.substr(name.size(), 2) == "::");
    if (matches && name.size() >= best) {
      best = name.size();
      level = item_level;
    }
  }
  return level;
}

Filter parse_filter(std::string_view text, std::vector<std::string>* rejected) {
  Filter filter;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view item = trim(text.substr(0, comma));
    // A trailing comma or ",," yields empty items, which are skipped rather than rejected.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    // A bare level sets the default, a later one replacing an earlier; anything that is neither
    // this nor target=level with both parts good, such as "=debug", "x=loud" or "verbose", falls
    // through to rejected.
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(item)) {
        filter.default_level = *level;
        continue;
      }
    } else {
      std::string_view target = trim(item.substr(0, eq));
      auto level = parse_level(trim(item.substr(eq + 1)));
      if (!target.empty() && level) {
        filter.targets.emplace_back(std::string(target), *level);
        continue;
      }
    }
    if (rejected) rejected->emplace_back(item);
  }
  return filter;
}

std::optional<Style> parse_style(std::string_view text) {
  if (text == "auto") return Style::Auto;
  if (text == "always") return Style::Always;
  if (text == "never") return Style::Never;
  return std::nullopt;
}

void init(std::optional<std::string> filter_text, std::optional<std::string> style_text) {
  Registry& r = registry();
  std::vector<std::string> rejected;
  // An absent filter text means "info"; malformed items are written to stderr directly, not
  // through a logger.
  Filter filter = parse_filter(filter_text.value_or("info"), &rejected);
  for (const auto& item : rejected)
    std::fprintf(stderr, "warning: ignoring malformed log filter item \"%s\"\n", item.c_str());

  Style style = Style::Auto;
  if (style_text) {
    if (auto parsed = parse_style(*style_text)) {
      style = *parsed;
    } else {
      std::fprintf(stderr, "warning: ignoring unknown log style \"%s\"\n", style_text->c_str());
    }
  }
  auto mode = style == Style::Always  ? spdlog::color_mode::always
              : style == Style::Never ? spdlog::color_mode::never
                                      : spdlog::color_mode::automatic;
  // Loggers made earlier by get() are switched to the new sink and take their level from the new
  // filter, under the same lock get() uses.
  std::lock_guard lock(r.mutex);
  r.filter = std::move(filter);
  r.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  for (auto& [name, logger] : r.loggers) {
    logger->sinks().assign({r.sink});
    logger->set_level(r.filter.level_for(name));
  }
}

// The reference stays valid because the registry is never destroyed and no map entry is ever
// erased.
spdlog::logger& get(std::string_view target) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.loggers.find(target);
  if (found == r.loggers.end()) {
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sink);
    logger->set_level(r.filter.level_for(target));
    found = r.loggers.emplace(std::string(target), std::move(logger)).first;
  }
  return *found->second;
}

Throttle::Throttle(std::string label, Limits limits) : label_(std::move(label)), limits_(limits) {}

Throttle::Verdict Throttle::admit(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Verdict verdict;
  // The first call opens a window, and so does any call once the current one has lasted its full
  // length; the held counts of the window just closed become this call's summaries. The new window
  // starts at this call's now, not at a fixed boundary.
  if (!started_ || now - window_start_ >= limits_.window) {
    for (const auto& [seen_key, count] : seen_) {
      if (count.held > 0) verdict.summaries.push_back(fmt::format("and {} more {} from {}", count.held, label_, seen_key));
    }
    if (others_ > 0) verdict.summaries.push_back(fmt::format("and {} more {} from other addresses", others_, label_));
    started_ = true;
    window_start_ = now;
    passed_ = 0;
    seen_.clear();
    others_ = 0;
  }
  auto found = seen_.find(key);
  if (found == seen_.end()) {
    // Past `keys` distinct keys a new key is not tracked; all its lines are held and counted in
    // others_.
    if (seen_.size() >= limits_.keys) {
      ++others_;
      return verdict;
    }
    found = seen_.emplace(std::string(key), Count{}).first;
  }
  Count& count = found->second;
  // With the default limits the sixth line from one key in a window is held, as is every line once
  // 40 have passed in total.
  if (count.passed >= limits_.per_key || passed_ >= limits_.total) {
    ++count.held;
    return verdict;
  }
  ++count.passed;
  ++passed_;
  verdict.pass = true;
  return verdict;
}

void flush() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [name, logger] : r.loggers) logger->flush();
}

}  // namespace orvelle::log
