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

constexpr std::size_t MAX_SSID_BYTES = 32;
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// PowerShell can take many seconds to start; one that hangs must not stop the watcher.
constexpr std::chrono::seconds FIREWALL_QUERY_TIME_LIMIT{60};
constexpr std::size_t FIREWALL_QUERY_MAX_OUTPUT = 64 * 1024;

// Copies valid UTF-8 and replaces each maximal ill-formed subpart by one U+FFFD.
std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint8_t b0 = at(i);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    std::size_t good = length == 0 ? 0 : 1;
    while (good != 0 && good < length && i + good < bytes.size()) {
      std::uint8_t b = at(i + good);
      bool fits = good == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
      if (!fits) break;
      ++good;
    }
    if (good == length && length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += REPLACEMENT;
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

// UTF-8 on every system (a Windows path's narrow form would be in the ANSI code page).
std::string path_text(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool is_powershell_single_quote(char32_t c) {
  return c == U'\'' || c == U'\u2018' || c == U'\u2019' || c == U'\u201A' || c == U'\u201B';
}

}  // namespace

bool is_packaged() {
  static const bool packaged = os::running_as_package();
  return packaged;
}

bool firewall_checks_apply() { return !is_packaged() && os::has_program_firewall(); }

std::string decode_ssid(std::string_view raw) { return to_utf8_lossy(raw.substr(0, MAX_SSID_BYTES)); }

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
  bool changed = state.ssid.with([&name](std::optional<std::string>& stored) {
    bool differs = stored != name;
    stored = std::move(name);
    return differs;
  });
  if (probes.check_firewall) {
    bool blocked = probes.firewall_blocked();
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

std::string firewall_query_script(std::string_view program_path) {
  std::string quoted;
  std::string valid = to_utf8_lossy(program_path);
  std::string_view rest = valid;
  while (!rest.empty()) {
    // Walks code points; every quote character is written twice.
    auto b0 = static_cast<std::uint8_t>(rest[0]);
    std::size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    std::string_view unit = rest.substr(0, length);
    char32_t c = b0;
    if (length == 3)
      c = ((b0 & 0x0F) << 12) | ((static_cast<std::uint8_t>(unit[1]) & 0x3F) << 6) |
          (static_cast<std::uint8_t>(unit[2]) & 0x3F);
    quoted.append(unit);
    if (is_powershell_single_quote(c)) quoted.append(unit);
    rest.remove_prefix(length);
  }
  return fmt::format(
      "(Get-NetFirewallApplicationFilter -Program '{}' -ErrorAction SilentlyContinue | Get-NetFirewallRule | "
      "Where-Object {{ $_.Enabled -eq 'True' -and $_.Direction -eq 'Inbound' -and $_.Action -eq 'Block' }}).Count",
      quoted);
}

bool block_count_says_blocked(std::string_view output) {
  std::string text = to_utf8_lossy(output);
  std::string_view number = trim_unicode_space(text);
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  std::uint32_t count = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
  return error == std::errc{} && end == number.data() + number.size() && count > 0;
}

os::Command firewall_query_command(std::string_view program_path) {
  return {"powershell", {"-NoProfile", "-NonInteractive", "-Command", firewall_query_script(program_path)}, {}};
}

bool query_firewall_blocked() {
  if (!os::has_program_firewall()) return false;
  auto program = os::current_executable();
  if (!program) return false;
  auto ran = os::run_captured(firewall_query_command(path_text(*program)),
                              {FIREWALL_QUERY_MAX_OUTPUT, FIREWALL_QUERY_TIME_LIMIT});
  if (!ran) return false;
  return block_count_says_blocked(ran->output);
}

Result<std::string> firewall_repair_parameters(std::string_view program_path) {
  for (char c : program_path)
    if (c == '"' || c == '%' || static_cast<unsigned char>(c) < 0x20)
      return fail("the program's path cannot be quoted for the firewall command");
  return fmt::format(
      "/c netsh advfirewall firewall delete rule name=all dir=in program=\"{0}\" & netsh advfirewall firewall add "
      "rule name=\"Orvelle\" dir=in action=allow program=\"{0}\" enable=yes profile=private,public",
      program_path);
}

FirewallRepair system_firewall_repair() {
  FirewallRepair repair;
  repair.start_elevated = [](const std::string& parameters) { return os::start_elevated("cmd.exe", parameters); };
  repair.query = [] { return query_firewall_blocked(); };
  return repair;
}

void repair_firewall(SharedState& state, std::string_view program_path, const FirewallRepair& repair) {
  auto parameters = firewall_repair_parameters(program_path);
  if (!parameters) return;
  if (!repair.start_elevated(*parameters)) return;
  std::this_thread::sleep_for(repair.settle);
  state.firewall_blocked.store(repair.query());
  // Without this the waiting screen would keep showing the warning until something else moved.
  request_repaint(state);
}

void fix_firewall_rule(SharedStateHandle state) {
  auto program = os::current_executable();
  if (!program) return;
  repair_firewall(*state, path_text(*program), system_firewall_repair());
}

}  // namespace orvelle
