#pragma once

#include "ostrel_protocol/InsertItemChangeRequestBase.h"

#include "base/core/object/Object.h"

namespace ostrel::core {
class ModelObject;
} // namespace ostrel::core

namespace ostrel::protocol {

class ClientOrServer;

// insert_item_change_request (86): inserts an item at insert_index.
class InsertItemChangeRequest : public InsertItemChangeRequestBase {
public:
    // Inserts itemToInsert at insert_index, which must lie within the list.
    void applyToMember(ClientOrServer* context, core::Member* member) override;
    // The item: an existing object or an object that the request carries. An
    // item that does not resolve raises InvalidRequestException.
    virtual base::core::SmartPtr<core::ModelObject> itemToInsert(ClientOrServer* context) = 0;
};

} // namespace ostrel::protocol
