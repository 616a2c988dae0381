// The engine class of combined_audio_host_api: one selected device serves
// input and output.
#pragma once

#include "zorva_preferences/CombinedAudioHostApiBase.h"

namespace zrv::preferences {

class CombinedAudioHostApi : public CombinedAudioHostApiBase {
public:
    // The user interface's request for the device list: listed only while
    // the host interface is loaded.
    void askEngineToListSelectableDevices() override;
    // One listing: begin, the subclass's adds (addSelectableDevices), finish.
    void listDevices() final;
    // The selected_audio_device.
    AudioIoDevice* getSelectedDevice() const override;

    void beginAddingSelectableDevices() { beginAddingSelectableDevicesFromEngine(); }
    void addSelectableDevice(const base::core::String& name, const base::core::String& identifier,
                             SelectableAudioDeviceState* state, const base::core::String& parentName,
                             const base::core::String& parentIdentifier, const base::core::String& parentVendor)
    {
        addSelectableDeviceFromEngine(name, identifier, state, parentName, parentIdentifier, parentVendor);
    }
    void finishAddingSelectableDevices() { finishAddingSelectableDevicesFromEngine(); }

protected:
    // The devices of one listing, each through addSelectableDevice. Default
    // none.
    virtual void addSelectableDevices() {}
};

} // namespace zrv::preferences
