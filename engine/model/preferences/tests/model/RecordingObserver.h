// A device observer for the tests: notes each call with what the model
// showed at that moment: the name of the bus or the port (read through the
// object, so a released one shows under AddressSanitizer) and whether the
// device's list held it. Model thread; read the calls there too.
#pragma once

#include "engine/io/audio/AudioDeviceObserver.h"
#include "engine/model/preferences/ConnectableAudioIoDevice.h"

#include "zorva_preferences/AudioIoDeviceConnection.h"
#include "zorva_preferences/UserDefinedAudioBus.h"

#include <string>
#include <vector>

namespace zrv::preferences_test {

// The observer methods pass their own name and their argument to one of two helpers, which add one
// text entry to calls, so a test can compare the order of the calls as well as their content.
class RecordingObserver final : public preferences::AudioDeviceObserver {
public:
    explicit RecordingObserver(preferences::ConnectableAudioIoDevice* device) : mDevice(device) {}

    void addInputBus(preferences::UserDefinedAudioBus* bus) override { noteBus("addInputBus", bus); }
    void removeInputBus(preferences::UserDefinedAudioBus* bus) override { noteBus("removeInputBus", bus); }
    void addOutputBus(preferences::UserDefinedAudioBus* bus) override { noteBus("addOutputBus", bus); }
    void removeOutputBus(preferences::UserDefinedAudioBus* bus) override { noteBus("removeOutputBus", bus); }
    void renameInputBus(preferences::UserDefinedAudioBus* bus) override { noteBus("renameInputBus", bus); }
    void renameOutputBus(preferences::UserDefinedAudioBus* bus) override { noteBus("renameOutputBus", bus); }
    void connectInput(preferences::AudioIoDeviceConnection* c) override { noteConnection("connectInput", c); }
    void disconnectInput(preferences::AudioIoDeviceConnection* c) override { noteConnection("disconnectInput", c); }
    void connectOutput(preferences::AudioIoDeviceConnection* c) override { noteConnection("connectOutput", c); }
    void disconnectOutput(preferences::AudioIoDeviceConnection* c) override { noteConnection("disconnectOutput", c); }

    // Oldest first, never cleared here. A bus named Main that is added gives "addInputBus Main
    // listed" when the device's list already holds it.
    std::vector<std::string> calls;

private:
    void noteBus(const char* call, preferences::UserDefinedAudioBus* bus)
    {
        // Listed means an index below the count in either the input or the output list, so the
        // entry does not tell which list held the bus.
        const bool listed =
            mDevice->indexOfUserDefinedAudioInputBus(bus) < mDevice->getUserDefinedAudioInputBusCount() ||
            mDevice->indexOfUserDefinedAudioOutputBus(bus) < mDevice->getUserDefinedAudioOutputBusCount();
        calls.push_back(std::string(call) + " " + bus->getName().toStdString() + (listed ? " listed" : " gone"));
    }
    // A connection's entry joins client and port with a colon: "connectInput synth:out listed
    // attached". The last word is added when the connection's parent is the observed device, apart
    // from whether a list holds it, so "gone attached" can occur.
    void noteConnection(const char* call, preferences::AudioIoDeviceConnection* c)
    {
        const bool listed = mDevice->indexOfAudioInputConnection(c) < mDevice->getAudioInputConnectionCount() ||
                            mDevice->indexOfAudioOutputConnection(c) < mDevice->getAudioOutputConnectionCount();
        calls.push_back(std::string(call) + " " + c->getClientName().toStdString() + ":" +
                        c->getPortName().toStdString() + (listed ? " listed" : " gone") +
                        (c->getParent() == mDevice ? " attached" : ""));
    }

    // Not owned: the device must outlive the last call made to this observer.
    preferences::ConnectableAudioIoDevice* mDevice;
};

} // namespace zrv::preferences_test
