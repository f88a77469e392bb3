/*
 * Shows the shell's folder-selection dialog and returns the chosen folder's filesystem path, an
 * empty optional when the user cancels, or an Error naming the step that failed. pick_folder joins
 * a COM apartment, creates the dialog, limits it to existing filesystem folders, points it at a
 * start folder when one is given, shows it with no owner window and reads the result. com_error
 * turns each failing HRESULT into a message through win::system_message.
 */
#include "orvelle/os/folder_picker.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <fmt/format.h>

#include "com.h"
#include "programs_internal.h"

namespace orvelle::os {

namespace {

Error com_error(std::string_view step, HRESULT result) {
  return Error(fmt::format("folder picker: {}: {}", step, win::system_message(static_cast<unsigned long>(result))));
}

}  // namespace

Result<std::optional<std::filesystem::path>> pick_folder(const std::optional<std::filesystem::path>& start,
                                                         std::string_view) {
  // The dialog is a COM object with a window: this thread becomes its apartment for the call.
  win::ComApartment apartment;
  // RPC_E_CHANGED_MODE means the thread is already in an apartment of another model; the dialog is
  // used there instead of failing.
  if (FAILED(apartment.result()) && apartment.result() != RPC_E_CHANGED_MODE)
    return std::unexpected(com_error("COM", apartment.result()));

  win::ComPtr<IFileOpenDialog> dialog;
  HRESULT result =
      ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                         reinterpret_cast<void**>(dialog.put()));
  if (FAILED(result)) return std::unexpected(com_error("create", result));

  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(result = dialog->GetOptions(&options))) return std::unexpected(com_error("options", result));
  // The flags are added to the dialog's own defaults. FOS_FORCEFILESYSTEM makes sure the choice
  // has a filesystem path, which SIGDN_FILESYSPATH needs below. FOS_NOCHANGEDIR leaves the
  // process's working directory as it was.
  options |= FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  if (FAILED(result = dialog->SetOptions(options))) return std::unexpected(com_error("options", result));

  if (start && !start->empty()) {
    // A starting folder that is gone is no reason not to ask.
    win::ComPtr<IShellItem> folder;
    if (SUCCEEDED(::SHCreateItemFromParsingName(start->c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(folder.put()))))
      dialog->SetFolder(folder.get());
  }

  result = dialog->Show(nullptr);
  // A cancelled dialog is not an error: the caller gets an empty optional.
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>{};
  if (FAILED(result)) return std::unexpected(com_error("show", result));

  win::ComPtr<IShellItem> chosen;
  if (FAILED(result = dialog->GetResult(chosen.put()))) return std::unexpected(com_error("result", result));
  wchar_t* name = nullptr;
  // The name is allocated by COM and is freed with CoTaskMemFree once it has been copied into
  // path.
  if (FAILED(result = chosen->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name)
    return std::unexpected(com_error("path", result));
  std::filesystem::path path(name);
  ::CoTaskMemFree(name);
  // An empty path is reported the same way as a cancel.
  if (path.empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(std::move(path));
}

}  // namespace orvelle::os
