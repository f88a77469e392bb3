/*
 * Checks that open_links hands each address to the browser and logs a failure to start xdg-open as
 * one warning per address. The fixture installs a fake browser that appends its first argument to
 * a file and points BROWSER at it. It also routes the update logger into a string, so each test
 * can read what open_links logged.
 */
#include "orvelle/program/links.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

#include "fake_programs.h"
#include "orvelle/log.h"
#include "test_env.h"

namespace orvelle::program {
namespace {

using namespace std::chrono_literals;

class OpenLinks : public FakePrograms {
 protected:
  void SetUp() override {
    FakePrograms::SetUp();
    // The real xdg-open hands the address to $BROWSER when no desktop is running.
    fake("record-browser", "printf '%s\\n' \"$1\" >> '" + path_of("opened") + "'");
    orvelle::testing::set_env("BROWSER", orvelle::testing::env_text(dir_ / "bin" / "record-browser"));
    // Pushed last here and popped first in TearDown, so the logger is left with only its own sinks
    // after each test.
    logger().sinks().push_back(sink_);
  }
  void TearDown() override {
    logger().sinks().pop_back();
    orvelle::testing::unset_env("BROWSER");
    FakePrograms::TearDown();
  }
  static spdlog::logger& logger() { return log::get("orvelle::update"); }
  // Browsers start asynchronously, so this re-reads the file every 10 ms for up to 10 s until it
  // holds the expected number of lines. On timeout it returns what it has, so the comparison shows
  // the shortfall.
  std::vector<std::string> opened(std::size_t expected) {
    auto until = std::chrono::steady_clock::now() + 10s;
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < until) {
      std::istringstream text(read("opened"));
      lines.clear();
      for (std::string line; std::getline(text, line);) lines.push_back(line);
      if (lines.size() >= expected) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  }
  std::ostringstream log_text_;
  // Declared after log_text_, which is therefore constructed first, because the sink writes into
  // that stream.
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text_);
};

TEST_F(OpenLinks, EachAddressReachesTheBrowser) {
  if (!std::filesystem::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "xdg-utils is not installed";
  // The second address carries & and $(x), so an exact match shows that neither was read by a
  // shell on the way.
  const std::vector<std::string> urls = {"https://www.orvelle.io/orvelle/help/de#update",
                                         "https://feedback.orvelle.io/feedback?a=1&b=$(x)"};
  open_links(urls);
  auto lines = opened(2);
  std::sort(lines.begin(), lines.end());  // the two browsers run side by side
  auto expected = urls;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(log_text_.str(), "");
}

// After only_fakes_on_path, xdg-open cannot start. Each address still gets its own warning with
// the start error, so a failure on the first address does not stop the second.
TEST_F(OpenLinks, AMissingHandlerIsAWarningPerAddress) {
  only_fakes_on_path();
  open_links({"https://a.example/1", "https://a.example/2"});
  std::string text = log_text_.str();
  EXPECT_NE(text.find("open https://a.example/1: start xdg-open: No such file or directory"), std::string::npos)
      << text;
  EXPECT_NE(text.find("open https://a.example/2: start xdg-open: No such file or directory"), std::string::npos);
  EXPECT_NE(text.find("warning"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvelle::program
