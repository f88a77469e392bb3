#pragma once
// The names of saved files. A saved file never replaces an earlier one: the name is tried as
// given, then with " (2)", " (3)", ... before the extension, each created exclusively.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "orvelle/error.h"
#include "orvelle/os/file_writer.h"

namespace orvelle::media {

// The local time now as "YYYY-MM-DD HH.MM.SS" (used in file names).
std::string local_timestamp();
// The same text for a given instant (Unix seconds), in the process's time zone.
std::string local_timestamp_at(std::int64_t unix_seconds);

struct CreatedFile {
  std::filesystem::path path;
  std::unique_ptr<os::FileSink> sink;
};

// Creates "<folder>/<stem><extension>" or the first free numbered variant. The folder must
// exist. Errors other than an existing file end the search at once.
Result<CreatedFile> create_unique_file(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view extension, const os::FileOpener& open);

}  // namespace orvelle::media
