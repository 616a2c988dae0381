// The WASAPI host interface: it lists the system's render and capture
// endpoints, keeps the list current through an endpoint-notification client,
// probes the selected output device and makes the WASAPI device
// (WindowsAudioIoDevice) that plays to it.
//
// - The device enumerator and the notification client are process-wide
//   (one of each for every host interface of the process); load replaces
//   both, unload unregisters the client and lets go of both.
// - The notification client runs on the system's threads: it copies what it
//   is told into an action and posts it to the object manager that load
//   found for this host interface. The host interface's destructor cuts the
//   client off (and a new load the client of its previous one), so no action
//   of it is posted later.
//
// Model thread, except the notification client's callbacks.
#pragma once

#include "platform/wasapi/Wasapi.h"

#include "zorva_preferences/WasapiAudioHostApiBase.h"

#include "ostrel/core/manager/ObjectManager.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zrv::preferences {

class WasapiAudioHostApi;
class SelectableAudioDeviceState;

// The host interface notifications report to while it lives: its destructor
// clears the link on the model thread, where the posted actions run.
struct WasapiHostLink {
    WasapiAudioHostApi* hostApi = nullptr;
};

// The notification client. Any thread.
class VantorWasapiNotificationClient final : public platform::wasapi::IMMNotificationClient {
public:
    VantorWasapiNotificationClient(std::shared_ptr<WasapiHostLink> link, ostrel::core::ObjectManager* manager);

    platform::wasapi::HRESULT QueryInterface(platform::wasapi::REFIID iid, void** object) override;
    platform::wasapi::UINT AddRef() override;
    platform::wasapi::UINT Release() override;
    platform::wasapi::HRESULT OnDeviceStateChanged(platform::wasapi::LPCWSTR id,
                                                   platform::wasapi::DWORD state) override;
    platform::wasapi::HRESULT OnDeviceAdded(platform::wasapi::LPCWSTR id) override;
    platform::wasapi::HRESULT OnDeviceRemoved(platform::wasapi::LPCWSTR id) override;
    platform::wasapi::HRESULT OnDefaultDeviceChanged(platform::wasapi::EDataFlow flow, platform::wasapi::ERole role,
                                                     platform::wasapi::LPCWSTR id) override;
    platform::wasapi::HRESULT OnPropertyValueChanged(platform::wasapi::LPCWSTR id,
                                                     const platform::wasapi::PROPERTYKEY key) override;

    // No notification is posted after this returns. Model thread.
    void detach();

private:
    using Run = void (*)(WasapiAudioHostApi& hostApi, const base::core::String& id, uint32_t value);

    ~VantorWasapiNotificationClient() override = default;
    // Posts an action that runs run(host, id, value) on the model thread
    // while the host interface lives; nothing once detached.
    void post(Run run, platform::wasapi::LPCWSTR id, uint32_t value);

    std::mutex mMutex; // guards mLink and mManager against detach
    std::shared_ptr<WasapiHostLink> mLink;
    base::core::SmartPtr<ostrel::core::ObjectManager> mManager;
    std::atomic<int32_t> mReferences{1};
};

class WasapiAudioHostApi : public WasapiAudioHostApiBase {
public:
    // Unloads when the process-wide client is this object's; cuts off this
    // object's client.
    ~WasapiAudioHostApi() override;

    void load() override;
    void unload() override;
    void listDevices() override;
    void probe(AudioIoDevice* device) override;
    // A WindowsAudioIoDevice for the selected output device; refuses while
    // not loaded and without a selection.
    engine::IoDevice* createDevice(int64_t nativeParentWindow) override;
    // Stores the value and probes the selected output device again.
    void applyExclusiveMode(bool value) override;

    // The endpoint of a model device: releases what `endpoint` held and asks
    // the enumerator for the device's identifier. Failures raise
    // base::core::IOException ("GetDevice").
    void openEndpoint(AudioIoDevice* device, platform::wasapi::IMMDevice** endpoint);

    // The state of a WASAPI state code: 1, 2, 4, 8; else null.
    static SelectableAudioDeviceState* stateOf(platform::wasapi::DWORD state);

private:
    void addEndpoint(platform::wasapi::IMMDevice* endpoint, platform::wasapi::EDataFlow flow);
    void reportDefault(platform::wasapi::EDataFlow flow);
    // Cuts off and lets go of the client of this object's last load.
    void dropOwnClient();

    std::shared_ptr<WasapiHostLink> mLink = std::make_shared<WasapiHostLink>(WasapiHostLink{this});
    // The client of this object's last load (one reference), which may no
    // longer be the process-wide one.
    VantorWasapiNotificationClient* mOwnClient = nullptr;
};

} // namespace zrv::preferences
