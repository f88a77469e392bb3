// Records a few units into FOLDER, then asks for its own termination with SIGNAL (by number)
// and waits: the termination watcher must finish the file before the process ends.
#include <chrono>
#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "orvelle/program/recording.h"
#include "test_support.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto state = std::make_shared<orvelle::program::SharedState>();
  orvelle::program::finish_saving_on_termination(state);
  const auto& stream = orvelle::testing::h264_stream(64, 48, 12, 6);
  state->recorder.with([&](orvelle::program::Recorder& r) {
    r.dir = argv[1];
    r.record_requested = true;
  });
  state->frame.set(orvelle::program::PreviewFrame{{0, 0, 0, 255}, 1, 64, 48, 1, 1});
  for (std::size_t i = 0; i < stream.units.size(); ++i) {
    orvelle::program::record_step(*state, stream.units[i], i * 33'333);
  }
  // Sent to the process, as from outside; blocked on this thread, so the watcher takes it.
  ::kill(::getpid(), std::atoi(argv[2]));
  std::this_thread::sleep_for(std::chrono::seconds(30));
  std::fputs("still running after the signal\n", stderr);
  return 1;
}
