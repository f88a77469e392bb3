// The per-frame update of the application object: toasts, the folder dialog, tray requests,
// closing into the tray and the full-screen keys, against a fake window.
#include <gtest/gtest.h>

#include "counting_repaint.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <filesystem>
#include <fmt/format.h>

#include "config_dir_fixture.h"
#include "fake_frame.h"
#include "orvelle/ui/app.h"
#include "network_seams.h"
#include "test_env.h"

namespace orvelle::ui {
namespace {

// A toast's folder is joined with the system's separator.
std::string in_folder(std::string_view pattern) {
  // The pattern's {} becomes the system's separator, so expected toast texts hold on every system;
  // fmt::runtime because the pattern is not a compile-time string.
  return fmt::format(fmt::runtime(pattern), static_cast<char>(std::filesystem::path::preferred_separator));
}

using shell::Key;
using testing::FakeFrame;

using testing::CountingRepaint;

// A tray icon that ignores what it is told, shown by a notification area or waiting for one.
class FakeTrayIcon final : public os::TrayIcon {
 public:
  explicit FakeTrayIcon(bool shown) : shown_(shown) {}
  void set_image(std::optional<os::TrayImage>) override {}
  void set_item(std::size_t, std::string, bool) override {}
  // The app reads this to know whether a notification area displays the icon; false stands for one
  // waiting for an area.
  bool shown() const override { return shown_; }

 private:
  bool shown_;
};

// Defaults to a shown icon; tests pass false for one no area displays.
TrayUi fake_tray(bool shown = true) { return TrayUi(std::make_unique<FakeTrayIcon>(shown)); }

class FrameUpdate : public ConfigDirTest {
 protected:
  // Each test gets an App made through create_app over the fake frame and a shared state the test
  // also holds, so it can feed the state and watch the app react; the created object is downcast
  // to App to reach its fields.
  void SetUp() override {
    ConfigDirTest::SetUp();
    program::Settings settings;
    settings.firewall_explained = false;  // never listen from a unit test
    shell::CreationContext context{repaint, 0, &frame};
    auto created = create_app(context, {settings, state, std::nullopt, testing::loopback_network()});
    ASSERT_TRUE(created);
    app.reset(static_cast<App*>(created->release()));
    // Hidden so that no test begins with the firewall explanation showing.
    app->show_firewall_explain = false;
  }
  void tick(double now) {
    frame.now = now;
    app->frame_update(frame);
    // Clearing keys after the update makes a press count for one frame only.
    frame.pressed.clear();
  }
  void phone(bool connected) {
    if (connected) {
      state->device_name.set("phone");
      program::PreviewFrame picture;
      picture.seq = 1;
      picture.width = picture.height = picture.image_width = picture.image_height = 2;
      // 16 bytes is 2 x 2 pixels of four RGBA bytes, all white.
      picture.rgba = std::vector<std::uint8_t>(16, 255);
      state->frame.set(picture);
    } else {
      state->device_name.set(std::nullopt);
      state->frame.set(std::nullopt);
    }
  }
  FakeFrame frame;
  std::shared_ptr<CountingRepaint> repaint = std::make_shared<CountingRepaint>();
  program::SharedStateHandle state = std::make_shared<program::SharedState>();
  std::unique_ptr<App> app;
};

TEST_F(FrameUpdate, ASaveBecomesAToastAndANewerSaveReplacesIt) {
  program::set_save_status(*state, {program::SaveStatus::Kind::ScreenshotSaved, "/home/u/Pictures/Orvelle/a.png", {}});
  tick(10);
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, in_folder("Screenshot saved to Pictures{}Orvelle"));
  // The until values give the durations: a screenshot toast lasts 3 s (10 to 13), a recording's 5
  // s (12 to 17), a failure's 6 s (13 to 19).
  EXPECT_EQ(app->toast->until, 13.0);
  EXPECT_EQ(app->toast->path, std::filesystem::path("/home/u/Pictures/Orvelle/a.png"));
  EXPECT_FALSE(state->save_status.get());  // taken out of the slot

  tick(11);
  EXPECT_EQ(app->toast->until, 13.0);  // nothing new: the toast stays
  program::set_save_status(*state, {program::SaveStatus::Kind::RecordingSaved, "/v/Videos/Orvelle/x.mp4", {}});
  tick(12);
  EXPECT_EQ(app->toast->text, in_folder("Recording saved to Videos{}Orvelle"));
  EXPECT_EQ(app->toast->until, 17.0);
  program::set_save_status(*state, {program::SaveStatus::Kind::Failed, {}, "disk {} full"});
  tick(13);
  EXPECT_EQ(app->toast->text, "Couldn't save: disk {} full");  // the error text is not a template
  EXPECT_EQ(app->toast->until, 19.0);
  EXPECT_FALSE(app->toast->path);
}

TEST_F(FrameUpdate, AFolderPickedInTheDialogBecomesTheSaveFolder) {
  // The dialog runs on its own thread; each promise answers one opening of it.
  std::promise<std::optional<std::filesystem::path>> cancelled, picked;
  // Each dialog blocks on its promise's shared future, so the test decides when the dialog thread
  // finishes and with what answer.
  auto dialog_answering = [](std::promise<std::optional<std::filesystem::path>>& answer) {
    return [future = answer.get_future().share()](const std::optional<std::filesystem::path>&)
               -> Result<std::optional<std::filesystem::path>> { return future.get(); };
  };
  // Taken before the cancelled pick, to show below that cancelling writes nothing.
  auto before = read("settings.json");
  app->folder_pick = program::FolderPick::start(std::nullopt, dialog_answering(cancelled));
  tick(1);
  EXPECT_TRUE(app->folder_pick);
  // The dialog finishing on its own thread wakes the window.
  int requests = repaint->requests;
  cancelled.set_value(std::nullopt);
  // Bounded only against a hang: the dialog's thread may be slow to run on a loaded machine.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (repaint->requests == requests && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(repaint->requests, requests);
  tick(2);
  EXPECT_FALSE(app->folder_pick);
  EXPECT_FALSE(app->settings.save_dir);
  EXPECT_EQ(read("settings.json"), before);

  app->folder_pick = program::FolderPick::start(std::nullopt, dialog_answering(picked));
  picked.set_value(dir_ / "picked");
  until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The pick is polled with ticks, since the app takes a finished dialog's answer only during a
  // frame update.
  while (app->folder_pick && std::chrono::steady_clock::now() < until) {
    tick(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(app->settings.save_dir, dir_ / "picked");
  // A picked folder reaches three places: the app's settings, the recorder's folder in shared
  // state and settings.json.
  EXPECT_EQ(state->recorder.with([](const program::Recorder& r) { return r.dir; }), dir_ / "picked");
  EXPECT_EQ(program::load_settings().save_dir, dir_ / "picked");
}

TEST_F(FrameUpdate, AClosedUpdateChannelEndsTheCheckAsFailed) {
  auto [sender, receiver] = program::make_update_channel();
  app->update.receiver = std::move(receiver);
  app->update.status = program::UpdateCheckStatus::Checking;
  tick(1);
  // While the sender lives the receiver is kept; dropping it unanswered must turn Checking into
  // Failed.
  EXPECT_TRUE(app->update.receiver);
  { program::UpdateSender gone = std::move(sender); }  // the fetch thread ended without an answer
  tick(2);
  EXPECT_FALSE(app->update.receiver);
  EXPECT_EQ(app->update.status, program::UpdateCheckStatus::Failed);
}

TEST_F(FrameUpdate, TrayQuitAndATerminationRequestCloseAndAreNeverCancelled) {
  app->tray = fake_tray();
  // Both quit sources are tried in turn with a tray present; each must set quitting, close the
  // frame, leave the close request standing and reset its flag.
  for (std::atomic<bool>* request : {&app->tray_requests->quit, &state->exit_requested}) {
    app->quitting = false;
    frame.closed = false;
    *request = true;
    frame.close_asked = true;
    tick(1);
    EXPECT_TRUE(app->quitting);
    EXPECT_TRUE(frame.closed);
    EXPECT_TRUE(frame.close_asked);  // not cancelled
    EXPECT_FALSE(*request);
  }
  // on_exit must then set exit_done in shared state.
  app->on_exit();
  EXPECT_TRUE(state->exit_done) << "a waiting termination request learns that the saves are done";
}

TEST_F(FrameUpdate, ARecordingEndedByAFullDiskSaysSo) {
  program::set_save_status(*state,
                           {program::SaveStatus::Kind::RecordingSaved, "/v/Videos/Orvelle/x.mp4", "the disk is full"});
  tick(1);
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text,
            in_folder("The disk is full. The recording was saved up to that moment in Videos{}Orvelle"));
  EXPECT_EQ(app->toast->path, std::filesystem::path("/v/Videos/Orvelle/x.mp4"));
}

// A folder name that settings.json cannot hold is refused, and later changes are still saved.
TEST_F(FrameUpdate, AFolderPickThatIsNotUnicodeIsRefusedAndSavingGoesOn) {
  std::promise<std::optional<std::filesystem::path>> picked;
  app->folder_pick = program::FolderPick::start(
      std::nullopt, [future = picked.get_future().share()](const std::optional<std::filesystem::path>&)
                        -> Result<std::optional<std::filesystem::path>> { return future.get(); });
  // Waits at most 500 ticks of about 2 ms for the dialog thread to deliver the name.
  picked.set_value(dir_ / orvelle::testing::not_unicode_name());
  for (int i = 0; i < 500 && app->folder_pick; ++i) {
    tick(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(app->settings.save_dir);
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "This folder's name can't be stored. Choose another folder.");
  // Another setting saved afterwards shows the refused name left settings.json writable.
  app->settings.pc_name = "Kitchen";
  program::save_settings(app->settings);
  EXPECT_EQ(program::load_settings().pc_name, "Kitchen");
}

TEST_F(FrameUpdate, ClosingKeepsWaitingInTheTrayOnlyWhenThereIsATray) {
  frame.close_asked = true;
  tick(1);
  EXPECT_TRUE(frame.close_asked) << "without a tray the window closes";

  app->tray = fake_tray();
  phone(true);
  // Full screen needs a phone; entering it first shows that closing into the tray also leaves full
  // screen, which the frame sees as true then false.
  frame.pressed = {Key::F11};
  tick(2);
  ASSERT_TRUE(app->fullscreen);
  frame.close_asked = true;
  tick(3);
  EXPECT_FALSE(frame.close_asked);  // cancelled
  EXPECT_FALSE(frame.is_visible);
  EXPECT_FALSE(app->fullscreen);
  EXPECT_EQ(frame.fullscreen, (std::vector<bool>{true, false}));

  // With keep_in_tray off, a close goes through even with a tray.
  app->settings.keep_in_tray = false;
  frame.close_asked = true;
  tick(4);
  EXPECT_TRUE(frame.close_asked);
}

TEST_F(FrameUpdate, AnIconNoAreaShowsOrALostOneLetsTheWindowClose) {
  app->tray = fake_tray(false);
  frame.close_asked = true;
  tick(1);
  EXPECT_TRUE(frame.close_asked) << "an icon that no notification area shows could not bring the window back";

  // The session bus gone while the window waits in the tray: the handler asks for it shown.
  app->tray = fake_tray();
  frame.close_asked = false;
  frame.is_visible = false;
  // Lost and open in the same frame: the tray is dropped and the window shown.
  app->tray_requests->lost = true;
  app->tray_requests->open = true;
  tick(2);
  EXPECT_FALSE(app->tray);
  EXPECT_TRUE(frame.is_visible);
  frame.close_asked = true;
  tick(3);
  EXPECT_TRUE(frame.close_asked) << "without the tray the window closes for good";
}

TEST_F(FrameUpdate, FullScreenKeys) {
  struct Case {
    const char* what;
    bool connected;
    bool settings;
    bool start_fullscreen;
    std::set<Key> keys;
    bool fullscreen;
  };
  // The rules: F11 toggles only with a phone and the settings view closed, Escape only leaves, F11
  // takes precedence over Escape, and losing the phone leaves with no key.
  const Case cases[] = {
      {"F11 while showing enters", true, false, false, {Key::F11}, true},
      {"F11 while showing leaves", true, false, true, {Key::F11}, false},
      {"F11 wins over Escape", true, false, true, {Key::F11, Key::Escape}, false},
      {"F11 wins over Escape, entering", true, false, false, {Key::F11, Key::Escape}, true},
      {"Escape leaves", true, false, true, {Key::Escape}, false},
      {"F11 in the settings view does nothing", true, true, false, {Key::F11}, false},
      {"Escape in the settings view leaves", true, true, true, {Key::Escape}, false},
      {"F11 without a phone does nothing", false, false, false, {Key::F11}, false},
      {"losing the phone leaves", false, false, true, {}, false},
      {"other keys do nothing", true, false, true, {Key::Enter}, true},
  };
  for (const auto& c : cases) {
    phone(c.connected);
    app->show_settings = c.settings;
    app->fullscreen = c.start_fullscreen;
    // Cleared per case so the check sees only this case's calls: one entry when the mode changed,
    // none otherwise.
    frame.fullscreen.clear();
    frame.pressed = c.keys;
    tick(1);
    EXPECT_EQ(app->fullscreen, c.fullscreen) << c.what;
    if (c.fullscreen != c.start_fullscreen) {
      EXPECT_EQ(frame.fullscreen, std::vector<bool>{c.fullscreen}) << c.what;
    } else {
      EXPECT_TRUE(frame.fullscreen.empty()) << c.what;
    }
  }
}

TEST_F(FrameUpdate, LanguageFromTheScriptIsSavedButNameAndThemeAreNot) {
  // xx is no known code, so the saved language stays En; pt-BR maps to Pt and is saved.
  app->set_language_code(frame, "xx");
  EXPECT_EQ(program::load_settings().language, program::Language::En);
  app->set_language_code(frame, "pt-BR");
  EXPECT_EQ(app->language, program::Language::Pt);
  EXPECT_EQ(program::load_settings().language, program::Language::Pt);
  // Name and appearance from the script change the running app only, never settings.json.
  app->set_pc_name("Desk");
  app->set_appearance(program::Appearance::Light);
  EXPECT_EQ(app->pc_name, "Desk");
  EXPECT_EQ(program::load_settings().pc_name, std::nullopt);
  EXPECT_EQ(program::load_settings().appearance, program::Appearance::System);
  tick(1);
  EXPECT_FALSE(app->palette.is_dark);  // applied in the next frame
}

}  // namespace
}  // namespace orvelle::ui
