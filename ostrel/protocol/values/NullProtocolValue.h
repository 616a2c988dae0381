#pragma once

#include "ostrel_protocol/NullProtocolValueBase.h"

namespace ostrel::protocol {

// null_protocol_value (19): an absent value (a null argument).
class NullProtocolValue : public NullProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
