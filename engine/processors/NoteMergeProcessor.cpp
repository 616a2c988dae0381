/*
 * Interleaves the events of several note inports into one outport by time. process gathers the
 * usable inports, repeatedly takes the earliest waiting event, lets admit reject out-of-range
 * ones, and has emit write the rest. The held-key set persists across blocks, so a note-on can be
 * recognised as a repeat of one merged in an earlier block; the input list and its cursors are
 * rebuilt in each call.
 */
#include "engine/processors/NoteMergeProcessor.h"

#include "base/core/object/Assert.h"

#include <stdexcept>

namespace engine {

namespace {

constexpr uint32_t kNoteCode = 12;

bool allNoteCodes(const PortTypeList& list) noexcept
{
    for (uint64_t i = 0; i < list.size(); ++i)
        if (list[i] != kNoteCode)
            return false;
    return true;
}

} // namespace

template <typename T>
NoteMergeProcessor<T>::NoteMergeProcessor(const ProcessorDescription& description)
{
    // The upper limit also bounds mInputs and mNext, which process fills without a check of its
    // own.
    if (description.inportTypes.size() > kMaxInputs || !allNoteCodes(description.inportTypes) ||
        !hasPortCodes(description.outportTypes, {kNoteCode}))
        throw std::invalid_argument("A note merge takes at most 128 note inports and one note outport");
    setup(description);
}

template <typename T>
void NoteMergeProcessor<T>::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING
{
}

template <typename T>
bool NoteMergeProcessor<T>::canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING
{
    return true;
}

template <typename T>
ProcessCallback NoteMergeProcessor<T>::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&NoteMergeProcessor<T>::process>(this);
}

template <typename T>
bool NoteMergeProcessor<T>::admit(const T& event) noexcept VANTOR_NONBLOCKING
{
    // Named as the assertion's condition text names them.
    const int32_t key = event.key;
    const int32_t _eventType = event.eventType;
    constexpr int32_t WRAPPED_MIDI_EVENT = T::WRAPPED_MIDI_EVENT;
    BASE_ASSERT((key >= 0 && key < 128) || _eventType == WRAPPED_MIDI_EVENT);
    // Wrapped MIDI is let through before the range test, as its key and channel never reach the
    // held set.
    if (_eventType == WRAPPED_MIDI_EVENT)
        return true;
    if (key >= 0 && key < 128 && event.channel >= 0 && event.channel < 16)
        return true;
    ++mDropped;
    return false;
}

template <typename T>
void NoteMergeProcessor<T>::emit(const T& event, EventBuffer<T>& out) noexcept VANTOR_NONBLOCKING
{
    if (event.eventType == T::NOTE_ON) {
        // If key 60 is held and struck again, the output gets a note-off for 60 and then the new
        // note-on, both at the same time. The release is pushed first so that it ends the old note
        // and not the new one.
        if (mHeld.contains(event.channel, event.key)) {
            T release = event;
            release.eventType = T::NOTE_OFF;
            (void)out.push(release);
        }
        mHeld.add(event.channel, event.key);
    } else if (event.eventType == T::NOTE_OFF) {
        // A note-off for a key that is not held still goes out below.
        mHeld.remove(event.channel, event.key);
    }
    (void)out.push(event);
}

template <typename T>
void NoteMergeProcessor<T>::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    auto& out = *static_cast<EventBuffer<T>*>(static_cast<EventOutport&>(*mOutports[0]).buffer());
    out.clear();
    uint32_t count = 0;
    for (const auto& inport : mInports) {
        const auto* input = static_cast<const EventInport*>(inport.get());
        // Usable inputs are packed to the front in inport order, which the tie rule below relies
        // on.
        if (input != nullptr && input->isConnected() && input->buffer() != nullptr) {
            mInputs[count] = input;
            mNext[count] = 0;
            ++count;
        }
    }
    // With one input there is nothing to interleave, so its events bypass emit and the held set.
    // With no input the loop below finds nothing and returns at once.
    if (count == 1) {
        const EventInport& input = *mInputs[0];
        const uint16_t events = input.getEventCount();
        for (uint16_t i = 0; i < events; ++i) {
            const auto& event = *static_cast<const T*>(input.eventAt(i));
            if (admit(event))
                (void)out.push(event);
        }
        return;
    }
    for (;;) {
        int32_t chosen = -1;
        const T* best = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            if (mNext[i] >= mInputs[i]->getEventCount())
                continue;
            const auto* event = static_cast<const T*>(mInputs[i]->eventAt(mNext[i]));
            // The strict comparison keeps the lower input on equal times. If input 0 has a note-on
            // and input 1 a note-off at time 512, the note-off wins this round and the note-on
            // follows in the next. Just the front event of each input competes, so the order
            // within an input is kept.
            if (best == nullptr || event->time < best->time ||
                (event->time == best->time && event->eventType == T::NOTE_OFF && best->eventType == T::NOTE_ON)) {
                best = event;
                chosen = static_cast<int32_t>(i);
            }
        }
        if (chosen < 0)
            return;
        // Advances before admit, so a rejected event is consumed too and the loop is bound to end.
        ++mNext[static_cast<uint32_t>(chosen)];
        if (admit(*best))
            emit(*best, out);
    }
}

// Matches the extern template declaration in the header; the member definitions live here, so
// another event type needs its own instantiation.
template class NoteMergeProcessor<NoteEvent>;

} // namespace engine
