/*
 * Checks that FolderPick runs a folder chooser in the background, returns nullopt from poll while
 * the chooser is open, and hands back the chosen paths on the first poll after it answers, waking
 * the window through the Repaint given to the latest poll. The fixture replaces zenity with a
 * shell script that records its arguments and waits until the test creates a file named go, so
 * each test decides when the dialog answers. A cancel, a failure, a crash, an empty answer or a
 * missing program must all end in an empty list. Polling after the answer has been taken must
 * abort.
 */
#include "orvelle/program/file_dialog.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

#include "fake_programs.h"

namespace orvelle::program {
namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::filesystem::path>;

// Counts wake-ups under a mutex so the test thread can block until the pick's background side
// calls request; request_after does nothing here.
struct WaitableRepaint : Repaint {
  std::mutex mutex;
  std::condition_variable changed;
  int requests = 0;
  void request() override {
    std::lock_guard lock(mutex);
    ++requests;
    changed.notify_all();
  }
  void request_after(std::chrono::milliseconds) override {}
  bool wait_for_request() {
    std::unique_lock lock(mutex);
    // The 20 second limit makes a pick that never wakes the window fail instead of hanging, and
    // the predicate also covers a request made before the wait began.
    return changed.wait_for(lock, 20s, [this] { return requests > 0; });
  }
};

// zenity replaced by a script that answers once the test creates the file "go".
class FolderPickTest : public FakePrograms {
 protected:
  // The script writes each argument on its own line to zenity.args, loops until go exists, then
  // runs answer, whose output and exit status are what the pick receives.
  void fake_zenity(const std::string& answer) {
    fake("zenity", "printf '%s\\n' \"$@\" > '" + path_of("zenity.args") + "'\n" +
                       "while [ ! -e '" + path_of("go") + "' ]; do sleep 0.01; done\n" + answer);
  }
  // Creating go releases the waiting script, so it must not exist before a test wants the answer.
  void let_it_answer() { std::ofstream(dir_ / "go") << ""; }

  // Polls as the window does: once per frame until the dialog has answered.
  Paths poll_until_done(FolderPick& pick, const std::shared_ptr<WaitableRepaint>& waker) {
    // The dialog may already have answered by the first poll, and then no wake-up is needed;
    // otherwise the answer must arrive on the one poll after the first repaint request.
    auto first = pick.poll(waker);
    if (first) return *first;
    EXPECT_TRUE(waker->wait_for_request()) << "the window was never woken";
    auto answer = pick.poll(waker);
    EXPECT_TRUE(answer) << "woken, but no answer";
    return answer.value_or(Paths{});
  }
};

TEST_F(FolderPickTest, TheChosenFolderArrivesWithARepaint) {
  fake_zenity("printf '/home/anna/My Shots\\n'");
  auto pick = FolderPick::start("/home/anna/Pictures");
  auto waker = std::make_shared<WaitableRepaint>();
  // The script cannot answer before go exists, so this first poll always finds the dialog open.
  EXPECT_EQ(pick->poll(waker), std::nullopt);  // still open: the window goes on drawing
  let_it_answer();
  EXPECT_EQ(poll_until_done(*pick, waker), Paths{"/home/anna/My Shots"});
  // One answer wakes the window exactly once.
  EXPECT_EQ(waker->requests, 1);
  // A start folder is passed as --filename with a trailing slash.
  EXPECT_EQ(read("zenity.args"), "--file-selection\n--directory\n--filename=/home/anna/Pictures/\n");
}

TEST_F(FolderPickTest, CancelledOrUnavailableGivesAnEmptyList) {
  struct Case {
    const char* name;
    std::optional<std::string> zenity;  // none: not installed
  };
  const Case cases[] = {
      {"cancelled", "exit 1"},
      {"failed", "exit 255"},
      {"crashed", "kill -9 $$"},
      {"chose nothing", "exit 0"},
      {"not installed", std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases share the fixture's folder, so go left from the previous case would make the next
    // script answer at once.
    std::filesystem::remove(dir_ / "go");
    if (c.zenity) {
      fake_zenity(*c.zenity);
    } else {
      std::filesystem::remove(dir_ / "bin" / "zenity");
      only_fakes_on_path();
    }
    auto pick = FolderPick::start(std::nullopt);
    auto waker = std::make_shared<WaitableRepaint>();
    let_it_answer();
    EXPECT_EQ(poll_until_done(*pick, waker), Paths{}) << c.name;
  }
}

// Here go is created before start, so the script answers immediately, and only the arguments
// matter: no --filename is passed without a start folder.
TEST_F(FolderPickTest, WithoutAStartFolderNoneIsPassed) {
  fake_zenity("exit 1");
  let_it_answer();
  auto pick = FolderPick::start(std::nullopt);
  poll_until_done(*pick, std::make_shared<WaitableRepaint>());
  EXPECT_EQ(read("zenity.args"), "--file-selection\n--directory\n");
}

// A chooser function stands in for zenity and blocks on gate, which the test holds, so both polls
// happen while the pick is still open.
TEST(FolderPickOrder, TheWakerOfTheLatestPollIsWoken) {
  std::mutex gate;
  gate.lock();
  auto pick = FolderPick::start(std::nullopt, [&gate](const std::optional<std::filesystem::path>&) {
    std::lock_guard open(gate);
    return Result<std::optional<std::filesystem::path>>(std::filesystem::path("/x"));
  });
  auto old_waker = std::make_shared<WaitableRepaint>();
  auto new_waker = std::make_shared<WaitableRepaint>();
  EXPECT_EQ(pick->poll(old_waker), std::nullopt);
  EXPECT_EQ(pick->poll(new_waker), std::nullopt);
  gate.unlock();
  // Only the waker passed to the most recent poll is woken, so old_waker stays at zero.
  ASSERT_TRUE(new_waker->wait_for_request());
  EXPECT_EQ(old_waker->requests, 0);
  EXPECT_EQ(pick->poll(new_waker), Paths{"/x"});
}

TEST(FolderPickOrder, PollingAFinishedPickIsAProgrammingError) {
  auto pick = FolderPick::start(std::nullopt, [](const std::optional<std::filesystem::path>&) {
    return Result<std::optional<std::filesystem::path>>(std::nullopt);
  });
  auto waker = std::make_shared<WaitableRepaint>();
  while (!pick->poll(waker)) std::this_thread::sleep_for(1ms);
  // The answer was already taken, so this poll must kill the process; EXPECT_DEATH runs it in a
  // child and accepts any message.
  EXPECT_DEATH(pick->poll(waker), "");
}

}  // namespace
}  // namespace orvelle::program
