// The engine class of atom, the unit of the modular devices: its processors
// run on the audio thread, one per voice, made by the creator that the
// concrete atom names.
//
// A change of the channel count or the oversampling from the user interface
// is stored, then reported to processorSettingsChanged, where the engine
// rebuilds the processors of an atom that has a node. Model thread.
#pragma once

#include "zorva_core/AtomBase.h"

namespace engine {
class ProcessorCreatorSingletonBase;
} // namespace engine

namespace zrv::core {

class Atom : public AtomBase {
public:
    void applyChannelCount(::zrv::core::ChannelCount* value) override;
    void applyOversampling(::zrv::core::Oversampling* value) override;

    // The creator of the atom's processor class: every concrete atom names
    // its own.
    virtual engine::ProcessorCreatorSingletonBase* getProcessorCreator() const = 0;

protected:
    // After an applied change of the channel count or the oversampling, also
    // one that left the value as it was. Default: nothing.
    virtual void processorSettingsChanged();
};

} // namespace zrv::core
