// The QA driver's timing, its state commands and its screenshots, against a fake window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_frame.h"
#include "orvelle/qa/driver.h"

namespace orvelle::qa {
namespace {

using namespace orvelle::shell;
using testing::FakeFrame;

// Each override records its call in a field, so a test can check which host call a command made
// without a real window.
struct FakeHost final : QaHost {
  program::SharedState state;
  // ScriptRun::frame_once raises this before inject and step, so the driver sees the number of the
  // frame being run, starting at 1.
  std::uint32_t frames = 0;
  bool quitting = false;
  bool toolbar = false;
  std::vector<std::string> language_codes;
  std::optional<std::string> pc_name;
  std::optional<program::Appearance> appearance;
  bool settings = false;
  bool firewall = false;

  program::SharedState& shared_state() override { return state; }
  std::uint32_t frames_drawn() const override { return frames; }
  // Setting quitting is what ends ScriptRun::until_quit; closing the frame is what the tests read
  // back through frame.closed.
  void quit(Frame& frame) override {
    quitting = true;
    frame.close();
  }
  void show_toolbar() override { toolbar = true; }
  void set_language_code(Frame&, std::string_view code) override { language_codes.emplace_back(code); }
  void set_pc_name(std::string name) override { pc_name = std::move(name); }
  void set_appearance(program::Appearance a) override { appearance = a; }
  void set_show_settings(bool on) override { settings = on; }
  void set_show_firewall_explain(bool on) override { firewall = on; }
};

// Runs frames the way the shell and the App do: inject, then (after the body) step.
struct ScriptRun {
  FakeHost host;
  FakeFrame frame;
  QaState qa;
  // Each echo is stamped with host.frames at the time it is printed, so frame_of can tell which
  // frame ran a command.
  std::vector<std::pair<std::uint32_t, std::string>> echoes;  // (frame, line)
  // The empty first entry makes the index equal host.frames after each push_back: frame 1's events
  // sit at index 1.
  std::vector<std::vector<InputEvent>> events_by_frame{{}};   // index = frame number
  // Screenshots asked for are delivered in the next frame unless this is false.
  bool deliver_shots = true;

  // The echo lambda captures this, so a ScriptRun must stay where it was built; copying or moving
  // it would leave the lambda writing to the old object.
  explicit ScriptRun(std::string_view script) {
    qa.commands = split_qa_script(script);
    qa.echo = [this](std::string_view line) { echoes.emplace_back(host.frames, std::string(line)); };
  }
  // Screenshots asked for during step in frame N are handed back as ScreenshotEvents at the start
  // of frame N+1, each with a 2×1 RGBA image of 8 bytes, before inject adds the script's input.
  void frame_once() {
    ++host.frames;
    RawInput raw;
    if (deliver_shots) {
      for (auto& data : frame.screenshots)
        raw.events.push_back(ScreenshotEvent{2, 1, std::vector<std::uint8_t>(8, 200), data});
    }
    // Requests are dropped even when delivery is off, so a screenshot that was held back never
    // arrives later; the timeout test depends on this.
    frame.screenshots.clear();
    inject(qa, raw);
    frame.frame_events = raw.events;
    events_by_frame.push_back(raw.events);
    step(qa, host, frame);
  }
  // The frame limit keeps a script that never quits, such as one that goes idle, from looping
  // forever.
  void until_quit(std::uint32_t limit = 2000) {
    while (!host.quitting && host.frames < limit) frame_once();
  }
  // Frames start at 1, so a return of 0 can only mean the line was never echoed.
  std::uint32_t frame_of(std::string_view line) const {
    for (auto& [f, l] : echoes)
      if (l == line) return f;
    return 0;
  }
};

// Worked timing: rec:on runs in frame 15 and waits frames 16 to 21, rec:off runs in 22 and waits
// 23 to 28, and the window closes in 29.
TEST(QaTiming, CommandsStartInFrame15AndStateCommandsWaitSixFrames) {
  ScriptRun run("rec:on; rec:off");
  run.until_quit();
  EXPECT_EQ(run.frame_of("qa: rec:on"), 15u);
  EXPECT_EQ(run.frame_of("qa: rec:off"), 22u);
  EXPECT_EQ(run.host.frames, 29u);  // closed once the last command's wait has passed
  EXPECT_TRUE(run.frame.closed);
}

TEST(QaTiming, AnEmptyScriptClosesInFrame15) {
  ScriptRun run("");
  run.until_quit();
  EXPECT_EQ(run.host.frames, 15u);
  EXPECT_TRUE(run.echoes.empty());
}

// A wait of N quits in frame 16 + N. "5 # slow" is not a number read_u32 accepts, so it takes the
// fallback of 10 and quits in 26, the same as a bare "wait".
TEST(QaTiming, WaitCountsFramesAndFallsBackToTen) {
  struct Case {
    std::string_view script;
    std::uint32_t quit_frame;
  };
  const Case cases[] = {{"wait:0", 16}, {"wait:3", 19}, {"wait:5 # slow", 26}, {"wait", 26}, {"wait:+2", 18}};
  for (const auto& c : cases) {
    ScriptRun run(c.script);
    run.until_quit();
    EXPECT_EQ(run.host.frames, c.quit_frame) << c.script;
  }
}

TEST(QaTiming, IdleAsksForNoFrameAndRunsNothingMore) {
  ScriptRun run("idle; rec:on");
  while (run.frame_of("qa: idle") == 0 && run.host.frames < 100) run.frame_once();
  EXPECT_EQ(run.frame_of("qa: idle"), 15u);
  // Frames 1 to 14 each ask for a repaint; frame 15, which runs idle, asks for none.
  EXPECT_EQ(run.frame.repaints, 14) << "the frame that went idle asks for no other";
  run.frame_once();  // drawn because something else woke the window
  run.frame_once();
  EXPECT_EQ(run.frame.repaints, 14);
  EXPECT_EQ(run.frame_of("qa: idle frame 16"), 16u);
  EXPECT_EQ(run.frame_of("qa: idle frame 17"), 17u);
  EXPECT_EQ(run.frame_of("qa: rec:on"), 0u);
  EXPECT_FALSE(run.host.quitting);
}

TEST(QaTiming, ClickPressAndReleaseReachTheWindowInSuccessiveFramesThenTyping) {
  ScriptRun run("click:100,200; keys:hello");
  run.until_quit();
  // Frame 16 carries the click's first batch, the move and then the press, in the order plan_input
  // builds them.
  auto& f16 = run.events_by_frame[16];
  ASSERT_EQ(f16.size(), 2u);
  EXPECT_TRUE(std::get<PointerButtonEvent>(f16[1]).pressed);
  auto& f17 = run.events_by_frame[17];
  ASSERT_EQ(f17.size(), 1u);
  EXPECT_FALSE(std::get<PointerButtonEvent>(f17[0]).pressed);
  EXPECT_EQ(run.frame_of("qa: keys:hello"), 17u);  // runs once the last batch is handed over
  ASSERT_EQ(run.events_by_frame[18].size(), 1u);
  EXPECT_EQ(std::get<TextEvent>(run.events_by_frame[18][0]).text, "hello");
}

TEST(QaTiming, DragHandsOverTenBatches) {
  ScriptRun run("drag:0,0,80,40; quit");
  run.until_quit();
  EXPECT_EQ(run.frame_of("qa: quit"), 25u);  // batches in frames 16..25
  // Frame 17 carries batch 1, the first of eight equal steps from (0,0) to (80,40): 80/8 = 10 and
  // 40/8 = 5.
  EXPECT_EQ(std::get<PointerMovedEvent>(run.events_by_frame[17][0]).pos, (Vec2{10, 5}));
}

TEST(QaTiming, UnknownNamesAndKeysAreReported) {
  ScriptRun run("Fake; key:Shift+S; quit");
  run.until_quit();
  EXPECT_EQ(run.frame_of("qa: unknown command Fake"), 15u);
  EXPECT_EQ(run.frame_of("qa: key:Shift+S"), 22u);  // after the unknown command's six frames
  EXPECT_EQ(run.frame_of("qa: unknown key Shift+S"), 22u);
  EXPECT_EQ(run.frame_of("qa: quit"), 23u);  // an unknown key sends nothing and waits for nothing
  // Names are case-sensitive: "Fake" did not run the fake command, so no device name was set.
  EXPECT_FALSE(run.host.state.device_name.get());
}

TEST(QaShots, TheScriptWaitsForTheScreenshotThenGoesOn) {
  auto dir = std::filesystem::temp_directory_path() / "orvelle-qa-shot-test";
  // Cleared first so that a file from an earlier run cannot pass the signature check; the "nested"
  // folder does not exist, so the shot must create it.
  std::filesystem::remove_all(dir);
  auto path = dir / "nested" / "a.png";
  ScriptRun run("shot:" + path.string() + "; shot:" + (dir / "b.xyz").string() + "; quit");
  run.until_quit();
  // The request is made in frame 15, the image arrives in frame 16 and is written then, and the
  // next command runs in that same frame.
  EXPECT_EQ(run.frame_of("qa: shot " + path.string()), 16u);
  EXPECT_EQ(run.frame_of("qa: shot:" + (dir / "b.xyz").string()), 16u);  // same frame as the write
  EXPECT_NE(run.frame_of("qa: screenshot failed: no image format for the extension \".xyz\""), 0u);
  {
    std::ifstream file(path, std::ios::binary);
    std::string signature(8, '\0');
    file.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  }  // closed first: Windows removes no file that is open
  std::filesystem::remove_all(dir);
}

TEST(QaShots, AScreenshotThatNeverArrivesTimesOutAfter240Frames) {
  ScriptRun run("shot:never.png; quit");
  run.deliver_shots = false;
  run.until_quit();
  // With delivery off, the driver gives up 240 frames after the request and runs quit in the frame
  // that follows.
  EXPECT_EQ(run.frame_of("qa: screenshot timed out; continuing"), 15u + 240u);
  EXPECT_EQ(run.frame_of("qa: quit"), 15u + 241u);
}

TEST(QaState, FakePhonePictureAndItsSequence) {
  ScriptRun run("fake; fake; fake:landscape");
  // After 22 frames the first two commands have run, in frames 15 and 22; the third runs in frame
  // 29.
  for (int i = 0; i < 22; ++i) run.frame_once();
  auto frame = run.host.state.frame.get();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->seq, 2u);
  EXPECT_EQ(frame->image_width, 592u);
  EXPECT_EQ(frame->image_height, 1280u);
  // The reported size is twice the image size in each direction: 1184 = 2 × 592 and 2560 = 2 ×
  // 1280.
  EXPECT_EQ(frame->width, 1184u);
  EXPECT_EQ(frame->height, 2560u);
  EXPECT_EQ(run.host.state.device_name.get(), std::string(FAKE_PHONE));
  EXPECT_EQ(run.host.state.fps.get(), 60.0f);
  run.until_quit();
  frame = run.host.state.frame.get();
  EXPECT_EQ(frame->seq, 3u);
  // The landscape picture swaps the image width and height, and the sequence number goes up once
  // for each fake command.
  EXPECT_EQ(frame->image_width, 1280u);
  EXPECT_EQ(frame->image_height, 592u);
}

TEST(QaState, FakePictureBands) {
  auto rgba = fake_picture_rgba(592, 1280);
  auto px = [&](std::size_t x, std::size_t y) {
    // Pixels are RGBA in rows of 592, so the byte offset is (y × 592 + x) × 4.
    const auto* p = &rgba[(y * 592 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::array<int, 4>{40, 60, 140, 255}));
  EXPECT_EQ(px(591, 1279), (std::array<int, 4>{180, 179, 239, 255}));
  EXPECT_EQ(px(0, 159)[0], 40);  // band 0 ends at row 159
  EXPECT_EQ(px(0, 160)[0], 60);
}

TEST(QaState, CommandsTable) {
  struct Case {
    std::string_view command;
    std::function<void(FakeHost&, FakeFrame&)> check;
  };
  auto phone = std::string(FAKE_PHONE);
  // Each command in the table runs alone. For size, an unreadable piece keeps a width of 900 or a
  // height of 640, and a lone piece sends no size at all.
  const Case cases[] = {
      {"rec:on",
       [](auto& h, auto&) {
         // Only the argument "on" asks for recording; "rec:yes" leaves record_requested false.
         EXPECT_TRUE(h.state.recorder.with([](const program::Recorder& r) { return r.record_requested; }));
       }},
      {"rec:yes",
       [](auto& h, auto&) {
         EXPECT_FALSE(h.state.recorder.with([](const program::Recorder& r) { return r.record_requested; }));
       }},
      {"bar", [](auto& h, auto&) { EXPECT_TRUE(h.toolbar); }},
      {"fake:connecting",
       [&](auto& h, auto&) {
         // fake:connecting names the phone but puts no picture in the shared state.
         EXPECT_EQ(h.state.device_name.get(), phone);
         EXPECT_FALSE(h.state.frame.get());
       }},
      {"turn:7", [](auto& h, auto&) { EXPECT_EQ(h.state.rotation.get(), 7); }},
      {"turn:300", [](auto& h, auto&) { EXPECT_EQ(h.state.rotation.get(), 0); }},
      {"lang:xx", [](auto& h, auto&) { EXPECT_EQ(h.language_codes, std::vector<std::string>{"xx"}); }},
      {"size:800,abc", [](auto&, auto& f) { EXPECT_EQ(f.inner_sizes, (std::vector<Vec2>{{800, 640}})); }},
      {"size:abc,500", [](auto&, auto& f) { EXPECT_EQ(f.inner_sizes, (std::vector<Vec2>{{900, 500}})); }},
      {"size:800", [](auto&, auto& f) { EXPECT_TRUE(f.inner_sizes.empty()); }},
      {"ssid:Home Wi-Fi", [](auto& h, auto&) { EXPECT_EQ(h.state.ssid.get(), "Home Wi-Fi"); }},
      {"ssid:none", [](auto& h, auto&) { EXPECT_EQ(h.state.ssid.get(), std::nullopt); }},
      {"name: Desk ", [](auto& h, auto&) { EXPECT_EQ(h.pc_name, " Desk"); }},  // trimmed as a command
      {"theme:dark", [](auto& h, auto&) { EXPECT_EQ(h.appearance, program::Appearance::Dark); }},
      {"theme:light", [](auto& h, auto&) { EXPECT_EQ(h.appearance, program::Appearance::Light); }},
      {"theme:Dark", [](auto& h, auto&) { EXPECT_EQ(h.appearance, program::Appearance::System); }},
      {"saved:fail",
       [](auto& h, auto&) {
         using program::SaveStatus;
         // saved:fail reports a failure with an empty path and a fixed message.
         EXPECT_EQ(h.state.save_status.get(), (SaveStatus{SaveStatus::Kind::Failed, {}, "disk full"}));
       }},
      {"saved:rec",
       [](auto& h, auto&) {
         auto s = h.state.save_status.get();
         EXPECT_EQ(s->kind, program::SaveStatus::Kind::RecordingSaved);
         EXPECT_EQ(s->path.filename(), "x.mp4");
         // The recording path ends in a folder named Orvelle, followed by x.mp4.
         EXPECT_EQ(s->path.parent_path().filename(), "Orvelle");
       }},
      {"saved",
       [](auto& h, auto&) {
         auto s = h.state.save_status.get();
         EXPECT_EQ(s->kind, program::SaveStatus::Kind::ScreenshotSaved);
         // The screenshot name is fixed, so the check can compare it exactly.
         EXPECT_EQ(s->path.filename(), "Orvelle 2026-10-29 14.05.09.png");
       }},
      {"screen:settings", [](auto& h, auto&) { EXPECT_TRUE(h.settings); }},
      {"dialog:firewall", [](auto& h, auto&) { EXPECT_TRUE(h.firewall); }},
      {"blocked:on", [](auto& h, auto&) { EXPECT_TRUE(h.state.firewall_blocked.load()); }},
  };
  for (const auto& c : cases) {
    ScriptRun run(c.command);
    // Fifteen frames run the command in frame 15 and no further; a single echo shows that no
    // "unknown command" line was added.
    for (int i = 0; i < 15; ++i) run.frame_once();
    EXPECT_EQ(run.echoes.size(), 1u) << c.command;  // only the echo line: the command was known
    c.check(run.host, run.frame);
  }
}

TEST(QaState, NoticesByName) {
  using program::Notice;
  using Kind = Notice::Kind;
  auto phone = std::string(FAKE_PHONE);
  const std::pair<std::string_view, std::optional<Notice>> cases[] = {
      {"notice:wrong", Notice{Kind::WrongCode, phone}}, {"notice:newcode", Notice{Kind::NewCode, {}}},
      {"notice:lost", Notice{Kind::LeftWifi, phone}},   {"notice:port", Notice{Kind::ListenFailed, {}}},
      {"notice:advert", Notice{Kind::AdvertiseFailed, {}}}, {"notice:gone", Notice{Kind::Lost, phone}},
      {"notice:none", std::nullopt},
  };
  for (const auto& [command, expected] : cases) {
    ScriptRun run(command);
    // A NewCode notice is set in advance, so notice:none has something to clear and every other
    // name has to overwrite it.
    run.host.state.notice.set(std::pair{Notice{Kind::NewCode, {}}, program::SharedState::Clock::now()});
    for (int i = 0; i < 15; ++i) run.frame_once();
    auto got = run.host.state.notice.get();
    EXPECT_EQ(got ? std::optional(got->first) : std::nullopt, expected) << command;
  }
}

TEST(QaInput, RealInputIsDroppedButScreenshotsStay) {
  QaState qa;
  RawInput raw;
  raw.focused = false;
  // These stand in for real input arriving while the window is unfocused.
  raw.events = {PointerMovedEvent{{1, 1}}, ScreenshotEvent{}, KeyEvent{Key::A, true, false, {}}};
  qa.pending.push_back(TextEvent{"x"});
  inject(qa, raw);
  // inject forces focus on, drops real pointer and key events, keeps screenshots ahead of the
  // script's pending events, and empties the pending queue.
  EXPECT_TRUE(raw.focused);
  ASSERT_EQ(raw.events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ScreenshotEvent>(raw.events[0]));
  EXPECT_TRUE(std::holds_alternative<TextEvent>(raw.events[1]));
  EXPECT_TRUE(qa.pending.empty());
}

}  // namespace
}  // namespace orvelle::qa
