#pragma once
// Platform services: the network watcher (Wi-Fi name, firewall state), the firewall query
// and repair, and whether the program runs as a packaged app.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvelle/error.h"
#include "orvelle/os/process.h"
#include "shared_state.h"

namespace orvelle {

// Asked of the system once, then fixed for the life of the process; safe from any thread.
bool is_packaged();

// Whether the firewall explanation and the firewall checks apply: not packaged, on a system
// whose firewall filters per program (not Linux).
bool firewall_checks_apply();

// Copies valid UTF-8 and replaces each maximal ill-formed subpart by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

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

// The PowerShell script that counts the enabled inbound block rules for the program file.
// Every quote character PowerShell honours in a single-quoted string is doubled, so no file
// name can end the string.
std::string firewall_query_script(std::string_view program_path);
// The PowerShell run of that script: the script is one argument of its own.
os::Command firewall_query_command(std::string_view program_path);
// The query's standard output: true exactly when it reads as a 32-bit count above 0.
bool block_count_says_blocked(std::string_view output);
// The query run on this system; false on any failure and where no per-program firewall exists.
bool query_firewall_blocked();

// cmd.exe's parameters that replace the program's inbound rules with one allow rule. Fails for
// a path that holds a double quote or a control character (it could end the quoted text) or a
// "%" (cmd expands variables even inside quotes, so the rule would name another file).
Result<std::string> firewall_repair_parameters(std::string_view program_path);

struct FirewallRepair {
  std::function<Result<>(const std::string& parameters)> start_elevated;
  std::function<bool()> query;
  std::chrono::milliseconds settle{3000};  // lets the elevated command finish before the re-check
};
FirewallRepair system_firewall_repair();
// Starts the elevated repair; when it started, waits `settle`, stores the re-checked flag and
// asks for a repaint. A declined or failed start changes nothing. Nothing is logged.
void repair_firewall(SharedState& state, std::string_view program_path, const FirewallRepair& repair);
// The repair thread's body for the running program.
void fix_firewall_rule(SharedStateHandle state);

}  // namespace orvelle
