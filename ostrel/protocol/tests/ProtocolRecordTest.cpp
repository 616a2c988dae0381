// The wire records of the protocol classes: golden bytes of the compact
// encoding, and the same bytes read back through the protocol model.

#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/BoolArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/ByteArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/DeleteItemChangeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/EnumValueChangeRequest.h"
#include "ostrel/protocol/requests/ErrorValue.h"
#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemFromDataChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemFromJSONDataChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "ostrel/protocol/requests/Int16ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/LoginRefusedResponse.h"
#include "ostrel/protocol/requests/LoginRequest.h"
#include "ostrel/protocol/requests/LoginSucceededResponse.h"
#include "ostrel/protocol/requests/ReleaseItemForMoveChangeRequest.h"
#include "ostrel/protocol/requests/RemoveAllItemsChangeRequest.h"
#include "ostrel/protocol/requests/RemoveItemChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueFromDataChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToObjectChangeRequest.h"
#include "ostrel/protocol/requests/StringArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"
#include "ostrel/protocol/requests/UUIDValueChangeRequest.h"
#include "ostrel/protocol/requests/UserAddedEvent.h"
#include "ostrel/protocol/requests/UserInfo.h"
#include "ostrel/protocol/requests/UserRemovedEvent.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/ByteArrayProtocolValue.h"
#include "ostrel/protocol/values/ByteProtocolValue.h"
#include "ostrel/protocol/values/DoubleArrayProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/EnumValueProtocolValue.h"
#include "ostrel/protocol/values/FloatProtocolValue.h"
#include "ostrel/protocol/values/Int16ProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/Int64ProtocolValue.h"
#include "ostrel/protocol/values/ListProtocolValue.h"
#include "ostrel/protocol/values/NullProtocolValue.h"
#include "ostrel/protocol/values/ObjectProtocolValue.h"
#include "ostrel/protocol/values/PointerProtocolValue.h"
#include "ostrel/protocol/values/StringArrayProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"
#include "ostrel/protocol/values/UUIDProtocolValue.h"
#include "ostrel/protocol/values/VoidProtocolValue.h"
#include "ostrel_protocol/OstrelProtocolModule.h"
#include "ostrel_protocol/SyncInt64ValueChangeRequest.h"
#include "ostrel_protocol/SyncSetPointerValueToNullChangeRequest.h"
#include "ostrel_protocol/SyncSetPointerValueToObjectChangeRequest.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using namespace ostrel::protocol;

template <typename T>
SmartPtr<T> make()
{
    // Makes sure that the model is there before the object is built, so a test can call this
    // helper first without any set-up of its own.
    ProtocolModel::getInstance();
    const SmartPtr<T> object = ostrel::core::make<T>();
    return object;
}

// Gives the form in which the expected records are written: two upper-case digits for each byte,
// one space between them and none at the end.
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        // Four characters are exactly two digits, the space and the closing zero of snprintf. A
        // longer format would be cut without an error.
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", b);
        out += text;
    }
    // Drops the space after the last byte. The guard is needed because pop_back on an empty string
    // is undefined.
    if (!out.empty())
        out.pop_back();
    return out;
}

// Writes the complete record, starting with the four bytes of the class id.
std::vector<uint8_t> encode(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    return bytes;
}

SmartPtr<ModelObject> decode(const std::vector<uint8_t>& bytes)
{
    SmartPtr<ModelObject> object;
    // Reading starts from the definition of the general object class, and the class id in the
    // bytes picks the actual class. One function can thus read any record of the table, and the
    // callers find out by a cast or the class definition what they got.
    ProtocolModel::getInstance()->getCoreModule()->getObjectClass()->readObjectFromBytes(
        object, bytes, ostrel::core::ReadOptions::DEFAULT);
    return object;
}

// A change request of the object 7 and its member 120 (0x78).
template <typename T>
SmartPtr<T> change()
{
    // Works for any class that has these two setters, sync classes included. The two fields come
    // first after the class id, so each record built this way goes on with 00 00 00 07 00 00 00
    // 78.
    SmartPtr<T> request = make<T>();
    request->setObjectIdAttributeRaw(7);
    request->setPropertyIdRaw(120);
    return request;
}

// An edit of the relationship 40 (0x28) of the object 7.
template <typename T>
SmartPtr<T> edit()
{
    // Same layout as a change, but the second number names a relationship and is written as 00 00
    // 00 28.
    SmartPtr<T> request = make<T>();
    request->setObjectIdAttributeRaw(7);
    request->setRelationshipIdRaw(40);
    return request;
}

// For "a" and 1 the record is 00 00 00 10 for the class, 00 00 00 01 61 for the name and 00 00 00
// 01 for the id. It turns up unchanged inside the records that hold a user.
SmartPtr<UserInfo> user(const char* name, int32_t id)
{
    SmartPtr<UserInfo> info = make<UserInfo>();
    info->setUserNameRaw(name);
    info->setUserIdRaw(id);
    return info;
}

// One row of the table: a label for the failure trace, a function that makes the object, and the
// record it must give. The record text has to follow the format of hex exactly, since the two are
// compared as strings.
struct Record {
    const char* name;
    // A function and not a finished object, so that each object is made when its row is tested and
    // released right after.
    std::function<SmartPtr<ModelObject>()> build;
    const char* bytes;
};

// The expected records are the contract with the other side of the connection. If one changes,
// peers built from the earlier layout can no longer read it, so a failing row calls for a look at
// the encoder before the table.
const std::vector<Record>& records()
{
    // Built once at the first call and handed out by reference; the static keeps it alive for the
    // callers.
    static const std::vector<Record> table{
        // ---- attribute value changes
        {"bool change",
         [] {
             // A bool takes a single byte, so the record is 13 bytes long: three int32 numbers and
             // 01. Fields are not padded to four bytes.
             auto r = change<BoolValueChangeRequest>();
             r->setValueRaw(true);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 23 00 00 00 07 00 00 00 78 01"},
        {"int64 change",
         [] {
             // The eight bytes of the number all differ, so the record shows the byte order: most
             // significant first.
             auto r = change<Int64ValueChangeRequest>();
             r->setValueRaw(0x0102030405060708);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 2B 00 00 00 07 00 00 00 78 01 02 03 04 05 06 07 08"},
        {"sync int64 change",
         [] {
             // Same content as the row before. Only the class id changes, from 2B to 25, and with
             // it the reader picks the sync class.
             auto r = change<SyncInt64ValueChangeRequest>();
             r->setValueRaw(0x0102030405060708);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 25 00 00 00 07 00 00 00 78 01 02 03 04 05 06 07 08"},
        {"enum change writes the value id",
         [] {
             // An enum value travels as a plain int32 without the name of its enum. The id may be
             // negative: -1 gives FF FF FF FF.
             auto r = change<EnumValueChangeRequest>();
             r->setEnumValueIdRaw(-1);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 40 00 00 00 07 00 00 00 78 FF FF FF FF"},
        {"float change",
         [] {
             // 0.5 has an exact IEEE form, 3F 00 00 00, so the row tests the byte order without
             // any rounding.
             auto r = change<FloatValueChangeRequest>();
             r->setValueRaw(0.5f);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 5C 00 00 00 07 00 00 00 78 3F 00 00 00"},
        {"double change", [] { return SmartPtr<ModelObject>(DoubleValueChangeRequest::create(7, 120, 1.0)); },
         "00 00 00 52 00 00 00 07 00 00 00 78 3F F0 00 00 00 00 00 00"},
        {"string change",
         [] {
             // Text is written as an int32 length followed by the characters, with no closing zero
             // byte.
             auto r = change<StringValueChangeRequest>();
             r->setValueRaw("ab");
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 16 00 00 00 07 00 00 00 78 00 00 00 02 61 62"},
        {"UUID change",
         [] {
             auto r = change<UUIDValueChangeRequest>();
             std::array<uint8_t, 16> id{};
             // Fills the id with F0 to FF so that a swapped or missing byte would show. A UUID has
             // a fixed size, so its 16 bytes follow without a length.
             for (size_t i = 0; i < id.size(); ++i)
                 id[i] = static_cast<uint8_t>(0xF0 + i);
             r->setValueRaw(base::core::UUID(id));
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 6C 00 00 00 07 00 00 00 78 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF"},
        {"empty string array change", [] { return SmartPtr<ModelObject>(change<StringArrayValueChangeRequest>()); },
         "00 00 00 46 00 00 00 07 00 00 00 78 00 00 00 00"},
        {"nine bools pack into two bytes, the first in the top bit",
         [] {
             // The first eight flags read 1011 0001, which is B1. The ninth starts a new byte as
             // 1000 0000, which is 80. The count written is 9 and not 2, because the bytes alone
             // would not tell how many of the last bits are used.
             auto r = change<BoolArrayValueChangeRequest>();
             r->setValueRaw({true, false, true, true, false, false, false, true, true});
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 45 00 00 00 07 00 00 00 78 00 00 00 09 B1 80"},
        {"int16 array change",
         [] {
             // Array elements take two bytes each, so -2 is FF FE. A single int16 value is written
             // as four bytes instead, as its own row further down shows.
             auto r = change<Int16ArrayValueChangeRequest>();
             r->setValueRaw({-2, 3});
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 3D 00 00 00 07 00 00 00 78 00 00 00 02 FF FE 00 03"},
        {"byte array change",
         [] {
             // The elements are signed, so -1 is given here and FF is written, one byte for each
             // element.
             auto r = change<ByteArrayValueChangeRequest>();
             r->setValueRaw({1, -1});
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 37 00 00 00 07 00 00 00 78 00 00 00 02 01 FF"},
        // ---- relationship and pointer changes
        {"remove item",
         [] {
             auto r = edit<RemoveItemChangeRequest>();
             r->setIndexToRemoveRaw(2);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 1D 00 00 00 07 00 00 00 28 00 00 00 02"},
        {"delete item",
         [] {
             // The fields equal those of the removal before it; the class id 76 in place of 1D is
             // what makes it a deletion.
             auto r = edit<DeleteItemChangeRequest>();
             r->setIndexToRemoveRaw(2);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 76 00 00 00 07 00 00 00 28 00 00 00 02"},
        {"remove all items: no index", [] { return SmartPtr<ModelObject>(edit<RemoveAllItemsChangeRequest>()); },
         "00 00 00 6D 00 00 00 07 00 00 00 28"},
        {"insert item with id",
         [] {
             // The index comes before the id in the record: 1, then 9. Both are int32, so an
             // exchange would still be readable and would only show in a comparison like this one.
             auto r = edit<InsertItemWithIdChangeRequest>();
             r->setInsertIndexRaw(1);
             r->setObjectIdToInsertRaw(9);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 26 00 00 00 07 00 00 00 28 00 00 00 01 00 00 00 09"},
        {"insert item from empty data",
         [] {
             // The data is left unset and still takes up four bytes, the length 0. Fields at their
             // default are not skipped.
             auto r = edit<InsertItemFromDataChangeRequest>();
             r->setInsertIndexRaw(1);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 32 00 00 00 07 00 00 00 28 00 00 00 01 00 00 00 00"},
        {"insert item from JSON data",
         [] {
             // JSON goes as text under the same rule as other strings: length 2, then 7B 7D for
             // the braces.
             auto r = edit<InsertItemFromJSONDataChangeRequest>();
             r->setInsertIndexRaw(0);
             r->setObjectDataRaw("{}");
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 54 00 00 00 07 00 00 00 28 00 00 00 00 00 00 00 02 7B 7D"},
        {"set pointer to object",
         [] {
             // The target is named by its id alone, 12 or 0C, and nothing of the object itself is
             // in the record.
             auto r = change<SetPointerValueToObjectChangeRequest>();
             r->setToObjectIdRaw(12);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 57 00 00 00 07 00 00 00 78 00 00 00 0C"},
        {"sync set pointer to object",
         [] {
             auto r = change<SyncSetPointerValueToObjectChangeRequest>();
             r->setToObjectIdRaw(12);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 3B 00 00 00 07 00 00 00 78 00 00 00 0C"},
        {"set pointer to null", [] { return SmartPtr<ModelObject>(change<SetPointerValueToNullChangeRequest>()); },
         "00 00 00 33 00 00 00 07 00 00 00 78"},
        {"sync set pointer to null",
         [] { return SmartPtr<ModelObject>(change<SyncSetPointerValueToNullChangeRequest>()); },
         "00 00 00 55 00 00 00 07 00 00 00 78"},
        {"release item for move", [] { return SmartPtr<ModelObject>(change<ReleaseItemForMoveChangeRequest>()); },
         "00 00 00 77 00 00 00 07 00 00 00 78"},
        {"set pointer from data: member 55 as bytes",
         [] {
             // The bytes 41 42 and the text "AB" of the next row give the same record after the
             // class id. Only 3E or 6A at the front tells the reader whether to make a byte array
             // or a string.
             auto r = change<SetPointerValueFromDataChangeRequest>();
             r->setObjectDataRaw({0x41, 0x42});
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 3E 00 00 00 07 00 00 00 78 00 00 00 02 41 42"},
        {"set pointer from JSON data: member 55 as text",
         [] {
             auto r = change<SetPointerValueFromJSONDataChangeRequest>();
             r->setObjectDataRaw("AB");
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 6A 00 00 00 07 00 00 00 78 00 00 00 02 41 42"},
        // ---- invocations and composites
        {"invocation without arguments",
         [] {
             // Built by hand because an invocation names an operation in the place where a change
             // names a property. 500 is 0x1F4, and the empty argument list is just its terminator
             // 00 00 00 03, with no count.
             auto r = make<InvokeOperationRequest>();
             r->setObjectIdAttributeRaw(7);
             r->setOperationIdRaw(500);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 27 00 00 00 07 00 00 01 F4 00 00 00 03"},
        {"invocation with a null and an int32 argument",
         [] {
             auto r = make<InvokeOperationRequest>();
             r->setObjectIdAttributeRaw(7);
             r->setOperationIdRaw(500);
             // The pointer passed in comes from a temporary that is gone after this statement.
             // That works because the list takes a reference of its own.
             r->insertArgument(make<NullProtocolValue>().get(), 0);
             auto i = make<Int32ProtocolValue>();
             // The arguments follow as full records with their class ids: 13 for the null, which
             // has no content, then 58 with -2 as FF FF FF FE. The terminator closes the list.
             i->setValueRaw(-2);
             r->insertArgument(i.get(), 1);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 27 00 00 00 07 00 00 01 F4 00 00 00 13 00 00 00 58 FF FF FF FE 00 00 00 03"},
        {"composite with one request",
         [] {
             auto c = CompositeRequest::create();
             auto r = change<BoolValueChangeRequest>();
             // The false flag is one 00 byte directly before the terminator, so the record ends in
             // 00 00 00 00 03: one byte of value and four of terminator.
             r->setValueRaw(false);
             c->insertRequest(r.get(), 0);
             return SmartPtr<ModelObject>(c);
         },
         "00 00 00 5F 00 00 00 23 00 00 00 07 00 00 00 78 00 00 00 00 03"},
        {"composite holding a plain model object",
         [] {
             auto c = CompositeRequest::create();
             // A user info is not a request, yet the composite writes it like any other item, with
             // its class id 10 in front.
             c->insertRequest(user("a", 1).get(), 0);
             return SmartPtr<ModelObject>(c);
         },
         "00 00 00 5F 00 00 00 10 00 00 00 01 61 00 00 00 01 00 00 00 03"},
        // ---- values
        {"true",
         [] {
             auto v = make<BoolProtocolValue>();
             v->setValueRaw(true);
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 18 01"},
        {"int16 -2",
         [] {
             // A single int16 is widened to an int32 with its sign, so -2 becomes FF FF FF FE. Two
             // bytes would fit the value but not the format.
             auto v = make<Int16ProtocolValue>();
             v->setValueRaw(-2);
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 60 FF FF FF FE"},
        {"byte -1 as four bytes",
         [] {
             auto v = make<ByteProtocolValue>();
             v->setValueRaw(-1);
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 29 FF FF FF FF"},
        {"int64",
         [] {
             auto v = make<Int64ProtocolValue>();
             v->setValueRaw(-2);
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 30 FF FF FF FF FF FF FF FE"},
        {"float",
         [] {
             // 1.5 is 3F C0 00 00 in IEEE form, with more than one byte set, so a reversed order
             // can be seen.
             auto v = make<FloatProtocolValue>();
             v->setValueRaw(1.5f);
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 28 3F C0 00 00"},
        {"double",
         [] {
             // -2.0 sets the sign bit and gives C0 followed by seven zero bytes.
             auto v = make<DoubleProtocolValue>();
             v->setValueRaw(-2.0);
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 4C C0 00 00 00 00 00 00 00"},
        {"string",
         [] {
             auto v = make<StringProtocolValue>();
             v->setValueRaw("hi");
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 2C 00 00 00 02 68 69"},
        {"UUID", [] { return SmartPtr<ModelObject>(make<UUIDProtocolValue>()); },
         "00 00 00 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"enum value with an empty name", [] { return SmartPtr<ModelObject>(EnumValueProtocolValue::create("", 5)); },
         "00 00 00 15 00 00 00 00 00 00 00 05"},
        {"pointer",
         [] {
             auto v = make<PointerProtocolValue>();
             v->setPointerIdRaw(33);
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 51 00 00 00 21"},
        {"object data",
         [] {
             // Object data is opaque at this level: a length and the bytes, which are not read as
             // a record even if they look like one.
             auto v = make<ObjectProtocolValue>();
             v->setObjectDataRaw({0x10});
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 24 00 00 00 01 10"},
        {"byte array", [] { return SmartPtr<ModelObject>(make<ByteArrayProtocolValue>()); }, "00 00 00 48 00 00 00 00"},
        {"double array",
         [] {
             // The array count is in elements, so 1 stands before eight bytes of the double 1.0,
             // 3F F0 and six zeros.
             auto v = make<DoubleArrayProtocolValue>();
             v->setValue({1.0});
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 1F 00 00 00 01 3F F0 00 00 00 00 00 00"},
        {"string array",
         [] {
             auto v = make<StringArrayProtocolValue>();
             // Each element has its own length. The empty string adds only four zero bytes, and
             // the count 2 keeps it from being taken for the end of the array.
             v->setValueRaw({String("x"), String()});
             return SmartPtr<ModelObject>(v);
         },
         "00 00 00 61 00 00 00 02 00 00 00 01 78 00 00 00 00"},
        {"empty list", [] { return SmartPtr<ModelObject>(ListProtocolValue::create()); }, "00 00 00 34 00 00 00 03"},
        {"list inside a list, inline with its own terminator",
         [] {
             auto outer = ListProtocolValue::create();
             auto inner = ListProtocolValue::create();
             auto i = make<Int32ProtocolValue>();
             i->setValueRaw(7);
             // The inner list is written where it stands: 34 for the outer, 34 for the inner, 58
             // and 7 for the number, then one terminator for each list. With a single terminator
             // the outer list would stay open.
             inner->insertValue(i.get(), 0);
             outer->insertValue(inner.get(), 0);
             return SmartPtr<ModelObject>(outer);
         },
         "00 00 00 34 00 00 00 34 00 00 00 58 00 00 00 07 00 00 00 03 00 00 00 03"},
        {"null", [] { return SmartPtr<ModelObject>(make<NullProtocolValue>()); }, "00 00 00 13"},
        {"void", [] { return SmartPtr<ModelObject>(make<VoidProtocolValue>()); }, "00 00 00 1E"},
        // ---- login, users and events
        {"login request with empty user name and password",
         [] {
             auto r = make<LoginRequest>();
             // User name and password are left unset and give two zero lengths; the semaphore name
             // follows with length 3. The reader finds it only because the empty fields are
             // written.
             r->setResponseQueueCapacitySemaphoreNameRaw("sem");
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 4F 00 00 00 00 00 00 00 00 00 00 00 03 73 65 6D"},
        {"login succeeded without other users",
         [] {
             // The list of users stands in the middle of the fields, not at the end. After the
             // user id 3 and the bit count 8 comes the terminator of the empty list, then the
             // semaphore name "q". The first 00 00 00 03 is thus an id and the second one the
             // terminator; position alone tells them apart.
             auto r = make<LoginSucceededResponse>();
             r->setDocumentDataRaw({1, 2});
             r->setActualUserNameRaw("u");
             r->setUserIdRaw(3);
             r->setClientIdBitCountRaw(8);
             r->setRequestQueueCapacitySemaphoreNameRaw("q");
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 1A 00 00 00 02 01 02 00 00 00 01 75 00 00 00 03 00 00 00 08 00 00 00 03 00 00 00 01 71"},
        {"login succeeded with a user",
         [] {
             auto r = make<LoginSucceededResponse>();
             r->setUserIdRaw(3);
             // The user is placed between the bit count and the terminator as a complete record.
             // The unset fields around it appear as zero lengths and a zero number, with the empty
             // semaphore name at the very end.
             r->insertUser(user("a", 9).get(), 0);
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 1A 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 10 00 00 00 01 61 00 00 00 09 "
         "00 00 00 03 00 00 00 00"},
        {"login refused",
         [] {
             auto r = make<LoginRefusedResponse>();
             r->setReasonRaw("no");
             return SmartPtr<ModelObject>(r);
         },
         "00 00 00 79 00 00 00 02 6E 6F"},
        {"user info", [] { return SmartPtr<ModelObject>(user("bo", -1)); },
         "00 00 00 10 00 00 00 02 62 6F FF FF FF FF"},
        {"error value", [] { return SmartPtr<ModelObject>(make<ErrorValue>()); }, "00 00 00 17"},
        {"user added",
         [] {
             auto e = make<UserAddedEvent>();
             // A single contained object is written in place with its class id and without a
             // terminator, because it is one object and not a list. The event must hold on to the
             // user, as the pointer passed comes from a temporary.
             e->setUserInfoRaw(user("a", 2).get());
             return SmartPtr<ModelObject>(e);
         },
         "00 00 00 4B 00 00 00 10 00 00 00 01 61 00 00 00 02"},
        {"user removed",
         [] {
             auto e = make<UserRemovedEvent>();
             e->setUserIdRaw(4);
             return SmartPtr<ModelObject>(e);
         },
         "00 00 00 50 00 00 00 04"},
    };
    return table;
}

// Checks each row in two directions: the object must give the expected bytes, and the object read
// from them must give the same bytes again. A field that the reader dropped would show in the
// second comparison, with no need to look at each getter.
TEST(ProtocolRecords, GoldenBytesAndReadingThemBack)
{
    for (const Record& record : records()) {
        // Puts the label of the row into each failure, as the loop would otherwise not say which
        // record went wrong.
        SCOPED_TRACE(record.name);
        const SmartPtr<ModelObject> object = record.build();
        const std::vector<uint8_t> bytes = encode(object.get());
        EXPECT_EQ(hex(bytes), record.bytes);
        // Reads what was just written, not the text from the table. If the first comparison has
        // failed, later failures of the same row may only follow from it.
        const SmartPtr<ModelObject> read = decode(bytes);
        ASSERT_NE(read.get(), nullptr);
        // Compares the definitions by pointer, so a plain class read as its sync partner fails
        // here too.
        EXPECT_EQ(read->getClassDefinition(), object->getClassDefinition());
        EXPECT_EQ(hex(encode(read.get())), record.bytes) << "the object read writes the same bytes";
    }
}

// The round trip above would not notice two fields that are swapped both in writing and in
// reading. Here the bytes are given by hand and the getters are asked for the values.
TEST(ProtocolRecords, ReadRequestsCarryTheirFields)
{
    // In groups of four: class 3E, object 7, property 12 and length 2, followed by the two data
    // bytes.
    const SmartPtr<ModelObject> bytes = decode({0, 0, 0, 0x3E, 0, 0, 0, 7, 0, 0, 0, 0x0C, 0, 0, 0, 2, 0x41, 0x42});
    auto* data = dynamic_cast<SetPointerValueFromDataChangeRequest*>(bytes.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getObjectIdAttribute(), 7);
    EXPECT_EQ(data->getPropertyId(), 12);
    EXPECT_EQ(data->getObjectData(), (std::vector<int8_t>{0x41, 0x42}));

    // Differs from the first record in the class id only, 6A in place of 3E, and the same data now
    // has to come out as the string "AB".
    const SmartPtr<ModelObject> text = decode({0, 0, 0, 0x6A, 0, 0, 0, 7, 0, 0, 0, 0x0C, 0, 0, 0, 2, 0x41, 0x42});
    auto* json = dynamic_cast<SetPointerValueFromJSONDataChangeRequest*>(text.get());
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(json->getObjectData().toStdString(), "AB");

    // The bytes are those of the table row with one user. The values that matter are the 10 that
    // starts the user, its name 61, its id 9 and the 3 that ends the list.
    const SmartPtr<ModelObject> login = decode({0, 0, 0,    0x1A, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0,
                                                0, 0, 0x10, 0,    0, 0, 1, 0x61, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 0});
    auto* response = dynamic_cast<LoginSucceededResponse*>(login.get());
    ASSERT_NE(response, nullptr);
    // Fatal because the next lines take item 0, which is outside an empty list.
    ASSERT_EQ(response->getUserCount(), 1u);
    EXPECT_EQ(response->getUser(0)->getUserName().toStdString(), "a");
    EXPECT_EQ(response->getUser(0)->getUserId(), 9);
    // A user in the response's list has no owner link, in contrast to the user of an added event,
    // which belongs to the event.
    EXPECT_EQ(response->getUser(0)->getOwnerLink(), nullptr) << "the users are shared";
}

// Writing and reading are not equally strict: an event whose user is unset can be written, but the
// result cannot be read. Code that sends such an event gets no error on its own side.
TEST(ProtocolRecords, AnEventWithoutItsUserWritesTheNullMarkerAndIsRefusedOnReading)
{
    const SmartPtr<UserAddedEvent> event = make<UserAddedEvent>();
    const std::vector<uint8_t> bytes = encode(event.get());
    // Where the class id of the user would stand there are four zero bytes, and nothing follows
    // them.
    EXPECT_EQ(hex(bytes), "00 00 00 4B 00 00 00 00");
    EXPECT_THROW(decode(bytes), ostrel::core::NullValueNotAllowedException);
}

// Setting the user does more than store a pointer: it links the user to the event, so the owner
// can be found from the user's side.
TEST(ProtocolRecords, TheContainedUserBelongsToItsEvent)
{
    const SmartPtr<UserAddedEvent> event = make<UserAddedEvent>();
    const SmartPtr<UserInfo> info = user("a", 2);
    event->setUserInfoRaw(info.get());
    // The event keeps the very object it was given, not a copy, so a later change to it would be
    // seen through the event.
    EXPECT_EQ(event->getUserInfo(), info.get());
    // Null would mean that the user is not contained anywhere. The check is fatal as the link is
    // followed on the next line.
    ASSERT_NE(info->getOwnerLink(), nullptr);
    EXPECT_EQ(info->getOwnerLink()->getOwner(), event.get());
    EXPECT_EQ(info->getParent(), event.get());
}

} // namespace
