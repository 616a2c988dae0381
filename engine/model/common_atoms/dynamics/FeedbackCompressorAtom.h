// The engine class of feedback_compressor_atom: its processor is
// FeedbackCompressorAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/FeedbackCompressorAtomBase.h"

namespace zrv::common_atoms {

class FeedbackCompressorAtom : public FeedbackCompressorAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
