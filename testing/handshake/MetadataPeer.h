// The stand-in user interface's end of the plug-in host's metadata service:
// a PeerServer that accepts one connection handshake (kind 3 with the
// service id), reads the connection id that follows, and then lets the test
// send commands and decode every answer into transcript lines, by its own
// reading of the byte layouts.
//
// Transcript lines: "status 0", "several 1", "plugin vendor|name|id|version|
// category|types 0,1[|in 2|out 2|dpi 0]", "failed ID: REASON", "end",
// "appd 1", "error KIND: MESSAGE"; declarations "types N" then objects, one
// a line, indented two spaces a level: "file-type ID|NAME|[ext,..]|parse 1|
// locations N", "location PATH|user 0|set 1", "id-set VENDOR|NAME|default
// N|ids api:id,..", "ref N"; scans "error-record MESSAGE", "tag T",
// "device-type N", "creator C", "id-set ...", "description D", "begin PATH|ID",
// "bank", "container", "end".
#pragma once

#include "testing/handshake/PeerServer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

class MetadataPeer {
public:
    explicit MetadataPeer(int32_t serviceId);
    ~MetadataPeer();

    uint16_t port() const { return mServer.port(); }
    // Waits for the host's connection; false when none came in time.
    bool waitForConnection(int timeoutMs);
    int32_t connectionId() const { return mConnectionId; }

    void sendMetadata(uint8_t api, const std::string& libraryPath);
    void sendDeclarations(const std::string& libraryPath);
    void sendScan(const std::string& presetPath, const std::string& libraryPath, const std::string& fileTypeId);
    void sendByte(uint8_t command);

    // Each answer, read whole. The VST 2 layout of the metadata records when
    // api is 0.
    std::vector<std::string> readMetadataAnswer(uint8_t api);
    std::vector<std::string> readDeclarationsAnswer();
    std::vector<std::string> readScanAnswer();
    // The objects of a declarations block whose count was read already.
    std::vector<std::string> readDeclarationObjects(int32_t count);
    // True when the host closed the connection (reads up to the end).
    bool readUntilClosed();

    Connection& connection() { return *mConnection; }

private:
    // The status byte: "status N" (true for 0), or the failure's line.
    bool readStatus(std::vector<std::string>& lines);
    void readDeclarations(std::vector<std::string>& lines);
    void readObject(std::vector<std::string>& lines, int depth, int& objects);
    std::string readIdSetFields();

    std::mutex mMutex;
    std::condition_variable mChanged;
    Connection* mConnection = nullptr;
    bool mReleased = false;
    int32_t mConnectionId = 0;
    PeerServer mServer;
};

} // namespace standin
