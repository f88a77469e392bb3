#pragma once
// Starting a command with administrator rights.
#include <string>

#include "orvelle/error.h"

namespace orvelle::os {

// Starts `program` with the parameter text `parameters` (one command line, passed as it
// stands) elevated and without a window, after the system's consent prompt; does not wait
// for it to end. A declined prompt is a failure. Unsupported on Linux. Windows: a `program`
// named without a folder is the one in the system folder, never one in the working folder.
Result<> start_elevated(const std::string& program, const std::string& parameters);

}  // namespace orvelle::os
