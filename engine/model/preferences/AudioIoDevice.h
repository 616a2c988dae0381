// The engine class of audio_io_device: an audio device of a host interface
// with its user-defined buses.
//
// The engine's live device for this model device, when it has one, observes
// it (AudioDeviceObserver): every bus insertion and removal is passed on to
// it once the list has changed, and so is every bus rename. Model thread.
#pragma once

#include "zorva_preferences/AudioIoDeviceBase.h"

namespace zrv::preferences {

class AudioBus;
class AudioDeviceObserver;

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

    // A bus of this device was renamed: the observer learns it as an input
    // or an output bus by the list that holds it; a bus in neither list is
    // not this device's.
    void busRenamed(AudioBus* bus);

private:
    AudioDeviceObserver* mDeviceObserver = nullptr;
};

} // namespace zrv::preferences
