// The engine class of audio_destination_atom: the endpoint through which audio is routed out of a device's graph. Model thread.
#pragma once

#include "zorva_core/AudioDestinationAtomBase.h"

namespace zrv::core {

class AudioDestinationAtom : public AudioDestinationAtomBase {
public:
    // ProcessorCreatorSingleton<AudioDestinationAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
