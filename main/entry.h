#pragma once
// The program's modes, run from main().
#include <string>
#include <vector>

#include "orvelle/error.h"

namespace orvelle::main {

// Runs the mode that the arguments choose (arguments after the program name).
Result<> run_program(const std::vector<std::string>& args);

}  // namespace orvelle::main
