// What the hand-written request classes answer: the items and targets that
// requests name or carry, the removal flag and the invocation of an
// operation.

#include "ostrel/core/manager/User.h"
#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolExceptions.h"
#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/DeleteItemChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemFromDataChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemFromJSONDataChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/RemoveItemChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueFromDataChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToObjectChangeRequest.h"
#include "ostrel/protocol/requests/UserInfo.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/NullProtocolValue.h"
#include "ostrel_protocol/SyncInvokeOperationRequest.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/types/PrimitiveTypes.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using namespace ostrel::protocol;

template <typename T>
SmartPtr<T> make()
{
    ProtocolModel::getInstance();
    const SmartPtr<T> object = ostrel::core::make<T>();
    return object;
}

SmartPtr<UserInfo> user(const char* name, int32_t id)
{
    SmartPtr<UserInfo> info = make<UserInfo>();
    info->setUserNameRaw(name);
    info->setUserIdRaw(id);
    return info;
}

// Mirrors a model of user_info objects by id and converts boxed int32
// arguments.
class StubContext final : public ClientOrServer {
public:
    ModelObject* findObject(int32_t objectId) override
    {
        const auto it = mObjects.find(objectId);
        return it == mObjects.end() ? nullptr : it->second.get();
    }
    ostrel::core::ReadOptions* getReadOptions() override { return ostrel::core::ReadOptions::DEFAULT; }
    ostrel::core::Model* getModel() override { return ProtocolModel::getInstance(); }
    SmartPtr<ProtocolValue> toProtocolValue(Object* value) override
    {
        ++mConversions;
        auto* number = dynamic_cast<base::core::Int32*>(value);
        if (!number)
            return nullptr;
        const SmartPtr<Int32ProtocolValue> converted = make<Int32ProtocolValue>();
        converted->setValueRaw(number->intValue());
        return converted;
    }
    ostrel::core::ObjectManager* getObjectManager() const override { return nullptr; }
    SmartPtr<ostrel::core::User> makeUser(const base::core::String&, int32_t) override { return nullptr; }
    void processResponse(ModelObject*) override {}
    void receiveReply(SmartPtr<Object>) override {}

    std::map<int32_t, SmartPtr<ModelObject>> mObjects;
    int mConversions = 0;
};

std::string expectRefusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const InvalidRequestException& e) {
        return e.getMessage().toStdString();
    } catch (const base::core::Exception& e) {
        return "other: " + e.toString().toStdString();
    }
    return "accepted";
}

TEST(Requests, ItemsAndTargetsNamedById)
{
    StubContext context;
    const SmartPtr<UserInfo> known = user("a", 1);
    context.mObjects[12] = known;

    const SmartPtr<InsertItemWithIdChangeRequest> insert = make<InsertItemWithIdChangeRequest>();
    insert->setObjectIdToInsertRaw(12);
    EXPECT_EQ(insert->itemToInsert(&context).get(), known.get());
    insert->setObjectIdToInsertRaw(5);
    EXPECT_EQ(expectRefusal([&] { insert->itemToInsert(&context); }),
              "No object with id 5 found to insert into 1-many relationship");

    const SmartPtr<SetPointerValueToObjectChangeRequest> pointer = make<SetPointerValueToObjectChangeRequest>();
    pointer->setToObjectIdRaw(12);
    EXPECT_EQ(pointer->newTarget(&context).get(), known.get());
    pointer->setToObjectIdRaw(-3);
    EXPECT_EQ(expectRefusal([&] { pointer->newTarget(&context); }), "Object with id -3 not found");

    EXPECT_EQ(make<SetPointerValueToNullChangeRequest>()->newTarget(&context).get(), nullptr);
}

TEST(Requests, ObjectsCarriedAsDataOrJSON)
{
    StubContext context;
    std::vector<uint8_t> encoded;
    user("ann", 5)->writeToBytes(encoded, ostrel::core::WriteOptions::DEFAULT);
    const std::vector<int8_t> data(encoded.begin(), encoded.end());

    const SmartPtr<InsertItemFromDataChangeRequest> insert = make<InsertItemFromDataChangeRequest>();
    insert->setObjectDataRaw(data);
    const SmartPtr<ModelObject> item = insert->itemToInsert(&context);
    auto* decoded = dynamic_cast<UserInfo*>(item.get());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getUserName().toStdString(), "ann");
    EXPECT_EQ(decoded->getUserId(), 5);

    const SmartPtr<SetPointerValueFromDataChangeRequest> pointer = make<SetPointerValueFromDataChangeRequest>();
    pointer->setObjectDataRaw(data);
    EXPECT_NE(dynamic_cast<UserInfo*>(pointer->newTarget(&context).get()), nullptr);

    const char* json = "{ class : \"ostrel_protocol.user_info(16)\", data : { \"user_name(16)\" : \"bo\", "
                       "\"user_id(17)\" : 7 } }";
    const SmartPtr<InsertItemFromJSONDataChangeRequest> insertJSON = make<InsertItemFromJSONDataChangeRequest>();
    insertJSON->setObjectDataRaw(json);
    const SmartPtr<ModelObject> fromJSON = insertJSON->itemToInsert(&context);
    ASSERT_NE(dynamic_cast<UserInfo*>(fromJSON.get()), nullptr);
    EXPECT_EQ(static_cast<UserInfo*>(fromJSON.get())->getUserName().toStdString(), "bo");
    EXPECT_EQ(static_cast<UserInfo*>(fromJSON.get())->getUserId(), 7);

    const SmartPtr<SetPointerValueFromJSONDataChangeRequest> pointerJSON =
        make<SetPointerValueFromJSONDataChangeRequest>();
    pointerJSON->setObjectDataRaw(json);
    EXPECT_NE(dynamic_cast<UserInfo*>(pointerJSON->newTarget(&context).get()), nullptr);
}

TEST(Requests, DataThatDoesNotDecodeIsRefused)
{
    StubContext context;
    const std::string prefix = "Could not deserialize object from data sent by server: ";
    const std::vector<std::vector<int8_t>> badData{
        {},                                  // nothing
        {0, 0, 0, 16, 0, 0, 0, 9, 0x61},     // the name ends early
        {0, 0, 0x7F, 0x7F},                  // no such class
        {0, 0, 0, 16, -1, -1, -1, -1, 0, 0}, // a negative length
    };
    for (const auto& data : badData) {
        const SmartPtr<InsertItemFromDataChangeRequest> insert = make<InsertItemFromDataChangeRequest>();
        insert->setObjectDataRaw(data);
        EXPECT_EQ(expectRefusal([&] { insert->itemToInsert(&context); }).rfind(prefix, 0), 0u) << data.size();
        const SmartPtr<SetPointerValueFromDataChangeRequest> pointer = make<SetPointerValueFromDataChangeRequest>();
        pointer->setObjectDataRaw(data);
        EXPECT_EQ(expectRefusal([&] { pointer->newTarget(&context); }).rfind(prefix, 0), 0u) << data.size();
    }
    for (const char* json : {"", "{ class : \"ostrel_protocol.no_such_class\", data : { } }",
                             "{ class : \"ostrel_protocol.user_info(16)\", data : { \"user_id(17)\" : \"x\" } }"}) {
        const SmartPtr<InsertItemFromJSONDataChangeRequest> insert = make<InsertItemFromJSONDataChangeRequest>();
        insert->setObjectDataRaw(json);
        const std::string message = expectRefusal([&] { insert->itemToInsert(&context); });
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << json << ": " << message;
    }
}

TEST(Requests, OnlyTheDeleteRequestDeletesTheRemovedItem)
{
    EXPECT_FALSE(make<RemoveItemChangeRequest>()->deletesItem());
    EXPECT_TRUE(make<DeleteItemChangeRequest>()->deletesItem());
    const SmartPtr<RemoveItemChangeRequest> asBase(make<DeleteItemChangeRequest>().get());
    EXPECT_TRUE(asBase->deletesItem());
}

// An operation of the mirrored model with member id 500.
class Ping final : public ostrel::core::OperationDefinition {
public:
    Ping() : OperationDefinition("ping", 500) {}
    ostrel::core::ClassDefinition* getOwnerClass() const override { return nullptr; }
    bool operationFlag() const override { return false; }
    ostrel::core::Type* getReturnType() const override { return ostrel::core::VoidType::instance(); }
    void invoke(SmartPtr<Object>& result, ModelObject*, const std::vector<SmartPtr<Object>>&) override
    {
        result = nullptr;
    }
};

TEST(Requests, AnInvocationNamesObjectAndOperationAndConvertsItsArguments)
{
    StubContext context;
    const SmartPtr<UserInfo> target = user("a", 1);
    target->setObjectId(7);
    const SmartPtr<Ping> ping(new Ping());
    const std::vector<SmartPtr<Object>> arguments{nullptr, SmartPtr<Object>(new base::core::Int32(-2)), nullptr};

    const SmartPtr<InvokeOperationRequest> request =
        InvokeOperationRequest::create(target.get(), ping.get(), arguments.data(), arguments.size(), &context);
    EXPECT_EQ(request->getObjectIdAttribute(), 7);
    EXPECT_EQ(request->getOperationId(), 500);
    ASSERT_EQ(request->getArgumentCount(), 3u);
    EXPECT_NE(dynamic_cast<NullProtocolValue*>(request->getArgument(0)), nullptr);
    ASSERT_NE(dynamic_cast<Int32ProtocolValue*>(request->getArgument(1)), nullptr);
    EXPECT_EQ(static_cast<Int32ProtocolValue*>(request->getArgument(1))->getValue(), -2);
    EXPECT_NE(dynamic_cast<NullProtocolValue*>(request->getArgument(2)), nullptr);
    EXPECT_EQ(context.mConversions, 1) << "null arguments need no conversion";
    EXPECT_FALSE(request->isSync());

    // A value the context cannot convert still leaves no empty item.
    const std::vector<SmartPtr<Object>> unconvertible{SmartPtr<Object>(new base::core::Float(1.0f))};
    const SmartPtr<SyncInvokeOperationRequest> sync = make<SyncInvokeOperationRequest>();
    sync->setInvocation(target.get(), ping.get(), unconvertible.data(), unconvertible.size(), &context);
    ASSERT_EQ(sync->getArgumentCount(), 1u);
    EXPECT_NE(dynamic_cast<NullProtocolValue*>(sync->getArgument(0)), nullptr);
    EXPECT_TRUE(sync->isSync());

    const SmartPtr<InvokeOperationRequest> none =
        InvokeOperationRequest::create(target.get(), ping.get(), nullptr, 0, nullptr);
    EXPECT_EQ(none->getArgumentCount(), 0u);
}

} // namespace
