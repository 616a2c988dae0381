// The engine class of oscilloscope_atom: is_frozen reaches the node as
// message 3 on every apply. Model thread.
#pragma once

#include "engine/nodes/analysis/OscilloscopeMessages.h"
#include "zorva_core/OscilloscopeAtomBase.h"

#include <cstdint>

namespace zrv::core {

class OscilloscopeAtom : public OscilloscopeAtomBase {
public:
    void applyIsFrozen(bool value) override;
};

} // namespace zrv::core
