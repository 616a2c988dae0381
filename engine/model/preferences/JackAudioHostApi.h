// The JACK host interface: it owns the one client "Vantor Studio" of the
// process, reports the server's ports to the user interface and carries the
// server's events to the model thread.
//
// - ensureClient loads the client library on first use (is_jack_installed
//   says whether it was found) and opens the client; a refusal raises
//   base::core::IOException with the first matching status text. With the
//   client come three callbacks: port registration and shutdown post an
//   action to the document's object manager (PortsChangedAction,
//   JackClientShutdownAction); a buffer size other than the last one
//   reported asks for an engine restart, except the first report.
// - The client outlives devices: close leaves it open; unload, a server
//   shutdown and the destructor close it. While it is open the host
//   interface holds the document's object manager (for the posts); unload
//   lets go of both; after a shutdown the client is forgotten.
// - The device it makes (JackIoDevice) registers itself as the current
//   device while open.
//
// Model thread, except where a callback says otherwise.
#pragma once

#include "engine/io/audio/jack/JackDynamicLibrary.h"

#include "zorva_preferences/JackAudioHostApiBase.h"

#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/object/Object.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ostrel::core {
class ObjectManager;
} // namespace ostrel::core

namespace zrv::preferences {

class JackIoDevice;

class JackAudioHostApi : public JackAudioHostApiBase {
public:
    static constexpr const char* kClientName = "Vantor Studio";
    static constexpr const char* kShutdownReason = "Jack client was shutdown";

    JackAudioHostApi();
    // Closes the client.
    ~JackAudioHostApi() override;

    // The message of a refused client for a status word: the first matching
    // bit in the fixed order, else "Unknown Jack status".
    static const char* statusText(uint32_t status);

    // The open client, opening it (and loading the library) when needed.
    jack_client_t* ensureClient();
    // ensureClient, then the port listing; the loaded flag once the client
    // is open.
    void load() override;
    // Closes the client; not connected, not loaded.
    void unload() override;
    // connect_to_jack: ensureClient; error_message becomes "" or the
    // failure's text. Never throws.
    void connectToJack() override;
    // update_clients_and_ports: the server's output ports, then its input
    // ports, as client and port names between begin and end (the ports of
    // "Vantor Studio" and names without ':' left out); then the current
    // device re-establishes its connections. Nothing without a client.
    void updateClientsAndPorts() override;
    // Stores the value; an active device becomes or stops being the
    // timebase master when the value differs from its own.
    void applyShouldBeTransportSyncMaster(bool value) override;
    void probe(AudioIoDevice*) override {}
    void listDevices() override {}
    // A new JackIoDevice for the single JACK device (null without one); it
    // observes the model device.
    engine::IoDevice* createDevice(int64_t nativeParentWindow) override;

    // The library this host interface loads: the process's unless replaced
    // (tests). Replace only while no client is open.
    void setLibrary(JackDynamicLibrary* library) { mLibrary = base::core::SmartPtr<JackDynamicLibrary>(library); }
    const JackDynamicLibrary& getLibrary() const noexcept VANTOR_NONBLOCKING { return *mLibrary; }
    jack_client_t* getClient() const noexcept { return mClient; }
    JackIoDevice* getCurrentDevice() const { return mCurrentDevice; }
    void setCurrentDevice(JackIoDevice* device) { mCurrentDevice = device; }
    // The last buffer size the server reported (0 before the first).
    int32_t getLastBufferSize() const noexcept { return mLastBufferSize.load(std::memory_order_relaxed); }

    // The server shut the client down: not connected, error_message and
    // audio_backend_died with the reason, the current device without client,
    // the engine's node manager applying at once, the client forgotten.
    void clientShutDown();

private:
    static void portRegistered(jack_port_id_t port, int registered, void* self);
    static int bufferSizeChanged(jack_nframes_t frames, void* self);
    static void serverShutDown(void* self);
    void post(std::unique_ptr<ostrel::core::ObjectManagerAction> action);
    void closeClient();

    base::core::SmartPtr<JackDynamicLibrary> mLibrary;
    jack_client_t* mClient = nullptr;
    JackIoDevice* mCurrentDevice = nullptr;
    std::atomic<int32_t> mLastBufferSize{0};
    // Held from the client's open until it is closed (model thread only).
    base::core::SmartPtr<ostrel::core::ObjectManager> mManager;
    // Where JACK's callbacks post: mManager while the client's reports are
    // wanted, else null. A forgotten client's threads may still call back
    // after the shutdown, so the callbacks read only this.
    std::atomic<ostrel::core::ObjectManager*> mCallbackManager{nullptr};
};

// Sends clients_or_ports_changed. Model thread.
class PortsChangedAction final : public ostrel::core::ObjectManagerAction {
public:
    explicit PortsChangedAction(JackAudioHostApi* hostApi) : mHostApi(hostApi) {}
    void execute(ostrel::core::ObjectManager* manager) override;

private:
    base::core::SmartPtr<JackAudioHostApi> mHostApi;
};

// Runs JackAudioHostApi::clientShutDown. Model thread.
class JackClientShutdownAction final : public ostrel::core::ObjectManagerAction {
public:
    explicit JackClientShutdownAction(JackAudioHostApi* hostApi) : mHostApi(hostApi) {}
    void execute(ostrel::core::ObjectManager* manager) override;

private:
    base::core::SmartPtr<JackAudioHostApi> mHostApi;
};

} // namespace zrv::preferences
