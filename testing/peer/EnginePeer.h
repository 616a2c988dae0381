// The stand-in user interface as the engine program meets it: one port
// with four services.
//
// - "ControlSurfaceService" (the service handshake with that name twice):
//   accepted and kept open; what arrives is logged, its byte count per read,
//   and read as the engine's messages (ControlSurface.h). Tests send the
//   service's messages on the newest link.
// - "ostrel/zorva_engine_configuration.engine_configuration" with the name
//   "engine_configuration": the engine configuration, served from its
//   document to the engine's client.
// - "streamed-data" (twice): the samples of streaming renders, recorded
//   (StreamedData.h).
// - A connection id (handshake kind 3): a project. The peer reads the
//   preamble (the byte 1, then the sample rate and the block size, two
//   big-endian int32) and then serves the project's document, or refuses
//   the login of an id it has no document for (with a refusal of its own or
//   "No project <id> is open").
//
// Operations that the engine invokes on the configuration are logged as
// "name(arguments)", and those on a project as "project <id>: invoked
// name(arguments)"; every received object is logged as DocumentPeer logs
// it. Any other handshake is refused.
//
// Threads: each connection on its own; every public call from any thread.
#pragma once

#include "testing/handshake/PeerServer.h"
#include "testing/peer/ControlSurface.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/StreamedData.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/Model.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

// The preamble of one project connection, as the peer read it.
struct ProjectConnection {
    int32_t id = 0;
    int32_t firstByte = -1;
    int32_t sampleRate = 0;
    int32_t blockSize = 0;
};

class EnginePeer {
public:
    inline static const char* const kControlSurfaceService = "ControlSurfaceService";
    inline static const char* const kConfigurationPath = "ostrel/zorva_engine_configuration.engine_configuration";
    inline static const char* const kConfigurationName = "engine_configuration";

    // Serves the configuration's root (the peer's mirror takes it over) of
    // the model on the port (0 picks a free one); a refusal refuses every
    // login to the configuration with that reason. A request capacity above
    // 0 puts the configuration's link under flow control (DocumentPeer).
    EnginePeer(ostrel::core::ModelObject* configuration, ostrel::core::Model* model, uint16_t port = 0,
               const std::string& configurationRefusal = "", int32_t configurationRequestCapacity = 0);
    ~EnginePeer();
    EnginePeer(const EnginePeer&) = delete;
    EnginePeer& operator=(const EnginePeer&) = delete;

    uint16_t port() const { return mServer->port(); }
    // Closes every connection and joins their threads. Called once or more.
    void stop();
    // Closes the connections of the configuration (the engine's link ends)
    // and keeps listening.
    void closeConfigurationLinks();
    // Sets the configuration's active_document_service_id (the project the
    // engine plays; -1 none, 0 the device closed) in the mirror and sends
    // the change to the engine. False when it could not be sent.
    bool setActiveProject(int32_t id);

    // A project the peer serves under the id (its mirror takes the root
    // over; a document of the model, or of the configuration's model), or
    // whose login it refuses with the reason.
    void addProject(int32_t id, ostrel::core::ModelObject* root, ostrel::core::Model* model = nullptr);
    void refuseProject(int32_t id, const std::string& reason);

    void setLog(std::function<void(const std::string&)> log);

    DocumentPeer& configuration() { return *mConfiguration; }
    // What arrived on streamed-data links.
    StreamedDataSink& streamedData() { return mStreamedData; }
    // Null for an id without a document.
    DocumentPeer* project(int32_t id);
    std::vector<ProjectConnection> projectConnections() const;
    bool waitForProjectConnections(size_t n, int64_t timeoutMillis) const;
    // Bytes that arrived on control-surface links.
    int64_t controlSurfaceBytes() const;
    size_t controlSurfaceLinks() const;
    // Links the engine (or the peer) has closed.
    size_t closedControlSurfaceLinks() const;
    // Sends the bytes on the newest open link; false without one.
    bool sendToControlSurface(const std::vector<uint8_t>& bytes);
    // Closes the newest open link from the peer's side.
    void closeControlSurfaceLink();
    // What the engine sent on control-surface links, in order; whether the
    // stream could not be read as messages.
    std::vector<surface::EngineMessage> controlSurfaceMessages() const;
    bool controlSurfaceStreamBroken() const;
    void clearControlSurfaceMessages();
    // Waits until the condition over those messages holds; answers it.
    bool waitForControlSurface(const std::function<bool(const std::vector<surface::EngineMessage>&)>& condition,
                               int64_t timeoutMillis) const;
    // The operations invoked on the configuration, as logged, in order.
    std::vector<std::string> invocations() const;
    bool waitForInvocation(const std::string& text, int64_t timeoutMillis) const;

    // "name(a, b)" of an operation invocation of the model's document; empty
    // for anything else.
    static std::string describeInvocation(ostrel::core::ModelObject* request, Mirror& mirror);

private:
    std::optional<std::string> route(const HandshakeRequest& request);
    void session(Connection& connection, const HandshakeRequest& request);
    void serveControlSurface(Connection& connection);
    void serveProject(Connection& connection, int32_t id);
    void logLine(const std::string& line);

    ostrel::core::Model* mModel;
    std::unique_ptr<DocumentPeer> mConfiguration;
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::function<void(const std::string&)> mLog;
    std::map<int32_t, std::unique_ptr<DocumentPeer>> mProjects;
    std::map<int32_t, std::string> mRefusals;
    std::vector<ProjectConnection> mProjectConnections;
    std::vector<std::string> mInvocations;
    std::vector<int> mConfigurationFds;
    int64_t mControlSurfaceBytes = 0;
    size_t mControlSurfaceLinks = 0;
    size_t mClosedControlSurfaceLinks = 0;
    int mControlSurfaceFd = -1;
    std::mutex mControlSurfaceSend; // taken before mMutex
    std::vector<surface::EngineMessage> mControlSurfaceMessages;
    bool mControlSurfaceBroken = false;
    StreamedDataSink mStreamedData;
    std::unique_ptr<PeerServer> mServer;
};

} // namespace standin
