/*
 * Raises the soft open-file limit to the hard limit when the two differ, and returns the limit
 * then in force.
 */
#include "orvelle/os/descriptor_limit.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <sys/resource.h>

namespace orvelle::os {

Result<std::uint64_t> raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(fmt::format("getrlimit: {}", std::strerror(errno)));
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised{limit.rlim_max, limit.rlim_max};
    // A failed call returns errno's text, not the old limit.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return fail(fmt::format("setrlimit: {}", std::strerror(errno)));
    limit = raised;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace orvelle::os
