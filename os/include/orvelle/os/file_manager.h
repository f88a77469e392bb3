#pragma once
// Showing a saved file to the user in the desktop's file manager, and the system's name
// for the copied version text.
#include <filesystem>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::os {

// "Linux", "Windows": the operating system's own word.
std::string_view system_name();

// Opens the file manager at `path`: an existing regular file is shown selected in its
// folder where the desktop offers that, else its folder is opened; a folder is opened
// itself; anything else (a deleted file, a link) opens the folder that would hold it.
// Blocks until the file manager or the helper has answered; call it off the main thread.
// Linux: org.freedesktop.FileManager1 on the session bus (ShowItems for a file, ShowFolders
// for a folder), else xdg-open on the folder, the path as one argument, never through a
// shell. Windows: explorer is started and left to run, with "/select," and the quoted path
// for a regular file, else the quoted path itself.
Result<> show_in_file_manager(const std::filesystem::path& path);

}  // namespace orvelle::os
