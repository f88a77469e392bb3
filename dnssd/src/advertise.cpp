/*
 * Turns the PC name into a DNS-SD service and keeps one responder advertising it. `advertise`
 * replaces any running responder, stores a goodbye callback in the shared state when registration
 * succeeds, and clears it, logs and posts a notice when it fails. `advertise_if_renamed` and
 * `stop_advertising` build on the stored handle and name.
 */
#include "orvelle/dnssd/advertise.h"

#include "orvelle/log.h"
#include "orvelle/program/pc_name.h"

namespace orvelle::dnssd {

namespace {

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

constexpr std::string_view HOST_LABEL_SUFFIX = "-orvelle";

}  // namespace

std::string mdns_host_name(std::string_view instance_name) {
  std::string host;
  // One "-" per character: continuation bytes of a multi-byte character add none.
  for (char c : instance_name) {
    if (is_ascii_alphanumeric(c)) {
      host.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (!is_continuation_byte(c)) {
      host.push_back('-');
    }
  }
  // The label before ".local." holds at most 63 bytes, the suffix's "-orvelle" included; the
  // derived part is ASCII, so any byte is a character boundary.
  constexpr std::size_t room = DNS_MAX_LABEL - HOST_LABEL_SUFFIX.size();
  std::size_t first = host.find_first_not_of('-');
  if (first == std::string::npos) {
    host.clear();
  } else {
    host = host.substr(first, host.find_last_not_of('-') - first + 1);
    // Only bytes up to index 54 are kept, and trailing "-" is dropped again. The string was
    // trimmed, so its first byte is not "-" and the search never returns npos. An empty or
    // all-symbol name leaves only "-orvelle.local.".
    if (host.size() > room) host.resize(host.find_last_not_of('-', room - 1) + 1);
  }
  return host + std::string(HOST_LABEL_SUFFIX) + ".local.";
}

std::string instance_label(std::string_view name) {
  if (name.size() <= DNS_MAX_LABEL) return std::string(name);
  std::size_t cut = DNS_MAX_LABEL;
  while (cut > 0 && is_continuation_byte(name[cut])) --cut;
  return std::string(name.substr(0, cut));
}

void advertise(Advertisement& advertisement, const program::Settings& settings, program::SharedState& shared,
               const ResponderStarter& start) {
  std::string name = program::effective_pc_name(settings);
  // The old responder is told to shut down but is not waited for, so its goodbyes may overlap the
  // new responder's probes.
  if (std::unique_ptr<MdnsResponder> old = std::move(advertisement.responder)) old->shutdown();

  MdnsService service;
  service.service_type = std::string(SERVICE_TYPE);
  service.instance_name = instance_label(name);
  service.host_name = mdns_host_name(name);
  service.port = advertisement.port;
  service.txt = {{"v", "1"}, {"name", name}};

  auto responder = start ? start() : MdnsResponder::start();
  Result<> registered =
      responder ? (*responder)->register_service(service) : Result<>(std::unexpected(responder.error()));
  if (registered) {
    advertisement.responder = std::move(*responder);
    // The captured function works after the handle is gone, so the goodbye can run on any thread.
    shared.goodbye.set([shutdown = advertisement.responder->shutdown_from_any_thread()] {
      shutdown().wait_for(GOODBYE_WAIT_LIMIT);
    });
  } else {
    shared.goodbye.set({});
    log::get("orvelle::gui").error("advertise: {}", registered.error().message());
    program::set_notice(shared, program::Notice{program::Notice::Kind::AdvertiseFailed, {}});
  }
  // This is set on failure too, so `advertise_if_renamed` will not retry an unchanged name.
  advertisement.advertised_name = name;
}

bool advertise_if_renamed(Advertisement& advertisement, const program::Settings& settings, program::SharedState& shared,
                          const ResponderStarter& start) {
  if (program::effective_pc_name(settings) == advertisement.advertised_name) return false;
  advertise(advertisement, settings, shared, start);
  return true;
}

void stop_advertising(Advertisement& advertisement) {
  // Moving the handle out leaves it empty, so a second call does nothing.
  if (std::unique_ptr<MdnsResponder> responder = std::move(advertisement.responder)) {
    responder->shutdown().wait_for(GOODBYE_WAIT_LIMIT);
  }
}

}  // namespace orvelle::dnssd
