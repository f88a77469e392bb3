#pragma once
// The system's dialog for choosing one folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::os {

// Shows the dialog, opening at `start` when given, and blocks until the user chooses or
// cancels: the chosen folder, or none when cancelled. Call it on a thread of its own.
// Linux: the desktop portal's file chooser over the session bus, with `title` as its title;
// zenity where no portal takes the request. Fails when no dialog can be shown (the message
// says why for each way tried), or when the portal's dialog ends without an answer.
// Windows: the shell's folder dialog, with its own title.
Result<std::optional<std::filesystem::path>> pick_folder(const std::optional<std::filesystem::path>& start,
                                                         std::string_view title = {});

}  // namespace orvelle::os
