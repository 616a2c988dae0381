// The engine class of multiplexer_atom (its inputs attribute shapes the in-port list only): its processor is MultiplexerAtomProcessor. Model thread.
#pragma once

#include "zorva_common_atoms/MultiplexerAtomBase.h"

namespace zrv::common_atoms {

class MultiplexerAtom : public MultiplexerAtomBase {
public:
    // ProcessorCreatorSingleton<MultiplexerAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
