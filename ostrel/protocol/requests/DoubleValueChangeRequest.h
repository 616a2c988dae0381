#pragma once

#include "ostrel_protocol/DoubleValueChangeRequestBase.h"

#include "base/core/object/Object.h"

#include <cstdint>

namespace ostrel::protocol {

// double_value_change_request (82): sets a double attribute of the object.
class DoubleValueChangeRequest : public DoubleValueChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
    // A new request with its fields set, in a block of the small-object pool.
    static base::core::SmartPtr<DoubleValueChangeRequest> create(int32_t objectId, int32_t propertyId, double value);
};

} // namespace ostrel::protocol
