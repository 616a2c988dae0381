/*
 * Gathers changes and operation calls between two flushes and hands them over as a single request.
 * Changes that may not merge queue in arrival order; reducible values wait in one table per kind
 * and reducible calls in two parallel vectors, each keyed by object id and member id. takeRequests
 * empties all of these group by group, so the order between groups is not the order of recording:
 * a reducible value recorded before an ordered change is still sent after it. Nothing here takes a
 * lock, so adding and taking must happen on one thread.
 */
#include "ostrel/client/ProtocolReductionBuffer.h"

#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"

namespace ostrel::client {

using base::core::SmartPtr;
using base::core::String;

namespace {

// A key holds the object id in its upper 32 bits and the member id in its lower 32. Object 5 with
// member 7 gives 5 * 4294967296 + 7 = 21474836487, from which upper returns 5 and lower returns 7.
// The shift is done unsigned so that a negative key brings no sign bits along.
int32_t upper(int64_t key) { return static_cast<int32_t>(static_cast<uint64_t>(key) >> 32); }
// Narrowing to 32 bits drops the object id, and the last cast restores the sign, so a member id of
// -1 comes back as -1.
int32_t lower(int64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key))); }

} // namespace

// Called for its effect alone; the instance is not kept.
void useProtocolModel() { protocol::ProtocolModel::getInstance(); }

ProtocolReductionBuffer::ProtocolReductionBuffer()
{
    // Room for 1024 pending calls without reallocation, not a limit. Clearing the vectors after a
    // flush keeps this capacity.
    mInvocationKeys.reserve(1024);
    mInvocations.reserve(1024);
}

ProtocolReductionBuffer::~ProtocolReductionBuffer() = default;

// A non-reducible attribute gets its own request for each change. A reducible one goes to the
// table of its kind, along with whether the object's present value already equals the new one.
// Equal is an expression pasted into the body, so it relies on the local names current and value;
// renaming either breaks the lines below.
#define OSTREL_MERGING_ADD(Kind, T, Pending, Equal)                                                                    \
    void ProtocolReductionBuffer::add##Kind##ValueChange(core::ModelObject* object,                                    \
                                                         core::Kind##AttributeDefinition* attribute, T value)          \
    {                                                                                                                  \
        if (!attribute->isReducible()) {                                                                               \
            mOrderedRequests.push_back(makeChange<protocol::Kind##ValueChangeRequest>(                                 \
                object->getObjectId(), attribute->getMemberId(), value));                                              \
            return;                                                                                                    \
        }                                                                                                              \
        const auto current = attribute->getRaw(object);                                                                \
        Pending.add(keyOf(object->getObjectId(), attribute->getMemberId()), value, Equal);                             \
    }

// The float and double lines use sameReal instead of ==, under which a NaN would not even equal
// itself.
OSTREL_MERGING_ADD(Bool, bool, mBools, current == value)
OSTREL_MERGING_ADD(Int32, int32_t, mInt32s, current == value)
OSTREL_MERGING_ADD(Int64, int64_t, mInt64s, current == value)
OSTREL_MERGING_ADD(Float, float, mFloats, sameReal(current, value))
OSTREL_MERGING_ADD(Double, double, mDoubles, sameReal(current, value))
OSTREL_MERGING_ADD(String, const String&, mStrings, current.equals(value))

#undef OSTREL_MERGING_ADD

void ProtocolReductionBuffer::addOrderedRequest(protocol::Request* request) { mOrderedRequests.emplace_back(request); }

void ProtocolReductionBuffer::addOperationInvocation(core::ModelObject* object, core::OperationDefinition* operation,
                                                     const SmartPtr<base::core::Object>* arguments, uint64_t count,
                                                     protocol::ClientOrServer* context)
{
    if (!operation->isReducible()) {
        // If a call of the linked operation on the same object is still pending, it is moved to
        // the ordered queue first, so it reaches the server ahead of this one. Left among the
        // merged calls, it would be sent after it.
        if (core::OperationDefinition* linked = operation->getLinkedOperation())
            moveInvocationToOrdered(keyOf(object->getObjectId(), linked->getMemberId()));
        addOrderedRequest(protocol::InvokeOperationRequest::create(object, operation, arguments, count, context).get());
        return;
    }
    const int64_t key = keyOf(object->getObjectId(), operation->getMemberId());
    // A pending call with the same key takes the new arguments and keeps its place, so calls with
    // 1, 2 and 3 send only 3. The old arguments are removed first because the request object is
    // reused. Each key therefore occurs at most once.
    for (size_t i = 0; i < mInvocationKeys.size(); ++i)
        if (mInvocationKeys[i] == key) {
            protocol::InvokeOperationRequest* pending = mInvocations[i].get();
            pending->removeAllArguments();
            pending->setInvocation(object, operation, arguments, count, context);
            return;
        }
    // Both vectors must grow and shrink together, as the index found in the keys selects the
    // request.
    mInvocationKeys.push_back(key);
    mInvocations.push_back(protocol::InvokeOperationRequest::create(object, operation, arguments, count, context));
}

void ProtocolReductionBuffer::moveInvocationToOrdered(int64_t key)
{
    for (size_t i = 0; i < mInvocationKeys.size(); ++i)
        if (mInvocationKeys[i] == key) {
            // The ordered queue takes its reference before the erase below drops the other one; in
            // the reverse order the request could be destroyed first.
            mOrderedRequests.emplace_back(mInvocations[i].get());
            mInvocationKeys.erase(mInvocationKeys.begin() + static_cast<std::ptrdiff_t>(i));
            mInvocations.erase(mInvocations.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

bool ProtocolReductionBuffer::isEmpty() const
{
    // The key vectors stand for their values, which are filled and cleared along with them.
    return mOrderedRequests.empty() && mBools.keys.empty() && mInt32s.keys.empty() && mInt64s.keys.empty() &&
           mFloats.keys.empty() && mDoubles.keys.empty() && mStrings.keys.empty() && mInvocations.empty();
}

// Never-merged changes first, then the merged values grouped by kind, then
// the operation calls, then extra.
SmartPtr<protocol::Request> ProtocolReductionBuffer::takeRequests(protocol::Request* extra)
{
    std::vector<SmartPtr<protocol::Request>> all;
    // The swap takes the ordered requests without copying and leaves the member empty for the next
    // round.
    all.swap(mOrderedRequests);
    // R cannot be deduced from the arguments, hence the explicit operator() calls below; T follows
    // from the table passed in.
    auto drain = [&all]<typename R, typename T>(Pending<T>& pending) {
        for (size_t i = 0; i < pending.keys.size(); ++i)
            all.push_back(makeChange<R>(upper(pending.keys[i]), lower(pending.keys[i]), pending.values[i]));
        pending.clear();
    };
    drain.template operator()<protocol::BoolValueChangeRequest>(mBools);
    drain.template operator()<protocol::Int32ValueChangeRequest>(mInt32s);
    drain.template operator()<protocol::Int64ValueChangeRequest>(mInt64s);
    drain.template operator()<protocol::FloatValueChangeRequest>(mFloats);
    drain.template operator()<protocol::DoubleValueChangeRequest>(mDoubles);
    drain.template operator()<protocol::StringValueChangeRequest>(mStrings);
    for (const SmartPtr<protocol::InvokeOperationRequest>& invocation : mInvocations)
        all.emplace_back(invocation.get());
    mInvocations.clear();
    mInvocationKeys.clear();
    // Goes last, so the server sees the recorded changes before the request that prompted the
    // flush.
    if (extra)
        all.emplace_back(extra);
    // Null tells the caller that there is nothing to send.
    if (all.empty())
        return nullptr;
    // A lone request travels without a composite around it.
    if (all.size() == 1)
        return all.front();
    const SmartPtr<protocol::CompositeRequest> composite = protocol::CompositeRequest::create();
    // Inserting at the current count appends, so the composite keeps the order built above.
    for (const SmartPtr<protocol::Request>& request : all)
        composite->insertRequest(request.get(), composite->getRequestCount());
    return SmartPtr<protocol::Request>(composite.get());
}

} // namespace ostrel::client
