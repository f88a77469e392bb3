/*
 * Checks whether the system firewall blocks incoming connections to this program, and asks for an
 * elevated repair. query_firewall_blocked runs a PowerShell line that counts enabled inbound Block
 * rules for the executable's path, and block_count_says_blocked reads that count; any failure
 * counts as not blocked. repair_firewall builds a cmd.exe line of two netsh commands, starts it
 * elevated, waits repair.settle, queries again and stores the answer in firewall_blocked.
 * FirewallRepair holds the start and query steps as functions.
 */
#include "orvelle/program/firewall.h"

#include <charconv>
#include <cstdint>
#include <fmt/format.h>
#include <thread>

#include "orvelle/os/elevation.h"
#include "orvelle/os/files.h"
#include "orvelle/os/firewall.h"
#include "orvelle/os/process.h"
#include "orvelle/program/packaged.h"
#include "orvelle/utf8.h"

namespace orvelle::program {

namespace {


// PowerShell takes these typographic quotes as single quotes too, so each must be doubled inside a
// single-quoted string.
bool is_powershell_single_quote(char32_t c) {
  return c == U'\'' || c == U'\u2018' || c == U'\u2019' || c == U'\u201A' || c == U'\u201B';
}

// PowerShell can take many seconds to start; one that hangs must not stop the watcher.
constexpr std::chrono::seconds FIREWALL_QUERY_TIME_LIMIT{60};
constexpr std::size_t FIREWALL_QUERY_MAX_OUTPUT = 64 * 1024;

}  // namespace

bool firewall_checks_apply() { return !is_packaged() && os::has_program_firewall(); }


std::string firewall_query_script(std::string_view program_path) {
  std::string quoted;
  // Invalid bytes are replaced first; then each code point is copied and every quote doubled, e.g.
  // C:\O'Brien\x.exe becomes C:\O''Brien\x.exe.
  std::string valid = utf8_lossy(program_path);
  std::string_view rest = valid;
  while (!rest.empty()) {
    // Walks code points; every quote character is written twice.
    Utf8Char c = next_utf8_char(rest);
    std::string_view unit = rest.substr(0, c.length);
    quoted.append(unit);
    if (is_powershell_single_quote(c.value)) quoted.append(unit);
    rest.remove_prefix(c.length);
  }
  return fmt::format(
      "(Get-NetFirewallApplicationFilter -Program '{}' -ErrorAction SilentlyContinue | Get-NetFirewallRule | "
      "Where-Object {{ $_.Enabled -eq 'True' -and $_.Direction -eq 'Inbound' -and $_.Action -eq 'Block' }}).Count",
      quoted);
}

bool block_count_says_blocked(std::string_view output) {
  std::string text = utf8_lossy(output);
  // Only a whole unsigned number counts: " 2\r\n" gives 2 and true, while "0", an error text, or a
  // count too large for uint32_t (from_chars fails) gives false.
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

Result<std::string> firewall_repair_parameters(std::string_view program_path) {
  // The path sits inside double quotes on a cmd.exe line, where a quote would end it and % would
  // expand a variable, so these characters are refused.
  for (char c : program_path)
    if (c == '"' || c == '%' || static_cast<unsigned char>(c) < 0x20)
      return fail("the program's path cannot be quoted for the firewall command");
  // Both commands name the path as {0}; "&" runs the add after the delete, which removes every
  // inbound rule for the program first.
  return fmt::format(
      "/c netsh advfirewall firewall delete rule name=all dir=in program=\"{0}\" & netsh advfirewall firewall add "
      "rule name=\"Orvelle\" dir=in action=allow program=\"{0}\" enable=yes profile=private,public",
      program_path);
}

bool query_firewall_blocked() {
  if (!os::has_program_firewall()) return false;
  auto program = os::current_executable();
  // No executable path, or a failed or timed-out run, reads as not blocked.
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
  auto parameters = firewall_repair_parameters(program_path);
  // A path that cannot be quoted or a start that fails leaves firewall_blocked unchanged and
  // requests no repaint.
  if (!parameters) return;
  if (!repair.start_elevated(*parameters)) return;
  // The second query runs only after this wait, so the new rule has had repair.settle to take
  // effect.
  std::this_thread::sleep_for(repair.settle);
  state.firewall_blocked.store(repair.query());
  // Without this the waiting screen would keep showing the warning until something else moved.
  request_repaint(state);
}

void fix_firewall_rule(SharedStateHandle state) {
  auto program = os::current_executable();
  if (!program) return;
  repair_firewall(*state, path_to_utf8(*program), system_firewall_repair());
}

}  // namespace orvelle::program
