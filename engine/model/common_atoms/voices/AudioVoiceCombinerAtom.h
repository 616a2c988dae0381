// The engine class of audio_voice_combiner_atom: the voices of a polyphonic
// module mixed and faded out once released or gated off
// (AudioVoiceCombinerProcessor, one for all voices, on an
// AudioVoiceCombinerAtomNode). fade_out_time reaches the processor as
// message 1 (Int32); gate_is_audio only when the processor is rebuilt.
// Model thread.
#pragma once

#include "engine/model/common_atoms/voices/AudioVoiceCombinerAtomMessages.h"
#include "zorva_common_atoms/AudioVoiceCombinerAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class AudioVoiceCombinerAtom : public AudioVoiceCombinerAtomBase {
public:
    engine::EngineNodePtr createNode() override;
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
    bool isPolyphonic() const override { return false; }
    // Store, then post message 1.
    void applyFadeOutTime(int32_t value) override;
};

} // namespace zrv::common_atoms
