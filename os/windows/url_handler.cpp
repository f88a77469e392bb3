/*
 * Opens a web address by checking it, then running rundll32 with url.dll's FileProtocolHandler and
 * the address as its two arguments.
 */
#include "orvelle/os/url_handler.h"

#include "programs_internal.h"

namespace orvelle::os {

Result<std::vector<std::string>> programs::url_handler_arguments(std::string_view url) {
  // A space, control byte, DEL or double quote anywhere rejects the whole address instead of
  // escaping it, so "a b" fails here.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '"') return fail("the address cannot be passed to the URL handler");
  if (url.empty()) return fail("no address to open");
  return std::vector<std::string>{"url.dll,FileProtocolHandler", std::string(url)};
}

Result<Child> start_url_handler(const std::string& url) {
  auto arguments = programs::url_handler_arguments(url);
  if (!arguments) return std::unexpected(arguments.error());
  return spawn({"rundll32", std::move(*arguments), {}});
}

}  // namespace orvelle::os
