// vantor-peer: the stand-in user-interface peer as a program.
//   vantor-peer [--port N] [--refuse REASON] [--bad-byte N] [--no-reply] [--exit-after N]
//   vantor-peer --serve DOCUMENT.json [--port N] [--refuse REASON] [--request-capacity N]
//               [--write-mirror OUT.json]
// Prints "Listening on port N", then one line per handshake. With --serve it
// serves the document to every client that logs in and logs each received
// object as JSON, one entry each; on SIGTERM or SIGINT it stops and, with
// --write-mirror, writes its mirror of the document as JSON.
#include "testing/handshake/PeerServer.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"

#include "base/core/object/Exception.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t gStop = 0;

void onStopSignal(int) { gStop = 1; }

void printLine(const std::string& line)
{
    std::printf("peer: %s\n", line.c_str());
    std::fflush(stdout);
}

int serveDocument(const std::string& path, uint16_t port, const std::optional<std::string>& refusal,
                  int32_t requestCapacity, const std::string& mirrorPath)
{
    const auto root = standin::readJSONFile(path, standin::documentModel());
    standin::DocumentPeerOptions options;
    options.refusal = refusal.value_or("");
    options.requestQueueCapacity = requestCapacity;
    standin::DocumentPeer peer(root.get(), standin::documentModel(), options, port);
    peer.setLog(printLine);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    std::printf("Listening on port %u\n", peer.port());
    std::fflush(stdout);
    while (!gStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.stop();
    if (!mirrorPath.empty()) {
        std::ofstream out(mirrorPath, std::ios::binary | std::ios::trunc);
        out << peer.mirror().json();
        if (!out) {
            std::fprintf(stderr, "vantor-peer: cannot write %s\n", mirrorPath.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    uint16_t port = 0;
    std::optional<std::string> refusal;
    standin::ReplyMode mode = standin::ReplyMode::Answer;
    uint8_t badByte = 7;
    size_t exitAfter = 0;
    std::string servePath;
    std::string mirrorPath;
    int32_t requestCapacity = 0;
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
        else if (arg == "--serve" && hasValue)
            servePath = argv[++i];
        else if (arg == "--write-mirror" && hasValue)
            mirrorPath = argv[++i];
        else if (arg == "--request-capacity" && hasValue)
            requestCapacity = std::atoi(argv[++i]);
        else {
            std::fprintf(
                stderr, "usage: vantor-peer [--port N] [--refuse REASON] [--bad-byte N] [--no-reply] [--exit-after N]\n"
                        "       vantor-peer --serve DOCUMENT.json [--port N] [--refuse REASON]"
                        " [--request-capacity N] [--write-mirror OUT.json]\n");
            return 2;
        }
    }
    try {
        if (!servePath.empty())
            return serveDocument(servePath, port, refusal, requestCapacity, mirrorPath);
        standin::PeerServer server([&](const standin::HandshakeRequest&) { return refusal; }, {}, port);
        server.log = printLine;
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
    } catch (const base::core::Exception& e) {
        std::fprintf(stderr, "vantor-peer: %s\n", e.getMessage().toStdString().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantor-peer: %s\n", e.what());
        return 1;
    }
}
