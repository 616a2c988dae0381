// The engine class of double_audio_port: a one-channel double-precision audio port. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/DoubleAudioPortBase.h"

namespace zrv::core {

class DoubleAudioPort : public FixedTypePort<DoubleAudioPortBase, kDoubleAudioMonoPortType> {};

} // namespace zrv::core
