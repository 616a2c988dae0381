#pragma once

#include "ostrel_protocol/RemoveAllItemsChangeRequestBase.h"

namespace ostrel::protocol {

// remove_all_items_change_request (109): removes every item of the relationship.
class RemoveAllItemsChangeRequest : public RemoveAllItemsChangeRequestBase {
public:
    void applyToMember(ClientOrServer* context, core::Member* member) override;
};

} // namespace ostrel::protocol
