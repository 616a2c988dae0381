// The engine class of midi_port: a port of MIDI events. Model thread.
#pragma once

#include "engine/model/core/ports/Port.h"

#include "zorva_core/MidiPortBase.h"

namespace zrv::core {

class MidiPort : public FixedTypePort<MidiPortBase, kMidiPortType> {};

} // namespace zrv::core
