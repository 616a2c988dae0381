// The nodes of the analysis helpers and the base of every analysis atom
// node: where a node finds the shared-memory record it writes, and when it
// may write.
//
// A helper's node carries two things to the audio thread: whether the user
// interface wants values (message 0, `shouldUpdate`) and the record (message
// 1). The record travels as a counted SharedRecord: the node holds one
// reference while it may write, and a new record's message hands the old
// reference back in its pack, which the node manager frees on the model
// thread. So the header's user-interface bits are cleared (SharedRecord's
// last release) only after the audio thread has let the record go.
//
// An analysis atom node owns its helper's node as its settings node and is
// that node's parent; message 0 reaches the atom node through it. The atom
// node runs (has a process callback) only while `shouldUpdate` is set and
// its inputs are connected; whenever it stops, and on deactivate, it writes
// its idle values once.
//
// Threads: constructors, initialize and destructors on the model thread;
// messages, port edits and processing on the audio thread.
#pragma once

#include "engine/nodes/analysis/EngineSharedMemory.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::core {

class AnalysisAtom;
class EngineAnalysisHelper;
class EngineSharedMemoryHelper;

// Message 1's pack: slot 0 the new data address (a pointer, null for none)
// and one reference to its record, exchanged by the node for the old one.
// Destroyed on the model thread, releasing what it holds then.
class SharedRecordArguments final : public engine::Arguments {
public:
    explicit SharedRecordArguments(base::core::SmartPtr<SharedRecord> record) noexcept;
    ~SharedRecordArguments() override;
    SharedRecord* record = nullptr; // one reference, or null
};

class EngineAnalysisHelperNode : public EngineObjectNode {
public:
    static constexpr int32_t kShouldUpdateMessage = 0;
    static constexpr int32_t kNoForward = -1;

    // shouldUpdate from the helper's should_be_updated_by_engine.
    explicit EngineAnalysisHelperNode(EngineAnalysisHelper& helper) noexcept;

    // 0: shouldUpdate = the bool; then, unless forwardMessageId is -1, the
    // same pack to the parent as message forwardMessageId.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    bool shouldUpdate() const noexcept VANTOR_NONBLOCKING { return mShouldUpdate; }
    // Model thread, while the owning node is built.
    void setForwardMessageId(int32_t id) noexcept { mForwardMessageId = id; }
    int32_t forwardMessageId() const noexcept { return mForwardMessageId; }

private:
    bool mShouldUpdate;
    int32_t mForwardMessageId = kNoForward;
};

class EngineSharedMemoryHelperNode final : public EngineAnalysisHelperNode {
public:
    static constexpr int32_t kRecordMessage = 1;

    // Takes a reference to the helper's record (resolving its handle first).
    explicit EngineSharedMemoryHelperNode(EngineSharedMemoryHelper& helper);
    // Releases the record (model thread).
    ~EngineSharedMemoryHelperNode() override;

    // 1 (a SharedRecordArguments): the record exchanged for the pack's;
    // others as the base.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // The record's data area, or null without a record.
    std::byte* data() const noexcept VANTOR_NONBLOCKING { return mData; }
    uint32_t dataBytes() const noexcept VANTOR_NONBLOCKING { return mDataBytes; }
    // The data area when it holds at least `bytes`, else null: a writer asks
    // with its layout's size. A record too short for it is reported once
    // (the processors' report ring) until another record is taken, also
    // when writers on several audio threads ask at once.
    std::byte* dataFor(size_t bytes) const noexcept VANTOR_NONBLOCKING
    {
        if (mData != nullptr && mDataBytes >= bytes)
            return mData;
        if (mData != nullptr && !mShortReported.exchange(true, std::memory_order_relaxed))
            reportShort(bytes);
        return nullptr;
    }

private:
    void take(SharedRecord* record) noexcept VANTOR_NONBLOCKING;
    void reportShort(size_t bytes) const noexcept VANTOR_NONBLOCKING;

    SharedRecord* mRecord = nullptr; // one reference
    std::byte* mData = nullptr;
    uint32_t mDataBytes = 0;
    int32_t mHandle = kNoSharedMemoryHandle;
    mutable std::atomic<bool> mShortReported{false};
};

// A helper's node built inside its owner's node (the scope and polyphonic
// observers): registered with the helper, which then forgets rather than
// disposes of it, owned here, forwarding message 0 to the owner. Made and
// deleted on the model thread; the helper model object may be gone first.
class EmbeddedHelperNode {
public:
    // Nothing without a helper.
    EmbeddedHelperNode(EngineSharedMemoryHelper* helper, engine::EngineNode& owner);
    ~EmbeddedHelperNode();
    EmbeddedHelperNode(const EmbeddedHelperNode&) = delete;
    EmbeddedHelperNode& operator=(const EmbeddedHelperNode&) = delete;

    EngineSharedMemoryHelperNode* get() const noexcept VANTOR_NONBLOCKING { return mNode.get(); }
    bool shouldUpdate() const noexcept VANTOR_NONBLOCKING { return mNode != nullptr && mNode->shouldUpdate(); }
    std::byte* dataFor(size_t bytes) const noexcept VANTOR_NONBLOCKING
    {
        return mNode != nullptr ? mNode->dataFor(bytes) : nullptr;
    }

private:
    std::unique_ptr<EngineSharedMemoryHelperNode> mNode;
};

// The inports of an analysis node, by index: made from port type codes on
// the model thread.
class AnalysisInports {
public:
    void add(uint32_t code);
    void resize(size_t count, uint32_t code);
    // A code of the same port class (audio 0-3 among themselves, say).
    void setType(size_t index, uint32_t code) noexcept VANTOR_NONBLOCKING
    {
        if (index < mTypes.size())
            mTypes[index] = code;
    }
    size_t size() const noexcept VANTOR_NONBLOCKING { return mPorts.size(); }
    uint32_t type(size_t index) const noexcept VANTOR_NONBLOCKING
    {
        return index < mTypes.size() ? mTypes[index] : engine::kNoPortType;
    }
    engine::Inport* at(size_t index) const noexcept VANTOR_NONBLOCKING
    {
        return index < mPorts.size() ? mPorts[index].get() : nullptr;
    }
    bool isConnected(size_t index) const noexcept VANTOR_NONBLOCKING
    {
        return index < mPorts.size() && mPorts[index]->isConnected();
    }
    const engine::AudioBuffer* audio(size_t index) const noexcept VANTOR_NONBLOCKING;
    const engine::EventInport* events(size_t index) const noexcept VANTOR_NONBLOCKING;

private:
    std::vector<std::unique_ptr<engine::Inport>> mPorts;
    std::vector<uint32_t> mTypes;
};

// The base of the analysis atom nodes (SharedMemoryAnalysisAtomNode adds
// only its constructor; the polyphonic observer and the scope observer are
// built otherwise, with helper nodes of their own).
class AnalysisAtomNode : public ComponentNode {
public:
    static constexpr int32_t kShouldUpdateMessage = 0;
    static constexpr int32_t kAnalysisDelayMessage = 1;

    // shouldUpdate, analysisDelay and the keep-module-active flag from the
    // atom (its helper's node is attached by initialize).
    explicit AnalysisAtomNode(AnalysisAtom& atom) noexcept;
    ~AnalysisAtomNode() override;

    // The helper's node as the settings node, this node its parent, its
    // message 0 forwarded here. Model thread.
    void attachSettingsNode() override;

    // 0: shouldUpdate and the keep-module-active flag = the bool, the
    // callback refreshed and the parent told; 1: analysisDelay = the int;
    // others as ComponentNode.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void connectVoiceInport(uint32_t inport, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    // The idle values, once the callback is gone or the node deactivated.
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void processCallbackChanged(const engine::ProcessCallback& callback) noexcept VANTOR_NONBLOCKING override;
    // shouldUpdate, the inputs (inputsReady) and then runningCallback().
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    bool shouldUpdate() const noexcept VANTOR_NONBLOCKING { return mShouldUpdate; }
    int32_t analysisDelay() const noexcept VANTOR_NONBLOCKING { return mAnalysisDelay; }
    // Whether the enclosing module must keep running (the user interface
    // wants values).
    bool keepsModuleActive() const noexcept VANTOR_NONBLOCKING { return mKeepModuleActive; }
    EngineAnalysisHelperNode* helperNode() const noexcept VANTOR_NONBLOCKING { return mHelper; }
    // The record's data area when it holds `bytes`, else null.
    std::byte* recordFor(size_t bytes) const noexcept VANTOR_NONBLOCKING;
    // The record's data size (0 without a record).
    uint32_t recordBytes() const noexcept VANTOR_NONBLOCKING
    {
        return mShared != nullptr && mShared->data() != nullptr ? mShared->dataBytes() : 0;
    }
    const AnalysisInports& inports() const noexcept VANTOR_NONBLOCKING { return mInports; }

protected:
    // Port index of a voice's inport (connectVoiceInport); default the
    // inport itself, every voice sharing it.
    virtual size_t voiceInportIndex(uint32_t inport, uint32_t voice) const noexcept VANTOR_NONBLOCKING;
    // Whether the inputs allow running; default every inport connected.
    virtual bool inputsReady() const noexcept VANTOR_NONBLOCKING;
    // The callback while running.
    virtual engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING = 0;
    // Writes the idle values (and resets what idling resets). Default nothing.
    virtual void writeIdle() noexcept VANTOR_NONBLOCKING;

    AnalysisInports mInports;

private:
    EngineAnalysisHelperNode* mHelper = nullptr;
    EngineSharedMemoryHelperNode* mShared = nullptr;
    bool mShouldUpdate;
    bool mKeepModuleActive;
    int32_t mAnalysisDelay;
};

class SharedMemoryAnalysisAtomNode : public AnalysisAtomNode {
public:
    explicit SharedMemoryAnalysisAtomNode(AnalysisAtom& atom) noexcept : AnalysisAtomNode(atom) {}
};

// The sample of channel c of frame j: stride 0 for a constant buffer.
inline float sampleOf(const engine::AudioBuffer& buffer, int32_t frame, uint32_t channel) noexcept VANTOR_NONBLOCKING
{
    return buffer.samples()[static_cast<size_t>(buffer.mode) * static_cast<size_t>(frame) + channel];
}

} // namespace zrv::core
