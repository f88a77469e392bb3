// Drives the tray facility for the bus test: prints events, takes commands on stdin.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "orvelle/os/tray_icon.h"

using orvelle::os::TrayIcon;
using orvelle::os::TrayImage;
using orvelle::os::TrayMenuItem;

namespace {
// Handlers run on the tray's thread while main answers commands, so this lock keeps their lines
// from mixing.
std::mutex output;

// The handlers print from the tray's own thread.
void say(const std::string& line) {
  std::lock_guard lock(output);
  std::printf("%s\n", line.c_str());
  // Flushes each line at once so the test reading the pipe sees it without waiting for a buffer to
  // fill.
  std::fflush(stdout);
}

TrayImage solid(std::uint32_t size, std::uint8_t red) {
  TrayImage image{size, size, {}};
  // Appends four RGBA bytes per pixel, size by size pixels, fully opaque; a size of 16 gives 1024
  // bytes.
  for (std::uint32_t i = 0; i < size * size; ++i) image.rgba.insert(image.rgba.end(), {red, 0x20, 0x30, 0xFF});
  return image;
}
}  // namespace

int main() {
  std::vector<TrayMenuItem> menu = {{"Waiting for your iPhone", false, false}, {"", false, true},
                                    {"Open Orvelle", true, false},            {"Disconnect", false, false},
                                    {"", false, true},                         {"Quit Orvelle", true, false}};
  orvelle::os::TrayHandlers handlers;
  handlers.menu_item = [](std::size_t item) { say("menu " + std::to_string(item)); };
  handlers.activate = [] { say("activate"); };
  handlers.lost = [] { say("lost"); };
  auto tray = TrayIcon::create("Orvelle", solid(16, 0x10), std::move(menu), handlers);
  if (!tray) {
    say("error tray: " + tray.error().message());
    return 1;
  }
  // "ready" tells the driving test that the tray exists and commands may now be sent.
  say("ready");
  std::string command;
  while (std::cin >> command) {
    if (command == "shown") {
      // "shown" is answered with its own line and skips the "done" line that the other commands
      // end with.
      say((*tray)->shown() ? "shown 1" : "shown 0");
      continue;
    }
    if (command == "image") {
      (*tray)->set_image(solid(22, 0xEE));
    } else if (command == "item") {
      std::size_t index;
      int enabled;
      std::string text;
      // The command reads an index and an integer flag, then the rest of the line as the item
      // text; std::ws drops the space before it.
      std::cin >> index >> enabled;
      std::getline(std::cin >> std::ws, text);
      (*tray)->set_item(index, text, enabled != 0);
    } else if (command == "quit") {
      // "quit" leaves the loop without printing "done", so the process ends with status 0.
      break;
    }
    say("done " + command);
  }
  return 0;
}
