// The engine class of connectable_audio_io_device: an audio device whose
// channels connect one by one to the ports of other clients, with its input
// and output connection lists.
//
// Every connection inserted or removed is passed on to the device observer
// once the list has changed, so that the live device connects or
// disconnects the port. Model thread.
#pragma once

#include "zorva_preferences/ConnectableAudioIoDeviceBase.h"

namespace zrv::preferences {

class ConnectableAudioIoDevice : public ConnectableAudioIoDeviceBase {
public:
    void insertAudioInputConnection(AudioIoDeviceConnection* item, uint64_t index) override;
    void removeAudioInputConnection(AudioIoDeviceConnection* item, uint64_t index, bool deleted) override;
    void insertAudioOutputConnection(AudioIoDeviceConnection* item, uint64_t index) override;
    void removeAudioOutputConnection(AudioIoDeviceConnection* item, uint64_t index, bool deleted) override;
};

} // namespace zrv::preferences
