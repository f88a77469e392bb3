#pragma once
// The network watcher: the Wi-Fi name and the firewall state.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvelle/error.h"
#include "orvelle/os/process.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::program {

// The raw SSID as text: its first 32 bytes, each invalid UTF-8 sequence replaced by U+FFFD.
std::string decode_ssid(std::string_view raw);

// What one watcher pass reads. The system's probes are slow (the firewall query starts a
// program), so passes run on the watcher thread only.
struct NetworkProbes {
  std::function<std::optional<std::string>()> wifi_name;
  std::function<bool()> firewall_blocked;
  bool check_firewall = true;
};
NetworkProbes system_network_probes();

inline constexpr std::chrono::seconds NETWORK_WATCH_INTERVAL{20};

// One pass: stores the Wi-Fi name into SharedState.ssid and (when checked) exchanges the
// firewall flag; asks the window for one repaint when either changed, none otherwise.
void network_watch_pass(SharedState& state, const NetworkProbes& probes);

// The watcher thread's body: a pass at once, then one every NETWORK_WATCH_INTERVAL; never returns.
[[noreturn]] void network_watcher(SharedStateHandle state);
// Starts network_watcher on a detached thread; a thread that cannot start ends the process.
void start_network_watcher(SharedStateHandle state);

}  // namespace orvelle::program
