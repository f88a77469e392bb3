#pragma once
// The name under which the PC is offered to phones and shown in the window.
#include <string>

#include "orvelle/program/settings.h"

namespace orvelle::program {

// ORVELLE_NAME, COMPUTERNAME, HOSTNAME (the first set to valid Unicode), else the computer's
// own name, else "Windows PC".
std::string default_pc_name();

// The setting pc_name when it is not blank after trimming (used untrimmed), else
// default_pc_name(). The advertisement cuts it to one DNS label, the window to one line.
std::string effective_pc_name(const Settings& settings);

}  // namespace orvelle::program
