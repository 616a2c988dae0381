/*
 * Opens one JACK client on demand and turns the server's callbacks into work for other threads.
 * Loading, connecting and opening a device go through ensureClient, which reuses an open client.
 * Port and shutdown callbacks do not touch the model: they post an action through an atomic
 * pointer to the object manager, and the action later calls back into the host interface.
 * ensureClient sets up the held manager, the published pointer and the callbacks in that order,
 * and closeClient undoes them in reverse.
 */
#include "engine/model/preferences/JackAudioHostApi.h"

#include "engine/model/preferences/ConnectableAudioIoDevice.h"
#include "engine/model/preferences/EngineRestartRequest.h"
#include "engine/model/preferences/JackIoDevice.h"

#include "engine/graph/NodeManager.h"

#include "ostrel/core/manager/ObjectManager.h"

#include "base/core/object/Exception.h"

#include <cstring>
#include <memory>
#include <string>

namespace zrv::preferences {

namespace {

// The client status bits in the order their texts are chosen.
struct StatusText {
    uint32_t bit;
    const char* text;
};
constexpr StatusText kStatusTexts[] = {
    {JackInvalidOption, "Invalid option used"},
    {JackServerFailed, "Unable to connect to the JACK server"},
    {JackServerError, "Communication error with the JACK server"},
    {JackLoadFailure, "Unable to load internal client"},
    {JackInitFailure, "Unable to initialize client"},
    {JackVersionError, "Client's protocol version does not match"},
    {JackFailure, "Overall operation failed"},
    {JackNameNotUnique, "Client name is not unique"},
    {JackBackendError, "Jack Backend Error"},
    {JackClientZombie, "Jack Client Zombie"},
    {JackServerStarted, "Jack Server Started"},
    {JackShmFailure, "Jack SHM failure"},
};

} // namespace

JackAudioHostApi::JackAudioHostApi() : mLibrary(&JackDynamicLibrary::process()) {}

JackAudioHostApi::~JackAudioHostApi() { closeClient(); }

const char* JackAudioHostApi::statusText(uint32_t status)
{
    // Several bits may be set at once and the table's order decides: JackFailure with
    // JackServerFailed gives "Unable to connect to the JACK server", as the specific bit stands
    // before the general one.
    for (const StatusText& entry : kStatusTexts)
        if ((status & entry.bit) != 0)
            return entry.text;
    return "Unknown Jack status";
}

jack_client_t* JackAudioHostApi::ensureClient()
{
    if (mClient != nullptr)
        return mClient;
    if (!mLibrary->isLoaded()) {
        try {
            mLibrary->load();
        } catch (const base::core::DynamicLibraryNotFoundException&) {
            // The library is missing altogether; the catch below is for one that was found but
            // could not be used, which still counts as installed.
            setIsJackInstalled(false);
            throw;
        } catch (const base::core::Exception&) {
            setIsJackInstalled(true);
            throw;
        }
    }
    setIsJackInstalled(true);
    const JackApi& jack = mLibrary->api();
    jack_status_t status{};
    jack_client_t* client = jack.jack_client_open(kClientName, JackNullOption, &status);
    if (client == nullptr)
        throw base::core::IOException(base::core::String(statusText(static_cast<uint32_t>(status))));
    // Reached with an open client: a refusal above leaves mClient null, so a later call tries
    // again.
    mClient = client;
    // Zero marks that this client has reported no size yet, so its first report is taken as the
    // starting value and not as a change.
    mLastBufferSize.store(0, std::memory_order_relaxed);
    // Held and published before the callbacks are registered, so that the first of them already
    // finds a manager to post to.
    mManager = base::core::SmartPtr<ostrel::core::ObjectManager>(ostrel::core::ObjectManager::forObject(this));
    mCallbackManager.store(mManager.get(), std::memory_order_release);
    setIsConnectedToJack(true);
    jack.jack_set_port_registration_callback(client, &JackAudioHostApi::portRegistered, this);
    jack.jack_set_buffer_size_callback(client, &JackAudioHostApi::bufferSizeChanged, this);
    jack.jack_on_shutdown(client, &JackAudioHostApi::serverShutDown, this);
    return client;
}

void JackAudioHostApi::load()
{
    // Throws when the client cannot be opened, which leaves the port list and the loaded flag
    // untouched.
    ensureClient();
    updateClientsAndPorts();
    JackAudioHostApiBase::load();
}

void JackAudioHostApi::closeClient()
{
    if (mClient != nullptr) {
        // Joins JACK's threads: no callback runs after this.
        mLibrary->api().jack_client_close(mClient);
        mClient = nullptr;
    }
    // Cleared after the client is closed and before the reference is dropped: in another order a
    // callback could post to a manager no longer held.
    mCallbackManager.store(nullptr, std::memory_order_release);
    mManager = nullptr;
}

void JackAudioHostApi::unload()
{
    closeClient();
    setIsConnectedToJack(false);
    JackAudioHostApiBase::unload();
}

void JackAudioHostApi::connectToJack()
{
    try {
        ensureClient();
        setErrorMessage(base::core::String(""));
    } catch (const base::core::Exception& e) {
        setErrorMessage(e.getMessage());
    }
}

void JackAudioHostApi::updateClientsAndPorts()
{
    if (mClient == nullptr)
        return;
    const JackApi& jack = mLibrary->api();
    beginDefineClientsAndPorts();
    for (const bool outputs : {true, false}) {
        const char** ports =
            jack.jack_get_ports(mClient, nullptr, nullptr, outputs ? JackPortIsOutput : JackPortIsInput);
        for (size_t i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
            const char* colon = std::strchr(ports[i], ':');
            if (colon == nullptr)
                continue;
            // Splits at the first colon: "system:capture_1" gives client "system" and port
            // "capture_1", and later colons stay in the port name.
            const std::string client(ports[i], colon);
            if (client == kClientName)
                continue;
            const base::core::String clientName(client.c_str());
            const base::core::String portName(colon + 1);
            if (outputs)
                addAudioOutputPort(clientName, portName);
            else
                addAudioInputPort(clientName, portName);
        }
        mLibrary->freePortList(ports);
    }
    endDefineClientsAndPorts();
    // A port that has just appeared may be the far end of a connection that could not be made
    // before.
    if (mCurrentDevice != nullptr)
        mCurrentDevice->reconnectAll();
}

void JackAudioHostApi::applyShouldBeTransportSyncMaster(bool value)
{
    JackAudioHostApiBase::applyShouldBeTransportSyncMaster(value);
    if (mCurrentDevice != nullptr)
        mCurrentDevice->setTransportMaster(value);
}

engine::IoDevice* JackAudioHostApi::createDevice(int64_t)
{
    auto* model = dynamic_cast<ConnectableAudioIoDevice*>(getSelectedDevice());
    if (model == nullptr)
        return nullptr;
    return new JackIoDevice(*this, *model, getShouldBeTransportSyncMaster());
}

void JackAudioHostApi::post(std::unique_ptr<ostrel::core::ObjectManagerAction> action)
{
    // Pairs with the release stores. With a null pointer the action is destroyed along with its
    // unique_ptr.
    if (ostrel::core::ObjectManager* manager = mCallbackManager.load(std::memory_order_acquire))
        manager->post(std::move(action));
}

void JackAudioHostApi::portRegistered(jack_port_id_t, int, void* self)
{
    auto* hostApi = static_cast<JackAudioHostApi*>(self);
    hostApi->post(std::make_unique<PortsChangedAction>(hostApi));
}

int JackAudioHostApi::bufferSizeChanged(jack_nframes_t frames, void* self)
{
    auto* hostApi = static_cast<JackAudioHostApi*>(self);
    const auto size = static_cast<int32_t>(frames);
    const int32_t last = hostApi->mLastBufferSize.load(std::memory_order_relaxed);
    // With reports of 256, 256 and 512, the first is stored, the second ignored, and the third
    // stored and followed by a restart request.
    if (size != last) {
        hostApi->mLastBufferSize.store(size, std::memory_order_relaxed);
        if (last != 0)
            requestEngineRestart();
    }
    return 0;
}

void JackAudioHostApi::serverShutDown(void* self)
{
    auto* hostApi = static_cast<JackAudioHostApi*>(self);
    hostApi->post(std::make_unique<JackClientShutdownAction>(hostApi));
}

void JackAudioHostApi::clientShutDown()
{
    setIsConnectedToJack(false);
    const base::core::String reason(kShutdownReason);
    setErrorMessage(reason);
    audioBackendDied(reason);
    // The device drops its copy of the client pointer too, so that its later stop and close make
    // no JACK calls.
    if (mCurrentDevice != nullptr)
        mCurrentDevice->forgetClient();
    // No audio thread applies model changes any more.
    if (engine::NodeManager* nodes = engine::NodeManager::ofEngine())
        nodes->setImmediateApply(true);
    // The client of a server that is gone is forgotten, not closed: closing
    // it can wait for ever on the thread that reported the shutdown.
    // mManager stays held: a callback of the forgotten client may have read
    // it just before this.
    mClient = nullptr;
    mCallbackManager.store(nullptr, std::memory_order_release);
}

void PortsChangedAction::execute(ostrel::core::ObjectManager*) { mHostApi->clientsOrPortsChanged(); }

void JackClientShutdownAction::execute(ostrel::core::ObjectManager*) { mHostApi->clientShutDown(); }

} // namespace zrv::preferences
