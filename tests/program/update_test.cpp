/*
 * Unit tests for the update logic: parsing and comparing versions, building help addresses,
 * reading the feed document strictly, and the one-shot channel that carries a fetch result to the
 * window. They also cover the startup bookkeeping that decides whether a check is due, the tracker
 * that turns an answer into menu status and saved State, and the header badge. The last group runs
 * the fetch itself with curl replaced by a script on PATH. Checks follow the order start, poll
 * with take_update_answer or try_receive, then read State, and the expected values assume the
 * running version is 0.2.0.
 */
#include "orvelle/program/update.h"

#include <gtest/gtest.h>
#include <thread>

#include "fake_programs.h"
#include "test_env.h"

namespace orvelle::program {
namespace {

using namespace std::chrono_literals;

TEST(ParseVersion, ReadsOneToThreeNumbers) {
  struct Case {
    const char* text;
    std::optional<Version> version;
  };
  // Surrounding whitespace and plus signs are accepted, missing parts count as zero, and leading
  // zeros are dropped. Each part must fit 64 bits: 18446744073709551615 is the largest accepted
  // and one more is refused. An empty part, a fourth part, a prefix, a suffix or a space inside
  // gives no version.
  const Case cases[] = {
      {"1.2.3", Version{1, 2, 3}},
      {" 1.2.3 ", Version{1, 2, 3}},
      {"\t0.2.0\n", Version{0, 2, 0}},
      {"1", Version{1, 0, 0}},
      {"1.2", Version{1, 2, 0}},
      {"+1.+2.+3", Version{1, 2, 3}},
      {"01.002.3", Version{1, 2, 3}},
      {"18446744073709551615.0.1", Version{18446744073709551615u, 0, 1}},
      {"1.2.3.4", std::nullopt},
      {"1.2.", std::nullopt},
      {"1.2.3.", std::nullopt},
      {".1", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1..2", std::nullopt},
      {"v1.2", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"1.+.2", std::nullopt},
      {"1 .2", std::nullopt},
      {"18446744073709551616", std::nullopt},  // 2 to the 64th
      {"\xFF" "1", std::nullopt},
  };
  // The text is printed inside quotes so whitespace-only cases can be told apart in a failure.
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << '"' << c.text << '"';
}

// 0.10.0 beats 0.9.9 because each part is compared as a number, and "1" reads as 1.0.0, so it
// beats 0.99.99. If either side fails to parse the answer is false, so a broken feed or version
// never claims an update.
TEST(ParseVersion, ComparesNumbersNotText) {
  EXPECT_TRUE(is_newer_version("0.10.0", "0.9.9"));
  EXPECT_TRUE(is_newer_version("1", "0.99.99"));
  EXPECT_TRUE(is_newer_version("0.2.1", APP_VERSION));
  EXPECT_FALSE(is_newer_version("0.2", APP_VERSION));  // equal
  EXPECT_FALSE(is_newer_version("0.1.9", APP_VERSION));
  EXPECT_FALSE(is_newer_version("garbage", APP_VERSION));
  EXPECT_FALSE(is_newer_version("9.9.9", "garbage"));
}

// English alone maps to the bare help address; every other tag, with region or script subtags, is
// appended after a slash exactly as given.
TEST(HelpUrl, EnglishHasNoLanguageSuffix) {
  EXPECT_EQ(help_url("en"), "https://www.orvelle.io/orvelle/help");
  EXPECT_EQ(help_url("de"), "https://www.orvelle.io/orvelle/help/de");
  EXPECT_EQ(help_url("zh-Hant"), "https://www.orvelle.io/orvelle/help/zh-Hant");
  EXPECT_EQ(help_url("pt-BR"), "https://www.orvelle.io/orvelle/help/pt-BR");
}

// The document must be exactly one JSON object holding a single string "version" that parses as a
// version, and the string comes back as the feed wrote it. Duplicate keys, non-string values,
// trailing data, a byte-order mark, an unfinished object or a trailing comma all give no answer.
TEST(LatestAnswer, ReadsTheFeedStrictly) {
  struct Case {
    std::string document;
    std::optional<std::string> answer;
  };
  // 200 nested arrays come before the version key; the test expects this depth to be refused even
  // though a valid version follows it.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  const Case cases[] = {
      {R"({"version":"0.2.1"})", "0.2.1"},
      {" \r\n\t{ \"version\" : \"1.0\" }\n ", "1.0"},
      {R"({"version":" 1.2.3 "})", " 1.2.3 "},  // kept as the feed wrote it
      {R"({"notes":{"a":[1,2,{"b":null}]},"version":"2","x":true})", "2"},
      {R"({"version":"0.2.1","version":"9.9.9"})", std::nullopt},
      {R"({"version":2})", std::nullopt},
      {R"({"version":null})", std::nullopt},
      {R"({"version":["1"]})", std::nullopt},
      {R"({"other":"1.0"})", std::nullopt},
      {R"({"version":"latest"})", std::nullopt},
      {R"({"version":"1.0"} x)", std::nullopt},
      {R"({"version":"1.0"}{})", std::nullopt},
      {R"(["1.0"])", std::nullopt},
      {R"("1.0")", std::nullopt},
      {"\xEF\xBB\xBF{\"version\":\"1.0\"}", std::nullopt},
      {"{\"version\":\"1.0\xFF\"}", std::nullopt},
      {R"({"version":"1.0")", std::nullopt},
      {R"({"version":"1.0",})", std::nullopt},
      {"{\"deep\":" + deep + ",\"version\":\"1.0\"}", std::nullopt},
      {"<html>Not found</html>", std::nullopt},
      {"", std::nullopt},
  };
  // Only the first 80 characters are printed, so the deep case does not flood a failure message.
  for (const auto& c : cases) EXPECT_EQ(read_latest_answer(c.document), c.answer) << c.document.substr(0, 80);
}

// A channel carries at most one message, sent by consuming the sender. Before sending, the
// receiver sees Nothing, and after it sees an Answer, which may itself be empty. If the sender is
// destroyed without sending, it sees Closed.
TEST(UpdateChannel, CarriesOneAnswerOrReportsTheLostSender) {
  {
    auto [sender, receiver] = make_update_channel();
    EXPECT_EQ(receiver.try_receive().kind, Received::Kind::Nothing);
    std::move(sender).send("0.3.0");
    auto received = receiver.try_receive();
    EXPECT_EQ(received.kind, Received::Kind::Answer);
    EXPECT_EQ(received.answer, "0.3.0");
  }
  {
    auto [sender, receiver] = make_update_channel();
    std::move(sender).send(std::nullopt);
    auto received = receiver.try_receive();
    EXPECT_EQ(received.kind, Received::Kind::Answer);
    EXPECT_EQ(received.answer, std::nullopt);
  }
  {
    auto channel = make_update_channel();
    // The receiver sits in an optional outside the inner block, so it outlives the sender
    // destroyed there.
    std::optional<UpdateReceiver> receiver(std::move(channel.second));
    { UpdateSender gone(std::move(channel.first)); }
    EXPECT_EQ(receiver->try_receive().kind, Received::Kind::Closed);
  }
  {
    auto channel = make_update_channel();
    { UpdateReceiver gone(std::move(channel.second)); }
    // Sending after the receiver is gone must neither crash nor throw.
    std::move(channel.first).send("1.0");  // nobody listens: dropped without harm
  }
}

// now is in seconds, and a check is due once at least 86400 seconds have passed since checked:
// now-86399 is not due, now-86400 is. What's-new is offered only when the stored seen version
// parses and is older than the running one. A missing seen counts as due with no news.
TEST(StartupBookkeeping, OffersNewsOnceAndChecksDaily) {
  const std::uint64_t now = 1'800'000'000;
  struct Case {
    std::optional<std::string> seen;
    std::uint64_t checked;
    std::optional<std::string> whats_new;
    bool due;
  };
  const Case cases[] = {
      {std::nullopt, 0, std::nullopt, true},                  // first start ever
      {"0.1.4", now - 10, "0.2.0", false},                    // after an update
      {"0.2.0", now - 10, std::nullopt, false},
      {"0.3.0", now - 10, std::nullopt, false},               // after a downgrade
      {"not a version", now - 10, std::nullopt, false},
      {"0.2.0", now - 86399, std::nullopt, false},            // one second short of a day
      {"0.2.0", now - 86400, std::nullopt, true},             // exactly a day
      {"0.2.0", now + 5000, std::nullopt, false},             // the clock was set back
  };
  for (const auto& c : cases) {
    State state{c.seen, c.checked, std::nullopt};
    std::optional<std::string> whats_new;
    EXPECT_EQ(startup_update_bookkeeping(state, whats_new, now), c.due) << c.seen.value_or("-") << " " << c.checked;
    EXPECT_EQ(whats_new, c.whats_new) << c.seen.value_or("-");
    // Every start records the running version as seen, whatever was stored before, including a
    // newer or unparsable value.
    EXPECT_EQ(state.seen, "0.2.0");
    // The bookkeeping only decides; checked changes only when an answer is taken, as the tracking
    // tests show.
    EXPECT_EQ(state.checked, c.checked);
  }
  // A future `checked` counts as now until the clock passes it by a day.
  State future{"0.2.0", now, std::nullopt};
  std::optional<std::string> ignored;
  EXPECT_FALSE(startup_update_bookkeeping(future, ignored, now - 1000));
  // The clock is now exactly 86400 past the stored future value, the first moment that counts as a
  // full day.
  EXPECT_TRUE(startup_update_bookkeeping(future, ignored, now + 86400));
}

// Hands out channels whose sending ends the test keeps.
struct FakeStarter {
  // Every sending end is kept so a test can send an answer later, or clear them all to close the
  // channels.
  std::vector<UpdateSender> senders;
  int starts = 0;
  // Each call counts one start and replaces whatever the slot held with a fresh receiver.
  CheckStarter starter() {
    return [this](std::optional<UpdateReceiver>& slot) {
      ++starts;
      auto [sender, receiver] = make_update_channel();
      senders.push_back(std::move(sender));
      slot = std::move(receiver);
    };
  }
};

// A manual check shows Checking until an answer arrives. A newer answer returns to Idle, because
// the badge shows it, while an equal or older one gives UpToDate and no answer gives Failed. Only
// a real answer is saved: checked becomes the given time and latest becomes the answer, while a
// failure leaves State as it was. In every case the receiver is dropped once it has answered.
TEST(UpdateTracking, TakesTheAnswerOfAManualCheck) {
  struct Case {
    std::optional<std::string> answer;
    UpdateCheckStatus status;
    bool saved;
  };
  const Case cases[] = {
      {"0.2.1", UpdateCheckStatus::Idle, true},
      {"1.0", UpdateCheckStatus::Idle, true},
      {"0.2.0", UpdateCheckStatus::UpToDate, true},
      {"0.1.9", UpdateCheckStatus::UpToDate, true},
      {std::nullopt, UpdateCheckStatus::Failed, false},
  };
  for (const auto& c : cases) {
    FakeStarter fake;
    UpdateTracker tracker;
    State state{"0.2.0", 100, std::nullopt};
    ASSERT_TRUE(choose_check_for_updates(tracker, fake.starter()));
    EXPECT_EQ(tracker.status, UpdateCheckStatus::Checking);
    // Nothing has been sent yet, so the poll returns false and leaves both the status and State
    // untouched.
    EXPECT_FALSE(take_update_answer(tracker, state, 5000));  // nothing yet
    EXPECT_EQ(tracker.status, UpdateCheckStatus::Checking);
    std::move(fake.senders.back()).send(c.answer);
    EXPECT_EQ(take_update_answer(tracker, state, 5000), c.saved);
    EXPECT_EQ(tracker.status, c.status) << c.answer.value_or("none");
    EXPECT_FALSE(tracker.receiver);
    EXPECT_EQ(state.checked, c.saved ? 5000u : 100u);
    EXPECT_EQ(state.latest, c.saved ? c.answer : std::nullopt);
  }
}

// With a last check long past, begin_update_tracking starts one fetch at once. That automatic
// check never shows Checking, and a manual request while it runs is refused instead of starting a
// second fetch.
TEST(UpdateTracking, TheAutomaticCheckLeavesTheMenuItemIdle) {
  FakeStarter fake;
  UpdateTracker tracker;
  State state{"0.2.0", 0, std::nullopt};
  begin_update_tracking(tracker, state, 1'800'000'000, fake.starter());
  ASSERT_EQ(fake.starts, 1);
  // A manual check while the automatic one runs does nothing and keeps the label.
  EXPECT_FALSE(choose_check_for_updates(tracker, fake.starter()));
  EXPECT_EQ(fake.starts, 1);
  EXPECT_EQ(tracker.status, UpdateCheckStatus::Idle);
  std::move(fake.senders.back()).send("0.2.1");
  EXPECT_TRUE(take_update_answer(tracker, state, 1'800'000'100));
  EXPECT_EQ(tracker.status, UpdateCheckStatus::Idle);
  EXPECT_EQ(state.latest, "0.2.1");
  EXPECT_EQ(state.checked, 1'800'000'100u);
  // latest 0.2.1 is newer than the running version, so the badge offers the update; English gets
  // the help address with no language part, plus the update anchor.
  auto badge = header_badge(state, tracker.whats_new, "en");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->kind, UpdateBadge::Kind::UpdateTo);
  EXPECT_EQ(badge->version, "0.2.1");
  EXPECT_EQ(badge->url, "https://www.orvelle.io/orvelle/help#update");
}

// When the sending end disappears without a message, the tracker turns the closed channel into
// Failed, drops the receiver and returns false because nothing was saved.
TEST(UpdateTracking, ALostFetchThreadFailsTheManualCheck) {
  FakeStarter fake;
  UpdateTracker tracker;
  State state;
  choose_check_for_updates(tracker, fake.starter());
  fake.senders.clear();  // the sending end is gone without a message
  EXPECT_FALSE(take_update_answer(tracker, state, 10));
  EXPECT_EQ(tracker.status, UpdateCheckStatus::Failed);
  EXPECT_FALSE(tracker.receiver);
  EXPECT_EQ(update_status_label(tracker.status), "Couldn't check for updates");
}

// An update badge needs a latest that parses and is newer than the running version, and it wins
// over a pending what's-new. With latest equal, the what's-new badge shows instead. The URL's
// anchor follows the badge kind and its language part follows help_url.
TEST(UpdateBadge, UpdateBeatsNewsAndNeedsANewerLatest) {
  struct Case {
    std::optional<std::string> latest;
    std::optional<std::string> whats_new;
    std::optional<UpdateBadge::Kind> kind;
    std::string url;
  };
  const Case cases[] = {
      {"0.2.1", "0.2.0", UpdateBadge::Kind::UpdateTo, "https://www.orvelle.io/orvelle/help/de#update"},
      {"0.2.0", "0.2.0", UpdateBadge::Kind::WhatsNew, "https://www.orvelle.io/orvelle/help/de#whats-new"},
      {"bogus", std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Every case starts from seen 0.2.0, checked 0 and the case's latest.
    auto badge = header_badge(State{"0.2.0", 0, c.latest}, c.whats_new, "de");
    ASSERT_EQ(badge.has_value(), c.kind.has_value()) << c.latest.value_or("-");
    if (!badge) continue;
    EXPECT_EQ(badge->kind, *c.kind);
    EXPECT_EQ(badge->url, c.url);
  }
}

// The fetch with curl replaced by a script on PATH: nothing reaches the network.
class FetchWithFakeCurl : public FakePrograms {
 protected:
  // The QA variable is cleared after each test so it cannot leak into the next test's fetch.
  void TearDown() override {
    orvelle::testing::unset_env("ORVELLE_QA_LATEST");
    FakePrograms::TearDown();
  }
  // Starts the real check and waits for its answer the way the window does, frame by frame.
  std::optional<std::string> check(FetchOptions options = default_fetch_options()) {
    std::optional<UpdateReceiver> slot;
    start_update_check(slot, std::move(options));
    auto until = std::chrono::steady_clock::now() + 20s;
    // A Closed result records a failure but the loop keeps polling until the deadline, so a lost
    // answer shows up as both failures.
    while (std::chrono::steady_clock::now() < until) {
      Received received = slot->try_receive();
      if (received.kind == Received::Kind::Answer) return received.answer;
      if (received.kind == Received::Kind::Closed) ADD_FAILURE() << "closed without an answer";
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "no answer";
    return std::nullopt;
  }
};

TEST_F(FetchWithFakeCurl, AsksTheFeedWithTheDocumentedArguments) {
  // The fake writes each argument on its own line into curl.args and prints a valid feed, so the
  // test sees both the exact arguments and the parsed answer.
  fake("curl", "printf '%s\\n' \"$@\" > '" + path_of("curl.args") + "'\nprintf '{\"version\": \"0.2.1\"}\\n'");
  EXPECT_EQ(check(), "0.2.1");
  // -q comes first so curl skips the user's configuration file. --proto and --proto-redir keep the
  // fetch and its redirects to https, the whole transfer is limited to 15 seconds, and the feed
  // address comes last.
  EXPECT_EQ(read("curl.args"),
            "-q\n-fsSL\n--proto\n=https\n--proto-redir\n=https\n--max-time\n15\n"
            "https://www.orvelle.io/orvelle/download/Orvelle-latest.json\n");
}

// An error exit, a non-JSON body, a document without a version and a curl killed by a signal all
// end as no answer. In the first case the body is a valid feed, so the failing exit status alone
// must decide.
TEST_F(FetchWithFakeCurl, FailuresGiveNoAnswer) {
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"HTTP error status", "printf '{\"version\":\"0.3.0\"}'; exit 22"},
      {"not JSON", "printf '<html>'"},
      {"no version", "printf '{\"v\":\"0.3.0\"}'"},
      {"killed", "kill -9 $$"},
  };
  for (const auto& c : cases) {
    fake("curl", c.script);
    EXPECT_EQ(check(), std::nullopt) << c.name;
  }
  // PATH is cut down to the fakes' folder, so removing the fake leaves no curl to find at all.
  only_fakes_on_path();
  std::filesystem::remove(dir_ / "bin" / "curl");
  EXPECT_EQ(check(), std::nullopt) << "curl not installed";
}

TEST_F(FetchWithFakeCurl, AHungCurlIsStoppedAndCountsAsNoAnswer) {
  // Held until the answer came: only the time limit can have ended it.
  fake("curl", held());
  FetchOptions options = default_fetch_options();
  // The check must give up after 300 ms instead of waiting for the held script to finish.
  options.time_limit = 300ms;
  EXPECT_EQ(check(options), std::nullopt);
  release();
}

// A usable ORVELLE_QA_LATEST becomes the answer and curl never runs. The value still passes the
// feed's version rule, so surrounding spaces stay, and an empty or unparsable value gives no
// answer without falling back to curl.
TEST_F(FetchWithFakeCurl, QaLatestReplacesTheFetch) {
  fake("curl", "echo started > '" + path_of("curl.ran") + "'; printf '{\"version\":\"0.1.0\"}'");
  struct Case {
    const char* value;
    std::optional<std::string> answer;
  };
  const Case cases[] = {{"9.9.9", "9.9.9"}, {" 1.0 ", " 1.0 "}, {"", std::nullopt}, {"letters", std::nullopt}};
  for (const auto& c : cases) {
    orvelle::testing::set_env("ORVELLE_QA_LATEST", c.value);
    EXPECT_EQ(check(), c.answer) << c.value;
  }
  // curl.ran would exist if any of the four values, the empty one included, had let the fake run.
  EXPECT_FALSE(std::filesystem::exists(path_of("curl.ran")));
  orvelle::testing::set_env("ORVELLE_QA_LATEST", "9.9.9\xFF");  // not Unicode: as if unset
  // With the variable ignored, the real fetch runs, and the fake's feed answer 0.1.0 comes back.
  EXPECT_EQ(check(), "0.1.0");
  EXPECT_TRUE(std::filesystem::exists(path_of("curl.ran")));
}

}  // namespace
}  // namespace orvelle::program
