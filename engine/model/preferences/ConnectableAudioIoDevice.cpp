// The generated insertion announces the item, inserts it, sets its owner
// link and announces the attachment; the generated removal announces it,
// takes it out, clears the owner link and releases it.
#include "engine/model/preferences/ConnectableAudioIoDevice.h"

#include "zorva_preferences/AudioIoDeviceConnection.h"

namespace zrv::preferences {

void ConnectableAudioIoDevice::insertAudioInputConnection(AudioIoDeviceConnection* item, uint64_t index)
{
    ConnectableAudioIoDeviceBase::insertAudioInputConnection(item, index);
    tellObserver(&AudioDeviceObserver::connectInput, item);
}

void ConnectableAudioIoDevice::removeAudioInputConnection(AudioIoDeviceConnection* item, uint64_t index, bool deleted)
{
    removeThenTell(
        getAudioInputConnection(index),
        [&] { ConnectableAudioIoDeviceBase::removeAudioInputConnection(item, index, deleted); },
        &AudioDeviceObserver::disconnectInput);
}

void ConnectableAudioIoDevice::insertAudioOutputConnection(AudioIoDeviceConnection* item, uint64_t index)
{
    ConnectableAudioIoDeviceBase::insertAudioOutputConnection(item, index);
    tellObserver(&AudioDeviceObserver::connectOutput, item);
}

void ConnectableAudioIoDevice::removeAudioOutputConnection(AudioIoDeviceConnection* item, uint64_t index, bool deleted)
{
    removeThenTell(
        getAudioOutputConnection(index),
        [&] { ConnectableAudioIoDeviceBase::removeAudioOutputConnection(item, index, deleted); },
        &AudioDeviceObserver::disconnectOutput);
}

} // namespace zrv::preferences
