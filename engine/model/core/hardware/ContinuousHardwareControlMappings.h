// The engine class of continuous_hardware_control_mappings: the parameter
// mappings of a knob, fader or encoder follow their list in container 0 of
// the node (an inserted mapping's node joins at its index after the insert,
// a removed one leaves and a cleared list clears the container before the
// list changes). Model thread.
#pragma once

#include "zorva_core/ContinuousHardwareControlMappingsBase.h"

#include <cstdint>

namespace zrv::core {

class ContinuousHardwareControlMappings : public ContinuousHardwareControlMappingsBase {
public:
    static constexpr int32_t kParameterMappingContainer = 0;

    void insertParameterMapping(::zrv::core::HardwareControlParameterMapping* item, uint64_t index) override;
    void removeParameterMapping(::zrv::core::HardwareControlParameterMapping* item, uint64_t index,
                                bool deleted) override;
    void removeAllParameterMappings() override;

    const ostrel::core::OneToManyRelationship& parameterMappingsRelationship() const { return mParameterMappings; }
};

} // namespace zrv::core
