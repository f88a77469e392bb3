#include "orvelle/os/file_manager.h"

#include <chrono>
#include <fmt/format.h>
#include <string>
#include <system_error>

#include "orvelle/os/process.h"

namespace orvelle::os {

namespace {

// The session bus answers at once when a file manager owns the name; a bus that hangs must
// not keep the helper thread forever.
constexpr std::chrono::milliseconds BUS_CALL_LIMIT{5000};

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// Every byte outside the unreserved set is percent-encoded, so the URI holds no quote,
// comma or backslash that the bus tool's argument syntax could read.
std::string file_uri(const std::filesystem::path& absolute) {
  std::string out = "file://";
  for (unsigned char c : absolute.native()) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

Result<> run_to_end(const Command& command) {
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  if (*status != 0) return fail(fmt::format("{} exited with status {}", command.program, *status));
  return {};
}

bool show_items_over_bus(const std::filesystem::path& file) {
  Command call{"gdbus",
               {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                fmt::format("['{}']", file_uri(file)), ""},
               {}};
  auto answer = run_captured(call, {4096, BUS_CALL_LIMIT});
  return answer && answer->exit_code == 0;
}

}  // namespace

std::string_view system_name() { return "Linux"; }

Result<> show_in_file_manager(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  auto status = std::filesystem::symlink_status(absolute, ec);
  if (!ec && std::filesystem::is_regular_file(status)) {
    if (show_items_over_bus(absolute)) return {};
  }
  std::filesystem::path folder = !ec && std::filesystem::is_directory(status) ? absolute : absolute.parent_path();
  return run_to_end({"xdg-open", {folder.native()}, {}});
}

}  // namespace orvelle::os
