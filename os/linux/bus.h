#pragma once
// What the Linux facilities that talk to the desktop over the session bus share: ownership
// of sd-bus objects, error texts, the wait of a bus thread, and file URIs.
#include <systemd/sd-bus.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "orvelle/error.h"

namespace orvelle::os::bus {

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// An sd_bus_error freed with its holder.
class CallError {
 public:
  CallError() = default;
  CallError(const CallError&) = delete;
  CallError& operator=(const CallError&) = delete;
  ~CallError() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }
  // The error's own message, else the text of the return code.
  std::string text(int r) const;

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// "what: why" for a negative sd-bus return code.
std::string describe(const char* what, int r);

// A connection of our own to the user's session bus.
Result<Bus> open_session();

// The wait of a thread that serves a bus: handles every pending message, then sleeps until the
// bus has more, a timeout of a pending call is due, or `wake_fd` (an eventfd) is written. False
// once the connection is gone.
bool serve_and_wait(sd_bus* bus, int wake_fd);

// "file://" and the absolute path with every byte outside the unreserved set percent-encoded,
// so the URI holds no quote, comma, space or backslash.
std::string file_uri(const std::filesystem::path& absolute);
// The local path of a "file://" URI (with an empty or "localhost" host); none for anything else.
std::optional<std::filesystem::path> path_of_file_uri(std::string_view uri);

}  // namespace orvelle::os::bus
