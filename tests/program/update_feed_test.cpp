// The update check with the real curl against a feed server on loopback (see with_feed_server.sh).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

#include "orvelle/program/update.h"

namespace orvelle::program {
namespace {

using namespace std::chrono_literals;

FetchOptions feed(const std::string& path, const char* variable = "ORVELLE_TEST_FEED") {
  const char* base = std::getenv(variable);
  FetchOptions options;
  options.url = std::string(base ? base : "https://127.0.0.1:1") + path;
  return options;
}

TEST(UpdateFeed, AnswersFromTheFeed) {
  ASSERT_NE(std::getenv("ORVELLE_TEST_FEED"), nullptr) << "run through with_feed_server.sh";
  struct Case {
    const char* path;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"/newer.json", "0.2.1"},
      {"/same.json", "0.2.0"},
      {"/older.json", "0.1.9"},
      {"/moved.json", "0.2.1"},  // redirects are followed
      {"/to-plain.json", std::nullopt},  // but never to plain http
      {"/malformed.json", std::nullopt},
      {"/missing.json", std::nullopt},  // HTTP error status
      {"/huge.json", std::nullopt},     // larger than any feed document may be
  };
  for (const auto& c : cases) EXPECT_EQ(latest_version_answer(feed(c.path)), c.answer) << c.path;
}

TEST(UpdateFeed, PlainHttpIsRefused) {
  ASSERT_NE(std::getenv("ORVELLE_TEST_PLAIN_FEED"), nullptr) << "run through with_feed_server.sh";
  EXPECT_EQ(latest_version_answer(feed("/newer.json", "ORVELLE_TEST_PLAIN_FEED")), std::nullopt);
}

// A user's .curlrc is theirs; options in it that spoil the fetch must not reach it.
TEST(UpdateFeed, TheUsersCurlrcIsNotRead) {
  ASSERT_NE(std::getenv("ORVELLE_TEST_FEED"), nullptr) << "run through with_feed_server.sh";
  auto home = std::filesystem::temp_directory_path() / ("orvelle-curlrc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  // "head" asks for the headers alone, which curl then prints instead of the document.
  std::ofstream(home / ".curlrc") << "head\n";
  const char* old_home = std::getenv("HOME");
  std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  auto answer = latest_version_answer(feed("/newer.json"));
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  else unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(home);
  EXPECT_EQ(answer, "0.2.1");
}

TEST(UpdateFeed, NoServerGivesNoAnswer) {
  FetchOptions options;
  options.url = "https://127.0.0.1:1/feed.json";  // nothing listens on port 1
  EXPECT_EQ(latest_version_answer(options), std::nullopt);
}

TEST(UpdateFeed, ASlowServerGivesNoAnswerWithinTheLimit) {
  ASSERT_NE(std::getenv("ORVELLE_TEST_FEED"), nullptr);
  // The server holds the answer until the test releases it, and curl would wait an hour:
  // only the time limit can end the check while the answer is held.
  FetchOptions options = feed("/slow.json");
  options.curl_time_limit = 1h;
  options.time_limit = 1s;
  auto answer = std::async(std::launch::async, [&] { return latest_version_answer(options); });
  bool ended_while_held = answer.wait_for(60s) == std::future_status::ready;  // only a hang
  EXPECT_EQ(latest_version_answer(feed("/release.json")), "0.2.1");
  EXPECT_TRUE(ended_while_held) << "the check waited for the server";
  EXPECT_EQ(answer.get(), std::nullopt);
}

}  // namespace
}  // namespace orvelle::program
