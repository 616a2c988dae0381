// The engine class of audio_io_device: an audio device of a host interface
// with its user-defined buses.
//
// The engine's live device for this model device, when it has one, observes
// it (AudioDeviceObserver): every bus insertion and removal is passed on to
// it once the list has changed, and so is every bus rename. Model thread.
#pragma once

#include "engine/io/audio/AudioDeviceObserver.h"

#include "zorva_preferences/AudioIoDeviceBase.h"

#include "base/core/object/Object.h"

namespace zrv::preferences {

class AudioBus;

class AudioIoDevice : public AudioIoDeviceBase {
public:
    // The live device that observes this one, or null; not owned: the
    // device sets itself and clears itself before it goes.
    AudioDeviceObserver* getDeviceObserver() const { return mDeviceObserver; }
    void setDeviceObserver(AudioDeviceObserver* observer) { mDeviceObserver = observer; }

    void insertUserDefinedAudioInputBus(UserDefinedAudioBus* item, uint64_t index) override;
    void removeUserDefinedAudioInputBus(UserDefinedAudioBus* item, uint64_t index, bool deleted) override;
    void insertUserDefinedAudioOutputBus(UserDefinedAudioBus* item, uint64_t index) override;
    void removeUserDefinedAudioOutputBus(UserDefinedAudioBus* item, uint64_t index, bool deleted) override;

    // Send only what the engine accepts: the sizes of 32 .. 2048 that it can
    // cut into blocks, with a preferred size among them (else 256, or the
    // list's first size of its trailing run from 256 up), and the rates that
    // are whole multiples of 44100 or 48000 Hz (engine/io/audio/BlockSizes.h).
    void setSupportedBlockSizes(int32_t preferredSize, const std::vector<int32_t>& blockSizes) override;
    void setSupportedSampleRates(const std::vector<double>& sampleRates) override;

    // A bus of this device was renamed: the observer learns it as an input
    // or an output bus by the list that holds it; a bus in neither list is
    // not this device's.
    void busRenamed(AudioBus* bus);

protected:
    // Tells the observer, when there is one: (observer->*tell)(item).
    template <typename Item>
    void tellObserver(void (AudioDeviceObserver::*tell)(Item*), Item* item) const
    {
        if (mDeviceObserver != nullptr)
            (mDeviceObserver->*tell)(item);
    }
    // Runs remove(), which takes removed out of a list, then tells the
    // observer of it. The list's reference may have been the last: one of
    // our own keeps the item alive until the observer has seen it.
    template <typename Item, typename Remove>
    void removeThenTell(Item* removed, Remove remove, void (AudioDeviceObserver::*tell)(Item*))
    {
        const base::core::SmartPtr<Item> held(removed);
        remove();
        tellObserver(tell, held.get());
    }

private:
    AudioDeviceObserver* mDeviceObserver = nullptr;
};

} // namespace zrv::preferences
