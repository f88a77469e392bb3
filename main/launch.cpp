/*
 * Picks the mode from the first argument, either the icon export or the test sender, and otherwise
 * the windowed mode, whose flags may stand anywhere; a final --qa sets no text.
 */
#include "launch.h"

#include <algorithm>

namespace orvelle::main {

Mode choose_mode(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--make-icons") return MakeIconsMode{args.size() > 1 ? args[1] : "icons"};
  if (!args.empty() && args[0] == "send-test") return SendTestMode{args};
  WindowedMode mode;
  mode.tray = std::find(args.begin(), args.end(), "--tray") != args.end();
  auto qa = std::find(args.begin(), args.end(), "--qa");
  if (qa != args.end() && qa + 1 != args.end()) mode.qa_text = *(qa + 1);
  return mode;
}

}  // namespace orvelle::main
