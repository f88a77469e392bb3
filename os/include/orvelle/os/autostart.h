#pragma once
// Starting a program when the user logs in. Linux: an XDG autostart entry in the user's
// settings folder; the entry's command line quotes the program path.
#include <filesystem>
#include <string>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::os {

// Registers `program` followed by the one plain `argument` (e.g. "--tray") under `name`
// (the entry's shown name; its file name is the name in small letters).
// Fails for a path that cannot be written safely into the entry (control characters, not
// UTF-8) and when the entry cannot be written.
Result<> set_autostart(std::string_view name, const std::filesystem::path& program, std::string_view argument);

// Removes the entry; a missing entry is fine, other failures are ignored.
void remove_autostart(std::string_view name);

// Where the entry for `name` lives (Linux: <settings folder>/autostart/<name in small letters>.desktop).
Result<std::filesystem::path> autostart_entry_path(std::string_view name);

// The entry's Exec value for program + argument: the path in double quotes with the
// characters the Exec rules reserve escaped, then the value's own escapes, and "%" doubled.
Result<std::string> autostart_exec_value(const std::filesystem::path& program, std::string_view argument);

}  // namespace orvelle::os
