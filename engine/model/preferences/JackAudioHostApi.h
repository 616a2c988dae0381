// The JACK host interface. The client, its port listing and the connection
// to the server come with the JACK device; until then both requests do
// nothing.
#pragma once

#include "zorva_preferences/JackAudioHostApiBase.h"

namespace zrv::preferences {

class JackAudioHostApi : public JackAudioHostApiBase {
public:
    void probe(AudioIoDevice*) override {}
    void updateClientsAndPorts() override {}
    void connectToJack() override {}
};

} // namespace zrv::preferences
