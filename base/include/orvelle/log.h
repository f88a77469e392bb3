#pragma once
// One process-wide stderr sink; one logger per target ("orvelle::server", ...).
// The filter comes from ORVELLE_LOG, the colour style from ORVELLE_LOG_STYLE.

#include <memory>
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

}  // namespace orvelle::log
