#pragma once
// The folder dialog without blocking the window: the system dialog runs on a thread of its
// own; the window polls the pick once per frame and is asked for a repaint when it is done.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/repaint.h"

namespace orvelle::program {

struct FolderPickShared;

class FolderPick {
 public:
  using Dialog =
      std::function<Result<std::optional<std::filesystem::path>>(const std::optional<std::filesystem::path>&)>;

  // Opens the dialog (the system's unless one is given) at `start_folder` when set.
  static std::unique_ptr<FolderPick> start(std::optional<std::filesystem::path> start_folder, Dialog dialog = {});

  // Main thread, once per frame. Pending: none, and `waker` is the one asked for a repaint
  // when the dialog closes. Done: the chosen folder as a one-element list, or an empty list
  // when cancelled or when no dialog could be shown. Polling again after that is a
  // programming error and ends the process.
  std::optional<std::vector<std::filesystem::path>> poll(std::shared_ptr<Repaint> waker);

  explicit FolderPick(std::shared_ptr<FolderPickShared> shared) : shared_(std::move(shared)) {}

 private:
  std::shared_ptr<FolderPickShared> shared_;
  bool finished_ = false;
};

}  // namespace orvelle::program
