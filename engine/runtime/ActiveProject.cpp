/*
 * Keeps one project client in file-level state and moves it from project to project as the
 * configuration's active id changes. A switch has two halves: disconnectProject ends the client
 * and passes a continuation to the old document, then finishDisconnect, posted to the
 * configuration's manager, applies the rule for whichever id is active by then. In between
 * gDisconnecting holds the old id, which stops setActiveProject and onPeriod from connecting
 * early. A refused login instead leaves a due time in gRetryAt, which onPeriod picks up.
 */
#include "engine/runtime/ActiveProject.h"

#include "engine/model/core/track/EngineDocument.h"
#include "engine/nodes/analysis/EngineSharedMemory.h"
#include "engine/runtime/EngineClients.h"
#include "engine/runtime/EngineProcess.h"

#include "engine/model/engine_configuration/EngineConfiguration.h"

#include "engine/io/audio/IoDevice.h"
#include "engine/media/MediaQueue.h"
#include "engine/plugin/PluginManager.h"

#include "pluginhost/core/PluginHost.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "ostrel/core/manager/MillisClock.h"

#include <cmath>
#include <memory>
#include <string>

namespace zrv::core {

using base::core::SmartPtr;
using base::core::String;
using zrv::engine_configuration::EngineConfiguration;

namespace {

// Model thread, except gOwner (written once the configuration's client is
// connected, before any project client exists).
EngineConfigurationClient* gOwner = nullptr;
SmartPtr<EngineDocumentClient> gProjectClient;
// Id of the project whose disconnect is half done, -1 when there is none.
int32_t gDisconnecting = -1;
// Monotonic milliseconds of the next rule application after a refused
// login; 0 for none.
int64_t gRetryAt = 0;

void switchProject(EngineConfiguration& configuration, int32_t id)
{
    ActiveProject::setActiveProject(configuration, id);
}

// The second half of a disconnect, on the configuration's manager m.
void finishDisconnect(ostrel::core::ObjectManager* m, int32_t project)
{
    logLine("Disconnected from project " + std::to_string(project));
    gDisconnecting = -1;
    // The rule reads the active id afresh, so ids stored during the disconnect collapse into the
    // last one: with 5 playing, 7 and then 9 stored, project 9 is connected and 7 is skipped. If
    // the configuration has been replaced since, just the state is cleared.
    if (auto* current = EngineConfiguration::current();
        current != nullptr && ostrel::core::ObjectManager::forObject(current) == m)
        ActiveProject::applyRule(*current);
}

// Closes and joins the client; its engine is stopped first. Model thread.
void endClient(const SmartPtr<EngineDocumentClient>& client)
{
    // Stopping first takes the engine off the audio device before the link that feeds its document
    // goes down.
    client->stopEngine();
    client->close();
    client->join();
}

} // namespace

void ActiveProject::install() { EngineConfiguration::setProjectSwitch(&switchProject); }

// Called once the configuration client is logged in; until then connectToActiveProject returns
// without connecting.
void ActiveProject::bind(EngineConfigurationClient* client) { gOwner = client; }

// The id argument is ignored, as the rule reads the stored one from the configuration.
void ActiveProject::setActiveProject(EngineConfiguration& configuration, int32_t)
{
    if (gProjectClient) {
        // Without an engine the client is still logging in. Its onLoggedIn calls disconnectProject
        // at the end and so catches an id that changed meanwhile.
        if (gProjectClient->getEngine() != nullptr)
            disconnectProject(configuration);
        return;
    }
    if (gDisconnecting == -1)
        applyRule(configuration);
}

// Expects that no project client is held: connecting replaces gProjectClient without ending the
// one in it.
void ActiveProject::applyRule(EngineConfiguration& configuration)
{
    const int32_t id = configuration.getActiveDocumentServiceId();
    if (id == 0) {
        configuration.closeAudioDevice();
    } else if (id == -1) {
        try {
            configuration.openAudioDevice();
        } catch (const base::core::IOException&) {
            // Reported to the user interface and logged.
        }
    } else {
        connectToActiveProject(configuration);
    }
}

void ActiveProject::disconnectProject(EngineConfiguration& configuration)
{
    if (!gProjectClient)
        return;
    const int32_t project = gProjectClient->getProjectId();
    // Makes the call after each login a no-op when the id has not changed, and keeps a project
    // running when its own id is stored again.
    if (project == configuration.getActiveDocumentServiceId())
        return;
    logLine("Disconnecting from project " + std::to_string(project) + "...");
    gDisconnecting = project;
    // Taken out of the global before it is ended, so projectClient() gives null from here on.
    SmartPtr<EngineDocumentClient> client = std::move(gProjectClient);
    auto continuation = std::make_unique<zrv::engine_configuration::AfterOldDocumentDeletedRunnable>(
        ostrel::core::ObjectManager::forObject(&configuration), project);
    // A document that takes the continuation runs it from its destructor, and the pointer here is
    // left null. Otherwise it stays here and is run at the end, so the switch finishes either way.
    if (client->getEngine() != nullptr)
        if (auto* document = dynamic_cast<EngineDocument*>(client->getRootObject()))
            document->setDeletionContinuation(std::move(continuation));
    endClient(client);
    // Done after the engine has stopped; the next client's createObjectManager sets the area
    // again.
    clearEngineSharedMemory();
    logLine("Stopped project client");
    // The document goes with the client's last reference, normally this one.
    client = nullptr;
    if (continuation)
        continuation->run();
}

void ActiveProject::connectToActiveProject(EngineConfiguration& configuration)
{
    try {
        configuration.openAudioDevice();
    } catch (const base::core::IOException&) {
        // No retry is armed here or on the failure further down: gRetryAt is for refused logins.
        return; // reported
    }
    engine::IoDevice* device = configuration.getOpenDevice();
    const int32_t id = configuration.getActiveDocumentServiceId();
    if (gOwner == nullptr || device == nullptr)
        return;
    logLine("Connecting to active project " + std::to_string(id) + "...");
    SmartPtr<EngineDocumentClient> client;
    try {
        const SmartPtr<base::core::Socket> socket = connectToServer(gOwner->getHost(), gOwner->getPort());
        // The order on the wire is fixed: the connection request, what opening the streams writes,
        // then rate and block size, all before the client starts.
        socket->requestConnection(id);
        const SmartPtr<EngineServerConnection> connection = EngineServerConnection::create(socket.get());
        const double rate = device->getSampleRate();
        // lround has no defined result for NaN or infinity, so such a rate is sent as 0; 44099.6
        // is sent as 44100.
        connection->writeFormat(std::isfinite(rate) ? static_cast<int32_t>(std::lround(rate)) : 0,
                                device->getBlockSize());
        client.reset(
            new EngineDocumentClient(connection.get(), gOwner->getModel(), gOwner, id, gOwner->getThread(), device));
        client->setConfiguration(&configuration);
    } catch (const base::core::IOException& e) {
        base::core::report(String("Error creating client for active project ") + String::valueOf(id) + String(": ") +
                           e.getMessage());
        return;
    }
    // Stored before the start, so that a refused login finds it as the current client.
    gProjectClient = client;
    client->start();
}

void ActiveProject::stopAll()
{
    // Moving the client out makes a second call find none.
    if (const SmartPtr<EngineDocumentClient> client = std::move(gProjectClient))
        endClient(client);
    gRetryAt = 0;
    engine::processMediaQueue().stopThread();
    // The in-process provider's proxy holds the process's host and so its
    // instances: let go now, they leave with the host while their libraries
    // are intact, not among the static destructors after the plug-ins' own.
    engine::PluginManager::getInstance().getLocalProvider().shutdownProxy();
    // Comes last because the main thread runs this loop and is free to leave it after the quit.
    if (pluginhost::PluginHost* host = pluginhost::PluginHost::getCurrent())
        host->quit();
}

void ActiveProject::onPeriod(EngineConfiguration& configuration)
{
    if (gRetryAt == 0 || ostrel::core::monotonicMillis() < gRetryAt)
        return;
    // Cleared first, so each refusal gives one attempt; a new refusal sets it again. Refused at
    // 5000, the rule is applied in the first period at or after 6000.
    gRetryAt = 0;
    if (!gProjectClient && gDisconnecting == -1)
        applyRule(configuration);
}

void ActiveProject::loginRefused(EngineDocumentClient* refused)
{
    if (gOwner == nullptr || gOwner->getObjectManager() == nullptr)
        return;
    // This reference, copied into the action, keeps the client alive until it is closed and joined
    // on the manager's thread.
    const SmartPtr<EngineDocumentClient> client(refused);
    gOwner->getObjectManager()->post(
        std::make_unique<ostrel::core::LambdaAction>([client](ostrel::core::ObjectManager*) {
            base::core::report(String("Login refused for project ") + String::valueOf(client->getProjectId()));
            // A switch may have taken the client out before this action runs; then no retry is
            // armed.
            if (gProjectClient != client)
                return;
            gProjectClient = nullptr;
            client->close();
            client->join();
            gRetryAt = ostrel::core::monotonicMillis() + ActiveProject::kLoginRetryMillis;
        }));
}

// Borrowed: the pointer is good while gProjectClient holds the client.
EngineDocumentClient* ActiveProject::projectClient() { return gProjectClient.get(); }

int32_t ActiveProject::disconnectingId() { return gDisconnecting; }

void ActiveProject::reset()
{
    gProjectClient = nullptr;
    gDisconnecting = -1;
    gRetryAt = 0;
    gOwner = nullptr;
}

} // namespace zrv::core

namespace zrv::engine_configuration {

AfterOldDocumentDeletedRunnable::AfterOldDocumentDeletedRunnable(ostrel::core::ObjectManager* configurationManager,
                                                                 int32_t projectId)
    : mManager(configurationManager), mProjectId(projectId)
{
}

AfterOldDocumentDeletedRunnable::~AfterOldDocumentDeletedRunnable() = default;

void AfterOldDocumentDeletedRunnable::run()
{
    // Run from the document's destructor, so nothing may leave it. A
    // manager that lost its thread (the process ending) has no switch left
    // to finish, and posting to it would end the process.
    try {
        zrv::core::logLine("Project disconnecting from has been deleted");
        if (!mManager)
            return;
        if (auto* manager = dynamic_cast<ostrel::core::DefaultObjectManager*>(mManager.get());
            manager != nullptr && manager->getThread() == nullptr)
            return;
        // Copied out because the action may run after this object is gone.
        const int32_t project = mProjectId;
        mManager->post(std::make_unique<ostrel::core::LambdaAction>(
            [project](ostrel::core::ObjectManager* m) { zrv::core::finishDisconnect(m, project); }));
    } catch (const base::core::Exception&) {
    } catch (const std::exception&) {
    }
}

} // namespace zrv::engine_configuration
