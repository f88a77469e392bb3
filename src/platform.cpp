/*
 * Runs a detached watcher that polls the Wi-Fi name and, where per-program firewalls exist, the
 * firewall block state. It writes both into SharedState and asks for a repaint only when one
 * changed. The firewall query runs a time- and size-limited PowerShell command and reads any
 * failure as not blocked. The repair starts an elevated cmd.exe, waits for it to settle, then
 * stores the re-queried flag. Probes and repair steps are std::function values, so a pass depends
 * only on what they return.
 */
#include "platform.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "orvelle/os/elevation.h"
#include "orvelle/os/firewall.h"
#include "orvelle/os/package.h"
#include "orvelle/os/process.h"
#include "orvelle/os/wifi.h"
#include "orvelle/utf8.h"

namespace orvelle {

namespace {

// decode_ssid cuts the raw bytes here before decoding, so a sequence split at byte 32 becomes one
// U+FFFD.
constexpr std::size_t MAX_SSID_BYTES = 32;

// PowerShell can take many seconds to start; one that hangs must not stop the watcher.
constexpr std::chrono::seconds FIREWALL_QUERY_TIME_LIMIT{60};
// Output past 64 KiB is not kept; the count the script prints fits well within it.
constexpr std::size_t FIREWALL_QUERY_MAX_OUTPUT = 64 * 1024;

}  // namespace

bool is_packaged() {
  // A function-local static is initialised once, even when first reached from several threads at
  // the same time.
  static const bool packaged = os::running_as_package();
  return packaged;
}

bool firewall_checks_apply() { return !is_packaged() && os::has_program_firewall(); }

std::string decode_ssid(std::string_view raw) { return utf8_lossy(raw.substr(0, MAX_SSID_BYTES)); }

NetworkProbes system_network_probes() {
  NetworkProbes probes;
  // No SSID yields nullopt, which differs from an empty name, so losing Wi-Fi also counts as a
  // change.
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
  // The comparison and the store happen in one locked call, so the change test sees exactly the
  // value it replaces.
  bool changed = state.ssid.with([&name](std::optional<std::string>& stored) {
    bool differs = stored != name;
    stored = std::move(name);
    return differs;
  });
  if (probes.check_firewall) {
    bool blocked = probes.firewall_blocked();
    // exchange stores the new flag and returns the old one in one atomic step.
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
    // The thread holds its own copy of the handle, keeping the state alive. std::thread throws
    // std::system_error when it cannot start, and that ends the process here.
    std::thread(network_watcher, std::move(state)).detach();
  } catch (const std::exception&) {
    std::abort();
  }
}

bool query_firewall_blocked() {
  // Each early exit returns false, so a failed or impossible query never produces the blocked
  // warning.
  if (!os::has_program_firewall()) return false;
  auto program = os::current_executable();
  if (!program) return false;
  auto ran = os::run_captured(firewall_query_command(path_to_utf8(*program)),
                              {FIREWALL_QUERY_MAX_OUTPUT, FIREWALL_QUERY_TIME_LIMIT});
  if (!ran) return false;
  return block_count_says_blocked(ran->output);
}

FirewallRepair system_firewall_repair() {
  FirewallRepair repair;
  repair.start_elevated = [](const std::string& parameters) { return os::start_elevated("cmd.exe", parameters); };
  repair.query = [] { return query_firewall_blocked(); };
  return repair;
}

void repair_firewall(SharedState& state, std::string_view program_path, const FirewallRepair& repair) {
  // A path holding a double quote, "%" or a control character yields no parameters, and nothing
  // runs.
  auto parameters = firewall_repair_parameters(program_path);
  if (!parameters) return;
  if (!repair.start_elevated(*parameters)) return;
  // Blocks the calling thread (the repair thread) for the settle time, 3000 ms by default.
  std::this_thread::sleep_for(repair.settle);
  state.firewall_blocked.store(repair.query());
  // Without this the waiting screen would keep showing the warning until something else moved.
  request_repaint(state);
}

// When the executable path cannot be found, no repair is attempted.
void fix_firewall_rule(SharedStateHandle state) {
  auto program = os::current_executable();
  if (!program) return;
  repair_firewall(*state, path_to_utf8(*program), system_firewall_repair());
}

}  // namespace orvelle
