// The notification-area icon through Shell_NotifyIconW, with a popup menu.
//
// [SECTION] helpers   [SECTION] the icon object   [SECTION] messages
//
// A hidden top-level window of the creating thread receives the icon's messages; the
// window shell's event loop dispatches them, so the handlers run on that thread. It is not a
// message-only window: those never see the shell's "TaskbarCreated" broadcast, after which
// (a restarted Explorer) the icon must be added again.
#include "orvelle/os/tray_icon.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <fmt/format.h>

#include "icon_bitmaps.h"
#include "text.h"

namespace orvelle::os {

namespace {

// [SECTION] helpers

constexpr UINT ICON_ID = 1;
constexpr UINT ICON_MESSAGE = WM_APP + 1;
constexpr const wchar_t* WINDOW_CLASS = L"OrvelleTrayWindow";

Error last_error(std::string_view what) {
  return Error(fmt::format("{}: {}", what, win::system_message(GetLastError())));
}

struct GdiObject {
  HGDIOBJ handle = nullptr;
  ~GdiObject() {
    if (handle) DeleteObject(handle);
  }
};

// Owns one icon handle.
class Icon {
 public:
  Icon() = default;
  explicit Icon(HICON handle) : handle_(handle) {}
  Icon(Icon&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Icon& operator=(Icon&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Icon() {
    if (handle_) DestroyIcon(handle_);
  }
  HICON get() const { return handle_; }

 private:
  HICON handle_ = nullptr;
};

// An empty Icon when the picture is unusable or the system refuses it.
Icon make_icon(const TrayImage& image) {
  auto bitmaps = icon_bitmaps(image);
  if (!bitmaps) return {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(bitmaps->width);
  info.bmiHeader.biHeight = -static_cast<LONG>(bitmaps->height);  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  GdiObject colour{CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0)};
  if (!colour.handle || !bits) return {};
  std::copy(bitmaps->bgra.begin(), bitmaps->bgra.end(), static_cast<std::uint8_t*>(bits));
  GdiObject mask{CreateBitmap(static_cast<int>(bitmaps->width), static_cast<int>(bitmaps->height), 1, 1,
                              bitmaps->mask.data())};
  if (!mask.handle) return {};
  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmMask = static_cast<HBITMAP>(mask.handle);
  icon.hbmColor = static_cast<HBITMAP>(colour.handle);
  // The icon keeps copies of both bitmaps.
  return Icon(CreateIconIndirect(&icon));
}

// [SECTION] the icon object

class ShellTray final : public TrayIcon {
 public:
  ShellTray(std::string tooltip, std::vector<TrayMenuItem> menu, TrayHandlers handlers)
      : tooltip_(win::widen(tooltip)), menu_(std::move(menu)), handlers_(std::move(handlers)) {}

  ~ShellTray() override {
    if (window_) {
      if (added_) {
        NOTIFYICONDATAW data = base_data();
        Shell_NotifyIconW(NIM_DELETE, &data);
      }
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
  }

  Result<> start(const TrayImage& image) {
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &ShellTray::window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return std::unexpected(last_error("register the tray window class"));
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"Orvelle tray", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, instance, this);
    if (!window_) return std::unexpected(last_error("create the tray window"));
    // An elevated process would not hear the broadcast of an unelevated Explorer otherwise.
    if (taskbar_created_) ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
    icon_ = make_icon(image);
    if (!add()) return std::unexpected(last_error("no notification area"));
    return {};
  }

  void set_image(std::optional<TrayImage> image) override {
    icon_ = image ? make_icon(*image) : Icon();
    if (!added_) return;
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_ICON;
    data.hIcon = icon_.get();
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  // The menu is built anew each time it opens, so a change needs no call to the shell.
  void set_item(std::size_t item, std::string text, bool enabled) override {
    if (item >= menu_.size()) return;
    menu_[item].text = std::move(text);
    menu_[item].enabled = enabled;
  }

 private:
  NOTIFYICONDATAW base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = ICON_ID;
    return data;
  }

  bool add() {
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = ICON_MESSAGE;
    data.hIcon = icon_.get();
    std::size_t tip = std::min(tooltip_.size(), std::size(data.szTip) - 1);
    std::copy_n(tooltip_.data(), tip, data.szTip);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    added_ = true;
    // Version 4: the click messages carry the anchor point, and the keyboard has its own.
    data.uVersion = NOTIFYICON_VERSION_4;
    version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
  }

  // [SECTION] messages

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ShellTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
      if (message == ICON_MESSAGE) {
        if (self->version_4_) {
          self->on_icon_message(LOWORD(lparam), static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam)));
        } else {
          // An older shell: the mouse message alone, no menu request of its own.
          POINT at{};
          GetCursorPos(&at);
          UINT event = static_cast<UINT>(lparam);
          self->on_icon_message(event == WM_RBUTTONUP ? WM_CONTEXTMENU : event, at.x, at.y);
        }
        return 0;
      }
      if (message == self->taskbar_created_ && message != 0) {
        // A new taskbar knows no icons: add ours again. Deleting first keeps the add working
        // when the broadcast came from a shell that still knows the icon.
        NOTIFYICONDATAW data = self->base_data();
        Shell_NotifyIconW(NIM_DELETE, &data);
        self->added_ = false;
        self->add();
        return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void on_icon_message(UINT event, int x, int y) {
    switch (event) {
      case WM_LBUTTONUP:
        // A left click brings the window and, as a right click does, opens the menu.
        if (handlers_.activate) handlers_.activate();
        show_menu(x, y);
        break;
      case NIN_KEYSELECT:
        if (handlers_.activate) handlers_.activate();
        break;
      case WM_CONTEXTMENU:
        show_menu(x, y);
        break;
      default:
        break;
    }
  }

  void show_menu(int x, int y) {
    // The menu's own message loop may deliver another click on the icon.
    if (menu_open_) return;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < menu_.size(); ++i) {
      const TrayMenuItem& item = menu_[i];
      if (item.separator) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      // '&' would mark the next letter as an access key and vanish from the text.
      std::wstring text;
      for (wchar_t c : win::widen(item.text)) {
        text += c;
        if (c == L'&') text += L'&';
      }
      UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
      AppendMenuW(menu, flags, static_cast<UINT_PTR>(i + 1), text.c_str());
    }
    // Without being the foreground window the menu would not close on a click elsewhere.
    SetForegroundWindow(window_);
    menu_open_ = true;
    UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, x, y, 0,
                       window_, nullptr));
    menu_open_ = false;
    PostMessageW(window_, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == 0) return;
    std::size_t index = chosen - 1;
    if (index >= menu_.size() || menu_[index].separator || !menu_[index].enabled) return;
    if (handlers_.menu_item) handlers_.menu_item(index);
  }

  std::wstring tooltip_;
  std::vector<TrayMenuItem> menu_;
  TrayHandlers handlers_;
  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  Icon icon_;
  bool added_ = false;
  bool version_4_ = false;
  bool menu_open_ = false;
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(std::string tooltip, TrayImage image,
                                                   std::vector<TrayMenuItem> menu, TrayHandlers handlers) {
  auto tray = std::make_unique<ShellTray>(std::move(tooltip), std::move(menu), std::move(handlers));
  if (auto started = tray->start(image); !started) return std::unexpected(started.error());
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace orvelle::os
