#include "winsock_common.h"

#include "text.h"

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

Error wsa_error(std::string_view what, int code) {
  ErrorKind kind = (code == WSAETIMEDOUT || code == WSAEWOULDBLOCK) ? ErrorKind::TimedOut : ErrorKind::Other;
  std::string text = win::system_text(static_cast<unsigned long>(code));
  if (text.empty()) return Error(fmt::format("{}: error {}", what, code), kind);
  return Error(fmt::format("{}: {} (error {})", what, text, code), kind);
}

}  // namespace orvelle::os::net
