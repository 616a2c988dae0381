// The generated insertion announces the item, inserts it, sets its owner
// link and announces the attachment; the removal releases the list's
// reference, so a reference of our own keeps the connection alive until the
// observer has seen it.
#include "engine/model/preferences/ConnectableAudioIoDevice.h"

#include "engine/model/preferences/AudioDeviceObserver.h"

#include "zorva_preferences/AudioIoDeviceConnection.h"

namespace zrv::preferences {

void ConnectableAudioIoDevice::insertAudioInputConnection(AudioIoDeviceConnection* item, uint64_t index)
{
    ConnectableAudioIoDeviceBase::insertAudioInputConnection(item, index);
    if (AudioDeviceObserver* observer = getDeviceObserver())
        observer->connectInput(item);
}

void ConnectableAudioIoDevice::removeAudioInputConnection(AudioIoDeviceConnection* item, uint64_t index,
                                                          bool deleted)
{
    const base::core::SmartPtr<AudioIoDeviceConnection> removed(getAudioInputConnection(index));
    ConnectableAudioIoDeviceBase::removeAudioInputConnection(item, index, deleted);
    if (AudioDeviceObserver* observer = getDeviceObserver())
        observer->disconnectInput(removed.get());
}

void ConnectableAudioIoDevice::insertAudioOutputConnection(AudioIoDeviceConnection* item, uint64_t index)
{
    ConnectableAudioIoDeviceBase::insertAudioOutputConnection(item, index);
    if (AudioDeviceObserver* observer = getDeviceObserver())
        observer->connectOutput(item);
}

void ConnectableAudioIoDevice::removeAudioOutputConnection(AudioIoDeviceConnection* item, uint64_t index,
                                                           bool deleted)
{
    const base::core::SmartPtr<AudioIoDeviceConnection> removed(getAudioOutputConnection(index));
    ConnectableAudioIoDeviceBase::removeAudioOutputConnection(item, index, deleted);
    if (AudioDeviceObserver* observer = getDeviceObserver())
        observer->disconnectOutput(removed.get());
}

} // namespace zrv::preferences
