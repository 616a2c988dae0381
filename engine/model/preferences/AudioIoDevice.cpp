// A removed bus or connection may lose its last reference in the list's
// removal: the removal is made with a reference of our own held until the
// observer has seen the object.
#include "engine/model/preferences/AudioIoDevice.h"

#include "engine/model/preferences/AudioDeviceObserver.h"

#include "zorva_preferences/UserDefinedAudioBus.h"

namespace zrv::preferences {

void AudioIoDevice::insertUserDefinedAudioInputBus(UserDefinedAudioBus* item, uint64_t index)
{
    AudioIoDeviceBase::insertUserDefinedAudioInputBus(item, index);
    if (mDeviceObserver != nullptr)
        mDeviceObserver->addInputBus(item);
}

void AudioIoDevice::removeUserDefinedAudioInputBus(UserDefinedAudioBus* item, uint64_t index, bool deleted)
{
    const base::core::SmartPtr<UserDefinedAudioBus> removed(getUserDefinedAudioInputBus(index));
    AudioIoDeviceBase::removeUserDefinedAudioInputBus(item, index, deleted);
    if (mDeviceObserver != nullptr)
        mDeviceObserver->removeInputBus(removed.get());
}

void AudioIoDevice::insertUserDefinedAudioOutputBus(UserDefinedAudioBus* item, uint64_t index)
{
    AudioIoDeviceBase::insertUserDefinedAudioOutputBus(item, index);
    if (mDeviceObserver != nullptr)
        mDeviceObserver->addOutputBus(item);
}

void AudioIoDevice::removeUserDefinedAudioOutputBus(UserDefinedAudioBus* item, uint64_t index, bool deleted)
{
    const base::core::SmartPtr<UserDefinedAudioBus> removed(getUserDefinedAudioOutputBus(index));
    AudioIoDeviceBase::removeUserDefinedAudioOutputBus(item, index, deleted);
    if (mDeviceObserver != nullptr)
        mDeviceObserver->removeOutputBus(removed.get());
}

void AudioIoDevice::busRenamed(AudioBus* bus)
{
    if (mDeviceObserver == nullptr)
        return;
    // Both lists hold user_defined_audio_bus objects only.
    if (bus->getOwnerLink() == &mUserDefinedAudioInputBuses)
        mDeviceObserver->renameInputBus(static_cast<UserDefinedAudioBus*>(bus));
    else if (bus->getOwnerLink() == &mUserDefinedAudioOutputBuses)
        mDeviceObserver->renameOutputBus(static_cast<UserDefinedAudioBus*>(bus));
}

} // namespace zrv::preferences
