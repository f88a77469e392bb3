#include "orvelle/os/file_manager.h"

#include <fmt/format.h>

#include <system_error>

#include "programs_internal.h"

namespace orvelle::os {

Result<std::string> programs::explorer_arguments(const std::filesystem::path& path) {
  std::string text = win::path_text(path);
  if (text.empty()) return fail("no path to show");
  // The file manager reads its line by rules of its own: the path goes in double quotes, which
  // no Windows path can hold, and nothing else may end the quoted text early.
  for (unsigned char c : text)
    if (c == '"' || c < 0x20 || c == 0x7f) return fail("the path cannot be passed to the file manager");
  // Backslashes against the closing quote are doubled: read by the usual rules they stand for
  // themselves, and read literally the doubled one is harmless in a path.
  std::size_t last = text.find_last_not_of('\\');
  text.append(last == std::string::npos ? text.size() : text.size() - last - 1, '\\');
  // A regular file is shown selected in its folder; a folder, a link or a file that is gone
  // is handed over as it is.
  std::error_code ec;
  bool file = std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) && !ec;
  if (file) return fmt::format("/select,\"{}\"", text);
  return fmt::format("\"{}\"", text);
}

std::string_view system_name() { return "Windows"; }

Result<> show_in_file_manager(const std::filesystem::path& path) {
  auto arguments = programs::explorer_arguments(path);
  if (!arguments) return std::unexpected(arguments.error());
  // Left to run: it hands the request to the desktop's own file manager.
  return programs::start_detached("explorer", *arguments);
}

}  // namespace orvelle::os
