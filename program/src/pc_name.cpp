#include "orvelle/program/pc_name.h"

#include "orvelle/os/env.h"
#include "orvelle/utf8.h"

namespace orvelle::program {

std::string default_pc_name() {
  for (const char* name : {"ORVELLE_NAME", "COMPUTERNAME", "HOSTNAME"}) {
    if (auto value = os::get_env(name); value && is_valid_utf8(*value)) {
      if (std::string cleaned = clean_pc_name(*value); !cleaned.empty()) return cleaned;
    }
  }
  // Desktops and shells on Linux export neither variable; the system still knows the name.
  if (auto name = os::computer_name(); name && is_valid_utf8(*name)) {
    if (std::string cleaned = clean_pc_name(*name); !cleaned.empty()) return cleaned;
  }
  return "Windows PC";
}

std::string effective_pc_name(const Settings& settings) {
  if (settings.pc_name && !trim_unicode_space(*settings.pc_name).empty()) return *settings.pc_name;
  return default_pc_name();
}

}  // namespace orvelle::program
