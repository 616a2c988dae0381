// vantor-peer: the stand-in user-interface peer as a program.
//   vantor-peer [--port N] [--refuse REASON] [--bad-byte N] [--no-reply] [--exit-after N]
// Prints "Listening on port N", then one line per handshake.
#include "testing/peer/PeerServer.h"

#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    uint16_t port = 0;
    std::optional<std::string> refusal;
    standin::ReplyMode mode = standin::ReplyMode::Answer;
    uint8_t badByte = 7;
    size_t exitAfter = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue)
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (arg == "--refuse" && hasValue)
            refusal = argv[++i];
        else if (arg == "--bad-byte" && hasValue) {
            mode = standin::ReplyMode::BadByte;
            badByte = static_cast<uint8_t>(std::atoi(argv[++i]));
        } else if (arg == "--no-reply")
            mode = standin::ReplyMode::CloseWithoutReply;
        else if (arg == "--exit-after" && hasValue)
            exitAfter = static_cast<size_t>(std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: vantor-peer [--port N] [--refuse REASON] [--bad-byte N] [--no-reply] [--exit-after N]\n");
            return 2;
        }
    }
    try {
        standin::PeerServer server([&](const standin::HandshakeRequest&) { return refusal; }, {}, port);
        server.log = [](const std::string& line) {
            std::printf("peer: %s\n", line.c_str());
            std::fflush(stdout);
        };
        server.setReplyMode(mode, badByte);
        std::printf("Listening on port %u\n", server.port());
        std::fflush(stdout);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (exitAfter && server.requests().size() >= exitAfter) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return 0;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantor-peer: %s\n", e.what());
        return 1;
    }
}
