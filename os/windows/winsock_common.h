#pragma once
// What the network facilities of this folder share: Winsock started once, sockets that no
// child process inherits, and their errors. Include only from os/windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "orvelle/error.h"

namespace orvelle::os::net {

// WSAStartup for the whole process, on first use from any thread. Winsock is never cleaned
// up: the process ends with its sockets.
Result<> ensure_winsock();

// A non-inheritable socket (WSASocketW with WSA_FLAG_NO_HANDLE_INHERIT; where the system
// refuses that flag, without it and the handle's inherit flag cleared afterwards).
// `info` is the protocol information of a duplicate, or null.
Result<SOCKET> open_socket(int family, int type, int protocol, WSAPROTOCOL_INFOW* info, std::string_view what);

// Clears the inherit flag of a socket that Winsock made for us (an accepted one).
void forbid_inheritance(SOCKET socket);

// "what: <system text> (error N)"; time-outs and would-block are ErrorKind::TimedOut.
Error wsa_error(std::string_view what, int code);

}  // namespace orvelle::os::net
