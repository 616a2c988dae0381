// The engine class of audio_preferences: which host interfaces exist and
// which one is selected.
//
// Selecting a host interface has the engine configuration that contains
// these preferences load the audio system at once, unless an audio device
// is open (then the engine loads it the next time it opens or closes its
// device). Model thread.
#pragma once

#include "zorva_preferences/AudioPreferencesBase.h"

namespace zrv::preferences {

class AudioSystemLoader;

class AudioPreferences : public AudioPreferencesBase {
public:
    // The generated set (a new target is announced, then stored), then, also
    // when the target was already selected, the load step of the nearest
    // containing engine configuration while no audio device is open; a
    // failed load is left to the host interface's error_message.
    void setSelectedAudioHostApi(AudioHostApi* target) override;

private:
    // The nearest ancestor that loads the audio system, or null.
    AudioSystemLoader* findAudioSystemLoader() const;
};

} // namespace zrv::preferences
