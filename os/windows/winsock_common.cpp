#include "winsock_common.h"

#include <fmt/format.h>

namespace orvelle::os::net {

Result<> ensure_winsock() {
  // A function-local static: the first caller starts Winsock, concurrent callers wait for it.
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return std::unexpected(wsa_error("start Winsock", started));
  return {};
}

Result<SOCKET> open_socket(int family, int type, int protocol, WSAPROTOCOL_INFOW* info, std::string_view what) {
  if (auto started = ensure_winsock(); !started) return std::unexpected(std::move(started.error()));
  SOCKET socket = ::WSASocketW(family, type, protocol, info, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket != INVALID_SOCKET) return socket;
  int code = ::WSAGetLastError();
  // Systems before Windows 7 SP1 do not know the no-inherit flag and refuse it so.
  if (code != WSAEPROTOTYPE && code != WSAEINVAL) return std::unexpected(wsa_error(what, code));
  socket = ::WSASocketW(family, type, protocol, info, 0, WSA_FLAG_OVERLAPPED);
  if (socket == INVALID_SOCKET) return std::unexpected(wsa_error(what, ::WSAGetLastError()));
  forbid_inheritance(socket);
  return socket;
}

void forbid_inheritance(SOCKET socket) {
  // A socket of a layered provider need not be a kernel handle; then there is nothing to clear.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

std::string system_message(unsigned long code) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text != nullptr) message = to_utf8(std::wstring_view(text, length));
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) return fmt::format("error {}", code);
  return fmt::format("{} (error {})", message, code);
}

Error wsa_error(std::string_view what, int code) {
  ErrorKind kind = (code == WSAETIMEDOUT || code == WSAEWOULDBLOCK) ? ErrorKind::TimedOut : ErrorKind::Other;
  return Error(fmt::format("{}: {}", what, system_message(static_cast<unsigned long>(code))), kind);
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
  if (length <= 0) return {};
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                        nullptr);
  return result;
}

std::wstring to_utf16(std::string_view text) {
  if (text.empty()) return {};
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

}  // namespace orvelle::os::net
