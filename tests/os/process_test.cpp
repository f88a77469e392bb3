#include "orvelle/os/process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "fake_programs.h"

namespace orvelle::os {
namespace {

using namespace std::chrono_literals;

Command sh(std::string script) { return {"sh", {"-c", std::move(script)}, {}}; }

Result<Captured> run(const Command& command, std::size_t max_output = 1 << 20,
                     std::optional<std::chrono::milliseconds> limit = std::chrono::milliseconds(10000)) {
  return run_captured(command, {max_output, limit});
}

TEST(RunCaptured, ReportsExitCodesAndOutput) {
  struct Case {
    const char* script;
    int exit_code;
    const char* output;
  };
  const Case cases[] = {
      {"printf 'hello\\n'", 0, "hello\n"},
      {"printf partial; exit 3", 3, "partial"},
      {"exit 255", 255, ""},
      {"cat", 0, ""},  // standard input is empty, so it does not wait for us
      {"echo to-error >&2", 0, ""},
  };
  for (const auto& c : cases) {
    auto ran = run(sh(c.script));
    ASSERT_TRUE(ran) << c.script << ": " << ran.error().message();
    EXPECT_EQ(ran->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(ran->output, c.output) << c.script;
  }
}

TEST(RunCaptured, PassesArgumentsAsTheyStandWithoutAShell) {
  auto ran = run({"printf", {"%s|", "a b", "$(echo injected)", "';\"&", "", "*"}, {}});
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->output, "a b|$(echo injected)|';\"&||*|");
}

TEST(RunCaptured, ReadsALargeAnswerWhileTheProgramRuns) {
  // Far more than a pipe holds: a runner that waited before reading would never finish.
  auto ran = run(sh("head -c 4194304 /dev/zero; exit 7"), 8 << 20);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->output.size(), 4194304u);
  EXPECT_EQ(ran->exit_code, 7);
}

TEST(RunCaptured, UnknownProgramIsNotFound) {
  auto ran = run({"orvelle-no-such-program", {}, {}});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(ran.error().message(), "start orvelle-no-such-program: No such file or directory");
}

TEST(RunCaptured, AProgramEndedBySignalFails) {
  auto ran = run(sh("kill -9 $$"));
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().message().find("signal 9"), std::string::npos) << ran.error().message();
}

TEST(RunCaptured, InheritsNoDescriptorButTheStandardStreams) {
  // fopen leaves close-on-exec off, like a library that opened a file carelessly.
  std::FILE* leaky = std::fopen("/proc/self/status", "r");
  ASSERT_NE(leaky, nullptr);
  int leaked = fileno(leaky);
  ASSERT_LT(leaked, 256);
  // Tests each number without opening anything in the shell itself.
  auto ran = run(sh("n=0; while [ $n -lt 256 ]; do [ -e /proc/$$/fd/$n ] && echo $n; n=$((n+1)); done; true"));
  std::fclose(leaky);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->output, "0\n1\n2\n") << "descriptor " << leaked << " was open here";
}

TEST(RunCaptured, AddsAndReplacesEnvironmentVariables) {
  setenv("ORVELLE_TEST_REPLACED", "old", 1);
  Command command = sh("printf '%s,%s' \"$ORVELLE_TEST_REPLACED\" \"$ORVELLE_TEST_ADDED\"");
  command.extra_env = {{"ORVELLE_TEST_REPLACED", "new"}, {"ORVELLE_TEST_ADDED", "a b"}};
  auto ran = run(command);
  unsetenv("ORVELLE_TEST_REPLACED");
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->output, "new,a b");
}

class RunCapturedHeld : public FakePrograms {
 protected:
  // Runs the command on a thread of its own while its program is held (see held()); the
  // answer must come before the test lets the program go. The program stays held after it.
  Result<Captured> run_held(const Command& command, std::size_t max_output,
                            std::optional<std::chrono::milliseconds> limit) {
    auto answer = std::async(std::launch::async, [&] { return run_captured(command, {max_output, limit}); });
    if (answer.wait_for(60s) != std::future_status::ready) {  // only a hang
      release();
      ADD_FAILURE() << "the answer came only once the program was let go";
    }
    return answer.get();
  }
  // The process whose id is in the file has ended: reaped, or dead and awaiting its parent.
  bool ended(const std::string& pid_name) const {
    if (!wait_for_file(pid_name)) return false;
    std::string pid = read(pid_name);
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    auto status = std::filesystem::path("/proc") / pid / "stat";
    for (int i = 0; i < 3000; ++i) {  // only a hang: the kill was sent already
      std::ifstream in(status);
      std::string fields;
      std::getline(in, fields);
      if (!in || fields.find(") Z") != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

class RunCapturedGroup : public RunCapturedHeld {};

TEST_F(RunCapturedHeld, StopsAProgramThatWritesPastTheBound) {
  auto ran = run_held(sh("echo $$ > '" + path_of("writer.pid") + "'; head -c 200000 /dev/zero; " + held()), 100000,
                      std::nullopt);
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().message().find("more than 100000 bytes"), std::string::npos) << ran.error().message();
  EXPECT_TRUE(ended("writer.pid")) << "still held, so only the kill can have ended it";
}

TEST_F(RunCapturedHeld, KillsAHungProgramAtItsTimeLimit) {
  auto ran = run_held(sh("printf early; " + held()), 1 << 20, 300ms);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind(), ErrorKind::TimedOut);
}

TEST_F(RunCapturedGroup, DoesNotWaitForWhatTheProgramLeftRunning) {
  // The held background loop keeps the pipe open after the shell has ended.
  auto ran = run_held(sh("(" + held() + ") & echo done"), 1 << 20, 10000ms);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->output, "done\n");
  release();
}

TEST_F(RunCapturedGroup, TheTimeLimitAlsoKillsWhatTheProgramStarted) {
  std::string pid_file = path_of("grandchild.pid");
  auto ran = run(sh("sleep 30 & echo $! > '" + pid_file + "'; wait"), 1 << 20, 500ms);
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ended("grandchild.pid")) << "the grandchild still runs";
}

TEST(Spawn, WaitGivesTheExitCode) {
  auto child = spawn(sh("exit 4"));
  ASSERT_TRUE(child) << child.error().message();
  auto code = child->wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 4);
  EXPECT_FALSE(child->wait());
  EXPECT_EQ(spawn({"orvelle-no-such-program", {}, {}}).error().kind(), ErrorKind::NotFound);
}

TEST(CurrentExecutable, IsThisTestProgram) {
  auto self = current_executable();
  ASSERT_TRUE(self) << self.error().message();
  EXPECT_EQ(self->filename(), "platform_os_test");
}

}  // namespace
}  // namespace orvelle::os
