// service-connect PORT FIRST SECOND | service-connect PORT --id N
// Opens a loopback connection to the user-interface side, sends the service
// handshake and logs the outcome.
#include "base/core/io/Streams.h"
#include "base/core/ipc/Socket.h"
#include "base/core/object/Exception.h"

#include <cstring>

using namespace base::core;

int main(int argc, char** argv)
{
    OutputStream& log = getOutputStream();
    // The count includes the program name. Status 2 means wrong usage, 1 a failure while
    // connecting or in the handshake, and 0 success.
    if (argc != 4) {
        getErrorStream().println("Usage: service-connect PORT FIRST SECOND | service-connect PORT --id N");
        return 2;
    }
    try {
        const int32_t port = String(argv[1]).parseInt();
        SmartPtr<Socket> socket = Socket::connectLocal(port);
        log.println(StringBuilder("Connected to localhost:").append(port, 10));
        // The second argument chooses the handshake: "--id" attaches to a connection by number,
        // and any other text is sent as the first part of a service request.
        if (std::strcmp(argv[2], "--id") == 0) {
            const int32_t id = String(argv[3]).parseInt();
            socket->requestConnection(id);
            log.println(StringBuilder("Connection ").append(id, 10).append(" attached"));
        } else {
            socket->requestService(String(argv[2]), String(argv[3]));
            log.println(StringBuilder("Service \"").append(argv[2]).append("\" accepted"));
        }
        socket->close();
    } catch (const ConnectionClosedException&) {
        // A connection closed by the server gets its own message, so it is caught ahead of the
        // general handler.
        getErrorStream().println("Handshake failed: the server closed the connection");
        return 1;
    } catch (const Exception& e) {
        getErrorStream().println(String("Handshake failed: ") + e.getMessage());
        return 1;
    }
    return 0;
}
