#pragma once

#include "ostrel_protocol/InsertItemFromJSONDataChangeRequestBase.h"

namespace ostrel::protocol {

// insert_item_from_JSON_data_change_request (84): the item is a new object,
// in the JSON form.
class InsertItemFromJSONDataChangeRequest : public InsertItemFromJSONDataChangeRequestBase {
public:
    base::core::SmartPtr<core::ModelObject> itemToInsert(ClientOrServer* context) override;
};

} // namespace ostrel::protocol
