// Drives the desktop facilities for the bus tests: takes commands on stdin, prints one line
// per answer (the appearance watch prints from its own thread).
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "orvelle/os/appearance.h"
#include "orvelle/os/file_manager.h"
#include "orvelle/os/folder_picker.h"

namespace {

// Serializes output lines: the appearance watch callback calls say from its own thread while the
// main loop prints too, and the lock keeps their lines from interleaving.
std::mutex output;

// Flushes after each line so a reader on the other end of a pipe gets every answer as soon as it
// is printed.
void say(const std::string& line) {
  std::lock_guard lock(output);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::unique_ptr<orvelle::os::AppearanceWatch> watch;
  std::string line;
  while (std::getline(std::cin, line)) {
    // The command is the text up to the first space and the argument is the rest. For "pick /tmp/a
    // b", command is "pick" and arg is "/tmp/a b"; a line without a space gives an empty arg.
    std::string command = line.substr(0, line.find(' '));
    std::string arg = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    if (command == "pick") {
      std::optional<std::filesystem::path> start;
      if (!arg.empty()) start = arg;
      auto picked = orvelle::os::pick_folder(start, "Recordings & screenshots");
      // pick_folder has three outcomes: an error, an empty optional when the user cancels, or the
      // chosen path.
      if (!picked) {
        say("error " + picked.error().message());
      } else if (!*picked) {
        say("cancelled");
      } else {
        say("picked " + (*picked)->string());
      }
    } else if (command == "show") {
      auto shown = orvelle::os::show_in_file_manager(arg);
      say(shown ? "shown" : "error " + shown.error().message());
    } else if (command == "watch") {
      watch = orvelle::os::AppearanceWatch::start([](std::optional<bool> light) {
        say(!light ? "theme none" : *light ? "theme light" : "theme dark");
      });
    } else if (command == "unwatch") {
      // Resetting destroys the watch before "unwatched" is printed.
      watch.reset();
      say("unwatched");
    } else if (command == "quit") {
      break;
    }
  }
  return 0;
}
