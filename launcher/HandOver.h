// The hand-over to a running instance: a second launcher passes its
// arguments to the first and ends.
//
// The running user interface writes the port of its "simple-command"
// service into the file "server-port" of the user data folder (one
// big-endian int32). The launcher connects to localhost on that port, opens
// the service with the handshake (both strings "simple-command") and writes
// UTF-8 lines ending in one line feed, flushing after each: "open " + the
// argument for every argument in order, or "bring-to-front" when there are
// none. It reads nothing after the handshake's reply. An argument holding a
// carriage return or line feed would read as further commands: it is
// skipped with a line on the standard output. Main thread.
#pragma once

#include "launcher/Arguments.h"

#include "base/core/io/OutputStream.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace launcher {

inline constexpr const char* SERVER_PORT_FILE = "server-port";
inline constexpr const char* SIMPLE_COMMAND_SERVICE = "simple-command";

// The folder is a virtual path. Raises IOException when the file is missing
// or shorter than four bytes.
int32_t readServerPort(const base::core::String& folder);

// Failures are reported (standard output for the connection, boxes for the
// writes) and never raised.
void forwardToRunningInstance(const base::core::String& folder, const ArgumentList& arguments);
void sendOpenCommands(base::core::OutputStream& stream, const ArgumentList& arguments);
void sendBringToFront(base::core::OutputStream& stream);

} // namespace launcher
