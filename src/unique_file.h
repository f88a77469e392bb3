#pragma once
// Saved files never replace an earlier one: the name is tried as given, then with " (2)",
// " (3)", ... before the extension, each created exclusively.
#include <filesystem>
#include <memory>
#include <string_view>

#include "orvelle/error.h"
#include "orvelle/os/file_writer.h"

namespace orvelle {

struct CreatedFile {
  std::filesystem::path path;
  std::unique_ptr<os::FileSink> sink;
};

// Creates "<folder>/<stem><extension>" or the first free numbered variant. The folder must
// exist. Errors other than an existing file end the search at once.
Result<CreatedFile> create_unique_file(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view extension, const os::FileOpener& open);

}  // namespace orvelle
