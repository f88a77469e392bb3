/*
 * Keeps the Wi-Fi name and the firewall-blocked flag in SharedState current from a detached
 * thread. network_watcher runs one pass every NETWORK_WATCH_INTERVAL without end; each pass reads
 * the probes, stores their answers and requests a repaint only when a value changed. NetworkProbes
 * holds the reading steps as functions, which system_network_probes fills from the operating
 * system.
 */
#include "orvelle/program/network_watch.h"

#include "orvelle/program/firewall.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "orvelle/os/elevation.h"
#include "orvelle/os/firewall.h"
#include "orvelle/os/process.h"
#include "orvelle/os/wifi.h"
#include "orvelle/utf8.h"

namespace orvelle::program {

namespace {

constexpr std::size_t MAX_SSID_BYTES = 32;

}  // namespace

// Cut to 32 bytes before decoding, so a character split at the cut is replaced by utf8_lossy.
std::string decode_ssid(std::string_view raw) { return utf8_lossy(raw.substr(0, MAX_SSID_BYTES)); }

NetworkProbes system_network_probes() {
  NetworkProbes probes;
  probes.wifi_name = []() -> std::optional<std::string> {
    auto raw = os::current_wifi_ssid();
    if (!raw) return std::nullopt;
    return decode_ssid(*raw);
  };
  probes.firewall_blocked = [] { return query_firewall_blocked(); };
  // Where no firewall asks about programs (Linux) the flag is never touched.
  probes.check_firewall = firewall_checks_apply();
  return probes;
}

void network_watch_pass(SharedState& state, const NetworkProbes& probes) {
  std::optional<std::string> name = probes.wifi_name();
  // Stores the new name under the ssid lock and reports a difference, a change to or from none
  // included.
  bool changed = state.ssid.with([&name](std::optional<std::string>& stored) {
    bool differs = stored != name;
    stored = std::move(name);
    return differs;
  });
  if (probes.check_firewall) {
    bool blocked = probes.firewall_blocked();
    // exchange stores the new value and returns the old one in one step.
    if (state.firewall_blocked.exchange(blocked) != blocked) changed = true;
  }
  // The waiting screen shows both and draws no frames of its own while it is still.
  if (changed) request_repaint(state);
}

void network_watcher(SharedStateHandle state) {
  NetworkProbes probes = system_network_probes();
  while (true) {
    network_watch_pass(*state, probes);
    std::this_thread::sleep_for(NETWORK_WATCH_INTERVAL);
  }
}

void start_network_watcher(SharedStateHandle state) {
  try {
    std::thread(network_watcher, std::move(state)).detach();
  } catch (const std::exception&) {
    std::abort();
  }
}

}  // namespace orvelle::program
