#pragma once

#include "ostrel_protocol/RemoveItemChangeRequestBase.h"

namespace ostrel::protocol {

// remove_item_change_request (29): removes the item at index_to_remove.
class RemoveItemChangeRequest : public RemoveItemChangeRequestBase {
public:
    // Removes the item at index_to_remove, which must lie within the list;
    // deletes it when deletesItem.
    void applyToMember(ClientOrServer* context, core::Member* member) override;
    // Whether the removed item is also deleted.
    virtual bool deletesItem() const { return false; }
};

} // namespace ostrel::protocol
