#pragma once

#include "ostrel_protocol/CompositeRequestBase.h"

#include "base/core/object/Object.h"

namespace ostrel::protocol {

// composite_request (95): requests sent together, in list order.
class CompositeRequest : public CompositeRequestBase {
public:
    // Processes the items in order through the context.
    void applyToClient(ClientOrServer* context) override;
    // A new request with an empty bound list.
    static base::core::SmartPtr<CompositeRequest> create();
};

} // namespace ostrel::protocol
