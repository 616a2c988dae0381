// The active project rule of the engine configuration, and the project
// switch: active_document_service_id -1 keeps the audio device open without
// a project, 0 closes it, any other id is the connection id of the project
// whose document the engine mirrors and plays.
//
// A switch disconnects the old project first (its client closed and joined,
// its engine stopped); the next project is connected only once the old
// document is gone: its document is given an AfterOldDocumentDeletedRunnable,
// which it runs once deleted (a client without a document runs it once the
// client is released). A project whose login the server refused is dropped
// and the rule applied again about a second later, for as long as the id
// stays active.
//
// One per process, bound to the configuration's client. Everything runs on
// the "Object Manager" thread, except loginRefused (a client's reader
// thread), which only posts.
#pragma once

#include "engine/model/core/track/DocumentServices.h"

#include "base/core/object/Object.h"

#include <cstdint>

namespace ostrel::core {
class ObjectManager;
} // namespace ostrel::core

namespace zrv::engine_configuration {

class EngineConfiguration;

// The end of a project switch's first half, run by the old document once it
// is deleted (any thread): writes "Project disconnecting from has been
// deleted" and posts to the configuration's manager the rest, which writes
// "Disconnected from project " + the id, ends the disconnecting state and
// applies the active project rule (when that manager's configuration is
// still the current one). Nothing thrown leaves run, and a manager without
// its thread (the process ending) is not posted to.
class AfterOldDocumentDeletedRunnable final : public zrv::core::DocumentDeletionContinuation {
public:
    AfterOldDocumentDeletedRunnable(ostrel::core::ObjectManager* configurationManager, int32_t projectId);
    ~AfterOldDocumentDeletedRunnable() override;
    void run() override;

private:
    base::core::SmartPtr<ostrel::core::ObjectManager> mManager;
    int32_t mProjectId;
};

} // namespace zrv::engine_configuration

namespace zrv::core {

class EngineConfigurationClient;
class EngineDocumentClient;

class ActiveProject {
public:
    // How long a refused login waits before the rule is applied again.
    static constexpr int64_t kLoginRetryMillis = 1000;

    // Installs the switch in the engine configuration (start-up thread).
    static void install();
    // The client whose host and port the project connections use.
    static void bind(EngineConfigurationClient* client);

    // The switch: id stored already. A project client that has its engine
    // is disconnected; one still logging in is left to finish; otherwise,
    // unless a project is being disconnected, the rule is applied.
    static void setActiveProject(zrv::engine_configuration::EngineConfiguration& configuration, int32_t id);
    // -1 opens the device, 0 closes it, any other id connects to it.
    static void applyRule(zrv::engine_configuration::EngineConfiguration& configuration);
    // Disconnects the project client unless its project is the active one.
    static void disconnectProject(zrv::engine_configuration::EngineConfiguration& configuration);
    // Opens the device, then connects a project client to the active id.
    static void connectToActiveProject(zrv::engine_configuration::EngineConfiguration& configuration);
    // Ends the project client, the media queue's thread, the in-process
    // plug-in provider's proxy (the process's host goes with its last
    // holder, its instances with it) and the plug-in host loop before the
    // process exits.
    static void stopAll();
    // The configuration manager's period: a refused login's retry when due.
    static void onPeriod(zrv::engine_configuration::EngineConfiguration& configuration);
    // The server refused the client's login: drops it and applies the rule
    // again later. Any thread.
    static void loginRefused(EngineDocumentClient* client);

    static EngineDocumentClient* projectClient();
    static int32_t disconnectingId();
    // Forgets every state (tests; no client may be running).
    static void reset();
};

} // namespace zrv::core
