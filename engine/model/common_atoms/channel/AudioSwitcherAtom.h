// The engine class of audio_switcher_atom: its processor is engine::FadingAudioSwitcherProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/AudioSwitcherAtomBase.h"

namespace zrv::common_atoms {

class AudioSwitcherAtom : public AudioSwitcherAtomBase {
public:
    // ProcessorCreatorSingleton<engine::FadingAudioSwitcherProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
