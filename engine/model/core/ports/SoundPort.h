// The engine class of sound_port: a discrete parameter port of sound references (pointers). Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/SoundPortBase.h"

namespace zrv::core {

class SoundPort : public FixedTypePort<SoundPortBase, kSoundPortType> {};

} // namespace zrv::core
