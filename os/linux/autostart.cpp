/*
 * Writes and removes a desktop entry that starts a program at login, in an "autostart" folder
 * under the settings folder. set_autostart checks and builds the Exec value first, then the
 * entry's path, then creates the folder with private access and writes the entry; the first
 * failure is returned and nothing later runs. The Exec value is the program path in double quotes
 * with quote_argument's escapes, followed by the argument as given, and escape_value then runs
 * over the whole line. remove_autostart deletes the entry and ignores every failure, including a
 * missing file.
 */
#include "orvelle/os/autostart.h"

#include <fmt/format.h>

#include <system_error>

#include "orvelle/os/files.h"
#include "orvelle/os/known_folders.h"
#include "orvelle/utf8.h"

namespace orvelle::os {

namespace {

// Inside a quoted Exec argument: `"`, `` ` ``, `$` and `\` take a backslash.
std::string quote_argument(std::string_view text) {
  // Example: the path /a"b gives "/a\"b" with the quotes included.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The desktop entry's string escapes (a backslash is written twice) and the field-code rule
// ("%" is written twice), applied over the whole Exec value.
std::string escape_value(std::string_view text) {
  // It runs after quote_argument, so the backslashes that quoting added are doubled too: /x$y
  // becomes "/x\$y" and then "/x\\$y".
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

// Bytes below 0x20 and DEL. A newline in the path would otherwise break the entry's Exec line in
// two.
bool has_control(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string path_text(const std::filesystem::path& path) {
  // u8string yields char8_t text; its bytes are copied unchanged into a std::string.
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

Result<std::string> autostart_exec_value(const std::filesystem::path& program, std::string_view argument) {
  std::string path = path_text(program);
  if (!is_valid_utf8(path)) return fail("the program path is not valid UTF-8");
  if (has_control(path)) return fail("the program path holds a control character");
  if (path.empty()) return fail("the program path is empty");
  std::string line = quote_argument(path);
  // The argument is not quoted, so it can hold several words. It is still escaped along with the
  // rest of the line.
  if (!argument.empty()) line += fmt::format(" {}", argument);
  return escape_value(line);
}

Result<std::filesystem::path> autostart_entry_path(std::string_view name) {
  auto folder = settings_folder();
  if (!folder) return fail("no settings folder for the autostart entry");
  std::string file(name);
  // Only ASCII letters are lowered and other bytes stay as they are: "Orvelle" becomes
  // "orvelle.desktop".
  for (char& c : file)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return *folder / "autostart" / fmt::format("{}.desktop", file);
}

Result<> set_autostart(std::string_view name, const std::filesystem::path& program, std::string_view argument) {
  auto exec = autostart_exec_value(program, argument);
  if (!exec) return std::unexpected(exec.error());
  auto path = autostart_entry_path(name);
  if (!path) return std::unexpected(path.error());
  if (auto made = create_folders(path->parent_path(), FolderAccess::Private); !made) return made;
  std::string entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n", name,
      *exec);
  return replace_file(*path, entry);
}

void remove_autostart(std::string_view name) {
  auto path = autostart_entry_path(name);
  if (!path) return;
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);
}

}  // namespace orvelle::os
