// What the audio preferences need of the engine configuration that contains
// them: whether an audio device is open, and the load step of the audio
// system. The engine configuration's engine class implements it.
#pragma once

namespace zrv::preferences {

class AudioSystemLoader {
public:
    // Whether the engine has an audio device open now. Model thread.
    virtual bool isAudioDeviceOpen() const = 0;
    // Loads the selected host interface when it is not the loaded one
    // (unloading that one first) and reports the outcome in the host
    // interface's error_message; a failed load raises base::core::IOException.
    // Model thread, only while no audio device is open.
    virtual void loadAudioSystem() = 0;

protected:
    ~AudioSystemLoader() = default;
};

} // namespace zrv::preferences
