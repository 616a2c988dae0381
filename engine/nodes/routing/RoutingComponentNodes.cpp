/*
 * Binds a device's component nodes to the routing source or selector they embed. The model thread
 * builds the link in attachSettingsNode, which takes the node from its owner, adopts it and
 * registers as its embedder. On the audio thread, source components step their selector first and
 * then choose what output 0 carries, while destination components hand their input to the source
 * and run its callback. The embedded pointers are shared by both phases, so embeddedNodeDisposed
 * clears them and the block steps, wiring and destructors accept null.
 */
#include "engine/nodes/routing/RoutingComponentNodes.h"

#include "engine/nodes/routing/IoBusNodes.h"
#include "engine/nodes/routing/SourceNodes.h"
#include "engine/nodes/routing/SourceSelectorNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/IllegalState.h"
#include "engine/graph/NodeOwner.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <cstdio>
#include <string>
#include <utility>

namespace zrv::core {

namespace {

// The owner's node, made when it has none; null without an owner.
engine::EngineNode* nodeOf(engine::NodeOwner* owner) { return owner != nullptr ? owner->provideNode() : nullptr; }

// A port whose chain ends in a buffer, else null.
engine::Outport* withBuffer(engine::Outport* port) noexcept VANTOR_NONBLOCKING
{
    // Requiring a resolved buffer, and not just a port, lets processBlock fall through to its next
    // candidate when a chain is connected but leads nowhere.
    return port != nullptr && port->resolveBuffer() != nullptr ? port : nullptr;
}

} // namespace

// ---- SourceRoutingComponentNode

SourceRoutingComponentNode::SourceRoutingComponentNode(engine::NodeOwner* component, engine::NodeOwner* selector,
                                                       bool keepActive) noexcept
    : ComponentNode(component), mSelectorOwner(selector), mKeepModuleActive(keepActive)
{
}

// The pointer is null when no selector was attached or embeddedNodeDisposed has already let go of
// it, so the node is not deleted twice.
SourceRoutingComponentNode::~SourceRoutingComponentNode() { delete mSelector; }

// May run again after the selector's owner has changed its node: an unchanged node is kept as it
// is, another one replaces and deletes the old. A missing owner, or a node that is no
// SourceSelectorNode, ends up as null.
void SourceRoutingComponentNode::attachSettingsNode()
{
    ComponentNode::attachSettingsNode();
    auto* selector = dynamic_cast<SourceSelectorNode*>(nodeOf(mSelectorOwner));
    if (selector == mSelector)
        return;
    // The old node goes before mSelector is overwritten, as this pointer is the only hold this
    // class has on it.
    engine::EngineNode::deleteEmbedded(mSelector);
    mSelector = selector;
    if (mSelector == nullptr)
        return;
    mSelector->setParent(this);
    // Registering as embedder is what brings a separate disposal of the selector to
    // embeddedNodeDisposed; without it mSelector would dangle.
    mSelector->setEmbedder(this);
}

void SourceRoutingComponentNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Compared by address, so a notice about some other node, such as one already replaced, leaves
    // the current selector in place.
    if (&node == mSelector)
        mSelector = nullptr;
}

void SourceRoutingComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // The message ends here even without arguments: the flag then keeps its value and
    // ComponentNode does not see the id.
    if (id == source_routing_messages::kHasSourceMessage) {
        if (arguments != nullptr && arguments->getCount() > 0)
            mKeepModuleActive = arguments->getBool(0);
        return;
    }
    ComponentNode::handleMessage(id, arguments);
}

// ---- AudioSourceRoutingComponentNode

AudioSourceRoutingComponentNode::AudioSourceRoutingComponentNode(engine::NodeOwner* component,
                                                                 engine::NodeOwner* selector, bool keepActive)
    : SourceRoutingComponentNode(component, selector, keepActive)
{
    // Output 0 has a target from construction on, so a reader that comes before the first
    // processBlock finds silence.
    mOutput.setForward(engine::AudioOutport::silentPort(2));
}

engine::Outport* AudioSourceRoutingComponentNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutput : nullptr;
}

uint32_t AudioSourceRoutingComponentNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? 1u : engine::kNoPortType;
}

engine::ProcessCallback AudioSourceRoutingComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AudioSourceRoutingComponentNode::processBlock>(this);
}

// Chooses the target afresh each block, so a source that was removed or lost its buffer is dropped
// at the next block without any notice. The proxy itself stays the same object, and downstream
// connections to output 0 remain valid.
void AudioSourceRoutingComponentNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::Outport* target = nullptr;
    if (SourceSelectorNode* selector = this->selector()) {
        // The selector steps before it is asked anything, so that its source and delay state are
        // those of this block.
        selector->processBlock(time);
        // Without an audio source the delayed port is not considered either. While delaying, a
        // delayed port without a buffer leads on to the side-chain input, not to the undelayed
        // source.
        if (AudioSourceNode* source = selector->audioSource())
            target = withBuffer(selector->isDelaying() ? selector->delayedAudio() : source->getAudioOutport());
    }
    // In the audio-in component mSidechainInput stays null, since its connectInport stores
    // nothing, and the choice ends at silence.
    if (target == nullptr)
        target = withBuffer(mSidechainInput);
    mOutput.setForward(target != nullptr ? target : engine::AudioOutport::silentPort(2));
}

// ---- AudioInputSourceRoutingComponentNode

void AudioInputSourceRoutingComponentNode::connectInport(uint32_t, engine::Outport*) noexcept VANTOR_NONBLOCKING {}

uint32_t AudioInputSourceRoutingComponentNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? 14u : engine::kNoPortType;
}

// ---- SidechainAudioSourceRoutingComponentNode

void SidechainAudioSourceRoutingComponentNode::connectInport(uint32_t index,
                                                             engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    // Only stored here; processBlock checks its buffer each block, so null is a valid way to
    // disconnect.
    if (index == 0)
        mSidechainInput = source;
}

uint32_t SidechainAudioSourceRoutingComponentNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? 1u : engine::kNoPortType;
}

// ---- NoteSourceRoutingComponentNode

NoteSourceRoutingComponentNode::NoteSourceRoutingComponentNode(engine::NodeOwner* component,
                                                               engine::NodeOwner* selector, bool keepActive)
    : SourceRoutingComponentNode(component, selector, keepActive), mOutport(12, kCapacity)
{
}

void NoteSourceRoutingComponentNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index != 0)
        return;
    mNoteInput = source;
    // While the selector supplies the notes, this input is not being heard and a rewiring must not
    // cut held keys. Otherwise the flag is set even when the same port is connected again, which
    // the pointer comparison in processBlock would not notice.
    if (selector() == nullptr || !selector()->sourceIsNote())
        mSourcesChanged = true;
}

engine::Outport* NoteSourceRoutingComponentNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutport : nullptr;
}

uint32_t NoteSourceRoutingComponentNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? 12u : engine::kNoPortType;
}

uint32_t NoteSourceRoutingComponentNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? 12u : engine::kNoPortType;
}

engine::ProcessCallback NoteSourceRoutingComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteSourceRoutingComponentNode::processBlock>(this);
}

const engine::EventBuffer<engine::NoteEvent>& NoteSourceRoutingComponentNode::notes() const noexcept VANTOR_NONBLOCKING
{
    // The cast is unchecked and relies on the constructor giving mOutport the note event type.
    return static_cast<const engine::EventBuffer<engine::NoteEvent>&>(*mOutport.buffer());
}

// Carries one input per block, ending the keys of the previous one on a change. Example: key 60 is
// held from the note input when the selector gains a note source; input then differs from mPassed,
// the block opens with a note-off for 60, and the new source's events follow.
void NoteSourceRoutingComponentNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const engine::Outport* input = mNoteInput;
    if (SourceSelectorNode* selector = this->selector()) {
        selector->processBlock(time);
        if (selector->sourceIsNote())
            input = selector->noteInput();
    }
    // Another source than the last block's: the keys it let through end.
    if (input != mPassed) {
        mSourcesChanged = true;
        mPassed = input;
    }
    auto& out = static_cast<engine::EventBuffer<engine::NoteEvent>&>(*mOutport.buffer());
    // The buffer still holds the last block's events, which would otherwise be sent again.
    out.clear();
    // The exchange stands on the left so that the flag is always reset, and the release runs only
    // when it was set. It must also precede the append below, while mHeld lists just the old
    // source's keys.
    const bool sort = std::exchange(mSourcesChanged, false) && releaseHeldNotes(mHeld, out);
    const engine::EventBuffer<engine::NoteEvent>* in = noteBufferOf(input);
    // Returning only now lets a disconnected input still end its held keys.
    if (in == nullptr)
        return;
    appendFollowingHeldNotes(mHeld, out, *in);
    // Sorting is needed only when releases were written ahead of the appended events.
    if (sort)
        out.sortByTime();
}

// ---- AudioDestinationRoutingComponentNode

AudioDestinationRoutingComponentNode::AudioDestinationRoutingComponentNode(engine::NodeOwner* component,
                                                                           engine::NodeOwner* sourceToPull) noexcept
    : ComponentNode(component), mSourceOwner(sourceToPull)
{
}

// Only mSourceNode is deleted, because mSource is a second pointer to the same object.
AudioDestinationRoutingComponentNode::~AudioDestinationRoutingComponentNode() { delete mSourceNode; }

void AudioDestinationRoutingComponentNode::attachSettingsNode()
{
    ComponentNode::attachSettingsNode();
    engine::EngineNode* node = nodeOf(mSourceOwner);
    if (node == mSourceNode)
        return;
    // Both pointers are renewed together below; a stale mSource would still be used by activate
    // and processBlock.
    engine::EngineNode::deleteEmbedded(mSourceNode);
    mSourceNode = node;
    mSource = dynamic_cast<AudioSourceNode*>(node); // none for a node that is no audio source
    if (mSourceNode == nullptr)
        return;
    mSourceNode->setParent(this);
    mSourceNode->setEmbedder(this);
}

void AudioDestinationRoutingComponentNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node != mSourceNode)
        return;
    // Cleared as a pair, so later blocks, wiring and the destructor find nothing to use.
    mSourceNode = nullptr;
    mSource = nullptr;
}

void AudioDestinationRoutingComponentNode::connectInport(uint32_t index,
                                                         engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    // The port is not kept in this node, so the source has to be attached before the inputs are
    // wired.
    if (index == 0 && mSource != nullptr)
        mSource->setOutput(source);
}

engine::Outport* AudioDestinationRoutingComponentNode::getOutport(uint32_t) noexcept VANTOR_NONBLOCKING
{
    return nullptr;
}

uint32_t AudioDestinationRoutingComponentNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? 1u : engine::kNoPortType;
}

void AudioDestinationRoutingComponentNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNode::activate();
    // Null also stands for an embedded node of another type, which is owned but neither activated
    // nor run.
    if (mSource != nullptr)
        mSource->activate();
}

void AudioDestinationRoutingComponentNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    ComponentNode::deactivate();
    if (mSource != nullptr)
        mSource->deactivate();
}

engine::ProcessCallback AudioDestinationRoutingComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AudioDestinationRoutingComponentNode::processBlock>(this);
}

void AudioDestinationRoutingComponentNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mSource != nullptr)
        engine::ProcessCallback::invoke(mSource->processCallback(), time);
}

// ---- NoteDestinationRoutingComponentNode

NoteDestinationRoutingComponentNode::NoteDestinationRoutingComponentNode(engine::NodeOwner* component,
                                                                         engine::NodeOwner* sourceToPull)
    : ComponentNode(component), mSourceOwner(sourceToPull)
{
    (void)engine::EventOutport::emptyPort(); // made here, not on the audio thread
}

NoteDestinationRoutingComponentNode::~NoteDestinationRoutingComponentNode() { delete mSource; }

void NoteDestinationRoutingComponentNode::attachSettingsNode()
{
    ComponentNode::attachSettingsNode();
    engine::EngineNode* node = nodeOf(mSourceOwner);
    if (node == mSource)
        return;
    // Same order as in the audio component: delete the old node, then replace the owning pointer
    // and its typed view together.
    engine::EngineNode::deleteEmbedded(mSource);
    mSource = node;
    mSelectable = dynamic_cast<SelectableNoteSourceNode*>(node);
    if (mSource == nullptr)
        return;
    mSource->setParent(this);
    mSource->setEmbedder(this);
}

void NoteDestinationRoutingComponentNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node != mSource)
        return;
    mSource = nullptr;
    mSelectable = nullptr;
}

void NoteDestinationRoutingComponentNode::connectInport(uint32_t index,
                                                        engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case 0:
        // Cast at connection time from the general node pointer; a null or non-note source simply
        // drops the port.
        if (auto* notes = dynamic_cast<NoteSourceNode*>(mSource))
            notes->setOutput(source);
        break;
    // Kept for processBlock, which reads its events each block; null disconnects it.
    case 1: mChannelInput = source; break;
    default: {
        // Large enough for any index: 19 characters of text, at most 10 digits and the terminator
        // make 30.
        char reason[48];
        // A broken contract: the engine ends here.
        VANTOR_REALTIME_ESCAPE(BROKEN_CONTRACT, std::snprintf(reason, sizeof reason, "Unknown port index %u", index););
        engine::illegalState(reason);
    }
    }
}

engine::Outport* NoteDestinationRoutingComponentNode::getOutport(uint32_t) noexcept VANTOR_NONBLOCKING
{
    return nullptr;
}

uint32_t NoteDestinationRoutingComponentNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    // Asking for the type of an unknown index is harmless here, unlike connecting one.
    switch (index) {
    case 0: return 12u;
    case 1: return 24u;
    default: return engine::kNoPortType;
    }
}

engine::ProcessCallback NoteDestinationRoutingComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteDestinationRoutingComponentNode::processBlock>(this);
}

void NoteDestinationRoutingComponentNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Without a source the channel input is left unread as well.
    if (mSource == nullptr)
        return;
    const auto* channels = mChannelInput != nullptr
                               ? static_cast<const engine::EventBufferBase*>(mChannelInput->resolveBuffer())
                               : nullptr;
    // Later events in the block do not count: with values 3 and 7 the channel becomes 3. This
    // precedes the callback so that the source runs with the new channel in the same block.
    if (channels != nullptr && channels->getCount() > 0)
        if (mSelectable != nullptr)
            mSelectable->setMidiChannel(static_cast<const engine::IntEvent*>(channels->at(0))->value);
    engine::ProcessCallback::invoke(mSource->processCallback(), time);
}

// ---- NoteOutDestinationRoutingComponentNode

engine::Outport* NoteOutDestinationRoutingComponentNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // The base constructor has already called emptyPort once, so this audio-thread call finds the
    // port made.
    return index == 0 ? engine::EventOutport::emptyPort() : nullptr;
}

} // namespace zrv::core
