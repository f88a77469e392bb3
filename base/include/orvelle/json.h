#pragma once
// The one strict JSON reader behind every record (settings, hello, update answer).
//
// Rules: one value, surrounded only by JSON white space; no byte-order mark; a key
// repeated in one object (compared after unescaping) is an error; nesting deeper than
// MAX_JSON_DEPTH is an error, so hostile input can never exhaust the stack.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::json {

using Value = nlohmann::json;

inline constexpr std::size_t MAX_JSON_DEPTH = 128;

Result<Value> parse_strict(std::string_view text);

// A key that a record reads. Repeated in its object it is an error; its value is read by the
// strict rules throughout, or, when `members` is not empty, as an object of the same kind with
// known keys of its own.
struct KnownKey {
  std::string_view name;
  std::span<const KnownKey> members = {};
};

// The same rules for a record whose unknown keys are skipped unseen, whatever they hold: in the
// outermost object only the `known` keys must be unique; an unknown key may repeat (the later
// value replaces the earlier one), and so may any key inside its value.
Result<Value> parse_strict(std::string_view text, std::span<const KnownKey> known);

// Typed access to one object's members. Missing keys give std::nullopt / the default;
// unknown keys are never looked at. Each getter fails on a wrong JSON type.
class ObjectReader {
 public:
  static Result<ObjectReader> of(const Value& value);

  const Value* find(std::string_view key) const;

  Result<bool> boolean(std::string_view key, bool fallback) const;
  // A string; null only when `nullable` (then nullopt); missing gives nullopt.
  Result<std::optional<std::string>> string(std::string_view key, bool nullable) const;
  // A non-negative integer that fits in 64 bits: no sign, fraction or exponent.
  Result<std::uint64_t> unsigned_integer(std::string_view key, std::uint64_t fallback) const;

 private:
  explicit ObjectReader(const Value& object) : object_(&object) {}
  const Value* object_;
};

}  // namespace orvelle::json
