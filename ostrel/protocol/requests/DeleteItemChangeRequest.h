#pragma once

#include "ostrel_protocol/DeleteItemChangeRequestBase.h"

namespace ostrel::protocol {

// delete_item_change_request (118): removes the item at index_to_remove and
// deletes it.
class DeleteItemChangeRequest : public DeleteItemChangeRequestBase {
public:
    bool deletesItem() const override { return true; }
};

} // namespace ostrel::protocol
