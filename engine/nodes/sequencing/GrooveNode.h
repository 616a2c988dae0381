// The groove's node: the nodes of the groove's six value atoms, which the
// transport node runs first in every block and reads as the shuffle fields
// of the block time record and the per-sample accent
// (engine/nodes/sequencing/TransportNode.h).
//
// The six nodes are held in the order accent amount, accent phase, accent
// rate, shuffle amount, shuffle rate, enabled, and run in that order. The
// groove node owns them: their atoms are made with the groove and go with
// it, so the nodes are deleted with this one. One disposed on its own (its
// atom removed while the groove lives) is let go of first (NodeEmbedder);
// its value then reads as the default (off, 0).
//
// Values read: enabled, the last output of its boolean node; the shuffle
// and accent rates, the index of their indexed nodes' last output; the
// shuffle and accent amounts and the accent phase, the last sample of their
// decimal nodes' output in the block that ran (their current value before
// any block).
//
// Threads: construction and initialize on the model thread; the rest on the
// audio thread.
#pragma once

#include "engine/nodes/sequencing/TransportSources.h"

#include "engine/graph/ComponentNode.h"
#include "engine/graph/EngineNode.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class AbstractIntegerValueAtomNode;
class BooleanValueAtomNode;
class DecimalValueAtomNode;
class Groove;

class alignas(64) GrooveNode final : public ComponentNode, public TransportGrooveSource, public engine::NodeEmbedder {
public:
    enum Value : int32_t {
        kAccentAmount = 0,
        kAccentPhase = 1,
        kAccentRate = 2,
        kShuffleAmount = 3,
        kShuffleRate = 4,
        kEnabled = 5,
        kValueCount = 6,
    };

    // Empty references. Model thread.
    explicit GrooveNode(Groove& groove) noexcept;
    // Deletes the nodes it still holds. Model thread.
    ~GrooveNode() override;

    // The component node's set-up, then each value atom's node, made and
    // attached when absent (a different node held before is deleted), its
    // callback refreshed. Model thread.
    void initialize() override;

    void processGrooveValues(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;
    GrooveValues grooveValues() const noexcept VANTOR_NONBLOCKING override;
    bool isEnabled() const noexcept VANTOR_NONBLOCKING;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    engine::EngineNode* valueNode(Value which) const noexcept VANTOR_NONBLOCKING
    {
        return which >= 0 && which < kValueCount ? mNodes[which] : nullptr;
    }

private:
    float decimalValue(Value which) const noexcept VANTOR_NONBLOCKING;
    int32_t indexValue(Value which) const noexcept VANTOR_NONBLOCKING;
    void hold(Value which, engine::EngineNode* node);

    Groove& mGroove;
    engine::EngineNode* mNodes[kValueCount] = {};
    int32_t mFrames = 0; // of the block the values last ran for
};

} // namespace zrv::core
