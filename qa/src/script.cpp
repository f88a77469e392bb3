/*
 * Turns script text into commands and reads their arguments. split_qa_script and split_command cut
 * the text, and the number readers accept whole texts only. plan_input builds the per-frame event
 * batches and the pending events that the driver queues and injects.
 */
#include "orvelle/qa/script.h"

#include <charconv>

#include "orvelle/utf8.h"

namespace orvelle::qa {

namespace {

using namespace orvelle::shell;

// Always yields at least one piece. Empty text gives one empty piece, and "a,,b" gives "a", "",
// "b".
std::vector<std::string_view> cut(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    auto end = text.find(at, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

template <class T>
std::optional<T> read_unsigned(std::string_view text) {
  // One "+" is dropped. A second sign, a space or a "-" then fails the digit check, and from_chars
  // must use up the whole text, so "12x" and "300" read as a u8 both fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

PointerButtonEvent button(Vec2 at, PointerButton which, bool pressed) { return {at, which, pressed, {}}; }

}  // namespace

std::vector<std::string> split_qa_script(std::string_view script) {
  std::vector<std::string> commands;
  for (auto line : cut(script, '\n')) {
    line = trim_unicode_space(line);
    // Only lines starting with "#" after trimming are skipped. Because ";" always separates
    // commands, no command can contain one.
    if (line.starts_with('#')) continue;
    for (auto piece : cut(line, ';')) {
      piece = trim_unicode_space(piece);
      if (!piece.empty()) commands.emplace_back(piece);
    }
  }
  return commands;
}

Command split_command(std::string_view command) {
  auto colon = command.find(':');
  if (colon == std::string_view::npos) return {command, {}};
  // Cut at the first colon only, so the argument may itself hold colons.
  return {command.substr(0, colon), command.substr(colon + 1)};
}

std::optional<float> read_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars would take "-1" after the stripped "+", so "+-1" and "++1" are rejected here. A
    // plain "-1" still reads.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<float> read_numbers(std::string_view arg) {
  std::vector<float> numbers;
  for (auto piece : cut(arg, ','))
    if (auto n = read_number(trim_unicode_space(piece))) numbers.push_back(*n);
  return numbers;
}

std::optional<std::uint32_t> read_u32(std::string_view text) { return read_unsigned<std::uint32_t>(text); }
std::optional<std::uint8_t> read_u8(std::string_view text) { return read_unsigned<std::uint8_t>(text); }

KeySpec read_key_spec(std::string_view arg) {
  KeySpec spec;
  // Prefixes may come in any order and repeat, so "cmd+shift+S" sets command and shift with the
  // name "S". "cmd+" sets command, not ctrl.
  while (true) {
    if (arg.starts_with("shift+")) {
      spec.modifiers.shift = true;
      arg.remove_prefix(6);
    } else if (arg.starts_with("alt+")) {
      spec.modifiers.alt = true;
      arg.remove_prefix(4);
    } else if (arg.starts_with("cmd+")) {
      spec.modifiers.command = true;
      arg.remove_prefix(4);
    } else {
      break;
    }
  }
  spec.name = arg;
  spec.key = key_from_name(arg);
  return spec;
}

std::optional<InputPlan> plan_input(std::string_view name, std::string_view arg) {
  InputPlan plan;
  auto numbers = read_numbers(arg);
  // Missing or unreadable coordinates count as 0. read_numbers skips bad pieces, so later numbers
  // move forward.
  auto number = [&numbers](std::size_t i) { return i < numbers.size() ? numbers[i] : 0.f; };
  Vec2 at{number(0), number(1)};

  if (name == "keys") {
    plan.pending.push_back(TextEvent{std::string(arg)});
  } else if (name == "key") {
    auto spec = read_key_spec(arg);
    if (!spec.key) return std::nullopt;
    KeyEvent down{*spec.key, true, false, spec.modifiers};
    KeyEvent up = down;
    up.pressed = false;
    plan.batches.push_back({ModifiersEvent{spec.modifiers}, down});
    // The press and its modifiers go on one frame; the release and the cleared modifiers go on the
    // next.
    plan.batches.push_back({up, ModifiersEvent{}});
  } else if (name == "move") {
    plan.pending.push_back(PointerMovedEvent{at});
  } else if (name == "click" || name == "rclick" || name == "dblclick") {
    auto which = name == "rclick" ? PointerButton::Secondary : PointerButton::Primary;
    plan.batches.push_back({PointerMovedEvent{at}, button(at, which, true)});
    plan.batches.push_back({button(at, which, false)});
    if (name == "dblclick") {
      plan.batches.push_back({button(at, which, true)});
      plan.batches.push_back({button(at, which, false)});
    }
  } else if (name == "drag") {
    Vec2 from = at, to{number(2), number(3)};
    plan.batches.push_back({PointerMovedEvent{from}, button(from, PointerButton::Primary, true)});
    // Ten batches in all. With "drag:0,0,80,40" the eight moves go (10,5), (20,10) and so on to
    // (80,40), each on its own frame, before the release.
    for (int i = 1; i <= 8; ++i)
      plan.batches.push_back({PointerMovedEvent{{from.x + (to.x - from.x) * static_cast<float>(i) / 8,
                                                 from.y + (to.y - from.y) * static_cast<float>(i) / 8}}});
    plan.batches.push_back({button(to, PointerButton::Primary, false)});
  } else if (name == "scroll") {
    auto pieces = cut(arg, ',');
    // The third piece is read by position, not from numbers, so an unreadable earlier piece cannot
    // shift it. The sign is flipped, so "scroll:100,200,3" sends a delta of (0,-3) lines.
    float dy = pieces.size() > 2 ? read_number(trim_unicode_space(pieces[2])).value_or(0.f) : 0.f;
    plan.batches.push_back({PointerMovedEvent{at}, WheelEvent{WheelUnit::Line, {0, -dy}, {}}});
  } else {
    return std::nullopt;
  }
  return plan;
}

}  // namespace orvelle::qa
