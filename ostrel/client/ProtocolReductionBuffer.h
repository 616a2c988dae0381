// Collects the engine's changes of one client's document between flushes:
// one pending value per reducible attribute of an object, one pending call
// per reducible operation of an object, everything else in the order it
// happened. Model thread only.
#pragma once

#include "ostrel/core/objects/ModelObject.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {
class BoolAttributeDefinition;
class DoubleAttributeDefinition;
class FloatAttributeDefinition;
class Int32AttributeDefinition;
class Int64AttributeDefinition;
class OperationDefinition;
class StringAttributeDefinition;
} // namespace ostrel::core

namespace ostrel::protocol {
class ClientOrServer;
class InvokeOperationRequest;
class Request;
} // namespace ostrel::protocol

namespace ostrel::client {

// Makes sure the protocol model's classes are registered before a request
// object is built.
void useProtocolModel();

class ProtocolReductionBuffer : public base::core::Object {
public:
    ProtocolReductionBuffer();
    ~ProtocolReductionBuffer() override;

    // value is the attribute's new value, not yet stored: the recording setter
    // records before it stores. Each compares it with the stored value, read
    // through the definition's raw getter: with nothing pending for the
    // attribute, a value equal to the stored one is not recorded; a pending
    // value is replaced.
    void addBoolValueChange(core::ModelObject* object, core::BoolAttributeDefinition* attribute, bool value);
    void addInt32ValueChange(core::ModelObject* object, core::Int32AttributeDefinition* attribute, int32_t value);
    void addInt64ValueChange(core::ModelObject* object, core::Int64AttributeDefinition* attribute, int64_t value);
    void addFloatValueChange(core::ModelObject* object, core::FloatAttributeDefinition* attribute, float value);
    void addDoubleValueChange(core::ModelObject* object, core::DoubleAttributeDefinition* attribute, double value);
    void addStringValueChange(core::ModelObject* object, core::StringAttributeDefinition* attribute,
                              const base::core::String& value);
    // Appends a never-merged request.
    void addOrderedRequest(protocol::Request* request);
    // Appends a never-merged change request R {object id, attribute id,
    // value}; R is any attribute value change request whose value is a V.
    template <typename R, typename V>
    void addOrderedChange(int32_t objectId, int32_t attributeId, const V& value)
    {
        addOrderedRequest(makeChange<R>(objectId, attributeId, value).get());
    }
    // A call of an operation sent by the engine, its arguments converted by
    // the context. A reducible operation keeps one pending call per object,
    // with the latest arguments, in the place of its first recording. A
    // non-reducible one that names a linked operation first moves that
    // operation's pending call for the same object into the ordered
    // requests, so that the call is sent before it.
    void addOperationInvocation(core::ModelObject* object, core::OperationDefinition* operation,
                                const base::core::SmartPtr<base::core::Object>* arguments, uint64_t count,
                                protocol::ClientOrServer* context);

    // Empties the buffer: null, the one request, or a composite_request.
    base::core::SmartPtr<protocol::Request> takeRequests(protocol::Request* extra);
    bool isEmpty() const;

    static int64_t keyOf(int32_t objectId, int32_t memberId)
    {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(objectId)) << 32) |
                                    static_cast<uint32_t>(memberId));
    }

    template <typename R, typename V>
    static base::core::SmartPtr<protocol::Request> makeChange(int32_t objectId, int32_t attributeId, const V& value)
    {
        useProtocolModel();
        base::core::SmartPtr<R> request = ostrel::core::make<R>();
        request->setObjectIdAttributeRaw(objectId);
        request->setPropertyIdRaw(attributeId);
        request->setValueRaw(value);
        return base::core::SmartPtr<protocol::Request>(request.get());
    }

    // Equality of the merge: two NaNs are equal, a NaN and a number differ.
    template <typename T>
    static bool sameReal(T a, T b)
    {
        return a == b || (a != a && b != b);
    }

private:
    // Moves the pending call of key (if any) to the end of the ordered
    // requests.
    void moveInvocationToOrdered(int64_t key);

    template <typename T>
    struct Pending {
        std::vector<int64_t> keys;
        std::vector<T> values;
        Pending()
        {
            keys.reserve(1024);
            values.reserve(1024);
        }
        // Records value for key unless it equals current with nothing pending.
        void add(int64_t key, const T& value, bool equalsCurrent)
        {
            for (size_t i = 0; i < keys.size(); ++i)
                if (keys[i] == key) {
                    values[i] = value;
                    return;
                }
            if (equalsCurrent)
                return;
            keys.push_back(key);
            values.push_back(value);
        }
        void clear()
        {
            keys.clear();
            values.clear();
        }
    };

    std::vector<base::core::SmartPtr<protocol::Request>> mOrderedRequests;
    Pending<bool> mBools;
    Pending<int32_t> mInt32s;
    Pending<int64_t> mInt64s;
    Pending<float> mFloats;
    Pending<double> mDoubles;
    Pending<base::core::String> mStrings;
    std::vector<int64_t> mInvocationKeys;
    std::vector<base::core::SmartPtr<protocol::InvokeOperationRequest>> mInvocations;
};

} // namespace ostrel::client
