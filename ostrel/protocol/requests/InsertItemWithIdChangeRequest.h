#pragma once

#include "ostrel_protocol/InsertItemWithIdChangeRequestBase.h"

namespace ostrel::protocol {

// insert_item_with_id_change_request (38): the item is the existing object
// with object_id_to_insert.
class InsertItemWithIdChangeRequest : public InsertItemWithIdChangeRequestBase {
public:
    // No object with the id: "No object with id <id> found to insert into
    // 1-many relationship".
    base::core::SmartPtr<core::ModelObject> itemToInsert(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
