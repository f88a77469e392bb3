#pragma once
// Files and folders. Every failure comes back as an Error naming the path.
#include <filesystem>
#include <string>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::os {

// The whole file as bytes. A missing file gives ErrorKind::NotFound.
Result<std::string> read_file(const std::filesystem::path& path);

// The whole file as bytes, for the program's own small files: only a regular file of at most
// `max_bytes` is read. A FIFO, a device, a folder or a longer file is an error (never a wait or
// an endless read); a missing file gives ErrorKind::NotFound.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

// Creates the folder with all missing parents; an existing folder is success.
Result<> create_folders(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes whole.
Result<> write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces `target` so that a reader sees either the old or the new content, never a mix:
// writes `temporary`, flushes it to disk, then renames it over `target`. On any failure
// `target` is left as it was (the temporary file may remain). The new file is readable and
// writable by the user alone (Linux: mode 0600).
Result<> replace_file(const std::filesystem::path& target, const std::filesystem::path& temporary,
                      std::string_view bytes);

}  // namespace orvelle::os
