// The desktop portal's file chooser over the session bus, and zenity where no portal answers.
#include "orvelle/os/folder_picker.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fmt/format.h>
#include <string>

#include "bus.h"
#include "orvelle/os/process.h"

namespace orvelle::os {

namespace {

using Answer = Result<std::optional<std::filesystem::path>>;

// The portal's bus name and object path. OpenFile is called on them, and on_portal_owner watches
// this name to notice the portal leaving.
constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";
// Sent as handle_token so that request_path can predict the Request path, and the Response
// subscription can then exist before the call is made.
constexpr const char* REQUEST_TOKEN = "orvelle_folder";
// The Request's Response codes.
constexpr std::uint32_t RESPONSE_SUCCESS = 0;
constexpr std::uint32_t RESPONSE_CANCELLED = 1;

// zenity's exit status when the user closes or cancels the dialog.
constexpr int ZENITY_CANCELLED = 1;
// The most output run_captured is asked to capture from zenity.
constexpr std::size_t MAX_PICKER_OUTPUT = 64 * 1024;

// Filled by the bus callbacks while the portal's dialog is open.
struct PortalWait {
  // Empty until a callback fills it, and the wait loop in pick_with_portal runs until then.
  // on_portal_owner fills it only while it is still empty, so an answer that arrived first is
  // never overwritten.
  std::optional<Answer> answer;
};

// The portal makes the Request object's path from our unique name and the token we chose.
std::string request_path(std::string_view unique_name, std::string_view token) {
  // Example: the unique name ":1.42" with the token "orvelle_folder" gives
  // "/org/freedesktop/portal/desktop/request/1_42/orvelle_folder". The leading colon is dropped
  // and the dots become underscores.
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  std::ranges::replace(sender, '.', '_');
  return fmt::format("{}/request/{}/{}", PORTAL_PATH, sender, token);
}

// The first of the "uris" in the results' a{sv}; empty without one.
std::string first_uri(sd_bus_message* m) {
  std::string uri;
  // Walks the dictionary one entry at a time, reading each key. At "uris" it enters the variant's
  // array, takes the first string and returns at once, leaving the containers open, since nothing
  // else reads the message. Any other entry has its value skipped. A failed read ends the walk
  // with an empty string.
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return uri;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) break;
    if (std::string_view(key) == "uris" && sd_bus_message_enter_container(m, 'v', "as") > 0) {
      if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
        const char* first = nullptr;
        if (sd_bus_message_read(m, "s", &first) > 0 && first) uri = first;
      }
      return uri;
    }
    if (sd_bus_message_skip(m, "v") < 0 || sd_bus_message_exit_container(m) < 0) break;
  }
  return uri;
}

// The Response body is a u code followed by the results. Code 1 and a success without a URI both
// become an empty choice. Other codes become an error, a file URI becomes its path, and any other
// URI becomes an error that names it. The handler always returns 0.
int on_response(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* wait = static_cast<PortalWait*>(userdata);
  std::uint32_t code = 0;
  if (sd_bus_message_read(m, "u", &code) < 0) {
    wait->answer.emplace(fail("folder picker: the portal's answer could not be read"));
    return 0;
  }
  if (code == RESPONSE_CANCELLED) {
    wait->answer.emplace(std::optional<std::filesystem::path>{});
  } else if (code != RESPONSE_SUCCESS) {
    wait->answer.emplace(fail("folder picker: the portal's dialog ended without an answer"));
  } else if (std::string uri = first_uri(m); uri.empty()) {
    wait->answer.emplace(std::optional<std::filesystem::path>{});
  } else if (auto path = bus::path_of_file_uri(uri)) {
    wait->answer.emplace(std::optional<std::filesystem::path>(std::move(*path)));
  } else {
    wait->answer.emplace(fail(fmt::format("folder picker: the portal chose {}, not a local folder", uri)));
  }
  return 0;
}

int on_portal_owner(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* wait = static_cast<PortalWait*>(userdata);
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  // An empty or missing new owner means the portal left the bus. Recording an error ends the
  // otherwise endless wait.
  if (!wait->answer && (!new_owner || !*new_owner)) wait->answer.emplace(fail("folder picker: the portal went away"));
  return 0;
}

// directory=true makes the chooser pick folders. current_folder is added only for a non-empty
// start. The function returns the first negative sd-bus code; on failure, containers may be left
// open in a message the caller then discards.
int append_options(sd_bus_message* m, const std::optional<std::filesystem::path>& start) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "handle_token", "s", REQUEST_TOKEN);
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "directory", "b", 1);
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "modal", "b", 1);
  if (r >= 0 && start && !start->empty()) {
    // The folder as bytes with their terminating NUL.
    const std::string& bytes = start->native();
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "current_folder");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "ay");
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', bytes.c_str(), bytes.size() + 1);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The portal's answer; an error in the outer result when no portal took the request.
Result<Answer> pick_with_portal(const std::optional<std::filesystem::path>& start, std::string_view title) {
  // Outer errors cover failures before the portal accepts the request: opening the bus,
  // subscribing, building or sending the call. Only these make pick_folder fall back to zenity.
  auto session = bus::open_session();
  if (!session) return std::unexpected(session.error());
  sd_bus* b = session->get();
  const char* unique = nullptr;
  int r = sd_bus_get_unique_name(b, &unique);
  if (r < 0) return fail(bus::describe("session bus", r));

  // Both subscriptions stand before the call: the portal may answer before its reply arrives.
  PortalWait wait;
  std::string expected = request_path(unique, REQUEST_TOKEN);
  sd_bus_slot* raw_slot = nullptr;
  r = sd_bus_match_signal(b, &raw_slot, nullptr, expected.c_str(), REQUEST_INTERFACE, "Response", on_response, &wait);
  bus::Slot response(raw_slot);
  if (r < 0) return fail(bus::describe("subscribe to the portal's answer", r));
  std::string owner_rule = fmt::format(
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='{}'",
      PORTAL_NAME);
  // arg0 limits NameOwnerChanged to the portal's own name.
  r = sd_bus_add_match(b, &raw_slot, owner_rule.c_str(), on_portal_owner, &wait);
  bus::Slot owner(raw_slot);
  if (r < 0) return fail(bus::describe("watch the portal", r));

  sd_bus_message* raw_call = nullptr;
  r = sd_bus_message_new_method_call(b, &raw_call, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.portal.FileChooser",
                                     "OpenFile");
  bus::Message call(raw_call);
  std::string title_text(title);
  // An empty parent-window identifier comes first, then the title.
  if (r >= 0) r = sd_bus_message_append(call.get(), "ss", "", title_text.c_str());
  if (r >= 0) r = append_options(call.get(), start);
  if (r < 0) return fail(bus::describe("build the portal call", r));
  bus::CallError error;
  sd_bus_message* raw_reply = nullptr;
  // The reply carries only the Request handle; the choice itself comes later in the Response
  // signal.
  r = sd_bus_call(b, call.get(), 0, error.get(), &raw_reply);
  bus::Message reply(raw_reply);
  if (r < 0) return fail(error.text(r));
  const char* handle = nullptr;
  // From here on, failures are inner Answers, so a portal that took the request is never followed
  // by zenity.
  if (sd_bus_message_read(reply.get(), "o", &handle) < 0)
    return Answer(fail("folder picker: the portal's reply could not be read"));

  // Portals before the token was honoured put the request elsewhere.
  if (handle && expected != handle) {
    sd_bus_slot* elsewhere = nullptr;
    r = sd_bus_match_signal(b, &elsewhere, nullptr, handle, REQUEST_INTERFACE, "Response", on_response, &wait);
    if (r < 0) return Answer(fail(bus::describe("folder picker: subscribe to the portal's answer", r)));
    response.reset(elsewhere);
  }
  // The user may take as long as they like.
  while (!wait.answer) {
    // A positive result means a message was handled, so processing continues without waiting. Zero
    // means nothing is queued, so the loop blocks with no timeout. EINTR simply loops, and any
    // other negative code ends the dialog with an error.
    r = sd_bus_process(b, nullptr);
    if (r > 0) continue;
    if (r >= 0) r = sd_bus_wait(b, UINT64_MAX);
    if (r < 0 && r != -EINTR) return Answer(fail("folder picker: the session bus closed while the dialog was open"));
  }
  return std::move(*wait.answer);
}

// no_portal is the portal's failure text, reported only when zenity cannot be found either.
Answer pick_with_zenity(const std::optional<std::filesystem::path>& start, const std::string& no_portal) {
  Command command{"zenity", {"--file-selection", "--directory"}, {}};
  // The trailing slash opens the dialog inside the folder rather than at its parent.
  if (start && !start->empty()) command.args.push_back("--filename=" + (*start / "").string());
  auto ran = run_captured(command, {MAX_PICKER_OUTPUT, std::nullopt});
  if (!ran && ran.error().kind() == ErrorKind::NotFound)
    return fail(fmt::format("folder picker: no desktop portal answered ({}) and zenity is not installed", no_portal));
  if (!ran) return fail(fmt::format("folder picker: {}", ran.error().message()));
  if (ran->exit_code == ZENITY_CANCELLED) return std::optional<std::filesystem::path>{};
  if (ran->exit_code != 0) return fail(fmt::format("folder picker: zenity ended with status {}", ran->exit_code));
  std::string& text = ran->output;
  // One trailing newline is removed. If the output is empty after that, it counts as no choice.
  if (text.ends_with('\n')) text.pop_back();
  if (text.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(std::filesystem::path(text));
}

}  // namespace

// A cancel or error from a portal that answered is returned as it is. zenity is tried only when
// the portal path failed before the request was taken.
Answer pick_folder(const std::optional<std::filesystem::path>& start, std::string_view title) {
  auto portal = pick_with_portal(start, title);
  if (portal) return std::move(*portal);
  return pick_with_zenity(start, portal.error().message());
}

}  // namespace orvelle::os
