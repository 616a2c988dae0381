// The engine class of beattime_to_time_atom: its processor is BeattimeToTimeAtomProcessor (beats to seconds at the block's tempo); no attributes, no messages. Model thread.
#pragma once

#include "zorva_common_atoms/BeattimeToTimeAtomBase.h"

namespace zrv::common_atoms {

class BeattimeToTimeAtom : public BeattimeToTimeAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
