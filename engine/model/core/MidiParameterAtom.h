// The engine class of midi_parameter_atom: the value atom of one MIDI
// parameter (pitch bend, channel pressure or a channel controller) of a MIDI
// channel. The channel, the parameter type and the controller number reach
// the node as messages 22, 23 and 24 (one int32 each: the type as its value
// id, -1 for none). Model thread.
#pragma once

#include "engine/model/core/ValueAtom.h"

#include "zorva_core/MidiParameterAtomBase.h"

namespace zrv::core {

class MidiParameterAtom : public MidiParameterAtomBase {
public:
    void applyMidiChannel(int32_t value) override;
    void applyMidiValueType(::zrv::core::MidiParameterType* value) override;
    void applyTypeParameter(int32_t value) override;

    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<MidiParameterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
