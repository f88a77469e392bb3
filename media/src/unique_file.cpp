#include "orvelle/media/unique_file.h"

#include <fmt/format.h>

#include "orvelle/os/clock.h"
#include "orvelle/utf8.h"

namespace orvelle::media {

std::string local_timestamp_at(std::int64_t unix_seconds) {
  os::LocalTime t = os::local_time(unix_seconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}.{:02}.{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string local_timestamp() { return local_timestamp_at(os::unix_seconds_now()); }

namespace {
// Far more than two saves within one second can produce; a bound keeps a folder full of
// look-alike names from turning into an endless loop.
constexpr int MAX_NAME_ATTEMPTS = 1000;
}  // namespace

Result<CreatedFile> create_unique_file(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view extension, const os::FileOpener& open) {
  for (int attempt = 1; attempt <= MAX_NAME_ATTEMPTS; ++attempt) {
    std::string name = attempt == 1 ? fmt::format("{}{}", stem, extension)
                                    : fmt::format("{} ({}){}", stem, attempt, extension);
    std::filesystem::path path = folder / path_from_utf8(name);
    auto sink = open(path);
    if (sink) return CreatedFile{std::move(path), std::move(*sink)};
    if (sink.error().kind() != ErrorKind::AlreadyExists) return std::unexpected(std::move(sink.error()));
  }
  return fail(fmt::format("no free file name for {}{} in {}", stem, extension, path_to_utf8(folder)),
              ErrorKind::AlreadyExists);
}

}  // namespace orvelle::media
