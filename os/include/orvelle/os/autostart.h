#pragma once
// Starting a program when the user logs in. Linux: an XDG autostart entry in the user's
// settings folder; Windows: a value of the user's Run key in the registry. Either way the
// entry's command line quotes the program path.
#include <filesystem>
#include <string>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::os {

// Registers `program` followed by the one plain `argument` (e.g. "--tray") under `name`
// (the entry's shown name; its file name is the name in small letters).
// Fails for a path that cannot be written safely into the entry (control characters, not
// UTF-8; on Windows a double quote too) and when the entry cannot be written (Windows: the
// message "registry error N" with the registry's status N).
Result<> set_autostart(std::string_view name, const std::filesystem::path& program, std::string_view argument);

// Removes the entry; a missing entry is fine, other failures are ignored.
void remove_autostart(std::string_view name);

// Where the entry for `name` lives (Linux: <settings folder>/autostart/<name in small letters>.desktop).
// Windows keeps no file: ErrorKind::Unsupported; the value `name` is under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
Result<std::filesystem::path> autostart_entry_path(std::string_view name);

// The entry's Exec value for program + argument: the path in double quotes with the
// characters the Exec rules reserve escaped, then the value's own escapes, and "%" doubled.
// Windows: the Run value's text, the path in double quotes, a blank and the argument.
Result<std::string> autostart_exec_value(const std::filesystem::path& program, std::string_view argument);

}  // namespace orvelle::os
