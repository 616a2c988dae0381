/*
 * Turns note-ons into bare events that carry nothing but the note's time, in input order. The
 * callback rebuilds the output buffer from nothing in each run, so no note state passes from one
 * block to the next.
 */
#include "engine/model/common_atoms/notes/NoteTriggerAtomProcessor.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/notes/NoteTriggerAtom.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

namespace zrv::common_atoms {

engine::ProcessorCreatorSingletonBase* NoteTriggerAtom::getProcessorCreator() const
{
    return creatorOf<NoteTriggerAtomProcessor>();
}

NoteTriggerAtomProcessor::NoteTriggerAtomProcessor() : mTriggers(8, kInitialCapacity) {}

void NoteTriggerAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback NoteTriggerAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteTriggerAtomProcessor::process>(this);
}

void NoteTriggerAtomProcessor::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    auto& out = *static_cast<engine::EventBuffer<engine::Event>*>(mTriggers.buffer());
    // Cleared before the input is looked at, so that a block with no connected input ends with an
    // empty buffer and not with the triggers of the block before.
    out.clear();
    const uint16_t count = mNotes.isConnected() ? mNotes.getEventCount() : uint16_t{0};
    for (uint16_t i = 0; i < count; ++i) {
        const auto* note = static_cast<const engine::NoteEvent*>(mNotes.eventAt(i));
        if (note->eventType == engine::NoteEvent::NOTE_ON)
            (void)out.push(engine::Event{note->time});
    }
}

} // namespace zrv::common_atoms
