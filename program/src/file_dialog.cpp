/*
 * Runs a folder picker on a detached thread and hands its answer to the window, which polls for
 * it. start picks the dialog (the system picker with a translated title unless one is given),
 * makes the shared record and starts run_dialog. Each empty poll leaves the window's latest waker,
 * and the first poll that finds the result takes it and ends the pick. The mutex guards both
 * result and waker, so a dialog that closes between two polls still wakes the window.
 */
#include "orvelle/program/file_dialog.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "orvelle/log.h"
#include "orvelle/os/folder_picker.h"
#include "orvelle/program/i18n.h"

namespace orvelle::program {

struct FolderPickShared {
  std::mutex mutex;
  std::optional<std::vector<std::filesystem::path>> result;
  std::shared_ptr<Repaint> waker;
};

namespace {

void run_dialog(std::shared_ptr<FolderPickShared> shared, FolderPick::Dialog dialog,
                std::optional<std::filesystem::path> start_folder) {
  std::vector<std::filesystem::path> paths;
  auto chosen = dialog(start_folder);
  // A dialog error is logged and, like a cancel (an empty answer), gives an empty list.
  if (!chosen) {
    log::get("orvelle::app").warn("{}", chosen.error().message());
  } else if (*chosen) {
    paths.push_back(std::move(**chosen));
  }
  // The waker is copied under the lock and called after releasing it, so the repaint request runs
  // without the mutex held.
  std::shared_ptr<Repaint> waker;
  {
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(paths);
    waker = shared->waker;
  }
  if (waker) waker->request();
}

}  // namespace

std::unique_ptr<FolderPick> FolderPick::start(std::optional<std::filesystem::path> start_folder, Dialog dialog) {
  if (!dialog) {
    // Translated here: the language is read on the main thread only.
    dialog = [title = std::string(translate("Recordings & screenshots"))](const std::optional<std::filesystem::path>& folder) {
      return os::pick_folder(folder, title);
    };
  }
  auto shared = std::make_shared<FolderPickShared>();
  try {
    std::thread(run_dialog, shared, std::move(dialog), std::move(start_folder)).detach();
  } catch (const std::exception&) {
    std::abort();
  }
  return std::make_unique<FolderPick>(std::move(shared));
}

std::optional<std::vector<std::filesystem::path>> FolderPick::poll(std::shared_ptr<Repaint> waker) {
  if (finished_) std::abort();  // the window drops a pick once it has its answer
  std::lock_guard lock(shared_->mutex);
  if (!shared_->result) {
    shared_->waker = std::move(waker);
    return std::nullopt;
  }
  finished_ = true;
  shared_->waker.reset();
  return std::move(shared_->result);
}

}  // namespace orvelle::program
