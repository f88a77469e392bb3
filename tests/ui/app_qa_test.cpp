// The application creator's bookkeeping and the QA value, against a fake window.
#include <gtest/gtest.h>

#include "config_dir_fixture.h"
#include "counting_repaint.h"
#include "fake_frame.h"
#include "orvelle/link/connection_code.h"
#include "orvelle/program/firewall.h"
#include "orvelle/program/packaged.h"
#include "orvelle/program/pc_name.h"
#include "orvelle/ui/app.h"
#include "network_seams.h"

namespace orvelle::ui {
namespace {

using testing::FakeFrame;

class Creator : public ConfigDirTest {
 protected:
  std::unique_ptr<App> create(program::Settings settings, std::optional<std::string> qa_text = std::nullopt,
                              NetworkSeams network = testing::loopback_network()) {
    // Each call builds a new App over the same fake frame and shared state, so the config folder's
    // changes accumulate across calls within a test.
    shell::CreationContext context{std::make_shared<testing::CountingRepaint>(), 0, &frame};
    auto created = create_app(context, {std::move(settings), state, std::move(qa_text), std::move(network)});
    EXPECT_TRUE(created);
    return std::unique_ptr<App>(static_cast<App*>(created->release()));
  }
  FakeFrame frame;
  program::SharedStateHandle state = std::make_shared<program::SharedState>();
};

TEST_F(Creator, WhatsNewBadgeOnlyAfterAnOlderVersionAndSeenIsSaved) {
  // Each pair is a stored last-seen version and the expected badge: only 0.1.9, older than 0.2.0,
  // gets one; none, 0.2.0, 0.2, 1.0 and an unparsable text get none.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"0.1.9", "0.2.0"}, {"0.2.0", std::nullopt},
      {"0.2", std::nullopt},        {"1.0", std::nullopt}, {"abc", std::nullopt},
  };
  for (const auto& [seen, badge] : cases) {
    program::Settings settings;
    settings.update.seen = seen;
    auto app = create(settings);
    EXPECT_EQ(app->update.whats_new, badge) << seen.value_or("none");
    // Whatever was stored, creation records 0.2.0 as seen, in memory and in settings.json.
    EXPECT_EQ(app->settings.update.seen, "0.2.0");
    EXPECT_EQ(program::load_settings().update.seen, "0.2.0");
  }
}

// Run by ctest a second time with SNAP set, as snapd starts every snap: a store updates a
// packaged program (a Flatpak or a Snap), so it never checks for itself.
TEST_F(Creator, ADueUpdateCheckStartsUnlessAStoreUpdatesTheProgram) {
  bool in_snap = std::getenv("SNAP") != nullptr;
  EXPECT_EQ(program::is_packaged(), in_snap);
  int checks = 0;
  NetworkSeams network = testing::loopback_network();
  network.update_check = [&checks](std::optional<program::UpdateReceiver>&) { ++checks; };
  program::Settings settings;
  settings.update.checked = 0;  // never checked: due
  auto app = create(settings, std::nullopt, network);
  // The expectation follows the environment: one due check without SNAP, none inside it.
  EXPECT_EQ(checks, in_snap ? 0 : 1);
}

TEST_F(Creator, WithoutAFirewallToExplainTheFirstStartListensAtOnce) {
  // Linux has no per-program firewall: the explanation follows the packaged rule. Windows has
  // one, so there the first start listens at once only once it was explained.
  program::Settings settings;
  settings.firewall_explained = program::firewall_checks_apply();
  auto app = create(settings);
  EXPECT_FALSE(app->show_firewall_explain);
  EXPECT_TRUE(app->listening_started);
  EXPECT_FALSE(app->qa);
  // No QA value means no QA run and a frame clock left running; the recorder starts in the default
  // recording folder.
  EXPECT_FALSE(frame.fixed_clock);
  EXPECT_EQ(state->recorder.with([](const program::Recorder& r) { return r.dir; }),
            program::recording_dir(program::Settings{}));
}

TEST_F(Creator, PcNameKeepsBlanksButFallsBackWhenBlank) {
  program::Settings settings;
  // Surrounding spaces are kept; only an all-blank name, spaces and a tab here, falls back to the
  // default.
  settings.pc_name = " Desk ";
  EXPECT_EQ(create(settings)->pc_name, " Desk ");
  settings.pc_name = "  \t";
  EXPECT_EQ(create(settings)->pc_name, program::default_pc_name());
}

TEST_F(Creator, QaValueIsAScriptOrAFile) {
  auto app = create(program::Settings{}, "fake; quit");
  ASSERT_TRUE(app->qa);
  // Commands split at semicolons with spaces trimmed, and a QA value also fixes the frame clock.
  EXPECT_EQ(app->qa->commands, (std::vector<std::string>{"fake", "quit"}));
  EXPECT_TRUE(frame.fixed_clock);

  // A value starting with @ names a file: CRLF endings, blank lines and # comments are dropped and
  // semicolons split lines further.
  write("script.txt", "# comment\r\nfake\r\n\r\nturn:1;shot:a.png\r\n");
  app = create(program::Settings{}, "@" + (dir_ / "script.txt").string());
  EXPECT_EQ(app->qa->commands, (std::vector<std::string>{"fake", "turn:1", "shot:a.png"}));

  EXPECT_TRUE(create(program::Settings{}, "")->qa->commands.empty());  // still on, with no commands
}

TEST(QaCommands, AnUnreadableScriptFileBecomesQuit) {
  std::vector<std::string> lines;
  // An unreadable file still yields a QA run, one that quits at once, plus one log line naming the
  // path followed by the error.
  auto commands = qa_commands_from("@/nonexistent/orvelle/script.txt",
                                   [&lines](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(commands, std::vector<std::string>{"quit"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("qa: cannot read /nonexistent/orvelle/script.txt: ")) << lines[0];
}

TEST_F(Creator, ToggleRecordingFlipsTheRequestAndTakesTheFolderOfTheMoment) {
  auto app = create(program::Settings{});
  // Changed after creation to show that toggling takes the folder of that moment, not the one from
  // startup.
  app->settings.save_dir = dir_ / "videos";
  toggle_recording(*app);
  EXPECT_TRUE(state->recorder.with([](const program::Recorder& r) { return r.record_requested; }));
  EXPECT_EQ(state->recorder.with([](const program::Recorder& r) { return r.dir; }), dir_ / "videos");
  toggle_recording(*app);
  EXPECT_FALSE(state->recorder.with([](const program::Recorder& r) { return r.record_requested; }));
}

}  // namespace
}  // namespace orvelle::ui
