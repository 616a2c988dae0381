/*
 * Puts one note stage into a stream by way of a proxy outport that readers connect to once.
 * Connecting an input stores the source, and showOwnOutport() decides whether the proxy forwards
 * to that source or to the node's own buffer. A derived stage fills that buffer through emit() and
 * copyInput(), and what it pushes reaches the proxy's readers only while the own outport is shown.
 */
#include "engine/nodes/notes/NoteStageNode.h"

namespace zrv::core {

namespace {

constexpr uint32_t kStageNotePortType = 12;

engine::EventBuffer<engine::NoteEvent>& stageNotesOf(engine::EventOutport& port) noexcept
{
    return *static_cast<engine::EventBuffer<engine::NoteEvent>*>(port.buffer());
}

} // namespace

// mOwnNotes refers to the buffer inside mOwnOutport, so the outport must stay declared before it
// in the class: members are built in declaration order.
NoteStageNode::NoteStageNode(engine::NodeOwner* component)
    : ComponentNode(component), mOwnOutport(kStageNotePortType, kOwnCapacity), mOwnNotes(stageNotesOf(mOwnOutport))
{
}

engine::Outport* NoteStageNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mProxy : nullptr;
}

void NoteStageNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index != 0)
        return;
    mInput = source;
    // While the own buffer is shown only mInput changes; showOwnOutport(false) picks up the new
    // source later.
    if (!mShowsOwn)
        mProxy.setForward(mInput);
}

void NoteStageNode::connectVoiceInport(uint32_t inport, uint32_t voice,
                                       engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (voice == 0)
        connectInport(inport, source);
}

uint32_t NoteStageNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? kStageNotePortType : engine::kNoPortType;
}

uint32_t NoteStageNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? kStageNotePortType : engine::kNoPortType;
}

void NoteStageNode::showOwnOutport(bool own) noexcept VANTOR_NONBLOCKING
{
    mShowsOwn = own;
    mProxy.setForward(own ? static_cast<engine::Outport*>(&mOwnOutport) : mInput);
}

const engine::EventBuffer<engine::NoteEvent>* NoteStageNode::inputNotes() const noexcept VANTOR_NONBLOCKING
{
    const void* buffer = mInput != nullptr ? mInput->resolveBuffer() : nullptr;
    return static_cast<const engine::EventBuffer<engine::NoteEvent>*>(
        static_cast<const engine::EventBufferBase*>(buffer));
}

void NoteStageNode::emit(int32_t time, int32_t channel, int32_t key, int32_t type,
                         float value) noexcept VANTOR_NONBLOCKING
{
    mOwnNotes.push(engine::NoteEvent(time, channel, key, type, value, 0));
}

void NoteStageNode::copyInput() noexcept VANTOR_NONBLOCKING
{
    // Nothing is cleared here, so releases emitted earlier in the block stay in the buffer. No
    // input adds nothing.
    if (const auto* in = inputNotes())
        for (uint16_t i = 0; i < in->getCount(); ++i)
            mOwnNotes.push(*in->eventAt(i));
}

} // namespace zrv::core
