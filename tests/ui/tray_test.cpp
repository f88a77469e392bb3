/*
 * Tests how the tray logic picks its state and status line. Through a recording icon, it also
 * checks that TrayUi writes the icon's image and menu items on the first refresh, and afterwards
 * only when the phone's state, its name or the language changes. RecordingIcon stands in for the
 * platform icon: it counts the images set and keeps each menu item's latest text and enabled flag
 * by index. The refresh test sets the current language itself and switches it back to English at
 * its end.
 */
#include "orvelle/ui/tray.h"

#include <gtest/gtest.h>

namespace orvelle::ui {
namespace {

// Remembers every change the tray logic asks of the icon.
struct RecordingIcon final : os::TrayIcon {
  struct Item {
    std::string text;
    bool enabled = false;
  };
  std::vector<Item>* items;
  int* images;
  RecordingIcon(std::vector<Item>* items_out, int* images_out) : items(items_out), images(images_out) {}
  // Counts only non-empty images, so clearing the image leaves the count as it is.
  void set_image(std::optional<os::TrayImage> image) override { *images += image ? 1 : 0; }
  void set_item(std::size_t item, std::string text, bool enabled) override {
    // Items may arrive in any order, so the vector grows to cover the highest index seen; the
    // first refresh's six items give a size of 6.
    if (items->size() <= item) items->resize(item + 1);
    (*items)[item] = {std::move(text), enabled};
  }
};

TEST(TrayState, RecordingWinsOverShowing) {
  EXPECT_EQ(tray_state(false, false), drawing::TrayState::Waiting);
  EXPECT_EQ(tray_state(false, true), drawing::TrayState::Showing);
  EXPECT_EQ(tray_state(true, true), drawing::TrayState::Recording);
  EXPECT_EQ(tray_state_line(drawing::TrayState::Waiting, "Anna"), "Waiting for your iPhone");
  EXPECT_EQ(tray_state_line(drawing::TrayState::Showing, "Anna"), "Showing Anna");
  // An empty name is put in as it is, which leaves the trailing space after the verb.
  EXPECT_EQ(tray_state_line(drawing::TrayState::Showing, ""), "Showing ");
  EXPECT_EQ(tray_state_line(drawing::TrayState::Recording, "Anna"), "Recording Anna");
}

TEST(TrayRefresh, FollowsThePhoneAndTheLanguageOnlyWhenTheyChange) {
  std::vector<RecordingIcon::Item> items;
  int images = 0;
  TrayUi tray(std::make_unique<RecordingIcon>(&items, &images));
  program::SharedState state;
  program::set_current_language(program::Language::En);

  tray.refresh(state, false);  // the first frame always applies
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[TrayUi::STATUS_ITEM].text, "Waiting for your iPhone");
  EXPECT_FALSE(items[TrayUi::STATUS_ITEM].enabled);
  EXPECT_FALSE(items[TrayUi::DISCONNECT_ITEM].enabled);
  EXPECT_EQ(images, 1);

  tray.refresh(state, false);
  EXPECT_EQ(images, 1);  // nothing changed: no new image, no new texts

  state.device_name.set("Anna’s iPhone");
  tray.refresh(state, true);
  EXPECT_EQ(items[TrayUi::STATUS_ITEM].text, "Showing Anna’s iPhone");
  EXPECT_TRUE(items[TrayUi::DISCONNECT_ITEM].enabled);
  EXPECT_EQ(images, 2);

  program::set_current_language(program::Language::De);
  tray.refresh(state, true);
  EXPECT_EQ(images, 3);
  EXPECT_NE(items[TrayUi::QUIT_ITEM].text, "Quit Orvelle");  // the menu follows the language
  EXPECT_NE(items[TrayUi::STATUS_ITEM].text.find("Anna’s iPhone"), std::string::npos);
  program::set_current_language(program::Language::En);
}

}  // namespace
}  // namespace orvelle::ui
