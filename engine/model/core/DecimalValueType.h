// The engine class of decimal_value_type, and through tempo_value_type's
// data object of tempo_value_type: the range, default, domains and origin of
// a decimal value.
//
// A value type that belongs to a value atom forwards every applied change of
// those six settings to the atom's node, changed or not, so the node always
// holds what the document holds. Its other members (unit, pixel step size,
// parameter smoothing) only store. A value type whose parent has no node (a
// port, a mapping action, an atom before its node exists) stores and posts
// nothing. Model thread.
#pragma once

#include "engine/graph/Arguments.h"
#include "engine/nodes/values/DecimalValueAtomMessages.h"

#include "zorva_core/DecimalValueTypeBase.h"

#include <cstdint>

namespace ostrel::core {
class EnumValue;
} // namespace ostrel::core

namespace zrv::core {

class DecimalValueType : public DecimalValueTypeBase {
public:
    // Each stores the value when it differs (a NaN never replaces a number),
    // then posts the held value to the owner's node.
    void applyMin(double value) override;
    void applyMax(double value) override;
    void applyDefaultValue(double value) override;
    void applyDomain(::zrv::core::NumericDomain* value) override;
    void applyEngineDomain(::zrv::core::NumericDomain* value) override;
    void applyValueOrigin(::zrv::core::ValueOriginMode* value) override;

private:
    void postDouble(int32_t messageId, double value);
    void postValueId(int32_t messageId, const ostrel::core::EnumValue* value);
};

} // namespace zrv::core
