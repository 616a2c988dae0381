// The engine class of audio_voice_sum_atom: the sum of a polyphonic module's
// active voices (AudioVoiceSumProcessor, one for all voices, on an
// AudioVoiceSumAtomNode). Model thread.
#pragma once

#include "zorva_common_atoms/AudioVoiceSumAtomBase.h"

namespace zrv::common_atoms {

class AudioVoiceSumAtom : public AudioVoiceSumAtomBase {
public:
    engine::EngineNodePtr createNode() override;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    bool isPolyphonic() const override { return false; }
};

} // namespace zrv::common_atoms
