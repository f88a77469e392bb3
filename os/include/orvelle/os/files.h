#pragma once
// Files and folders. Every failure comes back as an Error naming the path.
#include <filesystem>
#include <string>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::os {

// The whole file as bytes. A missing file gives ErrorKind::NotFound.
Result<std::string> read_file(const std::filesystem::path& path);

// The whole file as bytes, for the files the program reads from the user's folders: only a
// regular file (or a link to one) of at most `max_bytes` is read. A FIFO, a device, a folder or
// a longer file is an error (never a wait or an endless read); a missing file gives
// ErrorKind::NotFound.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

enum class FolderAccess { Shared, Private };

// Creates the folder with all missing parents; an existing folder is success. Private: the
// folders made here are for the user alone (Linux: mode 0700); existing ones stay as they are.
Result<> create_folders(const std::filesystem::path& path, FolderAccess access = FolderAccess::Shared);

// Creates or truncates the file and writes the bytes whole. A link at `path` is never followed
// (Linux: it is an error).
Result<> write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces `target` so that a reader sees either the old or the new content, never a mix:
// writes a temporary file beside it (created exclusively under a random name, so nothing
// planted there is followed or reused), flushes it to disk, then renames it over `target`. On
// any failure `target` is left as it was and the temporary file is removed. The new file is
// readable and writable by the user alone (Linux: mode 0600).
Result<> replace_file(const std::filesystem::path& target, std::string_view bytes);

// Renames `from` (a file, a folder, or a link itself) to `to`, which must not exist: anything
// there gives ErrorKind::AlreadyExists and is left untouched.
Result<> rename_new(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvelle::os
