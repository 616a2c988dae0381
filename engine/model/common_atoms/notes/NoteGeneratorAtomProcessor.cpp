/*
 * Turns gate changes into note events, with mPlayingKey and mKey carrying state from block to
 * block. The process callback settles key and velocity first, then walks the gate events in order,
 * and mPlayingKey alone decides whether an event starts a note, ends one or does nothing.
 */
#include "engine/model/common_atoms/notes/NoteGeneratorAtomProcessor.h"

#include "engine/model/common_atoms/ProcessorCreators.h"
#include "engine/model/common_atoms/notes/NoteGeneratorAtom.h"
#include "engine/model/common_atoms/sequencing/StepTiming.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/processors/ProcessorSupport.h"

namespace zrv::common_atoms {

engine::ProcessorCreatorSingletonBase* NoteGeneratorAtom::getProcessorCreator() const
{
    return creatorOf<NoteGeneratorAtomProcessor>();
}

NoteGeneratorAtomProcessor::NoteGeneratorAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

void NoteGeneratorAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback NoteGeneratorAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteGeneratorAtomProcessor::process>(this);
}

void NoteGeneratorAtomProcessor::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    auto& out = *static_cast<engine::EventBuffer<engine::NoteEvent>*>(
        static_cast<engine::EventOutport&>(*mOutports[0]).buffer());
    out.clear();
    mKey = lastIntValue(static_cast<const engine::EventInport&>(*mInports[1]), mKey);
    // The mask wraps rather than clamps: 130 becomes 2 and -1 becomes 127, so the key can never
    // equal the -1 that marks no note in mPlayingKey.
    const int32_t key = mKey & 127;
    const float velocity = engine::channelZeroAt(static_cast<const engine::AudioInport&>(*mInports[2]).buffer(), 0);
    for (engine::NewEvents gates(mInports[0].get()); !gates.empty(); gates.pop()) {
        const auto gate = gates.frontAs<engine::BoolEvent>();
        if (gate.value != 0 && mPlayingKey < 0) {
            (void)out.push(engine::NoteEvent(gate.time, 0, key, engine::NoteEvent::NOTE_ON, velocity, 0));
            // Kept so that the note-off names the key that was started, even if mKey has changed
            // by then.
            mPlayingKey = key;
        } else if (gate.value == 0 && mPlayingKey >= 0) {
            (void)out.push(engine::NoteEvent(gate.time, 0, mPlayingKey, engine::NoteEvent::NOTE_OFF, 0.5f, 0));
            mPlayingKey = -1;
        }
    }
}

} // namespace zrv::common_atoms
