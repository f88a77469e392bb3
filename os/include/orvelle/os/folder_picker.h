#pragma once
// The system's dialog for choosing one folder.
#include <filesystem>
#include <optional>

#include "orvelle/error.h"

namespace orvelle::os {

// Shows the dialog, opening at `start` when given, and blocks until the user chooses or
// cancels: the chosen folder, or none when cancelled. Call it on a thread of its own. Fails
// when no dialog can be shown (Linux: zenity missing or failing).
Result<std::optional<std::filesystem::path>> pick_folder(const std::optional<std::filesystem::path>& start);

}  // namespace orvelle::os
