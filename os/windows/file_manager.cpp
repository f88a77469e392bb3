#include "orvelle/os/file_manager.h"

#include <fmt/format.h>

#include <system_error>

#include "programs_internal.h"

namespace orvelle::os {

Result<std::string> programs::explorer_arguments(const std::filesystem::path& path, bool select) {
  std::string text = path_text(path);
  if (text.empty()) return fail("no path to show");
  // The file manager reads its line by rules of its own: the path goes in double quotes, which
  // no Windows path can hold, and nothing else may end the quoted text early.
  for (unsigned char c : text)
    if (c == '"' || c < 0x20) return fail("the path cannot be passed to the file manager");
  // A trailing backslash would sit against the closing quote; a drive's root keeps its own.
  while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  if (select) return fmt::format("/select,\"{}\"", text);
  return fmt::format("\"{}\"", text);
}

std::string_view system_name() { return "Windows"; }

Result<> show_in_file_manager(const std::filesystem::path& path) {
  std::error_code ec;
  // A regular file is shown selected; a folder, a link or a file that is gone is opened as it is.
  bool file = std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
  auto arguments = programs::explorer_arguments(path, !ec && file);
  if (!arguments) return std::unexpected(arguments.error());
  // Left to run: it hands the request to the desktop's own file manager.
  return programs::start_detached("explorer", *arguments);
}

}  // namespace orvelle::os
