// The engine class of envelope_follower_atom: its processor is
// EnvelopeFollowerProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/EnvelopeFollowerAtomBase.h"

namespace zrv::common_atoms {

class EnvelopeFollowerAtom : public EnvelopeFollowerAtomBase {
public:
    // ProcessorCreatorSingleton<EnvelopeFollowerProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
