// The engine class of audio_delay_atom: its processor is AudioDelayProcessor.
// max_delay_time sizes the ring when the processor is built (later changes
// wait for the next build). Model thread.
#pragma once

#include "zorva_common_atoms/AudioDelayAtomBase.h"

namespace zrv::common_atoms {

class AudioDelayAtom : public AudioDelayAtomBase {
public:
    // ProcessorCreatorSingleton<AudioDelayProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
