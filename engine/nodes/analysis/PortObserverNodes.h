// The nodes of the port observers: after each block the document's root
// node calls observe, which reads an outport of the observed object's node
// and writes what it sees into the observer's shared-memory record
// (AnalysisRecords.h). Observer nodes are not part of the processing graph:
// their process callback is empty.
//
// An observer node owns its helper's node (EmbeddedHelperNode) and is its
// parent; it does not own the observed node. The port index is the peer's
// number: observe reads nothing unless it lies below the observed node's
// outport count.
//
// Threads: construction and destruction on the model thread; observe on the
// audio thread after the block's graph has run (on the model thread during
// offline rendering).
#pragma once

#include "engine/nodes/analysis/AnalysisNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>

namespace zrv::core {

class PortObserver;

class PortObserverNode : public EngineObjectNode {
public:
    // The helper's node made and kept, the observed object's node (null when
    // it has none) and the port index taken from the observer. Model thread.
    explicit PortObserverNode(PortObserver& observer);
    ~PortObserverNode() override;

    // Not connectable (the engine-object node's getOutport and
    // connectInport); the helper's message 0, forwarded here, is ignored.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override { return {}; }

    // Writes the record for the block just run; nothing without a record of
    // the observer's size, an observed node or an outport at the index.
    virtual void observe(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING = 0;

    EngineSharedMemoryHelperNode* helperNode() const noexcept VANTOR_NONBLOCKING { return mHelper.get(); }
    engine::EngineNode* observedNode() const noexcept VANTOR_NONBLOCKING { return mObserved; }
    int32_t portIndex() const noexcept VANTOR_NONBLOCKING { return mPortIndex; }

protected:
    // The observed outport, or null (see above).
    engine::Outport* observedOutport() const noexcept VANTOR_NONBLOCKING;
    // The record's data when it holds bytes, else null.
    std::byte* recordFor(size_t bytes) const noexcept VANTOR_NONBLOCKING { return mHelper.dataFor(bytes); }

private:
    EmbeddedHelperNode mHelper;
    engine::EngineNode* mObserved;
    int32_t mPortIndex;
};

// Means and peaks of the observed audio buffer, a history sample of channel
// 0 every 100 frames, and its constant flag.
class AudioPortObserverNode final : public PortObserverNode {
public:
    explicit AudioPortObserverNode(PortObserver& observer) : PortObserverNode(observer) {}
    void observe(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING override;

private:
    void observe32(const engine::AudioBuffer& buffer, int32_t frames, std::byte* record) noexcept VANTOR_NONBLOCKING;

    // Frames until the next history sample, 32.32 fixed point.
    int64_t mHistoryCountdown = 0;
};

// The current value of an integer or boolean discrete parameter; 0 for any
// other port.
class DiscreteParameterPortObserverNode final : public PortObserverNode {
public:
    explicit DiscreteParameterPortObserverNode(PortObserver& observer) : PortObserverNode(observer) {}
    void observe(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING override;
};

// 10 after a block with events, then one less per block without, to 0.
class EventPortObserverNode final : public PortObserverNode {
public:
    static constexpr int32_t kActivityBlocks = 10;

    explicit EventPortObserverNode(PortObserver& observer) : PortObserverNode(observer) {}
    void observe(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::core
