// The engine class of midi_parameter_atom: the value atom of one MIDI
// parameter (pitch bend, channel pressure or a channel controller) of a MIDI
// channel; its applies keep the data object's storing until the value atom
// nodes take them over. Model thread.
#pragma once

#include "zorva_core/MidiParameterAtomBase.h"

namespace zrv::core {

class MidiParameterAtom : public MidiParameterAtomBase {};

} // namespace zrv::core
