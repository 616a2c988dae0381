// The engine class of audio_port: a float audio port with as many channels
// as the owning component's channel_count setting gives. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/AudioPortBase.h"

namespace zrv::core {

class AudioPort : public ChannelCountPort<AudioPortBase> {};

} // namespace zrv::core
