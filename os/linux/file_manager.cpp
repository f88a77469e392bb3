#include "orvelle/os/file_manager.h"

#include <cstdint>
#include <fmt/format.h>
#include <string>
#include <system_error>

#include "bus.h"
#include "orvelle/os/process.h"

namespace orvelle::os {

namespace {

// The session bus answers at once when a file manager owns the name; a bus that hangs must
// not keep the helper thread forever.
constexpr std::uint64_t BUS_CALL_LIMIT_US = 5'000'000;

Result<> run_to_end(const Command& command) {
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  if (*status != 0) return fail(fmt::format("{} exited with status {}", command.program, *status));
  return {};
}

// org.freedesktop.FileManager1's ShowItems (the file selected in its folder) or ShowFolders.
bool show_over_bus(const char* method, const std::filesystem::path& target) {
  auto session = bus::open_session();
  if (!session) return false;
  sd_bus_set_method_call_timeout(session->get(), BUS_CALL_LIMIT_US);
  std::string uri = bus::file_uri(target);
  bus::CallError error;
  int r = sd_bus_call_method(session->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1", method, error.get(), nullptr, "ass", 1, uri.c_str(), "");
  return r >= 0;
}

}  // namespace

std::string_view system_name() { return "Linux"; }

Result<> show_in_file_manager(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  auto status = std::filesystem::symlink_status(absolute, ec);
  bool file = !ec && std::filesystem::is_regular_file(status);
  std::filesystem::path folder = !ec && std::filesystem::is_directory(status) ? absolute : absolute.parent_path();
  if (file ? show_over_bus("ShowItems", absolute) : show_over_bus("ShowFolders", folder)) return {};
  return run_to_end({"xdg-open", {folder.native()}, {}});
}

}  // namespace orvelle::os
