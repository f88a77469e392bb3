#pragma once
// The command line: which mode runs, and the windowed mode's launch values.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvelle::main {

struct MakeIconsMode {
  std::string folder;  // "icons" unless given
};
struct SendTestMode {
  std::vector<std::string> args;  // the whole argument list, "send-test" first
};
struct WindowedMode {
  bool tray = false;
  std::optional<std::string> qa_text;
};
using Mode = std::variant<MakeIconsMode, SendTestMode, WindowedMode>;

// `args` are the arguments after the program name. Matching is exact and case-sensitive.
Mode choose_mode(const std::vector<std::string>& args);

// The window starts visible unless the tray flag is set and no QA text was given.
inline bool window_starts_visible(const WindowedMode& mode) { return mode.qa_text || !mode.tray; }

}  // namespace orvelle::main
