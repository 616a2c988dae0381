// The engine class of oscilloscope_atom: is_frozen reaches the node as
// message 3 on every apply. Model thread.
#pragma once

#include "zorva_core/OscilloscopeAtomBase.h"

#include <cstdint>

namespace zrv::core {

class OscilloscopeAtom : public OscilloscopeAtomBase {
public:
    static constexpr int32_t kFrozenMessage = 3;
    void applyIsFrozen(bool value) override;
};

} // namespace zrv::core
