#pragma once
// The system's firewall, as far as it concerns incoming connections to this program.

namespace orvelle::os {

// True where the system filters incoming connections per program file, so that a rule can
// block this program (Windows). Linux has no such firewall: false.
bool has_program_firewall();

}  // namespace orvelle::os
