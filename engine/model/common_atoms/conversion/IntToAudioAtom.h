// The engine class of int_to_audio_atom: its processor is
// IntToAudioAtomProcessor. Each apply runs the generated one (which forwards
// a changed value as its kForwardedXxx message, ignored by the processor) and
// then always posts its own message (IntToAudioAtomMessages.h). Model thread.
#pragma once

#include "engine/model/common_atoms/conversion/IntToAudioAtomMessages.h"
#include "zorva_common_atoms/IntToAudioAtomBase.h"

namespace zrv::common_atoms {

class IntToAudioAtom : public IntToAudioAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;

    void applyMultiplier(double value) override;
    void applyOffset(double value) override;
    void applySmoothing(bool value) override;
};

} // namespace zrv::common_atoms
