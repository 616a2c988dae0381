// Builders of the protocol objects the peer sends: every request the client
// applies, the protocol values of replies and arguments, the user events,
// and (in namespace bad) the malformed variants a client must refuse.
//
// Every builder answers a new bound object; nothing is sent or applied here
// (DocumentPeer::send applies valid requests to the peer's mirror first).
// Ids are the managed object ids of the document and the member ids of its
// classes.
#pragma once

#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/Request.h"
#include "ostrel/protocol/values/ProtocolValue.h"

#include "ostrel/core/objects/ModelObject.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin::build {

// A new bound protocol object of class T.
template <typename T>
base::core::SmartPtr<T> make()
{
    ostrel::protocol::ProtocolModel::getInstance();
    const base::core::SmartPtr<T> object = ostrel::core::make<T>();
    return object;
}

// An attribute value change of any of the value kinds whose own member is
// `value` (bool, int32, int64, float, double, string, UUID and the eight
// arrays), plain or sync_: attribute<Int32ValueChangeRequest>(7, 17, 5).
template <typename RequestT, typename Value>
base::core::SmartPtr<RequestT> attribute(int32_t objectId, int32_t propertyId, const Value& value)
{
    const auto request = make<RequestT>();
    request->setObjectIdAttributeRaw(objectId);
    request->setPropertyIdRaw(propertyId);
    request->setValueRaw(value);
    return request;
}

// An enumeration change carries the value's id.
base::core::SmartPtr<ostrel::protocol::Request> enumChange(int32_t objectId, int32_t propertyId, int32_t valueId,
                                                           bool sync = false);

base::core::SmartPtr<ostrel::protocol::Request> pointerToObject(int32_t objectId, int32_t propertyId, int32_t targetId,
                                                                bool sync = false);
base::core::SmartPtr<ostrel::protocol::Request> pointerToNull(int32_t objectId, int32_t propertyId, bool sync = false);
// The new target travels as its compact bytes (every property) or its JSON text.
base::core::SmartPtr<ostrel::protocol::Request> pointerFromData(int32_t objectId, int32_t propertyId,
                                                                const std::vector<int8_t>& data);
base::core::SmartPtr<ostrel::protocol::Request> pointerFromJSON(int32_t objectId, int32_t propertyId,
                                                                const std::string& text);
base::core::SmartPtr<ostrel::protocol::Request> releaseForMove(int32_t objectId, int32_t propertyId);

base::core::SmartPtr<ostrel::protocol::Request> insertWithId(int32_t objectId, int32_t relationshipId, int32_t index,
                                                             int32_t itemId);
base::core::SmartPtr<ostrel::protocol::Request> insertFromData(int32_t objectId, int32_t relationshipId, int32_t index,
                                                               const std::vector<int8_t>& data);
base::core::SmartPtr<ostrel::protocol::Request> insertFromJSON(int32_t objectId, int32_t relationshipId, int32_t index,
                                                               const std::string& text);
base::core::SmartPtr<ostrel::protocol::Request> removeItem(int32_t objectId, int32_t relationshipId, int32_t index);
base::core::SmartPtr<ostrel::protocol::Request> deleteItem(int32_t objectId, int32_t relationshipId, int32_t index);
base::core::SmartPtr<ostrel::protocol::Request> removeAll(int32_t objectId, int32_t relationshipId);

base::core::SmartPtr<ostrel::protocol::Request>
invoke(int32_t objectId, int32_t operationId,
       const std::vector<base::core::SmartPtr<ostrel::protocol::ProtocolValue>>& arguments, bool sync = false);
// Requests, further composites, and a protocol value or error_value that
// answers a synchronous call, in order.
base::core::SmartPtr<ostrel::protocol::Request>
composite(const std::vector<base::core::SmartPtr<ostrel::core::ModelObject>>& items);

base::core::SmartPtr<ostrel::protocol::Request> userAdded(const std::string& name, int32_t userId);
base::core::SmartPtr<ostrel::protocol::Request> userRemoved(int32_t userId);
base::core::SmartPtr<ostrel::protocol::Request> errorValue();

// Protocol values whose own member is `value`: value<Int32ProtocolValue>(5).
template <typename ValueT, typename Value>
base::core::SmartPtr<ostrel::protocol::ProtocolValue> value(const Value& v)
{
    const auto protocolValue = make<ValueT>();
    protocolValue->setValueRaw(v);
    return base::core::SmartPtr<ostrel::protocol::ProtocolValue>(protocolValue.get());
}
base::core::SmartPtr<ostrel::protocol::ProtocolValue> nullValue();
base::core::SmartPtr<ostrel::protocol::ProtocolValue> voidValue();
base::core::SmartPtr<ostrel::protocol::ProtocolValue> pointerValue(int32_t objectId);
base::core::SmartPtr<ostrel::protocol::ProtocolValue> enumValue(const std::string& enumName, int32_t valueId);
base::core::SmartPtr<ostrel::protocol::ProtocolValue> objectValue(const std::vector<int8_t>& data);
base::core::SmartPtr<ostrel::protocol::ProtocolValue>
listValue(const std::vector<base::core::SmartPtr<ostrel::protocol::ProtocolValue>>& values);

// The compact bytes (every property) of an object, as object_data carries them.
std::vector<int8_t> objectData(ostrel::core::ModelObject* object);

} // namespace standin::build

// Well-formed messages that carry what a client must refuse. Each is sent as
// it is, never applied to the peer's mirror.
namespace standin::bad {

inline constexpr int32_t kUnknownId = 0x7FFF0001;

// An int32 change for an object id no object has.
base::core::SmartPtr<ostrel::protocol::Request> unknownObject(int32_t propertyId, int32_t value);
// An int32 change for a member id the object's class lacks.
base::core::SmartPtr<ostrel::protocol::Request> unknownMember(int32_t objectId, int32_t value);
// A removal (or deletion) at an index past the relationship's end.
base::core::SmartPtr<ostrel::protocol::Request> indexOutOfRange(int32_t objectId, int32_t relationshipId, int32_t index,
                                                                bool deleted = false);
// An invocation whose operation id names no member of the class.
base::core::SmartPtr<ostrel::protocol::Request> nonMemberOperation(int32_t objectId);
// An insertion whose object_data stops halfway through the object.
base::core::SmartPtr<ostrel::protocol::Request> truncatedData(int32_t objectId, int32_t relationshipId,
                                                              ostrel::core::ModelObject* item);
// An insertion whose object_data names a class id the model lacks.
base::core::SmartPtr<ostrel::protocol::Request> undecodableData(int32_t objectId, int32_t relationshipId);
// A pointer set from JSON text that is not JSON.
base::core::SmartPtr<ostrel::protocol::Request> undecodableJSON(int32_t objectId, int32_t propertyId);
// An invocation whose enumeration argument names an enumeration the model lacks.
base::core::SmartPtr<ostrel::protocol::Request> unknownEnumName(int32_t objectId, int32_t operationId);
// An enumeration change whose value id the enumeration lacks.
base::core::SmartPtr<ostrel::protocol::Request> unknownEnumValueId(int32_t objectId, int32_t propertyId);
// An int32 change beyond the attribute's range, or to a fixed member.
base::core::SmartPtr<ostrel::protocol::Request> valueChange(int32_t objectId, int32_t propertyId, int32_t value);

} // namespace standin::bad
