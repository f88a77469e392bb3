#pragma once
// Read-only memory mapping of whole files, kept for the life of the process.
#include <filesystem>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::os {

// Maps the file read-only and whole; the mapping is never released, so the bytes stay
// valid until the process ends. The file handle is closed once mapped. Anything but a regular
// file (or a link to one), an empty file or one longer than the largest signed size fails at
// once.
Result<std::string_view> map_file_for_process(const std::filesystem::path& path);

// True when the path names a regular file itself (not a folder, not a symbolic link).
bool is_plain_file(const std::filesystem::path& path);

}  // namespace orvelle::os
