#pragma once

#include "ostrel_protocol/BoolArrayProtocolValueBase.h"

namespace ostrel::protocol {

// bool_array_protocol_value (17): a bool array value.
class BoolArrayProtocolValue : public BoolArrayProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
