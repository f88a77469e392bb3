/*
 * Tests the free functions that act on SharedState: repaint requests, raising the main window,
 * storing the newest notice and save status, and whether a phone counts as connected. Each test
 * builds a fresh state and, where a window matters, installs a CountingRepaint in ui_context so
 * the calls it receives can be counted.
 */
#include "orvelle/program/shared_state.h"

#include <gtest/gtest.h>

#include "counting_repaint.h"

namespace orvelle::program {
namespace {

using testing::CountingRepaint;

TEST(SharedStateOps, RepaintWithoutAWindowDoesNothingAndIsNotRemembered) {
  SharedState state;
  request_repaint(state);
  auto repaint = std::make_shared<CountingRepaint>();
  state.ui_context.set(repaint);
  EXPECT_EQ(repaint->requests, 0);
  request_repaint(state);
  EXPECT_EQ(repaint->requests, 1);
}

TEST(SharedStateOps, WithoutANativeRaiseTheWindowShellIsAskedToRaiseTheWindow) {
  SharedState state;
  EXPECT_FALSE(raise_main_window(state)) << "no window yet: nothing to ask";
  auto repaint = std::make_shared<CountingRepaint>();
  state.ui_context.set(repaint);
  // A stored handle alone raises nothing on this platform, so the call returns false but still
  // asks the shell to raise the window once.
  state.main_hwnd.store(0x1234);  // Linux raises no window by its handle
  EXPECT_FALSE(raise_main_window(state));
  EXPECT_EQ(repaint->raises, 1);
}

TEST(SharedStateOps, TheNewestNoticeAndStatusWin) {
  SharedState state;
  auto repaint = std::make_shared<CountingRepaint>();
  state.ui_context.set(repaint);
  set_notice(state, {Notice::Kind::WrongCode, "Anna"});
  // The stored pair's second member is kept so the next notice's second member can be checked to
  // be no smaller than this one.
  auto first = state.notice.get()->second;
  set_notice(state, {Notice::Kind::NewCode, ""});
  auto stored = state.notice.get();
  EXPECT_EQ(stored->first, (Notice{Notice::Kind::NewCode, ""}));
  EXPECT_GE(stored->second, first);
  set_save_status(state, {SaveStatus::Kind::ScreenshotSaved, "/a.png", ""});
  set_save_status(state, {SaveStatus::Kind::Failed, "", "disk full"});
  EXPECT_EQ(state.save_status.get()->error, "disk full");
  // Two notices and two save statuses were set, and each asked for one repaint.
  EXPECT_EQ(repaint->requests, 4);
}

TEST(SharedStateOps, PhoneConnectedFollowsTheDeviceName) {
  SharedState state;
  EXPECT_FALSE(phone_connected(state));
  // Any stored device name counts as connected; no name counts as not.
  state.device_name.set("Anna's iPhone");
  EXPECT_TRUE(phone_connected(state));
}

}  // namespace
}  // namespace orvelle::program
