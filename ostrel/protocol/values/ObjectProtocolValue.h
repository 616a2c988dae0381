#pragma once

#include "ostrel_protocol/ObjectProtocolValueBase.h"

namespace ostrel::protocol {

// object_protocol_value (36): a whole object, in the compact binary encoding.
class ObjectProtocolValue : public ObjectProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
