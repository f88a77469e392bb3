#include "orvelle/os/folder_picker.h"

#include <fmt/format.h>

#include "orvelle/os/process.h"

namespace orvelle::os {

namespace {
// zenity's exit status when the user closes or cancels the dialog.
constexpr int ZENITY_CANCELLED = 1;
constexpr std::size_t MAX_PICKER_OUTPUT = 64 * 1024;
}  // namespace

Result<std::optional<std::filesystem::path>> pick_folder(const std::optional<std::filesystem::path>& start) {
  Command command{"zenity", {"--file-selection", "--directory"}, {}};
  // The trailing slash opens the dialog inside the folder rather than at its parent.
  if (start && !start->empty()) command.args.push_back("--filename=" + (*start / "").string());
  // The user may take as long as they like.
  auto ran = run_captured(command, {MAX_PICKER_OUTPUT, std::nullopt});
  if (!ran) return std::unexpected(ran.error().context("folder picker"));
  if (ran->exit_code == ZENITY_CANCELLED) return std::optional<std::filesystem::path>{};
  if (ran->exit_code != 0) return fail(fmt::format("folder picker: zenity ended with status {}", ran->exit_code));
  std::string& text = ran->output;
  if (text.ends_with('\n')) text.pop_back();
  if (text.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(std::filesystem::path(text));
}

}  // namespace orvelle::os
