/*
 * Passes changes of the model device's bus lists on to the observing live device and filters the
 * sizes and rates a host interface reports. Insertions change the list before the observer hears
 * of them; removals go through removeThenTell, which keeps the bus alive until then.
 */
#include "engine/model/preferences/AudioIoDevice.h"

#include "engine/io/audio/BlockSizes.h"

#include "zorva_preferences/UserDefinedAudioBus.h"

namespace zrv::preferences {

void AudioIoDevice::setSupportedBlockSizes(int32_t preferredSize, const std::vector<int32_t>& blockSizes)
{
    // The sizes are filtered first, because the preferred size has to be chosen from those that
    // remain.
    const std::vector<int32_t> kept = engine::acceptedBlockSizes(blockSizes);
    AudioIoDeviceBase::setSupportedBlockSizes(engine::acceptedPreferredBlockSize(preferredSize, kept), kept);
}

void AudioIoDevice::setSupportedSampleRates(const std::vector<double>& sampleRates)
{
    AudioIoDeviceBase::setSupportedSampleRates(engine::acceptedSampleRates(sampleRates));
}

void AudioIoDevice::insertUserDefinedAudioInputBus(UserDefinedAudioBus* item, uint64_t index)
{
    AudioIoDeviceBase::insertUserDefinedAudioInputBus(item, index);
    tellObserver(&AudioDeviceObserver::addInputBus, item);
}

void AudioIoDevice::removeUserDefinedAudioInputBus(UserDefinedAudioBus* item, uint64_t index, bool deleted)
{
    // The bus is looked up by index before the removal runs; afterwards that index would name its
    // successor or nothing. The observer is told of this bus, not of the item argument.
    removeThenTell(
        getUserDefinedAudioInputBus(index),
        [&] { AudioIoDeviceBase::removeUserDefinedAudioInputBus(item, index, deleted); },
        &AudioDeviceObserver::removeInputBus);
}

void AudioIoDevice::insertUserDefinedAudioOutputBus(UserDefinedAudioBus* item, uint64_t index)
{
    AudioIoDeviceBase::insertUserDefinedAudioOutputBus(item, index);
    tellObserver(&AudioDeviceObserver::addOutputBus, item);
}

void AudioIoDevice::removeUserDefinedAudioOutputBus(UserDefinedAudioBus* item, uint64_t index, bool deleted)
{
    removeThenTell(
        getUserDefinedAudioOutputBus(index),
        [&] { AudioIoDeviceBase::removeUserDefinedAudioOutputBus(item, index, deleted); },
        &AudioDeviceObserver::removeOutputBus);
}

// The owner link's address tells input from output, as both lists hold the same class. A bus in
// neither list is passed over silently.
void AudioIoDevice::busRenamed(AudioBus* bus)
{
    // Both lists hold user_defined_audio_bus objects only.
    if (bus->getOwnerLink() == &mUserDefinedAudioInputBuses)
        tellObserver(&AudioDeviceObserver::renameInputBus, static_cast<UserDefinedAudioBus*>(bus));
    else if (bus->getOwnerLink() == &mUserDefinedAudioOutputBuses)
        tellObserver(&AudioDeviceObserver::renameOutputBus, static_cast<UserDefinedAudioBus*>(bus));
}

} // namespace zrv::preferences
