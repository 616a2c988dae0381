#pragma once

#include "ostrel_protocol/ListProtocolValueBase.h"

#include "base/core/object/Object.h"

namespace ostrel::protocol {

// list_protocol_value (52): further protocol values, in order.
class ListProtocolValue : public ListProtocolValueBase {
public:
    base::core::SmartPtr<base::core::Object> toModelValue(ClientOrServer* context) override;
    // A new value with an empty bound list.
    static base::core::SmartPtr<ListProtocolValue> create();
};

} // namespace ostrel::protocol
