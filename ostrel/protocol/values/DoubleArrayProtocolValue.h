#pragma once

#include "ostrel_protocol/DoubleArrayProtocolValueBase.h"

#include <vector>

namespace ostrel::protocol {

// double_array_protocol_value (31): a double array value.
class DoubleArrayProtocolValue : public DoubleArrayProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
    // Replaces the value by a copy of the values.
    void setValue(const std::vector<double>& values) { setValueRaw(values); }
};

} // namespace ostrel::protocol
