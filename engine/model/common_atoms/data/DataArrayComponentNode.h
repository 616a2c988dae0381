// The node of a data array component. Its one outport publishes the array
// as a custom event (0x8000 + payload bytes: a 24.8 time, then the floats) in
// the block after the array was set, and keeps it as its carried-over event
// after that; events arriving at its one inport (carried-over ones passed
// over) go to the model, each copied into one of a few payload buffers made
// with the node (none free: dropped and counted).
//
// The payload size is data_size x 4 bytes when the node is made; arrays of
// another length are cut or padded with zeros both ways. A size whose code
// would leave the custom-event range (8192 floats and more) gets no ports
// and no callback.
//
// Made on the model thread; messages and blocks on the audio thread, which
// neither allocates nor frees here: message 0's pack brings the new array and
// takes the old one back, arrived arrays travel in their payload buffers.
#pragma once

#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/Ports.h"
#include "engine/model/common_atoms/data/DataArrayComponentMessages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::common_atoms {

// Message 0: the array for the node; the node's old one comes back in it.
class DataArrayArguments final : public engine::Arguments {
public:
    explicit DataArrayArguments(std::vector<float> floats);
    ~DataArrayArguments() override;
    std::unique_ptr<std::vector<float>> data;
};
static_assert(sizeof(DataArrayArguments) <= engine::Arguments::kBlockSize, "the pack fits one pool block");

// The buffers arrived arrays travel to the model in; counted, held by the
// node and by the packs in flight (the count is lowered only off the audio
// thread, so the pool is never freed there).
class DataPayloadPool {
public:
    static constexpr int32_t kBuffers = 8;

    // Count 1.
    explicit DataPayloadPool(uint32_t bytes);
    // A free buffer, marked taken; null when none is free.
    std::byte* take() noexcept VANTOR_NONBLOCKING;
    void give(std::byte* buffer) noexcept VANTOR_NONBLOCKING;
    uint32_t bytes() const noexcept VANTOR_NONBLOCKING { return mBytes; }

    void retain() noexcept VANTOR_NONBLOCKING { mReferences.fetch_add(1, std::memory_order_relaxed); }
    // Frees the pool with the last reference. Not on the audio thread.
    void release() noexcept;

private:
    uint32_t mBytes;
    std::vector<std::byte> mStorage;
    std::atomic<bool> mTaken[kBuffers] = {};
    std::atomic<int32_t> mReferences{1};
};

// Kind 0's pack: slot 0 a payload buffer of the pool, slot 1 its bytes; the
// buffer goes back to the pool with the pack (model thread).
class DataPayloadArguments final : public engine::Arguments {
public:
    // Takes a reference to the pool.
    DataPayloadArguments(DataPayloadPool& pool, std::byte* buffer, uint32_t bytes) noexcept VANTOR_NONBLOCKING;
    ~DataPayloadArguments() override;
    const std::byte* payload() const noexcept { return static_cast<const std::byte*>(getPointer(0)); }
    uint32_t bytes() const noexcept { return static_cast<uint32_t>(getInt(1)); }

private:
    DataPayloadPool* mPool;
};
static_assert(sizeof(DataPayloadArguments) <= engine::Arguments::kBlockSize, "the pack fits one pool block");

class alignas(64) DataArrayComponentNode final : public zrv::core::ComponentNode {
public:
    // The largest payload whose code stays a custom event code.
    static constexpr uint32_t kMaxPayloadBytes = engine::kCustomDiscretePortFlag - engine::kCustomEventPortFlag - 4;

    // floats: the component's array; size: its data_size.
    DataArrayComponentNode(engine::NodeOwner* component, const std::vector<float>& floats, int32_t size);
    ~DataArrayComponentNode() override;

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    bool hasPorts() const noexcept VANTOR_NONBLOCKING { return mOutport != nullptr; }
    uint32_t payloadBytes() const noexcept VANTOR_NONBLOCKING { return mBytes; }
    // Arrived arrays dropped because no payload buffer was free.
    uint64_t droppedArrays() const noexcept VANTOR_NONBLOCKING { return mDropped; }

private:
    uint32_t portType() const noexcept VANTOR_NONBLOCKING;

    uint32_t mBytes;
    std::unique_ptr<std::vector<float>> mData; // null: nothing to publish
    bool mPending = false;
    engine::Outport* mSource = nullptr;
    std::unique_ptr<engine::EventOutport> mOutport; // null when the size is refused
    DataPayloadPool* mPayloads = nullptr;           // one reference
    uint64_t mDropped = 0;
};

} // namespace zrv::common_atoms
