// The engine class of audio_source_atom: the endpoint through which routed audio enters a device's graph. Model thread.
#pragma once

#include "zorva_core/AudioSourceAtomBase.h"

namespace zrv::core {

class AudioSourceAtom : public AudioSourceAtomBase {
public:
    // ProcessorCreatorSingleton<AudioSourceAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
