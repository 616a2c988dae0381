// The engine class of midi_parameter_container: the nodes of its parameter
// atoms are the children of its node (container 0), in list order. Model
// thread.
#pragma once

#include "zorva_core/MidiParameterContainerBase.h"

#include <cstdint>

namespace zrv::core {

class MidiParameterContainer : public MidiParameterContainerBase {
public:
    static constexpr int32_t kParameterContainer = 0;

    void insertParameter(::zrv::core::MidiParameterAtom* item, uint64_t index) override;
    void removeParameter(::zrv::core::MidiParameterAtom* item, uint64_t index, bool deleted) override;
    void removeAllParameters() override;
};

} // namespace zrv::core
