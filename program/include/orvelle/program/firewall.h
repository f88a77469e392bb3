#pragma once
// The firewall: whether its checks apply, the query for a rule that blocks the program, and
// the elevated repair.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "orvelle/error.h"
#include "orvelle/os/process.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::program {

// Whether the firewall explanation and the firewall checks apply: not packaged, on a system
// whose firewall filters per program (not Linux).
bool firewall_checks_apply();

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

}  // namespace orvelle::program
