/*
 * Runs the value nodes of a groove at the start of a block and reads their results back as one set
 * of groove values. initialize fetches the nodes from the model and hold takes each into its slot,
 * after which this object owns them. processGrooveValues must run before grooveValues in a block,
 * since the readers use the outputs and frame count it leaves behind. A slot may be empty at any
 * time, and its value then reads as 0 or off.
 */
#include "engine/nodes/sequencing/GrooveNode.h"

#include "engine/model/core/transport/Groove.h"
#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"

#include "engine/graph/ProcessCallback.h"

#include "zorva_core/GrooveAccentAmountValueAtom.h"
#include "zorva_core/GrooveAccentPhaseValueAtom.h"
#include "zorva_core/GrooveAccentRateValueAtom.h"
#include "zorva_core/GrooveEnabledValueAtom.h"
#include "zorva_core/GrooveShuffleRateValueAtom.h"
#include "zorva_core/GrooveShuffleValueAtom.h"

#include <climits>

namespace zrv::core {

GrooveNode::GrooveNode(Groove& groove) noexcept : ComponentNode(&groove), mGroove(groove) {}

// The atoms go with the groove, before its node: their nodes are deleted
// without a word to their objects.
GrooveNode::~GrooveNode()
{
    for (engine::EngineNode*& node : mNodes) {
        delete node;
        node = nullptr;
    }
}

void GrooveNode::initialize()
{
    // Running this again is harmless for unchanged atoms, since hold keeps a node it already has.
    // An absent atom gives null, which empties its slot.
    ComponentNode::initialize();
    const auto nodeOf = [](engine::NodeOwner* atom) { return atom != nullptr ? atom->provideNode() : nullptr; };
    hold(kAccentAmount, nodeOf(mGroove.getAccentAmount()));
    hold(kAccentPhase, nodeOf(mGroove.getAccentPhase()));
    hold(kAccentRate, nodeOf(mGroove.getAccentRate()));
    hold(kShuffleAmount, nodeOf(mGroove.getShuffleAmount()));
    hold(kShuffleRate, nodeOf(mGroove.getShuffleRate()));
    hold(kEnabled, nodeOf(mGroove.getEnabled()));
}

void GrooveNode::hold(Value which, engine::EngineNode* node)
{
    engine::EngineNode*& held = mNodes[which];
    // The old node is deleted only when a different one arrives; deleting on an equal pointer
    // would leave the slot dangling.
    if (node != held) {
        engine::EngineNode::deleteEmbedded(held);
        held = node;
    }
    if (held == nullptr)
        return;
    held->setEmbedder(this);
    held->refreshProcessCallback();
}

void GrooveNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Only the reference is cleared. The node is already being disposed of, so keeping the pointer
    // would make the destructor delete it a second time.
    for (engine::EngineNode*& held : mNodes)
        if (held == &node)
            held = nullptr;
}

void GrooveNode::processGrooveValues(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* node : mNodes)
        if (node != nullptr)
            engine::ProcessCallback::invoke(node->processCallback(), &time);
    // A positive count tells the readers that the nodes have output to read; with 0 they fall back
    // to the nodes' current values.
    mFrames = time.frames;
}

float GrooveNode::decimalValue(Value which) const noexcept VANTOR_NONBLOCKING
{
    const auto* node = dynamic_cast<const DecimalValueAtomNode*>(mNodes[which]);
    if (node == nullptr)
        return 0.0f;
    const engine::AudioBuffer* buffer = node->buffer();
    if (buffer == nullptr || mFrames <= 0)
        return node->getValue();
    // The last frame is bounded by both counts: 256 frames run with a capacity of 128 read frame
    // 127. A constant buffer is read at its first sample, otherwise mode is the step between
    // frames.
    const int32_t last = mFrames < buffer->frameCapacity ? mFrames - 1 : buffer->frameCapacity - 1;
    return buffer->isConstant() || last <= 0 ? buffer->samples()[0] : buffer->samples()[last * buffer->mode];
}

int32_t GrooveNode::indexValue(Value which) const noexcept VANTOR_NONBLOCKING
{
    const auto* node = dynamic_cast<const AbstractIntegerValueAtomNode*>(mNodes[which]);
    if (node == nullptr)
        return 0;
    // INT_MIN stands for no output yet. That case, and an output that maps back to no index, both
    // use the node's current value instead.
    const int32_t output = node->getLastOutputValue();
    const int32_t index = output != INT_MIN ? node->unmapOutputValue(output) : -1;
    return index >= 0 ? index : node->getValue();
}

bool GrooveNode::isEnabled() const noexcept VANTOR_NONBLOCKING
{
    const auto* node = dynamic_cast<const BooleanValueAtomNode*>(mNodes[kEnabled]);
    return node != nullptr && (mFrames > 0 ? node->getLastOutputValue() : node->getValue());
}

GrooveValues GrooveNode::grooveValues() const noexcept VANTOR_NONBLOCKING
{
    // Called before processGrooveValues in a block, this would still return the previous block's
    // values.
    GrooveValues values;
    values.enabled = isEnabled();
    values.shuffleRate = indexValue(kShuffleRate);
    values.shuffleAmount = decimalValue(kShuffleAmount);
    values.accentRate = indexValue(kAccentRate);
    values.accentAmount = decimalValue(kAccentAmount);
    values.accentPhase = decimalValue(kAccentPhase);
    return values;
}

} // namespace zrv::core
