/*
 * Passes the command line to an instance that is already running. The port file is read first,
 * then the local connection is made and the service requested, and only then are command lines
 * written. A failed step up to the handshake prints a line and ends the attempt, while a failed
 * write shows an error box.
 */
#include "launcher/HandOver.h"

#include "launcher/LauncherError.h"

#include "base/core/io/Streams.h"
#include "base/core/ipc/Socket.h"
#include "base/core/object/Exception.h"
#include "base/core/system/FileSystem.h"
#include "base/core/text/TextEncoding.h"

namespace launcher {

using base::core::IOException;
using base::core::LocalFileSystem;
using base::core::SmartPtr;
using base::core::String;

namespace {

void printLine(const char* line)
{
    base::core::OutputStream& out = base::core::getOutputStream();
    out.println(line);
    out.flush();
}

bool holdsLineBreak(const String& text) { return text.contains(U'\n') || text.contains(U'\r'); }

} // namespace

int32_t readServerPort(const String& folder)
{
    SmartPtr<base::core::AbstractInputStream> in =
        LocalFileSystem::getInstance().createInputStream(LocalFileSystem::childPath(folder, String(SERVER_PORT_FILE)));
    const int32_t port = in->readInt32BE();
    in->close();
    return port;
}

void sendBringToFront(base::core::OutputStream& stream)
{
    try {
        stream.println("bring-to-front");
        stream.flush();
    } catch (const IOException&) {
        showLauncherError(String("Error asking Vantor Studio to bring it's window to the front"), false);
    }
}

void sendOpenCommands(base::core::OutputStream& stream, const ArgumentList& arguments)
{
    for (const String& argument : arguments) {
        // The receiver splits its input at line ends, so "a\nopen b" would arrive as two commands.
        // Skipping goes on with the next argument; if all are skipped, nothing is sent, not even
        // the request to come to the front.
        if (holdsLineBreak(argument)) {
            printLine("Not handing over an argument that holds a line break");
            continue;
        }
        try {
            stream.println(String("open ") + argument);
            stream.flush();
        } catch (const IOException&) {
            showLauncherError(String("Error asking Vantor Studio to open file"), false);
            // After one failed write the rest are given up, so a broken connection shows one box
            // and not one for each argument.
            return;
        }
    }
}

void forwardToRunningInstance(const String& folder, const ArgumentList& arguments)
{
    int32_t port = 0;
    try {
        port = readServerPort(folder);
    } catch (const IOException&) {
        // Zero stands for "no port", so an unreadable file and an out-of-range number share the
        // check below.
        port = 0;
    }
    // The file is outside input: what is no port is no port.
    if (port <= 0 || port > 65535) {
        printLine("Could not determine port that server is running on");
        return;
    }
    SmartPtr<base::core::Socket> socket;
    try {
        socket = base::core::Socket::connectLocal(port);
        socket->requestService(String(SIMPLE_COMMAND_SERVICE), String(SIMPLE_COMMAND_SERVICE));
    } catch (const IOException&) {
        printLine("Could not open socket to existing application");
        return;
    }
    {
        // The wrapper encodes the text as UTF-8 over the socket's own stream. The block ends its
        // life before the socket is closed.
        base::core::DelegatingOutputStream stream(socket->outputStream(), &base::core::TextEncoding::utf8());
        if (arguments.empty())
            sendBringToFront(stream);
        else
            sendOpenCommands(stream, arguments);
    }
    socket->close();
}

} // namespace launcher
