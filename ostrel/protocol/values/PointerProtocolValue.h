#pragma once

#include "ostrel_protocol/PointerProtocolValueBase.h"

namespace ostrel::protocol {

// pointer_protocol_value (81): an existing object of the mirrored model, by object id.
class PointerProtocolValue : public PointerProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
