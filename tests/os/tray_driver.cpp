// Drives the tray facility for the bus test: prints events, takes commands on stdin.
#include <cstdio>
#include <iostream>
#include <string>

#include "orvelle/os/tray_icon.h"

using orvelle::os::TrayIcon;
using orvelle::os::TrayImage;
using orvelle::os::TrayMenuItem;

namespace {
TrayImage solid(std::uint32_t size, std::uint8_t red) {
  TrayImage image{size, size, {}};
  for (std::uint32_t i = 0; i < size * size; ++i) image.rgba.insert(image.rgba.end(), {red, 0x20, 0x30, 0xFF});
  return image;
}
}  // namespace

int main() {
  std::vector<TrayMenuItem> menu = {{"Waiting for your iPhone", false, false}, {"", false, true},
                                    {"Open Orvelle", true, false},            {"Disconnect", false, false},
                                    {"", false, true},                         {"Quit Orvelle", true, false}};
  orvelle::os::TrayHandlers handlers;
  handlers.menu_item = [](std::size_t item) { std::printf("menu %zu\n", item), std::fflush(stdout); };
  handlers.activate = [] { std::printf("activate\n"), std::fflush(stdout); };
  auto tray = TrayIcon::create("Orvelle", solid(16, 0x10), std::move(menu), handlers);
  if (!tray) {
    std::printf("error tray: %s\n", tray.error().message().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string command;
  while (std::cin >> command) {
    if (command == "image") {
      (*tray)->set_image(solid(22, 0xEE));
    } else if (command == "item") {
      std::size_t index;
      int enabled;
      std::string text;
      std::cin >> index >> enabled;
      std::getline(std::cin >> std::ws, text);
      (*tray)->set_item(index, text, enabled != 0);
    } else if (command == "quit") {
      break;
    }
    std::printf("done %s\n", command.c_str());
    std::fflush(stdout);
  }
  return 0;
}
