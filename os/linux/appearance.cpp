#include "orvelle/os/appearance.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace orvelle::os {

namespace {

constexpr std::uint64_t CALL_TIMEOUT_US = 1'000'000;

// The portal answers with the value in a variant, older ones in a variant in a variant.
std::optional<std::uint32_t> read_scheme(sd_bus_message* reply) {
  for (int depth = 0; depth < 3; ++depth) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(reply, &type, &contents) <= 0) return std::nullopt;
    if (type == 'u') {
      std::uint32_t value = 0;
      if (sd_bus_message_read_basic(reply, 'u', &value) < 0) return std::nullopt;
      return value;
    }
    if (type != 'v' || sd_bus_message_enter_container(reply, 'v', contents) < 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> read_system_prefers_light() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return std::nullopt;
  sd_bus_set_method_call_timeout(bus, CALL_TIMEOUT_US);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                             "org.freedesktop.portal.Settings", "Read", &error, &reply, "ss",
                             "org.freedesktop.appearance", "color-scheme");
  std::optional<std::uint32_t> scheme;
  if (r >= 0) scheme = read_scheme(reply);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  if (scheme == 1u) return false;  // prefers dark
  if (scheme == 2u) return true;   // prefers light
  return std::nullopt;
}

}  // namespace orvelle::os
