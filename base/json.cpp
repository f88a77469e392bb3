/*
 * Parses JSON through a SAX handler that builds the same DOM as the library's own builder while
 * refusing binary values, repeated keys and nesting past MAX_JSON_DEPTH. parse_with rejects a
 * byte-order mark, runs the strict SAX parse and reports the handler's reason before the generic
 * one, quoting at most a short escaped piece of the input. ObjectReader then gives typed access
 * with fallbacks to the members of a parsed object.
 */
#include "orvelle/json.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

#include "orvelle/utf8.h"

namespace orvelle::json {

namespace {

constexpr std::size_t KEY_IN_MESSAGE_LIMIT = 40;  // characters
constexpr std::size_t TOKEN_IN_MESSAGE_LIMIT = 24;

// The library's text without its own position prefix, and with a short quote of the token it
// stopped in: that token may be most of the input (an unterminated string).
std::string reason(std::string_view what) {
  // Drops the library's bracketed exception id and the position text up to the first ": " after
  // it; parse_error reports the byte position itself.
  if (auto bracket = what.find("] "); bracket != std::string_view::npos) {
    if (auto colon = what.find(": ", bracket); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  // The tail after this marker quotes the token, so it gets the shorter limit of 24 characters
  // while the rest keeps the log_text default.
  constexpr std::string_view QUOTE = "; last read: ";
  auto quote = what.find(QUOTE);
  if (quote == std::string_view::npos) return log_text(what);
  return log_text(what.substr(0, quote)) + std::string(QUOTE) +
         log_text(what.substr(quote + QUOTE.size()), TOKEN_IN_MESSAGE_LIMIT);
}

// Builds the DOM like nlohmann's own SAX DOM builder, and also refuses repeated keys
// and deep nesting. nlohmann's parser itself is iterative, so aborting here is enough.
class StrictBuilder : public nlohmann::json_sax<Value> {
 public:
  // Empty: every key must be unique in its object.
  explicit StrictBuilder(std::optional<std::span<const std::string_view>> unique_keys) : unique_keys_(unique_keys) {}

  // root receives the whole document; error holds the first reason the parse stopped, empty when
  // the library stopped without giving one.
  Value root;
  std::string error;

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t&) override { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Value::object()); }
  bool key(string_t& k) override {
    Value& object = *stack_.back();
    // A repeat is refused only when must_be_unique says so; otherwise the key is just remembered
    // and place() assigns over the earlier value, so the later one wins.
    if (object.contains(k) && must_be_unique(k))
      return refuse(fmt::format("repeated key \"{}\"", log_text(k, KEY_IN_MESSAGE_LIMIT)));
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // Only the first reason is kept, so an earlier refusal from the handler is not overwritten.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error.empty()) error = fmt::format("invalid JSON at byte {}: {}", position, reason(ex.what()));
    return false;
  }

 private:
  std::optional<std::span<const std::string_view>> unique_keys_;
  std::vector<Value*> stack_;
  std::string pending_key_;

  // Without a key list every repeat is refused; with one, only a listed key in the outermost
  // object (stack depth 1) is, so keys inside any value may repeat.
  bool must_be_unique(const std::string& k) const {
    if (!unique_keys_) return true;
    return stack_.size() == 1 && std::find(unique_keys_->begin(), unique_keys_->end(), k) != unique_keys_->end();
  }

  bool refuse(std::string why) {
    error = std::move(why);
    return false;
  }

  // Puts a value as the root when nothing is open, appends it to an open array, or stores it under
  // pending_key_ in an open object, and returns its address for open() to push. The pointer stays
  // valid because events only ever add to the innermost open container, never to its parents.
  Value* place(Value&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    return &(parent[pending_key_] = std::move(v));
  }
  bool put(Value&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Value&& container) {
    // The check precedes the push, so at most MAX_JSON_DEPTH containers are ever open: with 128
    // open, the next opening bracket is refused.
    if (stack_.size() >= MAX_JSON_DEPTH) return refuse(fmt::format("nesting deeper than {}", MAX_JSON_DEPTH));
    stack_.push_back(place(std::move(container)));
    return true;
  }
};

Error type_error(std::string_view key, std::string_view wanted) {
  return Error(fmt::format("\"{}\" must be {}", key, wanted));
}

Result<Value> parse_with(std::string_view text, std::optional<std::span<const std::string_view>> unique_keys) {
  // nlohmann skips a leading byte-order mark; the records' rules do not.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("a byte-order mark is not allowed");
  StrictBuilder builder(unique_keys);
  bool ok = false;
  try {
    // Strict mode requires the input to end after the single value; any exception from the parse
    // becomes a failure instead of escaping.
    ok = Value::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& ex) {
    return fail(fmt::format("invalid JSON: {}", reason(ex.what())));
  }
  // ok is also false when the handler refused; its message, when set, is the one reported.
  if (!ok) return fail(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return std::move(builder.root);
}

}  // namespace

Result<Value> parse_strict(std::string_view text) { return parse_with(text, std::nullopt); }

Result<Value> parse_strict(std::string_view text, std::span<const std::string_view> unique_keys) {
  return parse_with(text, unique_keys);
}

Result<ObjectReader> ObjectReader::of(const Value& value) {
  if (!value.is_object()) return fail("expected a JSON object");
  return ObjectReader(value);
}

const Value* ObjectReader::find(std::string_view key) const {
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

Result<bool> ObjectReader::boolean(std::string_view key, bool fallback) const {
  const Value* v = find(key);
  if (!v) return fallback;
  if (!v->is_boolean()) return std::unexpected(type_error(key, "true or false"));
  return v->get<bool>();
}

Result<std::optional<std::string>> ObjectReader::string(std::string_view key, bool nullable) const {
  const Value* v = find(key);
  if (!v) return std::optional<std::string>{};
  // Null counts as missing only when nullable; otherwise it falls through to the type error.
  if (v->is_null() && nullable) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(type_error(key, nullable ? "a string or null" : "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::uint64_t> ObjectReader::unsigned_integer(std::string_view key, std::uint64_t fallback) const {
  const Value* v = find(key);
  if (!v) return fallback;
  // number_integer only when written with a minus sign; -0 counts as a sign too.
  if (!v->is_number_unsigned()) return std::unexpected(type_error(key, "a non-negative integer"));
  return v->get<std::uint64_t>();
}

}  // namespace orvelle::json
