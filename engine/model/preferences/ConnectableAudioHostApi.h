// The engine class of connectable_audio_host_api: a host interface whose
// device's channels connect to the ports of other clients. Nothing of its
// own; the JACK host interface answers update_clients_and_ports.
#pragma once

#include "zorva_preferences/ConnectableAudioHostApiBase.h"

namespace zrv::preferences {

class ConnectableAudioHostApi : public ConnectableAudioHostApiBase {};

} // namespace zrv::preferences
