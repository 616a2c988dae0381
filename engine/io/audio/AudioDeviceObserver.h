// The engine's live audio device as the model device sees it: told of every
// edit of the device's buses and port connections, after the model's list
// has changed. Only the JACK device acts on them; the others keep the empty
// bodies.
//
// The observer is not owned by the model device: the engine's device sets
// itself on its model device when it is created and clears itself before it
// goes. Every call comes on the "Object Manager" thread of the preferences'
// document; an object passed in is alive for the call only (a removed one
// may be released right after it).
#pragma once

namespace zrv::preferences {

class AudioIoDeviceConnection;
class UserDefinedAudioBus;

class AudioDeviceObserver {
public:
    virtual void addInputBus(UserDefinedAudioBus*) {}
    virtual void removeInputBus(UserDefinedAudioBus*) {}
    virtual void addOutputBus(UserDefinedAudioBus*) {}
    virtual void removeOutputBus(UserDefinedAudioBus*) {}
    virtual void renameInputBus(UserDefinedAudioBus*) {}
    virtual void renameOutputBus(UserDefinedAudioBus*) {}
    virtual void connectInput(AudioIoDeviceConnection*) {}
    virtual void disconnectInput(AudioIoDeviceConnection*) {}
    virtual void connectOutput(AudioIoDeviceConnection*) {}
    virtual void disconnectOutput(AudioIoDeviceConnection*) {}

protected:
    ~AudioDeviceObserver() = default;
};

} // namespace zrv::preferences
