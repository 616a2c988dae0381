/*
 * Passes note events through overridable transforms while keeping note-offs and expressions tied
 * to the note-ons that were let through. process hands the input events in order to handleEvent,
 * which picks a handler by type; the handler transforms a copy, decides, and calls output. The
 * list mActiveNotes links the handlers: handleNoteOn adds a record, handleExpression consults it
 * and handleNoteOff removes it.
 */
#include "engine/processors/NoteFilterProcessor.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

namespace {

constexpr uint32_t kNoteCode = 12;

} // namespace

NoteFilterProcessor::NoteFilterProcessor(const ProcessorDescription& description)
{
    // Port 0 on either side has to carry notes because process and mOut cast it unchecked. Further
    // ports are left to derived classes and not checked.
    if (description.inportTypes.size() < 1 || description.inportTypes[0] != kNoteCode ||
        description.outportTypes.size() < 1 || description.outportTypes[0] != kNoteCode)
        throw std::invalid_argument("A note filter takes note events on inport 0 and outport 0");
    setup(description);
    // Reserved up front so that addMapping can append on the audio thread without allocating.
    mActiveNotes.reserve(kMaxActiveNotes);
    // Caches the buffer of outport 0, so it has to come after setup.
    mOut = static_cast<EventBuffer<NoteEvent>*>(static_cast<EventOutport&>(*mOutports[0]).buffer());
}

void NoteFilterProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback NoteFilterProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&NoteFilterProcessor::process>(this);
}

void NoteFilterProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    mOut->clear();
    const auto& input = static_cast<const EventInport&>(*mInports[0]);
    const uint16_t count = input.getEventCount();
    for (uint16_t i = 0; i < count; ++i)
        handleEvent(*static_cast<const NoteEvent*>(input.eventAt(i)));
}

void NoteFilterProcessor::handleEvent(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    switch (event.eventType) {
    case NoteEvent::NOTE_ON: handleNoteOn(event); break;
    case NoteEvent::NOTE_OFF: handleNoteOff(event); break;
    case NoteEvent::WRAPPED_MIDI_EVENT: handleOther(event); break;
    default: handleExpression(event); break;
    }
}

void NoteFilterProcessor::handleNoteOn(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    NoteEvent t;
    transformNoteOn(t, event);
    const int32_t key = t.getKey();
    // Truncated toward zero and held to 0 .. 127; NaN counts as 0.
    const float scaled = t.value * 127.0f;
    // A value of 0.5 gives 63.5 and so velocity 63. Comparing before the cast keeps NaN and
    // out-of-range values away from the integer conversion, which would be undefined for them.
    const int32_t velocity = scaled >= 127.0f ? 127 : scaled > 0.0f ? static_cast<int32_t>(scaled) : 0;
    // The window judges the transformed key: with a transform from 60 to 67, a highest key of 64
    // drops the note.
    if (key < mLowestKey || key > mHighestKey || velocity < mLowestVelocity || velocity > mHighestVelocity)
        return;
    // Recording comes before output, so a note-on that finds the table full is not sent; its
    // note-off would find no record and be dropped, leaving the note sounding.
    if (!addMapping(t.channel & 15, event.key, key))
        return;
    output(t);
}

void NoteFilterProcessor::handleNoteOff(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    NoteEvent t;
    // Has to run while the record still exists, since the transform looks up the output key in it.
    // That is why the erase comes last.
    transformNoteOff(t, event);
    const int32_t index = findActive(event.channel & 15, event.key);
    if (index < 0)
        return;
    output(t);
    // Erasing keeps the remaining records in order, so when a key was struck twice its oldest
    // record goes first and the second note-off still finds one.
    mActiveNotes.erase(mActiveNotes.begin() + index);
}

void NoteFilterProcessor::handleExpression(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    NoteEvent t;
    transformExpression(t, event);
    if (event.eventType == NoteEvent::CHOKE || findActive(event.channel & 15, event.key) >= 0)
        output(t);
}

void NoteFilterProcessor::handleOther(const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    NoteEvent t;
    transformOther(t, event);
    output(t);
}

void NoteFilterProcessor::transformNoteOn(NoteEvent& result, const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    result = event;
}

void NoteFilterProcessor::transformNoteOff(NoteEvent& result, const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    result = event;
    result.key = outputKeyFor(event.key);
}

void NoteFilterProcessor::transformOther(NoteEvent& result, const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    result = event;
}

void NoteFilterProcessor::transformExpression(NoteEvent& result, const NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    // A virtual call: a derived class that overrides transformNoteOff changes expressions as well,
    // unless it overrides this too.
    transformNoteOff(result, event);
}

int32_t NoteFilterProcessor::outputKeyFor(int32_t sourceKey) const noexcept VANTOR_NONBLOCKING
{
    for (const ActiveNote& note : mActiveNotes)
        if (note.sourceKey == sourceKey)
            return note.outputKey;
    // Reached for a choke of a key that has no record, which then goes out on its own key.
    return sourceKey;
}

void NoteFilterProcessor::setKeyRange(int32_t lowest, int32_t highest) noexcept VANTOR_NONBLOCKING
{
    // The bounds are clamped separately and not swapped: a lowest of 72 with a highest of 60
    // rejects every note-on. Notes already recorded are unaffected, so their note-offs still pass.
    mLowestKey = std::clamp(lowest, 0, 127);
    mHighestKey = std::clamp(highest, 0, 127);
}

void NoteFilterProcessor::setVelocityRange(int32_t lowest, int32_t highest) noexcept VANTOR_NONBLOCKING
{
    mLowestVelocity = std::clamp(lowest, 0, 127);
    mHighestVelocity = std::clamp(highest, 0, 127);
}

bool NoteFilterProcessor::addMapping(int32_t channel, int32_t sourceKey, int32_t outputKey) noexcept VANTOR_NONBLOCKING
{
    // Tested apart from the capacity, because reserve may provide room for more than was asked.
    if (mActiveNotes.size() >= kMaxActiveNotes)
        return false;
    return base::core::appendWithinCapacity(mActiveNotes, ActiveNote{channel, sourceKey, outputKey, nullptr});
}

int32_t NoteFilterProcessor::findActive(int32_t channel, int32_t sourceKey) const noexcept VANTOR_NONBLOCKING
{
    for (size_t i = 0; i < mActiveNotes.size(); ++i)
        if (mActiveNotes[i].sourceKey == sourceKey && mActiveNotes[i].channel == channel)
            return static_cast<int32_t>(i);
    return -1;
}

void NoteFilterProcessor::output(const NoteEvent& event) noexcept VANTOR_NONBLOCKING { (void)mOut->push(event); }

} // namespace engine
