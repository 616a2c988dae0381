// The engine's clients of the user interface's documents.
//
// - EngineConfigurationClient mirrors the engine_configuration document for
//   the whole life of the process. Once connected it makes the root the
//   current configuration, which copies the process-wide settings and runs
//   the active project rule (ActiveProject.h). A refused or failed login
//   ends the process with exit code 1, a broken link (after stopping
//   everything and closing the open audio device) with 0.
// - EngineDocumentClient mirrors the document of one project. At login it
//   maps the project's shared memory; once connected it builds the project's
//   engine (ZorvaEngine) over the document root, which must be an
//   EngineDocument, with the process's media queue, and opens it on the
//   device it was given. With an owner
//   (the configuration's client) a refused login is retried through the
//   active project rule and a broken link ends the process like the
//   configuration's; without one (render mode) the end of the link ends the
//   process: 0, or 1 for a refused login and for a document it cannot play.
// - EngineServerConnection is the connection of a project: after the
//   service handshake it carries the byte 1, then the sample rate and the
//   block size (two big-endian int32 that the creator writes), then the
//   client protocol.
//
// Both object managers run on the process's one "Object Manager" thread;
// every hook runs there, except the login-failed hooks (reader thread).
#pragma once

#include "engine/runtime/ZorvaEngine.h"

#include "ostrel/client/Client.h"

#include "ostrel/core/manager/DefaultObjectManager.h"

#include "base/core/ipc/Socket.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace engine {
class IoDevice;
} // namespace engine

namespace ostrel::core {
class EventDrivenThread;
class Model;
} // namespace ostrel::core

namespace zrv::engine_configuration {
class EngineConfiguration;
} // namespace zrv::engine_configuration

namespace zrv::core {

// A project connection: the byte 1 goes out with the first flush, ahead of
// whatever the creator writes next.
class EngineServerConnection final : public ostrel::client::RemoteServerConnection {
public:
    static base::core::SmartPtr<EngineServerConnection> create(base::core::Socket* socket);
    // Queues the sample rate and the block size behind the byte 1.
    void writeFormat(int32_t sampleRate, int32_t blockSize);

private:
    explicit EngineServerConnection(base::core::Socket* socket) : RemoteServerConnection(socket) {}
    void openStreams(const base::core::SmartPtr<base::core::AbstractInputStream>& input,
                     const base::core::SmartPtr<base::core::OutputStream>& output) override;
};

// The manager of the engine-configuration document. Every 15 ms it
// releases the MIDI service client's semaphores while no engine runs, hands
// the built-in processors' reports on to the report path (the one drain of
// their ring) and the hardware-control reports on to the user interface.
class EngineConfigurationObjectManager final : public ostrel::core::DefaultObjectManager {
public:
    void onThreadPeriod() override;
};

class EngineConfigurationClient final : public ostrel::client::Client {
public:
    // What the process does when the client's link ends; the engine program
    // ends the process, tests record the code.
    using ProcessExit = void (*)(int code);
    static void setProcessExit(ProcessExit exit);
    static void exitProcess(int code);
    // Set once a link's end has begun to end the process: the main thread,
    // whose loop that ending stops, must leave the teardown to it. Any
    // thread.
    static bool isEndingProcess();
    // Ends the process in order, as the end of the configuration's link
    // does: the project's client stopped, the open audio device closed, exit
    // code 0. For a stop signal. Model thread.
    static void stopProcess();

    EngineConfigurationClient(ostrel::client::RemoteServerConnection* connection, ostrel::core::Model* model,
                              const base::core::String& host, int32_t port, ostrel::core::EventDrivenThread* thread);

    const base::core::String& getHost() const { return mHost; }
    int32_t getPort() const { return mPort; }
    ostrel::core::EventDrivenThread* getThread() const { return mThread; }

    base::core::SmartPtr<ostrel::core::ObjectManager> createObjectManager(ostrel::core::ModelObject* root,
                                                                          ostrel::core::User* user) override;
    void onLoggedIn() override;
    void onLoginFailed(const base::core::Exception& e) override;
    void onConnectionBroken(const base::core::String& message) override;

private:
    base::core::String mHost;
    int32_t mPort;
    ostrel::core::EventDrivenThread* mThread;
};

class EngineDocumentClient;

// The manager of a project's document. Each batch of changes is one
// transaction of the engine's node manager (begun with the outermost batch,
// committed when it ends); every 15 ms, while the engine runs, it drains the
// node manager and runs the stall watchdog inside one batch. A batch also
// opens one of the configuration's manager, when there is one.
class EngineDocumentObjectManager final : public ostrel::core::DefaultObjectManager {
public:
    EngineDocumentObjectManager(ostrel::core::ObjectManager* configurationManager);
    ~EngineDocumentObjectManager() override;

    // Model thread: the engine built on this document, or null.
    void attachEngine(ZorvaEngine* engine);
    ZorvaEngine* getEngine() const { return mEngine; }
    // Stops the periodic work for good (the client goes).
    void markClosing();

    void onThreadPeriod() override;
    bool isManagerThread() override;
    bool areInvariantChecksEnabled() override;

private:
    class Batches;

    ostrel::core::ObjectManager* mConfigurationManager;
    base::core::SmartPtr<Batches> mBatches;
    ZorvaEngine* mEngine = nullptr;
    std::atomic<bool> mEngineAttached{false};
    bool mClosing = false;
    bool mTransactionOpen = false;
    // Serialises the periodic hook with the client's teardown.
    std::mutex mMutex;
};

class EngineDocumentClient final : public ostrel::client::Client {
public:
    // owner: the configuration's client, or null (render mode). The device
    // is held while the client lives.
    EngineDocumentClient(ostrel::client::RemoteServerConnection* connection, ostrel::core::Model* model,
                         EngineConfigurationClient* owner, int32_t projectId, ostrel::core::EventDrivenThread* thread,
                         engine::IoDevice* device);
    // Stops the manager's periodic work, stops and detaches the engine and
    // deletes it (and with it the node manager).
    ~EngineDocumentClient() override;

    void setConfiguration(zrv::engine_configuration::EngineConfiguration* configuration)
    {
        mConfiguration = configuration;
    }
    void setPluginHostPrograms(const base::core::String& host32, const base::core::String& host64);

    int32_t getProjectId() const { return mProjectId; }
    engine::IoDevice* getDevice() const { return mDevice.get(); }
    // The project's engine, or null before the client is connected. Model
    // thread.
    ZorvaEngine* getEngine() const { return mEngine.get(); }
    // Stops the engine (state 0, the running flag cleared, detached from the
    // device, the plug-in manager's hold on the document's manager dropped),
    // an idle one as well; nothing without one. Model thread.
    void stopEngine();

    base::core::SmartPtr<ostrel::core::ObjectManager> createObjectManager(ostrel::core::ModelObject* root,
                                                                          ostrel::core::User* user) override;
    void onLoggedIn() override;
    void onLoginFailed(const base::core::Exception& e) override;
    void onConnectionBroken(const base::core::String& message) override;

private:
    base::core::SmartPtr<engine::IoDevice> mDevice;
    std::unique_ptr<ZorvaEngine> mEngine;
    ostrel::core::EventDrivenThread* mThread;
    EngineConfigurationClient* mOwner;
    zrv::engine_configuration::EngineConfiguration* mConfiguration = nullptr;
    base::core::String mPluginHost32;
    base::core::String mPluginHost64;
    int32_t mProjectId;
    EngineDocumentObjectManager* mManager = nullptr; // held by the base
};

// The configuration's client: a socket to the server, the service
// "engine_configuration", an empty user name and password. The caller
// starts its threads. Raises base::core::IOException.
base::core::SmartPtr<EngineConfigurationClient>
createEngineConfigurationClient(const base::core::String& host, int32_t port, ostrel::core::Model* model,
                                ostrel::core::EventDrivenThread* thread);

// Render mode: a project connection to projectId, a dummy device (not real
// time, speed 1) opened and started at the rate and block size, which the
// connection then carries, and a document client without owner. The caller
// starts its threads. Raises base::core::IOException.
base::core::SmartPtr<EngineDocumentClient>
createRenderClient(const base::core::String& host, int32_t port, ostrel::core::Model* model, int32_t projectId,
                   int32_t sampleRate, int32_t blockSize, const base::core::String& pluginHost32,
                   const base::core::String& pluginHost64, ostrel::core::EventDrivenThread* thread);

} // namespace zrv::core
