// The side of the link that applies protocol objects: what the protocol
// classes ask of it to resolve object ids, to decode the objects that a
// request carries and to convert operation arguments. The client of the
// link implements it; every call runs on its object manager's thread.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace ostrel::core {
class Model;
class ModelObject;
class ObjectManager;
class OperationDefinition;
class ReadOptions;
class User;
} // namespace ostrel::core

namespace ostrel::protocol {

class ProtocolValue;

class ClientOrServer {
public:
    virtual ~ClientOrServer() = default;

    // The object with the id in the mirrored model, or null.
    virtual core::ModelObject* findObject(int32_t objectId) = 0;
    // The read options of the objects that requests carry.
    virtual core::ReadOptions* getReadOptions() = 0;
    // The model of the mirrored document.
    virtual core::Model* getModel() = 0;
    // The protocol value that carries a model value.
    virtual base::core::SmartPtr<ProtocolValue> toProtocolValue(base::core::Object* value) = 0;

    // What applying received requests needs of the side.
    // The manager of the mirrored document, whose users the events edit.
    virtual core::ObjectManager* getObjectManager() const = 0;
    // A user of this side made from a user-added event.
    virtual base::core::SmartPtr<core::User> makeUser(const base::core::String& name, int32_t userId) = 0;
    // Applies one received protocol object: a request, or a protocol value
    // that answers a synchronous call (the items of a composite request).
    virtual void processResponse(core::ModelObject* object) = 0;
    // The answer of the waiting synchronous call; null for error_value.
    virtual void receiveReply(base::core::SmartPtr<base::core::Object> reply) = 0;
    // Whether a received call of the operation on the object, with its count
    // of arguments, runs; false drops it. Every call runs by default.
    virtual bool admitInvocation(core::ModelObject* object, const core::OperationDefinition& operation,
                                 uint64_t argumentCount)
    {
        (void)object;
        (void)operation;
        (void)argumentCount;
        return true;
    }
    // After an admitted call ran, or raised. Raises nothing.
    virtual void invocationApplied(core::ModelObject* object, const core::OperationDefinition& operation) noexcept
    {
        (void)object;
        (void)operation;
    }
};

} // namespace ostrel::protocol
