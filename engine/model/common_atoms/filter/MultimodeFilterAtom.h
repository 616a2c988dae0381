// The engine class of multimode_filter_atom: its processor is the library's
// engine::MultimodeFilterProcessor, unchanged. Model thread.
#pragma once

#include "zorva_common_atoms/MultimodeFilterAtomBase.h"

namespace zrv::common_atoms {

class MultimodeFilterAtom : public MultimodeFilterAtomBase {
public:
    // ProcessorCreatorSingleton<engine::MultimodeFilterProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
