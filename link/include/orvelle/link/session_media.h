#pragma once
// The program's own video steps for a session: the H.264 decoder, MP4 recording and
// screenshots. Tests build their own SessionMedia instead.
#include "orvelle/link/server.h"
#include "orvelle/link/session.h"

namespace orvelle::link {

SessionMedia program_session_media();

// What the window passes to start_listening: the default addresses and port, the program's media.
ListenConfig program_listen_config();

}  // namespace orvelle::link
