#pragma once
// What the Windows files for starting programs share: the command-line quoting, the program look-up and a start that is not waited for. Kept free of <windows.h>
// so that the tests of the command lines can include it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orvelle/error.h"
#include "text.h"

namespace orvelle::os::programs {

// One argument as CommandLineToArgvW and the C runtime read it back: quoted only when it is
// empty or holds a blank, a tab, a line break or a double quote; backslashes doubled only
// where they come before a double quote.
std::string quote_argument(std::string_view argument);
// The whole command line: the program always in double quotes (the first word is read without
// backslash escapes), then each argument. Fails for a program holding a double quote or
// anything holding a NUL, which no command line can carry.
Result<std::string> command_line(std::string_view program, const std::vector<std::string>& arguments);

// Where the program file is, by the look-up order that Command documents.
Result<std::filesystem::path> find_program(std::string_view program);

// Starts the program with `arguments` written into its command line as they stand (for helpers
// that read their own command line with rules of their own); the process is not waited for.
Result<> start_detached(std::string_view program, std::string_view arguments);

// The Windows file manager's arguments: for an existing regular file "/select," and the path in
// double quotes, which opens the file's folder with the file selected; else the quoted path.
Result<std::string> explorer_arguments(const std::filesystem::path& path);

// The URL handler's arguments after "rundll32". The handler reads the rest of its command line
// as it stands, so an address that would need quoting (a blank, a double quote, a control
// character: none of them belongs in a URL unencoded) is refused rather than mangled.
Result<std::vector<std::string>> url_handler_arguments(std::string_view url);

}  // namespace orvelle::os::programs
