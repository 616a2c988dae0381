/*
 * Moves float arrays between the model and the event graph without allocating array storage on the
 * audio thread. Going out, applyData packs a copy, handleMessage swaps it into the node and the
 * next process call writes it as one event. Coming in, process copies an event into a pooled
 * buffer and posts it, and receiveNodeMessage turns it back into floats and applies them, which
 * starts the outward path again. The payload size is fixed when the node is built, and both
 * directions cut or pad to it. The pool is reference counted because packs may outlive the node.
 */
#include "engine/model/common_atoms/data/DataArrayComponentNode.h"

#include "engine/model/common_atoms/data/DataArrayComponent.h"

#include "engine/graph/EventBuffer.h"

#include "base/core/system/Report.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zrv::common_atoms {

namespace {

// A record starts with its time; mBytes counts the floats after it and leaves these four bytes
// out.
constexpr uint32_t kTimeBytes = 4;
constexpr uint32_t kPublishedCapacity = 32;

// Copies at most `bytes` of floats into payload and zeroes the rest of it.
void fillPayload(std::byte* payload, uint32_t payloadBytes, const std::byte* from,
                 uint32_t bytes) noexcept VANTOR_NONBLOCKING
{
    // The smaller size wins, so neither side is overrun. Three floats into a 16-byte payload copy
    // 12 bytes and zero the last 4; five floats copy 16 and zero none.
    const uint32_t copied = std::min(bytes, payloadBytes);
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (copied > 0)
        std::memcpy(payload, from, copied);
    std::memset(payload + copied, 0, payloadBytes - copied);
}

} // namespace

// ---- the packs

DataArrayArguments::DataArrayArguments(std::vector<float> floats)
    : data(std::make_unique<std::vector<float>>(std::move(floats)))
{
}

DataArrayArguments::~DataArrayArguments() = default;

// One allocation holds the kBuffers payloads back to back; the size is widened before the
// multiplication.
DataPayloadPool::DataPayloadPool(uint32_t bytes) : mBytes(bytes), mStorage(size_t{bytes} * kBuffers) {}

std::byte* DataPayloadPool::take() noexcept VANTOR_NONBLOCKING
{
    // The plain load skips taken buffers without writing to them; the exchange then decides who
    // gets a free one. Its acquire pairs with the release store in give, so the last reader is
    // done with the bytes before they are overwritten.
    for (int32_t i = 0; i < kBuffers; ++i)
        if (!mTaken[i].load(std::memory_order_relaxed) && !mTaken[i].exchange(true, std::memory_order_acquire))
            return mStorage.data() + size_t{mBytes} * static_cast<size_t>(i);
    return nullptr;
}

void DataPayloadPool::give(std::byte* buffer) noexcept VANTOR_NONBLOCKING
{
    // The zero test also protects the division below.
    if (buffer == nullptr || mBytes == 0)
        return;
    // The offset gives the index back: with 16-byte payloads, a buffer 48 bytes into the storage
    // is number 3.
    const auto index = static_cast<size_t>(buffer - mStorage.data()) / mBytes;
    if (index < static_cast<size_t>(kBuffers))
        mTaken[index].store(false, std::memory_order_release);
}

void DataPayloadPool::release() noexcept
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

DataPayloadArguments::DataPayloadArguments(DataPayloadPool& pool, std::byte* buffer,
                                           uint32_t bytes) noexcept VANTOR_NONBLOCKING : mPool(&pool)
{
    // The reference keeps the storage alive while the pack is in flight, even if the node is
    // destroyed first.
    mPool->retain();
    addPointer(buffer);
    addInt(static_cast<int32_t>(bytes));
}

DataPayloadArguments::~DataPayloadArguments()
{
    // The buffer goes back before the reference is dropped, since release may delete the pool that
    // holds it.
    mPool->give(static_cast<std::byte*>(getPointer(0)));
    mPool->release();
}

// ---- DataArrayComponentNode

DataArrayComponentNode::DataArrayComponentNode(engine::NodeOwner* component, const std::vector<float>& floats,
                                               int32_t size)
    : ComponentNode(component), mBytes(static_cast<uint32_t>(std::clamp(size, 1, 65536)) * 4)
{
    if (mBytes > kMaxPayloadBytes) {
        base::core::report(base::core::String("A data array of " + std::to_string(size) +
                                              " values is too large for an event: its node has no ports"));
        // Leaving here keeps mOutport and mPayloads null; hasPorts tests the former, and the
        // destructor checks the latter.
        return;
    }
    mOutport = std::make_unique<engine::EventOutport>(portType(), kPublishedCapacity);
    mPayloads = new DataPayloadPool(mBytes);
    // An empty array leaves mData null, so the node has nothing to publish until message 0 brings
    // one.
    if (!floats.empty()) {
        mData = std::make_unique<std::vector<float>>(floats);
        mPending = true;
    }
}

DataArrayComponentNode::~DataArrayComponentNode()
{
    if (mPayloads != nullptr)
        mPayloads->release();
}

uint32_t DataArrayComponentNode::portType() const noexcept VANTOR_NONBLOCKING
{
    // The size is part of the type, so four floats give 0x8000 + 16 = 0x8010 and arrays of another
    // size have another code.
    return engine::kCustomEventPortFlag + mBytes;
}

engine::Outport* DataArrayComponentNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mOutport.get() : nullptr;
}

void DataArrayComponentNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        mSource = source;
}

void DataArrayComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != data_array_messages::kDataMessage) {
        ComponentNode::handleMessage(id, arguments);
        return;
    }
    auto* pack = dynamic_cast<DataArrayArguments*>(arguments);
    // A pack of another type, one without an array, or a node without ports changes nothing.
    if (pack == nullptr || pack->data == nullptr || !hasPorts())
        return;
    mData.swap(pack->data); // the old array goes back with the pack
    mPending = true;
    // getProcessCallback depends on mData, which the swap may just have filled, so the parent is
    // told.
    refreshAndNotifyParent();
}

uint32_t DataArrayComponentNode::getNodeInportCount() const noexcept VANTOR_NONBLOCKING { return hasPorts() ? 1 : 0; }

uint32_t DataArrayComponentNode::getNodeOutportCount() const noexcept VANTOR_NONBLOCKING { return hasPorts() ? 1 : 0; }

uint32_t DataArrayComponentNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return hasPorts() && index == 0 ? portType() : engine::kNoPortType;
}

uint32_t DataArrayComponentNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return getNodeInportType(index);
}

engine::ProcessCallback DataArrayComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (!hasPorts() || mData == nullptr)
        return {};
    return engine::ProcessCallback::make<&DataArrayComponentNode::process>(this);
}

void DataArrayComponentNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    // Last block's event is reduced to the carried-over one before a new one is appended, so old
    // events do not pile up.
    if (mOutport->getEventCount() > 0)
        mOutport->keepLastEventOnly();
    if (mPending && mData != nullptr) {
        mPending = false;
        if (auto* slot = static_cast<std::byte*>(mOutport->buffer()->appendSlot())) {
            // The new array takes effect at the first frame of the block.
            const int32_t time = 0;
            std::memcpy(slot, &time, kTimeBytes);
            fillPayload(slot + kTimeBytes, mBytes, reinterpret_cast<const std::byte*>(mData->data()),
                        static_cast<uint32_t>(mData->size() * sizeof(float)));
        }
    }
    const auto* arrived =
        mSource != nullptr ? static_cast<const engine::EventBufferBase*>(mSource->resolveBuffer()) : nullptr;
    // A record shorter than its time would make the unsigned subtraction below wrap round.
    if (arrived == nullptr || arrived->getRecordSize() < kTimeBytes)
        return;
    const uint32_t arrivedBytes = arrived->getRecordSize() - kTimeBytes;
    for (uint16_t i = 0; i < arrived->getCount(); ++i) {
        if (arrived->timeAt(i) < 0)
            continue; // a value kept from an earlier block
        std::byte* buffer = mPayloads->take();
        if (buffer == nullptr) {
            ++mDropped;
            continue;
        }
        fillPayload(buffer, mBytes, static_cast<const std::byte*>(arrived->at(i)) + kTimeBytes, arrivedBytes);
        // From here the pack owns the buffer, and its destructor gives it back.
        engine::ArgumentsPtr pack(new DataPayloadArguments(*mPayloads, buffer, mBytes));
        (void)postToModel(data_array_messages::kArrivedArray, std::move(pack));
    }
}

// ---- DataArrayComponent

engine::EngineNodePtr DataArrayComponent::createNode()
{
    return std::make_unique<DataArrayComponentNode>(this, getData(), getDataSize());
}

void DataArrayComponent::applyData(const std::vector<float>& value)
{
    DataArrayComponentBase::applyData(value);
    // Without a node there is nobody to tell; createNode passes getData() to the node when one is
    // made.
    if (getNode() != nullptr)
        sendMessageToNode(data_array_messages::kDataMessage, std::make_unique<DataArrayArguments>(getData()));
}

void DataArrayComponent::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    const auto* pack = dynamic_cast<const DataPayloadArguments*>(arguments);
    if (kind != data_array_messages::kArrivedArray || pack == nullptr)
        return;
    // The length is the node's payload size, not the sender's, so a shorter array arrives with
    // trailing zeros. The floats are copied out because the buffer returns to the pool with the
    // pack.
    std::vector<float> floats(pack->bytes() / sizeof(float));
    if (!floats.empty())
        std::memcpy(floats.data(), pack->payload(), floats.size() * sizeof(float));
    setData(floats);
    applyData(floats);
}

} // namespace zrv::common_atoms
