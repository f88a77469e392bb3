#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "icon_bitmaps.h"
#include "orvelle/os/tray_icon.h"
#include "orvelle/os/window.h"

namespace orvelle::os {
namespace {

TrayImage picture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  return TrayImage{width, height, std::move(rgba)};
}

bool masked(const IconBitmaps& b, std::size_t x, std::size_t y) {
  return (b.mask[y * b.mask_stride + x / 8] >> (7 - x % 8)) & 1;
}

struct PixelCase {
  const char* name;
  std::array<std::uint8_t, 4> rgba;
  std::array<std::uint8_t, 4> bgra;  // what the icon's colour bitmap holds
  bool transparent;                  // the mask bit
};

// Icons keep straight alpha: colour is swapped to B G R and never multiplied by alpha; only a
// pixel with no alpha at all is blacked out and masked, so a drawing that ignores alpha (or a
// picture whose alpha is all 0) leaves the screen as it was.
const PixelCase PIXELS[] = {
    {"opaque red", {255, 0, 0, 255}, {0, 0, 255, 255}, false},
    {"half blue keeps its full blue", {0, 0, 200, 128}, {200, 0, 0, 128}, false},
    {"faint grey", {10, 20, 30, 1}, {30, 20, 10, 1}, false},
    {"invisible colour is dropped", {90, 80, 70, 0}, {0, 0, 0, 0}, true},
};

TEST(IconBitmaps, EachPixelKeepsStraightAlphaAndOnlyInvisibleOnesAreMasked) {
  for (const PixelCase& c : PIXELS) {
    SCOPED_TRACE(c.name);
    auto b = icon_bitmaps(picture(1, 1, {c.rgba.begin(), c.rgba.end()}));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->bgra, std::vector<std::uint8_t>(c.bgra.begin(), c.bgra.end()));
    EXPECT_EQ(masked(*b, 0, 0), c.transparent);
  }
}

TEST(IconBitmaps, MaskRowsArePaddedTo16BitsWithTheLeftmostPixelInTheHighBit) {
  // 17 x 2: row 0 transparent at x = 0 and x = 16 (the first pixel of its second 16-bit
  // unit), row 1 at x = 9 only.
  std::uint32_t w = 17, h = 2;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
  auto clear = [&](std::size_t x, std::size_t y) { rgba[(y * w + x) * 4 + 3] = 0; };
  clear(0, 0);
  clear(16, 0);
  clear(9, 1);
  auto b = icon_bitmaps(picture(w, h, rgba));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->mask_stride, 4u);
  EXPECT_EQ(b->mask, (std::vector<std::uint8_t>{0x80, 0x00, 0x80, 0x00,  //
                                                0x00, 0x40, 0x00, 0x00}));
  // Rows stay top to bottom in the colour bitmap too.
  EXPECT_EQ(b->bgra[(1 * w + 9) * 4 + 3], 0);
  EXPECT_EQ(b->bgra[(0 * w + 9) * 4 + 3], 255);
}

TEST(IconBitmaps, RefusesEmptyAndMisSizedPictures) {
  EXPECT_FALSE(icon_bitmaps(picture(0, 0, {})));
  EXPECT_FALSE(icon_bitmaps(picture(2, 2, std::vector<std::uint8_t>(15))));
  EXPECT_FALSE(icon_bitmaps(picture(2, 2, std::vector<std::uint8_t>(17))));
}

// The icon's own window, as the shell sees it: the messages below are the ones the shell sends.
constexpr UINT ICON_MESSAGE = WM_APP + 1;

HWND tray_window() { return FindWindowW(L"OrvelleTrayWindow", nullptr); }

bool shell_knows_icon(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_TIP;
  std::copy_n(L"probe", 6, data.szTip);
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

// Plays the user at the popup menu from another thread once it is open: the keys go to the
// menu's modal loop on the tray's thread. Captures the menu's item texts and states.
struct MenuUser {
  std::vector<WPARAM> keys;
  std::vector<std::wstring> texts;
  std::string states;  // per item: e(nabled), g(reyed) or s(eparator)
  bool opened = false;
  std::thread thread;

  void start() {
    thread = std::thread([this] {
      HWND menu = nullptr;
      for (int i = 0; i < 200 && !menu; ++i) {
        menu = FindWindowW(L"#32768", nullptr);
        if (!menu || !IsWindowVisible(menu)) {
          menu = nullptr;
          Sleep(10);
        }
      }
      if (!menu) return;
      opened = true;
      if (auto handle = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0))) {
        for (int i = 0; i < GetMenuItemCount(handle); ++i) {
          wchar_t text[64] = {};
          GetMenuStringW(handle, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
          texts.emplace_back(text);
          UINT state = GetMenuState(handle, static_cast<UINT>(i), MF_BYPOSITION);
          states.push_back(state & MF_SEPARATOR ? 's' : state & MF_GRAYED ? 'g' : 'e');
        }
      }
      for (WPARAM key : keys) {
        PostMessageW(menu, WM_KEYDOWN, key, 0);
        PostMessageW(menu, WM_KEYUP, key, 0);
      }
    });
  }
  void finish() {
    if (thread.joinable()) thread.join();
  }
};

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TrayHandlers handlers;
    handlers.activate = [this] { ++activated; };
    handlers.menu_item = [this](std::size_t item) { chosen.push_back(item); };
    std::vector<TrayMenuItem> menu = {
        {"Open", true, false}, {"", false, true}, {"Greyed", false, false}, {"Quit & go", true, false}};
    auto made = TrayIcon::create("Orvelle", picture(32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 200)),
                                 std::move(menu), std::move(handlers));
    if (!made) GTEST_SKIP() << "Wine without a display has no desktop for the icon: " << made.error().message();
    tray = std::move(*made);
    window = tray_window();
    ASSERT_NE(window, nullptr);
  }

  // The shell's message for `event` at the point (40, 30), with a user at the menu if it opens.
  void shell_sends(UINT event, MenuUser* user = nullptr) {
    if (user) user->start();
    SendMessageW(window, ICON_MESSAGE, MAKEWPARAM(40, 30), MAKELPARAM(event, 1));
    if (user) user->finish();
  }

  std::unique_ptr<TrayIcon> tray;
  HWND window = nullptr;
  int activated = 0;
  std::vector<std::size_t> chosen;
};

TEST_F(TrayIconTest, TheShellKnowsTheIconUntilItIsReleased) {
  EXPECT_TRUE(shell_knows_icon(window));
  tray->set_image(picture(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 100)));
  tray->set_image(std::nullopt);
  tray->set_image(picture(3, 3, {}));  // unusable: the icon is left without an image
  EXPECT_TRUE(shell_knows_icon(window));
  tray.reset();
  EXPECT_FALSE(shell_knows_icon(window));
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(TrayIconTest, ARestartedTaskbarGetsTheIconAgain) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));  // what a new taskbar knows: nothing
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(shell_knows_icon(window));
  // Sent while the shell still knows it, the icon is there once afterwards too.
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(shell_knows_icon(window));
}

TEST_F(TrayIconTest, OnlyALeftClickOrTheKeyboardActivates) {
  for (UINT event : {UINT{WM_MOUSEMOVE}, UINT{WM_LBUTTONDOWN}, UINT{WM_LBUTTONDBLCLK}, UINT{WM_RBUTTONDOWN},
                     UINT{WM_RBUTTONUP}, UINT{NIN_SELECT}})
    shell_sends(event);
  EXPECT_EQ(activated, 0);
  shell_sends(NIN_KEYSELECT);
  EXPECT_EQ(activated, 1);
  EXPECT_TRUE(chosen.empty());
}

TEST_F(TrayIconTest, TheMenuShowsTheItemsAndReportsTheChosenOne) {
  tray->set_item(0, "Open Orvelle", true);
  tray->set_item(99, "no such item", true);
  MenuUser user;
  user.keys = {VK_UP, VK_RETURN};  // up from nothing selected: the last item
  shell_sends(WM_CONTEXTMENU, &user);
  ASSERT_TRUE(user.opened);
  // '&' stays a character, not an access-key mark.
  EXPECT_EQ(user.texts, (std::vector<std::wstring>{L"Open Orvelle", L"", L"Greyed", L"Quit && go"}));
  EXPECT_EQ(user.states, "esge");
  EXPECT_EQ(chosen, (std::vector<std::size_t>{3}));
  EXPECT_EQ(activated, 0);
}

TEST_F(TrayIconTest, ALeftClickActivatesAndOpensTheMenu) {
  MenuUser user;
  user.keys = {VK_ESCAPE};
  shell_sends(WM_LBUTTONUP, &user);
  EXPECT_TRUE(user.opened);
  EXPECT_EQ(activated, 1);
  EXPECT_TRUE(chosen.empty());
}

// A plain top-level window standing in for the program's main window, hidden at first.
struct TestWindow {
  HWND handle = nullptr;
  TestWindow() {
    handle = CreateWindowExW(0, L"STATIC", L"raise me", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  }
  ~TestWindow() {
    if (handle) DestroyWindow(handle);
  }
  std::uintptr_t id() const { return reinterpret_cast<std::uintptr_t>(handle); }
};

TEST(RaiseWindow, NoHandleLeavesItToTheWindowShell) { EXPECT_FALSE(raise_window(0)); }

TEST(RaiseWindow, ShowsAHiddenOrMinimisedWindowAndKeepsAMaximisedOneMaximised) {
  TestWindow window;
  if (!window.handle) GTEST_SKIP() << "Wine without a display makes no windows";
  struct Case {
    const char* name;
    int before;  // the ShowWindow state the window is put in first, then hidden unless SW_MINIMIZE
    bool maximised_after;
  };
  const Case cases[] = {
      {"hidden", SW_HIDE, false},
      {"minimised", SW_MINIMIZE, false},
      {"maximised, then hidden to the tray", SW_MAXIMIZE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowWindow(window.handle, SW_RESTORE);
    ShowWindow(window.handle, c.before);
    if (c.before == SW_MAXIMIZE) ShowWindow(window.handle, SW_HIDE);
    EXPECT_TRUE(raise_window(window.id()));
    EXPECT_TRUE(IsWindowVisible(window.handle));
    EXPECT_FALSE(IsIconic(window.handle));
    EXPECT_EQ(IsZoomed(window.handle) != 0, c.maximised_after);
  }
}

}  // namespace
}  // namespace orvelle::os
