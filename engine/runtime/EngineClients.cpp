// Exit paths: the configuration's link decides the process's life. Its hooks
// end the process with _Exit after flushing the standard streams (a broken
// link closes the open audio device first): the "Object Manager" thread and
// the reader thread call them while the main thread runs the plug-in host
// loop and other threads still run, so no static destructor may run under
// them.

#include "engine/runtime/EngineClients.h"

#include "engine/nodes/analysis/EngineSharedMemory.h"
#include "engine/runtime/ActiveProject.h"
#include "engine/runtime/EngineProcess.h"

#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/EngineSettings.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/IoDevice.h"
#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"

#include "engine/graph/NodeManager.h"

#include "engine/media/MediaQueue.h"

#include "engine/processors/ProcessorReports.h"

#include "engine/io/midi/MidiProvider.h"

#include "engine/plugin/PluginManager.h"

#include "pluginhost/core/PluginHost.h"

#include "ostrel/core/io/compact/CompactBinaryObjectOutput.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zrv::core {

using base::core::SmartPtr;
using base::core::String;
using zrv::engine_configuration::EngineConfiguration;

namespace {

void exitNow(int code)
{
    // _Exit runs no destructors or atexit handlers, so what must not outlast the process, and the
    // text still buffered in the streams, is dealt with by hand.
    unlinkPluginAudioArea();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// Replaceable through setProcessExit. A replacement may return, which is why callers of
// exitProcess return straight after it where more code follows.
std::atomic<EngineConfigurationClient::ProcessExit> gProcessExit{&exitNow};
// Goes to true once and stays there.
std::atomic<bool> gEnding{false};

// A string or int32 attribute of the root read by its name; the default when
// the root's class has no such attribute.
String stringAttribute(ostrel::core::ModelObject* root, const char* name)
{
    // The cast gives null both for a missing attribute and for one of another type, so either
    // yields the default.
    auto* attribute =
        dynamic_cast<ostrel::core::StringAttributeDefinition*>(root->getClassDefinition()->findProperty(String(name)));
    return attribute == nullptr ? String() : attribute->getRaw(root);
}

int32_t int32Attribute(ostrel::core::ModelObject* root, const char* name)
{
    auto* attribute =
        dynamic_cast<ostrel::core::Int32AttributeDefinition*>(root->getClassDefinition()->findProperty(String(name)));
    return attribute == nullptr ? 0 : attribute->getRaw(root);
}

} // namespace

// ---- EngineServerConnection ---------------------------------------------------

SmartPtr<EngineServerConnection> EngineServerConnection::create(base::core::Socket* socket)
{
    // Held by a SmartPtr before the streams are opened, so the connection is released if opening
    // throws.
    SmartPtr<EngineServerConnection> connection(new EngineServerConnection(socket));
    connection->openStreams(socket->inputStream(), socket->outputStream());
    return connection;
}

void EngineServerConnection::openStreams(const SmartPtr<base::core::AbstractInputStream>& input,
                                         const SmartPtr<base::core::OutputStream>& output)
{
    RemoteServerConnection::openStreams(input, output);
    // Follows whatever the base class wrote while opening and precedes the numbers of writeFormat,
    // so the order of these calls is part of the protocol.
    getObjectOutput()->writeByte(1);
}

// Meant to be called once, right after create: two int32 values, the rate first.
void EngineServerConnection::writeFormat(int32_t sampleRate, int32_t blockSize)
{
    getObjectOutput()->writeInt32(sampleRate);
    getObjectOutput()->writeInt32(blockSize);
}

// ---- the engine-configuration client --------------------------------------------

void EngineConfigurationObjectManager::onThreadPeriod()
{
    // Without audio the MIDI service client keeps its pace from this tick.
    if (!engine::Engine::isRunning())
        MidiSystem::releaseServiceSemaphores();
    // Drained before the root is looked at, so the reports are taken whatever the root is.
    engine::drainProcessorReports();
    auto* configuration = dynamic_cast<EngineConfiguration*>(getRootObject());
    if (configuration == nullptr)
        return;
    // Both steps can change the configuration, so they share one batch. The catch keeps begin and
    // end paired: a batch left open would keep the change depth raised for good.
    beginChanges();
    try {
        configuration->drainHardwareControlEvents();
        ActiveProject::onPeriod(*configuration);
    } catch (...) {
        endChanges();
        throw;
    }
    endChanges();
}

void EngineConfigurationClient::setProcessExit(ProcessExit exit)
{
    // Null puts exitNow back.
    gProcessExit.store(exit == nullptr ? &exitNow : exit, std::memory_order_release);
}

void EngineConfigurationClient::exitProcess(int code)
{
    gEnding.store(true, std::memory_order_release);
    gProcessExit.load(std::memory_order_acquire)(code);
}

bool EngineConfigurationClient::isEndingProcess() { return gEnding.load(std::memory_order_acquire); }

void EngineConfigurationClient::stopProcess()
{
    // Raised before anything is stopped, so code that asks isEndingProcess during the teardown
    // already gets true.
    gEnding.store(true, std::memory_order_release);
    EngineConfiguration* configuration = EngineConfiguration::current();
    ostrel::core::ObjectManager* manager =
        configuration == nullptr ? nullptr : ostrel::core::ObjectManager::forObject(configuration);
    if (manager == nullptr) {
        // Not logged in yet (nothing is open), or a render.
        ActiveProject::stopAll();
        exitProcess(0);
        return;
    }
    // Inside the manager's change batch, as the link's end runs.
    ostrel::core::LambdaAction stop([configuration](ostrel::core::ObjectManager*) {
        // The project client goes before the device, because stopping its engine is what detaches
        // it from the device about to be closed.
        ActiveProject::stopAll();
        configuration->closeAudioDevice();
        exitProcess(0);
    });
    // The action lives on this stack, so the call has to last until it has run. With exitNow in
    // place it does not come back, as the action ends the process itself.
    manager->syncExec(stop);
}

EngineConfigurationClient::EngineConfigurationClient(ostrel::client::RemoteServerConnection* connection,
                                                     ostrel::core::Model* model, const String& host, int32_t port,
                                                     ostrel::core::EventDrivenThread* thread)
    : Client(connection, String(), String(), model), mHost(host), mPort(port), mThread(thread)
{
    // A list of a host interface's devices answers every request for it that
    // comes while the list is on its way to the user interface.
    coalesceCallsOf(String("ask_engine_to_list_selectable_devices"));
}

SmartPtr<ostrel::core::ObjectManager> EngineConfigurationClient::createObjectManager(ostrel::core::ModelObject* root,
                                                                                     ostrel::core::User* user)
{
    SmartPtr<EngineConfigurationObjectManager> manager(new EngineConfigurationObjectManager());
    // Project clients are given the owner's thread too, so the configuration and the project's
    // document are both changed on one thread.
    manager->setRootObjectOnThread(root, mThread);
    manager->addUser(user);
    return SmartPtr<ostrel::core::ObjectManager>(manager.get());
}

void EngineConfigurationClient::onLoggedIn()
{
    auto* configuration = dynamic_cast<EngineConfiguration*>(getRootObject());
    if (configuration == nullptr) {
        base::core::report(String("The engine configuration's root is not an engine configuration"));
        exitProcess(1);
        return;
    }
    // Bound before the configuration becomes current, since a project connection takes host, port,
    // model and thread from the bound client.
    ActiveProject::bind(this);
    configuration->becomeCurrent();
}

void EngineConfigurationClient::onLoginFailed(const base::core::Exception& e)
{
    base::core::report(String("Failed to log into engine configuration: ") + e.getMessage());
    // Status 1 stands for a login that did not work out; stopProcess and a broken link end with 0.
    exitProcess(1);
}

void EngineConfigurationClient::onConnectionBroken(const String& message)
{
    // Also reached from a project client, which passes its own broken link on to its owner, so
    // losing either link ends the process.
    gEnding.store(true, std::memory_order_release);
    ActiveProject::stopAll();
    Client::onConnectionBroken(message);
    // The device's own client goes before the process, so that a sound
    // server is not left waiting on a dead peer. The link is gone, so the
    // close reaches no user interface.
    if (auto* configuration = dynamic_cast<EngineConfiguration*>(getRootObject()))
        configuration->closeAudioDevice();
    exitProcess(0);
}

// ---- the project's document manager -------------------------------------------

// The batches of the manager as node-manager transactions: the outermost
// batch begins one when an engine exists, and its end commits it.
class EngineDocumentObjectManager::Batches final : public ostrel::core::ObjectManagerAdapter {
public:
    explicit Batches(EngineDocumentObjectManager& manager) : mManager(manager) {}

    void beginBatch(ostrel::core::ObjectManager* manager) override
    {
        // Opened first here and closed last in endBatch, at every nesting level, so the
        // configuration's batch encloses the document's and the two depths stay balanced.
        if (mManager.mConfigurationManager != nullptr)
            mManager.mConfigurationManager->beginChanges();
        // The depth is read before it is raised here and after it is lowered in endBatch. For two
        // nested batches the begins see 0 and 1 and the ends see 1 and 0, so the first begin opens
        // the transaction and the last end commits it.
        if (manager->getChangeDepth() != 0 || mManager.mEngine == nullptr || mManager.mTransactionOpen)
            return;
        engine::NodeManager& nodes = mManager.mEngine->getNodeManager();
        // For the length of the batch NodeManager::current() gives this engine's node manager;
        // commit takes it away again.
        engine::NodeManager::setCurrent(&nodes);
        // A transaction the engine already has open is joined and not begun twice.
        if (!nodes.isInTransaction())
            nodes.beginTransaction();
        mManager.mTransactionOpen = true;
    }

    void endBatch(ostrel::core::ObjectManager* manager) override
    {
        if (manager->getChangeDepth() == 0)
            commit();
        if (mManager.mConfigurationManager != nullptr)
            mManager.mConfigurationManager->endChanges();
    }

    // Also the transaction that the engine began when it was made.
    void commit()
    {
        if (mManager.mEngine == nullptr)
            return;
        engine::NodeManager& nodes = mManager.mEngine->getNodeManager();
        // Asks the node manager and not mTransactionOpen: an engine attached in the middle of a
        // batch had nothing opened by beginBatch, yet its first transaction is committed when that
        // batch ends.
        if (nodes.isInTransaction())
            nodes.commitTransaction();
        // Clears just its own entry, so a node manager that another engine made current stays in
        // place.
        if (engine::NodeManager::current() == &nodes)
            engine::NodeManager::setCurrent(nullptr);
        mManager.mTransactionOpen = false;
    }

    void onClose(ostrel::core::ObjectManager*) override {}

private:
    // The manager creates this adapter and removes it as a listener in its destructor, so the
    // reference holds while batches arrive.
    EngineDocumentObjectManager& mManager;
};

EngineDocumentObjectManager::EngineDocumentObjectManager(ostrel::core::ObjectManager* configurationManager)
    : mConfigurationManager(configurationManager), mBatches(new Batches(*this))
{
    addListener(mBatches.get());
}

EngineDocumentObjectManager::~EngineDocumentObjectManager()
{
    // From here isManagerThread answers true for any thread, so the teardown need not happen on
    // the model thread.
    mEngineAttached.store(false, std::memory_order_release);
    removeListener(mBatches.get());
}

void EngineDocumentObjectManager::attachEngine(ZorvaEngine* engine)
{
    // Shuts out onThreadPeriod, so the engine cannot be swapped while a period is using it. An
    // engine has to be detached here before it is destroyed.
    const std::lock_guard<std::mutex> guard(mMutex);
    if (engine == nullptr && mEngine != nullptr) {
        // Must run while mEngine still points to the old engine, since commit works through it;
        // changes still pending would otherwise stay uncommitted.
        mBatches->commit();
        if (engine::NodeManager::current() == &mEngine->getNodeManager())
            engine::NodeManager::setCurrent(nullptr);
    }
    mEngine = engine;
    mTransactionOpen = false;
    mEngineAttached.store(engine != nullptr, std::memory_order_release);
}

void EngineDocumentObjectManager::markClosing()
{
    // Waits for a period in progress to finish. Later periods return at once, so the engine can
    // then be taken down.
    const std::lock_guard<std::mutex> guard(mMutex);
    mClosing = true;
}

void EngineDocumentObjectManager::onThreadPeriod()
{
    // Held for the whole period. std::mutex does not nest, so nothing called from here may attach
    // or detach an engine or call markClosing.
    const std::lock_guard<std::mutex> guard(mMutex);
    if (mEngine == nullptr || mClosing)
        return;
    // Through the batch listener this also opens a node transaction, so what the drain changes is
    // committed together in endChanges.
    beginChanges();
    try {
        mEngine->getNodeManager().drainOnModelThread();
        mEngine->checkStall();
    } catch (...) {
        endChanges();
        throw;
    }
    endChanges();
}

bool EngineDocumentObjectManager::isManagerThread()
{
    // Without an engine each thread passes as the manager's; with one attached the base class's
    // check applies. An atomic and not mMutex, because the question can come from inside
    // onThreadPeriod, which holds that lock.
    if (!mEngineAttached.load(std::memory_order_acquire))
        return true;
    return DefaultObjectManager::isManagerThread();
}

bool EngineDocumentObjectManager::areInvariantChecksEnabled()
{
    // A lone switch that guards no other data, so relaxed order is enough.
    return zrv::engine_configuration::settings::shouldCheckDocumentInvariants.load(std::memory_order_relaxed);
}

// ---- the project's document client ----------------------------------------------

EngineDocumentClient::EngineDocumentClient(ostrel::client::RemoteServerConnection* connection,
                                           ostrel::core::Model* model, EngineConfigurationClient* owner,
                                           int32_t projectId, ostrel::core::EventDrivenThread* thread,
                                           engine::IoDevice* device)
    : Client(connection, String(), String(), model),
      mDevice(device),
      mThread(thread),
      mOwner(owner),
      mProjectId(projectId)
{
}

EngineDocumentClient::~EngineDocumentClient()
{
    // The order matters: periods are shut out first, then the engine leaves the device, then it is
    // detached from the manager, which commits its open transaction, and last it is destroyed.
    if (mManager != nullptr)
        mManager->markClosing();
    stopEngine();
    if (mManager != nullptr)
        mManager->attachEngine(nullptr);
    mEngine.reset();
}

// For renders: onLoggedIn replaces both programs when a configuration is set.
void EngineDocumentClient::setPluginHostPrograms(const String& host32, const String& host64)
{
    mPluginHost32 = host32;
    mPluginHost64 = host64;
}

void EngineDocumentClient::stopEngine()
{
    // Does nothing before the first login, and mEngine stays set afterwards, so endClient and then
    // the destructor can both call this.
    if (!mEngine)
        return;
    // An engine the stall watchdog set idle is let go of all the same: the
    // plug-in manager's hold would keep the document (and the project
    // switch waiting for its deletion), and the device would keep an engine
    // that is deleted next.
    engine::PluginManager::getInstance().setEngineObjectManager(nullptr);
    if (mEngine->getState() != engine::kEngineIdle)
        mEngine->setState(engine::kEngineIdle);
    // Hands the pacing of the MIDI service back to the configuration manager's period, which
    // releases the semaphores while no engine runs.
    engine::Engine::setRunning(false);
    if (mDevice)
        mDevice->attachEngine(nullptr);
}

SmartPtr<ostrel::core::ObjectManager> EngineDocumentClient::createObjectManager(ostrel::core::ModelObject* root,
                                                                                ostrel::core::User* user)
{
    // Set before onLoggedIn builds the engine. A document without these attributes passes an empty
    // name and zeros.
    setEngineSharedMemory(stringAttribute(root, "engine_shared_memory_name"),
                          int32Attribute(root, "engine_shared_memory_block_size"),
                          int32Attribute(root, "engine_shared_memory_num_initial_blocks"));
    // With the owner's manager each batch of the document also opens one in the configuration; a
    // render has no owner and so no such link.
    SmartPtr<EngineDocumentObjectManager> manager(
        new EngineDocumentObjectManager(mOwner != nullptr ? mOwner->getObjectManager() : nullptr));
    manager->setRootObjectOnThread(root, mThread);
    manager->addUser(user);
    // Kept under its own type, because markClosing and attachEngine are needed later and the
    // caller gets a plain ObjectManager.
    mManager = manager.get();
    return SmartPtr<ostrel::core::ObjectManager>(manager.get());
}

void EngineDocumentClient::onLoggedIn()
{
    // The device was open when the client was made but may have been closed while the login was
    // under way.
    if (!mDevice || !mDevice->isOpen()) {
        base::core::report(String("Not connecting to project because the audio device is no longer open"));
        close();
        // A render has no owner and nothing else to do, so it ends with status 1; otherwise the
        // process stays up for the next switch.
        if (mOwner == nullptr)
            EngineConfigurationClient::exitProcess(1);
        return;
    }
    auto* document = dynamic_cast<EngineDocument*>(getRootObject());
    if (document == nullptr) {
        base::core::report(String("Not connecting to project ") + String::valueOf(mProjectId) +
                           String(": its document is not one the engine can play"));
        close();
        if (mOwner == nullptr)
            EngineConfigurationClient::exitProcess(1);
        return;
    }
    // The same order as in the destructor, so an engine from an earlier login is gone before the
    // next one is built.
    stopEngine();
    if (mManager != nullptr)
        mManager->attachEngine(nullptr);
    mEngine.reset();
    ZorvaEngine::Services services;
    services.pluginHost = pluginhost::PluginHost::getCurrent();
    // The process's media queue (made at start-up): the engine starts its
    // thread for a real-time device, the document's offline renders stop
    // and restart it, and the end of the process stops it.
    services.mediaQueue = &engine::processMediaQueue();
    mEngine = std::make_unique<ZorvaEngine>(*document, getObjectManager(), mDevice.get(), services);
    mEngine->setParallel(true);
    // Null for a render, which keeps the programs given to setPluginHostPrograms.
    if (mConfiguration != nullptr) {
        // Checked where a path is given; the plug-in hosts start from these.
        using Bits = EngineConfiguration::PluginHostBits;
        mPluginHost32 = mConfiguration->getPluginHostExecutable32().isEmpty()
                            ? base::core::String()
                            : mConfiguration->pluginHostProgram(Bits::Bits32);
        mPluginHost64 = mConfiguration->getPluginHostExecutable64().isEmpty()
                            ? base::core::String()
                            : mConfiguration->pluginHostProgram(Bits::Bits64);
    }
    // The plug-in host processes of this engine start from these, and report
    // their deaths to this document's model thread.
    engine::PluginManager::getInstance().setExecutables(mPluginHost32, mPluginHost64);
    // Opened before it is attached: until attachEngine the manager's periods and batches leave
    // this engine alone.
    mEngine->open();
    if (mManager != nullptr)
        mManager->attachEngine(mEngine.get());
    engine::PluginManager::getInstance().setEngineObjectManager(getObjectManager());
    if (mConfiguration != nullptr) {
        logLine("Connected to project " + std::to_string(mProjectId));
        // Ends this client again if the active id changed during the login: with 7 stored while 5
        // was logging in, 5 is disconnected here, and 7 follows once its document is gone. Keep
        // this call last, as it can drop the global reference to this client.
        ActiveProject::disconnectProject(*mConfiguration);
    }
}

void EngineDocumentClient::onLoginFailed(const base::core::Exception& e)
{
    base::core::report(String("Login failed: ") + e.getMessage());
    // A render is not retried, so a refusal ends it; a project client is dropped and the rule
    // applied again later.
    if (mOwner == nullptr) {
        EngineConfigurationClient::exitProcess(1);
        return;
    }
    ActiveProject::loginRefused(this);
}

void EngineDocumentClient::onConnectionBroken(const String& message)
{
    if (mOwner != nullptr) {
        // Both links lead to the same host and port, so the owner ends the whole process, and its
        // stopAll closes the current project client on the way.
        mOwner->onConnectionBroken(message);
        return;
    }
    Client::onConnectionBroken(message);
    EngineConfigurationClient::exitProcess(0);
}

// ---- creation -----------------------------------------------------------------

SmartPtr<EngineConfigurationClient> createEngineConfigurationClient(const String& host, int32_t port,
                                                                    ostrel::core::Model* model,
                                                                    ostrel::core::EventDrivenThread* thread)
{
    const SmartPtr<base::core::Socket> socket = connectToServer(host, port);
    socket->requestService(String("ostrel/zorva_engine_configuration.engine_configuration"),
                           String("engine_configuration"));
    // A plain connection: the extra byte and the audio format belong to project connections.
    const SmartPtr<ostrel::client::RemoteServerConnection> connection =
        ostrel::client::RemoteServerConnection::create(socket.get());
    // Returned without being started, which is left to the caller.
    return SmartPtr<EngineConfigurationClient>(
        new EngineConfigurationClient(connection.get(), model, host, port, thread));
}

SmartPtr<EngineDocumentClient> createRenderClient(const String& host, int32_t port, ostrel::core::Model* model,
                                                  int32_t projectId, int32_t sampleRate, int32_t blockSize,
                                                  const String& pluginHost32, const String& pluginHost64,
                                                  ostrel::core::EventDrivenThread* thread)
{
    const SmartPtr<base::core::Socket> socket = connectToServer(host, port);
    socket->requestConnection(projectId);
    const SmartPtr<EngineServerConnection> connection = EngineServerConnection::create(socket.get());
    const SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device(
        new zrv::preferences::DummyAudioHostApiIoDevice(sampleRate, blockSize));
    // Speed and real-time mode are set before the device is opened and started.
    device->setRealTime(false);
    device->setSpeed(1.0);
    // Has to be open before the login completes, since onLoggedIn turns away a closed device.
    device->open();
    device->start();
    connection->writeFormat(sampleRate, blockSize);
    // The null owner is what marks a render: login failures and a broken link then end the process
    // directly.
    SmartPtr<EngineDocumentClient> client(
        new EngineDocumentClient(connection.get(), model, nullptr, projectId, thread, device.get()));
    // Must be set before the client starts, as onLoggedIn passes them to the plug-in manager.
    client->setPluginHostPrograms(pluginHost32, pluginHost64);
    return client;
}

} // namespace zrv::core
