#pragma once
// The program's own command-line arguments.
#include <string>
#include <vector>

namespace orvelle::os {

// The arguments after the program's name, as UTF-8. On Windows they are read again from the
// wide command line: main's argv is in the ANSI code page, which cannot hold every name.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace orvelle::os
