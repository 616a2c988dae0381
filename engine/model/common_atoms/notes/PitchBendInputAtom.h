// The engine class of pitch_bend_input_atom: its processor is
// PitchBendInputProcessor (MIDI pitch bend as a smoothed bend in semitones),
// which reads range when it is built. Model thread.
#pragma once

#include "zorva_common_atoms/PitchBendInputAtomBase.h"

namespace zrv::common_atoms {

class PitchBendInputAtom : public PitchBendInputAtomBase {
public:
    // ProcessorCreatorSingleton<PitchBendInputProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
