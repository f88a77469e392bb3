// Starting programs on Windows: the command-line quoting read back by the system's own parser,
// real children (output, exit status, environment, limits, the job), the helper programs'
// command lines, the Run value in the registry and the elevated start.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "orvelle/os/autostart.h"
#include "orvelle/os/elevation.h"
#include "orvelle/os/file_manager.h"
#include "orvelle/os/firewall.h"
#include "orvelle/os/folder_picker.h"
#include "orvelle/os/process.h"
#include "orvelle/os/url_handler.h"
#include "orvelle/program/firewall.h"
#include "orvelle/program/network_watch.h"
#include "programs_internal.h"

namespace orvelle::os {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The dialog cannot be driven here; taking its address makes its COM symbols link.
[[maybe_unused]] auto* const PICK_FOLDER = &pick_folder;

constexpr const char* CHILD = "windows_programs_child";  // found in the test's own folder

std::wstring wide(std::string_view text) { return *win::widen_checked(text); }

// What CommandLineToArgvW reads from a command line, in UTF-8.
std::vector<std::string> split(std::string_view line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(wide(line).c_str(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win::narrow(argv[i]));
  ::LocalFree(argv);
  return out;
}

// The child's "args" answer back into a list.
std::vector<std::string> parse_args_answer(const std::string& output) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t colon = output.find(':', at);
    std::size_t length = std::stoul(output.substr(at, colon - at));
    out.push_back(output.substr(colon + 1, length));
    at = colon + 1 + length + 1;
  }
  return out;
}

Result<Captured> run(std::vector<std::string> args, std::size_t max_output = 1 << 20,
                     std::optional<std::chrono::milliseconds> limit = 20000ms) {
  return run_captured({CHILD, std::move(args), {}}, {max_output, limit});
}

fs::path scratch(const std::string& name) {
  auto dir = fs::temp_directory_path() / "orvelle-programs-test";
  fs::create_directories(dir);
  auto path = dir / fs::path(wide(name));
  fs::remove_all(path);
  return path;
}

// Waits until the process whose id the child wrote has ended.
bool process_ended(const fs::path& pid_file) {
  std::string text;
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::ifstream in(pid_file);
    std::getline(in, text);
    if (text.empty()) std::this_thread::sleep_for(20ms);
  }
  if (text.empty()) return false;
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(text)));
  if (!process) return true;  // already gone and its id released
  bool ended = ::WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

// Arguments that each need something of the quoting rules; a real path of each kind as well.
const std::vector<std::string> AWKWARD_ARGUMENTS = {
    "plain",
    "",
    "two words",
    "tab\there",
    "line\nbreak",
    R"(say "hi")",
    R"(C:\dir\)",
    R"(C:\my dir\)",
    R"(C:\my dir\\)",
    R"(a\\"b)",
    R"(\")",
    R"(\\)",
    R"(a\b\c)",
    R"("")",
    R"(%PATH% & | < > ^ ( ) !x!)",
    "'single' \xE2\x80\x98" "curly\xE2\x80\x99",
    "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x93\xB1",
    R"(C:\Program Files\Orvelle\orvelle.exe)",
    "-Command",
};

TEST(CommandLine, QuotesEachArgumentByTheSystemsRules) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"(C:\dir\)"},               // unquoted: its backslashes stand for themselves
      {R"(C:\my dir\)", R"("C:\my dir\\")"},      // doubled against the closing quote
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(a\b\c)", R"(a\b\c)"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(programs::quote_argument(c.argument), c.quoted) << c.argument;
}

TEST(CommandLine, ReadsBackUnchangedThroughCommandLineToArgvW) {
  auto line = programs::command_line(R"(C:\Program Files\Orvelle\orvelle.exe)", AWKWARD_ARGUMENTS);
  ASSERT_TRUE(line) << line.error().message();
  auto read = split(*line);
  ASSERT_EQ(read.size(), AWKWARD_ARGUMENTS.size() + 1) << *line;
  EXPECT_EQ(read[0], R"(C:\Program Files\Orvelle\orvelle.exe)");
  for (std::size_t i = 0; i < AWKWARD_ARGUMENTS.size(); ++i) EXPECT_EQ(read[i + 1], AWKWARD_ARGUMENTS[i]) << i;
}

TEST(CommandLine, RefusesWhatNoCommandLineCanCarry) {
  EXPECT_FALSE(programs::command_line(R"(C:\a"b.exe)", {}));
  EXPECT_FALSE(programs::command_line("", {}));
  EXPECT_FALSE(programs::command_line("C:\\a.exe", {std::string("a\0b", 3)}));
  auto ran = run_captured({CHILD, {"args", std::string("a\0b", 3)}, {}}, {});
  EXPECT_FALSE(ran);
}

TEST(RunCaptured, ChildReadsEveryArgumentAsItWasGiven) {
  // The system's own parser, then the program's (os/arguments.h), which must agree on all,
  // the non-ASCII ones included.
  for (const char* mode : {"args", "program-args"}) {
    std::vector<std::string> args = {mode};
    args.insert(args.end(), AWKWARD_ARGUMENTS.begin(), AWKWARD_ARGUMENTS.end());
    auto ran = run(args);
    ASSERT_TRUE(ran) << mode << ": " << ran.error().message();
    EXPECT_EQ(ran->exit_code, 0) << mode;
    EXPECT_EQ(parse_args_answer(ran->output), AWKWARD_ARGUMENTS) << mode;
  }
}

TEST(RunCaptured, ReportsExitCodesAndStandardOutputOnly) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string output;
  };
  const Case cases[] = {
      {{"exit", "0"}, 0, "bye"},
      {{"exit", "3"}, 3, "bye"},
      {{"exit", "255"}, 255, "bye"},
      {{"exit", "-1"}, -1, "bye"},
      {{"stderr"}, 0, "out"},  // standard error is not captured
      {{"stdin"}, 0, "0"},     // standard input is empty, so nothing waits for us
  };
  for (const auto& c : cases) {
    auto ran = run(c.args);
    ASSERT_TRUE(ran) << c.args[0] << ": " << ran.error().message();
    EXPECT_EQ(ran->exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(ran->output, c.output) << c.args[0];
  }
}

TEST(RunCaptured, ReadsALargeAnswerWhileTheProgramRuns) {
  // Far more than the pipe holds: a runner that waited before reading would never finish.
  auto ran = run({"big", "4194304"}, 8 << 20);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->output.size(), 4194304u);
  EXPECT_EQ(ran->exit_code, 7);
  auto exact = run({"big", "1000"}, 1000);
  ASSERT_TRUE(exact) << "exactly the bound is allowed: " << exact.error().message();
}

TEST(RunCaptured, StopsAProgramThatWritesPastTheBound) {
  // The flood never ends by itself: a runner that did not stop it would never return.
  auto ran = run({"flood"}, 100000, std::nullopt);
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().message().find("more than 100000 bytes"), std::string::npos) << ran.error().message();
  auto one_over = run({"big", "1001"}, 1000);
  EXPECT_FALSE(one_over);
}

// A file whose existence holds the child's grandchild ("hold" mode) until the test removes it:
// a grandchild that ended while held was ended by the job, and a run that answered while it
// was held did not wait for it.
class HeldGrandchild : public ::testing::Test {
 protected:
  void SetUp() override {
    hold_ = scratch("grandchild.hold");
    std::ofstream(hold_) << "held";
  }
  void TearDown() override { fs::remove(hold_); }
  // The run on a thread of its own; the grandchild stays held after it.
  Result<Captured> run_held(std::vector<std::string> args, std::optional<std::chrono::milliseconds> limit) {
    args.insert(args.begin() + 1, win::path_text(hold_));
    auto answer = std::async(std::launch::async, [&] { return run(args, 1 << 20, limit); });
    if (answer.wait_for(120s) != std::future_status::ready) {  // only a hang
      fs::remove(hold_);
      ADD_FAILURE() << "the answer came only once the grandchild was let go";
    }
    return answer.get();
  }
  fs::path hold_;
};

TEST_F(HeldGrandchild, KillsAHungProgramAndWhatItStartedAtTheTimeLimit) {
  auto pid_file = scratch("waiting-grandchild.pid");
  // The limit leaves a loaded machine time to start the grandchild before the kill.
  auto ran = run_held({"wait-grandchild", win::path_text(pid_file)}, 3000ms);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind(), ErrorKind::TimedOut) << ran.error().message();
  EXPECT_TRUE(process_ended(pid_file)) << "the grandchild outlived the kill";
}

TEST_F(HeldGrandchild, EndsWhenTheProgramEndsThoughAGrandchildHoldsTheOutput) {
  auto pid_file = scratch("left-grandchild.pid");
  auto ran = run_held({"grandchild", win::path_text(pid_file)}, 20000ms);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->output.substr(0, 6), "parent");
  EXPECT_EQ(ran->exit_code, 0);
  EXPECT_TRUE(process_ended(pid_file)) << "a bounded run left a program behind";
}

TEST(RunCaptured, AddsAndReplacesEnvironmentVariables) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ORVELLE_CASE_TEST", L"ours"));
  struct Case {
    std::vector<std::pair<std::string, std::string>> extra;
    std::string name;
    std::string seen;
  };
  const Case cases[] = {
      {{}, "ORVELLE_CASE_TEST", "ours"},
      {{{"ORVELLE_ADDED", "\xC3\xA9 x=y"}}, "ORVELLE_ADDED", "\xC3\xA9 x=y"},
      {{{"orvelle_case_test", "theirs"}}, "ORVELLE_CASE_TEST", "theirs"},  // names ignore case
      {{{"ORVELLE_ADDED", "v"}}, "ORVELLE_CASE_TEST", "ours"},             // the rest is kept
  };
  for (const auto& c : cases) {
    auto ran = run_captured({CHILD, {"env", c.name}, c.extra}, {});
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(ran->output, c.seen) << c.name;
  }
  EXPECT_FALSE(run_captured({CHILD, {"env", "X"}, {{"A=B", "c"}}}, {}));
  ::SetEnvironmentVariableW(L"ORVELLE_CASE_TEST", nullptr);
}

TEST(ProgramLookup, SearchesTheProgramsFolderAndTheSystemButNotTheWorkingFolder) {
  auto self = current_executable();
  ASSERT_TRUE(self) << self.error().message();
  EXPECT_EQ(self->filename(), "windows_programs_test.exe");
  EXPECT_TRUE(fs::exists(*self));

  auto child = programs::find_program(CHILD);
  ASSERT_TRUE(child) << child.error().message();
  EXPECT_EQ(child->parent_path(), self->parent_path());

  auto cmd = programs::find_program("cmd");
  ASSERT_TRUE(cmd) << cmd.error().message();
  wchar_t system[MAX_PATH];
  ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_TRUE(fs::equivalent(cmd->parent_path(), fs::path(system))) << win::path_text(*cmd);
  auto echo = run_captured({"cmd", {"/c", "echo hello"}, {}}, {});
  ASSERT_TRUE(echo) << echo.error().message();
  EXPECT_EQ(echo->output, "hello\r\n");

  // A program lying only in the working folder is not started.
  auto dir = scratch("working folder");
  fs::create_directories(dir);
  fs::copy_file(*child, dir / "orvelle-working-folder-only.exe");
  auto before = fs::current_path();
  fs::current_path(dir);
  auto found = programs::find_program("orvelle-working-folder-only");
  auto ran = run_captured({"orvelle-working-folder-only", {"exit", "0"}, {}}, {});
  fs::current_path(before);
  EXPECT_FALSE(found);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(ran.error().message(), "start orvelle-working-folder-only: the program was not found");

  // Named with its folder, it is started from there.
  auto direct = run_captured({win::path_text(dir / "orvelle-working-folder-only.exe"), {"exit", "4"}, {}}, {});
  ASSERT_TRUE(direct) << direct.error().message();
  EXPECT_EQ(direct->exit_code, 4);
}

TEST(Spawn, WaitsForTheChildOnce) {
  auto child = spawn({CHILD, {"exit", "5"}, {}});
  ASSERT_TRUE(child) << child.error().message();
  auto status = child->wait();
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(*status, 5);
  EXPECT_FALSE(child->wait());
  auto missing = spawn({"orvelle-no-such-program", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

// The firewall query's script must arrive as one argument, and PowerShell's reading of the
// single-quoted literal must give back the path: each quote character is read as doubled or
// as the end of the literal.
bool is_quote(char32_t c) { return c == U'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B; }

struct Literal {
  std::string value;
  std::string after;  // from the closing quote on
};
std::optional<Literal> read_powershell_literal(std::string_view script) {
  std::wstring text = wide(script);  // the five quotes are single UTF-16 units
  std::wstring opening = L"-Program '";
  auto start = text.find(opening);
  if (start == std::wstring::npos) return std::nullopt;
  std::wstring value;
  std::size_t i = start + opening.size();
  for (; i < text.size(); ++i) {
    if (is_quote(text[i])) {
      if (i + 1 >= text.size() || !is_quote(text[i + 1])) break;  // the end of the literal
      value.push_back(text[i]);  // a doubled quote stands for one
      ++i;
      continue;
    }
    value.push_back(text[i]);
  }
  return Literal{win::narrow(value), win::narrow(std::wstring_view(text).substr(i))};
}

TEST(FirewallCommands, QueryScriptReachesPowerShellWholeWithThePathIntact) {
  const std::string paths[] = {
      R"(C:\Program Files\Orvelle\orvelle.exe)",
      R"(C:\Lab's Tools\orvelle.exe)",
      "C:\\Lab\xE2\x80\x98s\\orvelle.exe",
      "C:\\Lab\xE2\x80\x99s\\orvelle.exe",
      "C:\\Lab\xE2\x80\x9As\\orvelle.exe",
      "C:\\Lab\xE2\x80\x9Bs\\orvelle.exe",
      "C:\\'\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B''\\orvelle.exe",
      R"(C:\x'; Start-Process calc; '\orvelle.exe)",
      R"(C:\$(Get-Date) `n $env:PATH\orvelle.exe)",
      "C:\\Benutzer\\J\xC3\xBCrgen\\\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x93\xB1\\orvelle.exe",
      R"(C:\trailing\'\)",
  };
  for (const auto& path : paths) {
    os::Command command = program::firewall_query_command(path);
    EXPECT_EQ(command.program, "powershell");
    auto line = programs::command_line(R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)", command.args);
    ASSERT_TRUE(line) << path;
    auto read = split(*line);
    ASSERT_EQ(read.size(), 5u) << *line;
    EXPECT_EQ(read[1], "-NoProfile");
    EXPECT_EQ(read[2], "-NonInteractive");
    EXPECT_EQ(read[3], "-Command");
    EXPECT_EQ(read[4], program::firewall_query_script(path));
    auto literal = read_powershell_literal(read[4]);
    ASSERT_TRUE(literal) << read[4];
    EXPECT_EQ(literal->value, path) << read[4];
    EXPECT_TRUE(literal->after.starts_with("' -ErrorAction SilentlyContinue | Get-NetFirewallRule")) << read[4];
  }
}

TEST(FirewallCommands, RepairParametersQuoteThePathForCmd) {
  struct Case {
    std::string path;
    bool accepted;
  };
  const Case cases[] = {
      {R"(C:\Program Files\Orvelle\orvelle.exe)", true},
      {R"(C:\Lab's & Co (x86) ^ Tools\orvelle.exe)", true},  // cmd reads these literally inside quotes
      {"C:\\J\xC3\xBCrgen\\\xE4\xB8\xAD\xE6\x96\x87\\orvelle.exe", true},
      {R"(C:\100%ProgramFiles%\orvelle.exe)", false},  // expanded even inside quotes
      {R"(C:\a" & calc & ".exe)", false},
      {"C:\\a\r\nb.exe", false},
  };
  for (const auto& c : cases) {
    auto parameters = program::firewall_repair_parameters(c.path);
    ASSERT_EQ(static_cast<bool>(parameters), c.accepted) << c.path;
    if (!parameters) continue;
    EXPECT_EQ(*parameters, "/c netsh advfirewall firewall delete rule name=all dir=in program=\"" + c.path +
                               "\" & netsh advfirewall firewall add rule name=\"Orvelle\" dir=in action=allow "
                               "program=\"" + c.path + "\" enable=yes profile=private,public");
    EXPECT_TRUE(win::widen_checked(*parameters)) << "reaches ShellExecuteW as UTF-16";
  }
  EXPECT_TRUE(has_program_firewall());
}

TEST(HelperCommands, ExplorerShowsAFileSelectedAndOpensEverythingElse) {
  auto folder = scratch("Orvelle \xC3\xA9t\xC3\xA9, 2026");
  fs::create_directories(folder);
  auto file = folder / "Orvelle 2026-12-16 12.00.00.png";
  std::ofstream(file) << "png";
  std::string f = win::path_text(folder);
  struct Case {
    fs::path path;
    std::string arguments;
  };
  const Case cases[] = {
      {file, "/select,\"" + win::path_text(file) + "\""},
      {folder, "\"" + f + "\""},
      {folder / "", "\"" + f + "\\\\\""},            // the trailing backslash is doubled before the quote
      {folder / "deleted.png", "\"" + f + "\\deleted.png\""},  // gone: handed over as it is
      {fs::path(L"C:\\"), "\"C:\\\\\""},
  };
  for (const auto& c : cases) {
    auto arguments = programs::explorer_arguments(c.path);
    ASSERT_TRUE(arguments) << win::path_text(c.path);
    EXPECT_EQ(*arguments, c.arguments);
  }
  // By the usual rules a folder's quoted form reads back as the folder.
  EXPECT_EQ(split("explorer " + *programs::explorer_arguments(folder / ""))[1], f + "\\");
  EXPECT_FALSE(programs::explorer_arguments(fs::path(L"C:\\a\nb.png")));
  EXPECT_FALSE(programs::explorer_arguments(fs::path()));
  auto explorer = programs::find_program("explorer");
  ASSERT_TRUE(explorer) << explorer.error().message();
  EXPECT_EQ(system_name(), "Windows");
}

TEST(HelperCommands, UrlHandlerGetsTheAddressAsItStands) {
  const std::string urls[] = {
      "https://example.com/orvelle/help/de#update",
      "https://example.com/feedback?from=orvelle&v=0.2.0",
      "https://example.com/%E4%B8%AD",
  };
  auto rundll32 = programs::find_program("rundll32");
  ASSERT_TRUE(rundll32) << rundll32.error().message();
  for (const auto& url : urls) {
    auto arguments = programs::url_handler_arguments(url);
    ASSERT_TRUE(arguments) << url;
    auto line = programs::command_line(win::path_text(*rundll32), *arguments);
    ASSERT_TRUE(line);
    // rundll32 hands the rest of its line to the handler unparsed: it must be the address itself.
    std::string expected = "\"";
    expected += win::path_text(*rundll32);
    expected += "\" url.dll,FileProtocolHandler ";
    EXPECT_EQ(*line, expected + url);
  }
  for (const char* bad : {"https://x/a b", "https://x/\"a\"", "https://x/\n", ""})
    EXPECT_FALSE(start_url_handler(bad)) << bad;
}

class RunValue : public ::testing::Test {
 protected:
  static constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  void TearDown() override { remove_autostart("Orvelle"); }

  // Read back by the registry itself: type, text and byte count.
  struct Stored {
    LSTATUS status;
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring text;
  };
  static Stored read(const wchar_t* name) {
    Stored stored;
    HKEY key = nullptr;
    stored.status = ::RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key);
    if (stored.status != ERROR_SUCCESS) return stored;
    stored.status = ::RegQueryValueExW(key, name, nullptr, &stored.type, nullptr, &stored.bytes);
    if (stored.status == ERROR_SUCCESS) {
      std::vector<wchar_t> data(stored.bytes / sizeof(wchar_t) + 1);
      DWORD bytes = stored.bytes;
      stored.status =
          ::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &bytes);
      stored.text.assign(data.data());
    }
    ::RegCloseKey(key);
    return stored;
  }
};

TEST_F(RunValue, IsWrittenReadBackAndRemoved) {
  const std::wstring paths[] = {
      LR"(C:\Program Files\Orvelle\orvelle.exe)",
      L"C:\\Users\\J\u00fcrgen\\\u4e2d\u6587 Apps\\orvelle.exe",
      LR"(C:\Lab's & (x86)\orvelle.exe)",
  };
  for (const auto& path : paths) {
    ASSERT_TRUE(set_autostart("Orvelle", fs::path(path), "--tray"));
    Stored stored = read(L"Orvelle");
    ASSERT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
    std::wstring expected = L"\"" + path + L"\" --tray";
    EXPECT_EQ(stored.text, expected);
    EXPECT_EQ(stored.bytes, (expected.size() + 1) * sizeof(wchar_t)) << "the count holds the terminating NUL";
    // Started from the Run key, the program reads its own path and the flag.
    auto read_back = split(win::narrow(stored.text));
    ASSERT_EQ(read_back.size(), 2u);
    EXPECT_EQ(read_back[0], win::narrow(path));
    EXPECT_EQ(read_back[1], "--tray");
    EXPECT_EQ(*autostart_exec_value(fs::path(path), "--tray"), win::narrow(expected));
  }
  remove_autostart("Orvelle");
  EXPECT_EQ(read(L"Orvelle").status, ERROR_FILE_NOT_FOUND);
  remove_autostart("Orvelle");  // already gone: fine
  EXPECT_EQ(read(L"Orvelle").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RunValue, RefusesAPathThatCannotBeQuotedAndWritesNothing) {
  for (const wchar_t* path : {L"C:\\a\"b\\orvelle.exe", L"C:\\a\nb\\orvelle.exe", L""}) {
    EXPECT_FALSE(set_autostart("Orvelle", fs::path(path), "--tray"));
    EXPECT_EQ(read(L"Orvelle").status, ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(autostart_entry_path("Orvelle").error().kind(), ErrorKind::Unsupported);
}

TEST(Elevation, StartsTheSystemsCommandWithItsParameters) {
  auto marker = scratch("elevated marker.txt");
  // A cmd.exe planted in the working folder must not be the one that runs elevated.
  auto dir = scratch("planted");
  fs::create_directories(dir);
  fs::copy_file(*programs::find_program(CHILD), dir / "cmd.exe");
  auto before = fs::current_path();
  fs::current_path(dir);
  auto started = start_elevated("cmd.exe", "/c echo elevated> \"" + win::path_text(marker) + "\"");
  fs::current_path(before);
  if (!started) GTEST_SKIP() << "Wine's ShellExecuteW refused the runas verb: " << started.error().message();
  std::string text;
  for (int i = 0; i < 250 && text.empty(); ++i) {
    std::this_thread::sleep_for(40ms);
    std::ifstream in(marker);
    std::getline(in, text);
  }
  EXPECT_EQ(text, "elevated");
}

}  // namespace
}  // namespace orvelle::os
