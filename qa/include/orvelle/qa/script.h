#pragma once
// The QA script language: splitting a script into commands and reading their arguments.
// Pure functions, no window needed.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvelle/shell/input.h"

namespace orvelle::qa {

// Lines at line feeds, trimmed; "#" lines skipped; the rest cut at ";", trimmed, empties dropped.
std::vector<std::string> split_qa_script(std::string_view script);

struct Command {
  std::string_view name;  // before the first ":" (the whole command without one)
  std::string_view arg;   // after it; empty without one
};
Command split_command(std::string_view command);

// Comma-separated pieces, trimmed, that read as decimal numbers; the others are skipped.
std::vector<float> read_numbers(std::string_view arg);
// One decimal floating-point number, the whole text (an optional leading "+").
std::optional<float> read_number(std::string_view text);
// An unsigned decimal number of the given width, the whole text, optional leading "+".
std::optional<std::uint32_t> read_u32(std::string_view text);
std::optional<std::uint8_t> read_u8(std::string_view text);

using Batch = std::vector<shell::InputEvent>;

// What an input command hands over: batches one per frame, then pending events.
struct InputPlan {
  std::deque<Batch> batches;
  std::vector<shell::InputEvent> pending;
};

// The "key" command's argument: prefixes "shift+", "alt+", "cmd+" then a key name.
struct KeySpec {
  std::string_view name;  // after the prefixes
  std::optional<shell::Key> key;
  shell::Modifiers modifiers;
};
KeySpec read_key_spec(std::string_view arg);

// The synthetic input of "key", "move", "click", "rclick", "dblclick", "drag", "scroll"
// and "keys"; nullopt for any other name (and for "key" with an unknown key).
std::optional<InputPlan> plan_input(std::string_view name, std::string_view arg);

}  // namespace orvelle::qa
