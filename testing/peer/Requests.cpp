/*
 * Fills in protocol requests and values from plain ids, bytes and text, and hands them back under
 * their base type. The change builders start from objectChange(), which makes the object and sets
 * the two ids that address the target; a builder with a payload then sets it, and asRequest()
 * widens the pointer. Where a synchronous form exists, the class is picked first, so that the same
 * lines set the payload for both. Ids, indices and data pass through unchecked, and the builders
 * in namespace bad rely on that: they hand the ordinary builders arguments meant to be refused.
 */
#include "testing/peer/Requests.h"

#include "testing/peer/Documents.h"

#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/DeleteItemChangeRequest.h"
#include "ostrel/protocol/requests/EnumValueChangeRequest.h"
#include "ostrel/protocol/requests/ErrorValue.h"
#include "ostrel/protocol/requests/InsertItemFromDataChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemFromJSONDataChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/OneToManyRelationshipChangeRequest.h"
#include "ostrel/protocol/requests/ReleaseItemForMoveChangeRequest.h"
#include "ostrel/protocol/requests/RemoveAllItemsChangeRequest.h"
#include "ostrel/protocol/requests/RemoveItemChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueFromDataChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToObjectChangeRequest.h"
#include "ostrel/protocol/requests/UserAddedEvent.h"
#include "ostrel/protocol/requests/UserInfo.h"
#include "ostrel/protocol/requests/UserRemovedEvent.h"
#include "ostrel/protocol/values/EnumValueProtocolValue.h"
#include "ostrel/protocol/values/ListProtocolValue.h"
#include "ostrel/protocol/values/NullProtocolValue.h"
#include "ostrel/protocol/values/ObjectProtocolValue.h"
#include "ostrel/protocol/values/PointerProtocolValue.h"
#include "ostrel/protocol/values/VoidProtocolValue.h"
#include "ostrel_protocol/SyncEnumValueChangeRequest.h"
#include "ostrel_protocol/SyncInvokeOperationRequest.h"
#include "ostrel_protocol/SyncSetPointerValueToNullChangeRequest.h"
#include "ostrel_protocol/SyncSetPointerValueToObjectChangeRequest.h"

#include <type_traits>

namespace standin::build {

using base::core::SmartPtr;
using ostrel::protocol::ProtocolValue;
using ostrel::protocol::Request;

namespace {

// Widens by way of the raw pointer, so T must derive from Request. The result refers to the same
// object, not a copy, and the argument keeps that object alive while the new pointer is made.
template <typename T>
SmartPtr<Request> asRequest(const SmartPtr<T>& request)
{
    return SmartPtr<Request>(request.get());
}

// Starts a change request with its address filled in: the object and one of its members. The
// payload is left for the caller to set.
template <typename T>
SmartPtr<T> objectChange(int32_t objectId, int32_t memberId)
{
    const auto request = make<T>();
    request->setObjectIdAttributeRaw(objectId);
    // The member id has a different setter in relationship changes. The choice must be made at
    // compile time, since a class need have only the setter of its own branch; with a plain if,
    // both calls would have to compile for T.
    if constexpr (std::is_base_of_v<ostrel::protocol::OneToManyRelationshipChangeRequest, T>)
        request->setRelationshipIdRaw(memberId);
    else
        request->setPropertyIdRaw(memberId);
    return request;
}

// Sync must derive from Plain, because the result is held as Plain either way. Callers can then
// set the payload through Plain's setters without asking which class was made.
template <typename Plain, typename Sync>
SmartPtr<Plain> plainOrSync(int32_t objectId, int32_t propertyId, bool sync)
{
    // Both arms of the conditional need one type, hence the explicit wrap of the first. The
    // temporary behind get() lives until the end of the full expression, by which time the new
    // pointer holds the object.
    return sync ? SmartPtr<Plain>(objectChange<Sync>(objectId, propertyId).get())
                : objectChange<Plain>(objectId, propertyId);
}

} // namespace

SmartPtr<Request> enumChange(int32_t objectId, int32_t propertyId, int32_t valueId, bool sync)
{
    const auto request =
        plainOrSync<ostrel::protocol::EnumValueChangeRequest, ostrel::protocol::SyncEnumValueChangeRequest>(
            objectId, propertyId, sync);
    // Set after the class is chosen, so the plain and the synchronous change get their value id
    // from this one line.
    request->setEnumValueIdRaw(valueId);
    return asRequest(request);
}

SmartPtr<Request> pointerToObject(int32_t objectId, int32_t propertyId, int32_t targetId, bool sync)
{
    const auto request =
        plainOrSync<ostrel::protocol::SetPointerValueToObjectChangeRequest,
                    ostrel::protocol::SyncSetPointerValueToObjectChangeRequest>(objectId, propertyId, sync);
    request->setToObjectIdRaw(targetId);
    return asRequest(request);
}

SmartPtr<Request> pointerToNull(int32_t objectId, int32_t propertyId, bool sync)
{
    // The null change has no payload: the object id, the property id and the class itself say
    // everything.
    return asRequest(plainOrSync<ostrel::protocol::SetPointerValueToNullChangeRequest,
                                 ostrel::protocol::SyncSetPointerValueToNullChangeRequest>(objectId, propertyId, sync));
}

SmartPtr<Request> pointerFromData(int32_t objectId, int32_t propertyId, const std::vector<int8_t>& data)
{
    const auto request = objectChange<ostrel::protocol::SetPointerValueFromDataChangeRequest>(objectId, propertyId);
    // The bytes are not decoded here, so a damaged buffer is found out only by whoever reads the
    // request.
    request->setObjectDataRaw(data);
    return asRequest(request);
}

SmartPtr<Request> pointerFromJSON(int32_t objectId, int32_t propertyId, const std::string& text)
{
    const auto request = objectChange<ostrel::protocol::SetPointerValueFromJSONDataChangeRequest>(objectId, propertyId);
    // The text is not parsed here; undecodableJSON() depends on broken text getting through.
    request->setObjectDataRaw(base::core::String(text));
    return asRequest(request);
}

SmartPtr<Request> releaseForMove(int32_t objectId, int32_t propertyId)
{
    return asRequest(objectChange<ostrel::protocol::ReleaseItemForMoveChangeRequest>(objectId, propertyId));
}

// Names an item by its id, where insertFromData() and insertFromJSON() carry the item's content
// instead.
SmartPtr<Request> insertWithId(int32_t objectId, int32_t relationshipId, int32_t index, int32_t itemId)
{
    const auto request = objectChange<ostrel::protocol::InsertItemWithIdChangeRequest>(objectId, relationshipId);
    request->setInsertIndexRaw(index);
    request->setObjectIdToInsertRaw(itemId);
    return asRequest(request);
}

// Takes the bytes in the form objectData() yields. Neither the index nor the bytes are checked,
// which truncatedData() and undecodableData() make use of.
SmartPtr<Request> insertFromData(int32_t objectId, int32_t relationshipId, int32_t index,
                                 const std::vector<int8_t>& data)
{
    const auto request = objectChange<ostrel::protocol::InsertItemFromDataChangeRequest>(objectId, relationshipId);
    request->setInsertIndexRaw(index);
    request->setObjectDataRaw(data);
    return asRequest(request);
}

SmartPtr<Request> insertFromJSON(int32_t objectId, int32_t relationshipId, int32_t index, const std::string& text)
{
    const auto request = objectChange<ostrel::protocol::InsertItemFromJSONDataChangeRequest>(objectId, relationshipId);
    request->setInsertIndexRaw(index);
    request->setObjectDataRaw(base::core::String(text));
    return asRequest(request);
}

SmartPtr<Request> removeItem(int32_t objectId, int32_t relationshipId, int32_t index)
{
    const auto request = objectChange<ostrel::protocol::RemoveItemChangeRequest>(objectId, relationshipId);
    request->setIndexToRemoveRaw(index);
    return asRequest(request);
}

// Takes the same arguments as removeItem() and differs only in the request class, so a mix-up of
// the two compiles without complaint.
SmartPtr<Request> deleteItem(int32_t objectId, int32_t relationshipId, int32_t index)
{
    const auto request = objectChange<ostrel::protocol::DeleteItemChangeRequest>(objectId, relationshipId);
    request->setIndexToRemoveRaw(index);
    return asRequest(request);
}

SmartPtr<Request> removeAll(int32_t objectId, int32_t relationshipId)
{
    return asRequest(objectChange<ostrel::protocol::RemoveAllItemsChangeRequest>(objectId, relationshipId));
}

// Sets the object id and the operation id itself instead of using objectChange(), since an
// invocation has an operation id in place of a property or relationship id.
SmartPtr<Request> invoke(int32_t objectId, int32_t operationId, const std::vector<SmartPtr<ProtocolValue>>& arguments,
                         bool sync)
{
    SmartPtr<ostrel::protocol::InvokeOperationRequest> request =
        sync ? SmartPtr<ostrel::protocol::InvokeOperationRequest>(
                   make<ostrel::protocol::SyncInvokeOperationRequest>().get())
             : make<ostrel::protocol::InvokeOperationRequest>();
    request->setObjectIdAttributeRaw(objectId);
    request->setOperationIdRaw(operationId);
    // Inserting at the current count appends, so the arguments keep their order: three of them
    // land at 0, 1 and 2. An empty vector leaves the request without arguments.
    for (const auto& argument : arguments)
        request->insertArgument(argument.get(), request->getArgumentCount());
    return asRequest(request);
}

SmartPtr<Request> composite(const std::vector<SmartPtr<ostrel::core::ModelObject>>& items)
{
    // make() does this for the other builders. The composite comes straight from create(), so the
    // model's instance has to be obtained by hand first.
    ostrel::protocol::ProtocolModel::getInstance();
    const auto request = ostrel::protocol::CompositeRequest::create();
    // The position is read anew for each item, so the requests keep the order of the vector.
    for (const auto& item : items)
        request->insertRequest(item.get(), request->getRequestCount());
    return asRequest(request);
}

// The name and id sit in a UserInfo nested in the event, so two objects are built; userRemoved()
// needs the id alone.
SmartPtr<Request> userAdded(const std::string& name, int32_t userId)
{
    const auto info = make<ostrel::protocol::UserInfo>();
    info->setUserNameRaw(base::core::String(name));
    info->setUserIdRaw(userId);
    const auto event = make<ostrel::protocol::UserAddedEvent>();
    event->setUserInfoRaw(info.get());
    return asRequest(event);
}

SmartPtr<Request> userRemoved(int32_t userId)
{
    const auto event = make<ostrel::protocol::UserRemovedEvent>();
    event->setUserIdRaw(userId);
    return asRequest(event);
}

// Answered as a Request, unlike the values below, so it fits composite() but not the argument list
// of invoke().
SmartPtr<Request> errorValue() { return asRequest(make<ostrel::protocol::ErrorValue>()); }

SmartPtr<ProtocolValue> nullValue()
{
    return SmartPtr<ProtocolValue>(make<ostrel::protocol::NullProtocolValue>().get());
}

SmartPtr<ProtocolValue> voidValue()
{
    return SmartPtr<ProtocolValue>(make<ostrel::protocol::VoidProtocolValue>().get());
}

// Carries only the id of an object; objectValue() carries an object's content as bytes.
SmartPtr<ProtocolValue> pointerValue(int32_t objectId)
{
    const auto v = make<ostrel::protocol::PointerProtocolValue>();
    v->setPointerIdRaw(objectId);
    return SmartPtr<ProtocolValue>(v.get());
}

SmartPtr<ProtocolValue> enumValue(const std::string& enumName, int32_t valueId)
{
    const auto v = make<ostrel::protocol::EnumValueProtocolValue>();
    v->setEnumNameRaw(base::core::String(enumName));
    v->setEnumValueIdRaw(valueId);
    return SmartPtr<ProtocolValue>(v.get());
}

SmartPtr<ProtocolValue> objectValue(const std::vector<int8_t>& data)
{
    const auto v = make<ostrel::protocol::ObjectProtocolValue>();
    v->setObjectDataRaw(data);
    return SmartPtr<ProtocolValue>(v.get());
}

SmartPtr<ProtocolValue> listValue(const std::vector<SmartPtr<ProtocolValue>>& values)
{
    // Needed for the same reason as in composite(): create() is called without make().
    ostrel::protocol::ProtocolModel::getInstance();
    const auto list = ostrel::protocol::ListProtocolValue::create();
    for (const auto& v : values)
        list->insertValue(v.get(), list->getValueCount());
    return SmartPtr<ProtocolValue>(list.get());
}

// Only the element type changes, to the signed bytes that the data setters take: 0xFF becomes -1
// with the same bits.
std::vector<int8_t> objectData(ostrel::core::ModelObject* object)
{
    const std::vector<uint8_t> bytes = toBytes(object);
    return std::vector<int8_t>(bytes.begin(), bytes.end());
}

} // namespace standin::build

namespace standin::bad {

using base::core::SmartPtr;
using ostrel::protocol::Request;

// The property id and value are the caller's, so they should be valid ones if the object id is to
// be the only reason for refusal.
SmartPtr<Request> unknownObject(int32_t propertyId, int32_t value)
{
    return SmartPtr<Request>(
        build::attribute<ostrel::protocol::Int32ValueChangeRequest>(kUnknownId, propertyId, value).get());
}

SmartPtr<Request> unknownMember(int32_t objectId, int32_t value)
{
    return SmartPtr<Request>(
        build::attribute<ostrel::protocol::Int32ValueChangeRequest>(objectId, kUnknownId, value).get());
}

// The index is passed on as given, so the caller must know the relationship's size: with three
// items, 3 is the first index past the end.
SmartPtr<Request> indexOutOfRange(int32_t objectId, int32_t relationshipId, int32_t index, bool deleted)
{
    return deleted ? build::deleteItem(objectId, relationshipId, index)
                   : build::removeItem(objectId, relationshipId, index);
}

SmartPtr<Request> nonMemberOperation(int32_t objectId)
{
    return build::invoke(objectId, kUnknownId, {build::nullValue()});
}

SmartPtr<Request> truncatedData(int32_t objectId, int32_t relationshipId, ostrel::core::ModelObject* item)
{
    std::vector<int8_t> data = build::objectData(item);
    // Integer division rounds down: 9 bytes are cut to 4, and a single byte to none.
    data.resize(data.size() / 2);
    // Index 0 is valid even for an empty relationship, so the data alone is at fault.
    return build::insertFromData(objectId, relationshipId, 0, data);
}

SmartPtr<Request> undecodableData(int32_t objectId, int32_t relationshipId)
{
    // A class id far beyond any model's, then nothing.
    const std::vector<int8_t> data{0x7F, 0x7F, 0x7F, 0x01};
    return build::insertFromData(objectId, relationshipId, 0, data);
}

SmartPtr<Request> undecodableJSON(int32_t objectId, int32_t propertyId)
{
    // The text opens an object and an array and closes neither, so no JSON parser can complete it.
    return build::pointerFromJSON(objectId, propertyId, "{\"class\": [");
}

SmartPtr<Request> unknownEnumName(int32_t objectId, int32_t operationId)
{
    // The operation id should be a real one, so that the enumeration's name is what gets refused.
    return build::invoke(objectId, operationId, {build::enumValue("no_module.no_enum", 0)});
}

SmartPtr<Request> unknownEnumValueId(int32_t objectId, int32_t propertyId)
{
    return build::enumChange(objectId, propertyId, kUnknownId);
}

// Builds a perfectly ordinary change; only the caller's choice of property and value makes it one
// to refuse.
SmartPtr<Request> valueChange(int32_t objectId, int32_t propertyId, int32_t value)
{
    return SmartPtr<Request>(
        build::attribute<ostrel::protocol::Int32ValueChangeRequest>(objectId, propertyId, value).get());
}

} // namespace standin::bad
