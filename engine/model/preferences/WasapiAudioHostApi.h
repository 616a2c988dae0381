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
//   client off, so no action of it is posted later.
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
#include <mutex>

namespace zrv::preferences {

class WasapiAudioHostApi;
class SelectableAudioDeviceState;

// The notification client. Any thread.
class VantorWasapiNotificationClient final : public platform::wasapi::IMMNotificationClient {
public:
    VantorWasapiNotificationClient(WasapiAudioHostApi* hostApi, ostrel::core::ObjectManager* manager);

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
    ~VantorWasapiNotificationClient() override = default;
    // Posts run(hostApi) to the manager; nothing once detached.
    template <typename Run>
    void post(Run run);

    std::mutex mMutex; // guards mHostApi and mManager against detach
    WasapiAudioHostApi* mHostApi;
    base::core::SmartPtr<ostrel::core::ObjectManager> mManager;
    std::atomic<int32_t> mReferences{1};
};

class WasapiAudioHostApi : public WasapiAudioHostApiBase {
public:
    // Cuts off the notification client when it reports to this object.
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
};

} // namespace zrv::preferences
