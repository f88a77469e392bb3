#include "orvelle/program/links.h"

#include <cstdlib>
#include <thread>

#include "orvelle/log.h"
#include "orvelle/os/url_handler.h"

namespace orvelle::program {

namespace {

// The handler's exit status and what it does with the address are not ours to judge.
void reap_child(os::Child child) { (void)child.wait(); }

}  // namespace

void open_link(const std::string& url) {
  auto child = os::start_url_handler(url);
  if (!child) {
    auto& logger = log::get("orvelle::update");
    if (logger.should_log(spdlog::level::warn)) logger.warn("open {}: {}", url, child.error().message());
    return;
  }
  try {
    std::thread(reap_child, std::move(*child)).detach();
  } catch (const std::exception&) {
    std::abort();
  }
}

void open_links(const std::vector<std::string>& urls) {
  for (const auto& url : urls) open_link(url);
}

}  // namespace orvelle::program
