#pragma once

#include "ostrel_protocol/InsertItemFromDataChangeRequestBase.h"

namespace ostrel::protocol {

// insert_item_from_data_change_request (50): the item is a new object, in the
// compact binary encoding.
class InsertItemFromDataChangeRequest : public InsertItemFromDataChangeRequestBase {
public:
    base::core::SmartPtr<core::ModelObject> itemToInsert(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
