// Key names as the QA driver and the screens spell them.
#include <array>

#include "orvelle/shell/input.h"

namespace orvelle::shell {

namespace {

// Indexed by a Key's numeric value, so the names must stay in the enum's order; a name added here
// without its Key, or out of place, shifts every name after it.
constexpr std::array<std::string_view, static_cast<std::size_t>(Key::Count)> NAMES = {
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp",
    "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
    "Minus", "PlusEquals",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16",
    "F17", "F18", "F19", "F20"};

}  // namespace

// A linear search over the table; the index of the first equal name is the Key, and a name not in
// the table gives nullopt.
std::optional<Key> key_from_name(std::string_view name) {
  for (std::size_t i = 0; i < NAMES.size(); ++i)
    if (NAMES[i] == name) return static_cast<Key>(i);
  return std::nullopt;
}

std::string_view key_name(Key key) {
  auto i = static_cast<std::size_t>(key);
  // A value at or past the table's size gives an empty view, not a read past the end.
  return i < NAMES.size() ? NAMES[i] : std::string_view{};
}

}  // namespace orvelle::shell
