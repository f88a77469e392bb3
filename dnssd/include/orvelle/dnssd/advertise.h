#pragma once
// The DNS-SD advertisement of this PC: the service "_orvelle._tcp.local." on the phone-link
// port, named after the PC, with the TXT properties v=1 and name=<PC name>.
//
// All of it runs on the window's thread. The application object keeps an `Advertisement`
// (its responder handle and the name last advertised) and calls:
//   - `advertise` when listening starts (whether or not the port could be bound);
//   - `advertise_if_renamed` when the "Name" field of the preferences was left;
//   - `stop_advertising` on exit.
// A failure is never returned: it is logged as "advertise: {}" (error, orvelle::gui) and
// shown as the notice AdvertiseFailed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "orvelle/dnssd/mdns.h"
#include "orvelle/link/protocol.h"
#include "orvelle/program/settings.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::dnssd {

inline constexpr std::string_view SERVICE_TYPE = "_orvelle._tcp.local.";
// How long the exit waits for the goodbyes to go out.
inline constexpr std::chrono::milliseconds GOODBYE_WAIT_LIMIT{300};

struct Advertisement {
  std::unique_ptr<MdnsResponder> responder;  // none before the first or after a failed advertisement
  std::string advertised_name;               // the PC name last advertised (before the label cut)
  std::uint16_t port = link::SERVER_PORT;    // the port listened on, as start_listening reported it
};

// Characters other than ASCII letters and digits become "-", "-" at both ends go, ASCII
// capitals become small, then "-orvelle.local." follows: "Lab's PC (2)" -> "lab-s-pc--2-orvelle.local.".
// The part before the suffix is cut to 55 bytes (without "-" at its end), so that the host's
// label stays within 63.
std::string mdns_host_name(std::string_view instance_name);

// At most 63 bytes (one DNS label), cut at a UTF-8 character boundary.
std::string instance_label(std::string_view name);

using ResponderStarter = std::function<Result<std::unique_ptr<MdnsResponder>>()>;

// Shuts the running responder down (without waiting), starts a new one and registers the
// service under program::effective_pc_name. `start` is for tests; by default the real responder.
void advertise(Advertisement& advertisement, const program::Settings& settings, program::SharedState& shared,
               const ResponderStarter& start = {});

// Advertises again only when the effective name differs from advertised_name. Returns
// whether it did. For the rename in the preferences, once listening has started.
bool advertise_if_renamed(Advertisement& advertisement, const program::Settings& settings, program::SharedState& shared,
                          const ResponderStarter& start = {});

// Exit: sends the shut-down command and waits at most GOODBYE_WAIT_LIMIT for the goodbyes.
void stop_advertising(Advertisement& advertisement);

}  // namespace orvelle::dnssd
