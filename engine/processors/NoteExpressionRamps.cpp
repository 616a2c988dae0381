/*
 * Holds five gliding expression values for a note slot and turns the moving ones into note events.
 * Targets enter through set, which either changes a ramp at once or queues a segment in it;
 * emitChanges later reads the ramps of one slot without altering them.
 */
#include "engine/processors/NoteExpressionRamps.h"

namespace engine {

void NoteExpressionRamps::reset() noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < kTypes; ++i) {
        ParameterRamp& r = ramps[static_cast<size_t>(i)];
        // Volume rests at 1 because it is the one type here whose neutral value is not 0.
        r.value = kFirstType + i == NoteEvent::VOLUME_EXPRESSION ? 1.0f : 0.0f;
        r.increment = 0.0f;
        r.remaining = 0;
        // Entries past the indices are never read: no need to zero them.
        r.readIndex = 0;
        r.writeIndex = 0;
    }
}

void NoteExpressionRamps::set(int32_t type, int32_t offset, float target, int32_t steps) noexcept VANTOR_NONBLOCKING
{
    ParameterRamp* r = ramp(type);
    if (r == nullptr)
        return;
    if (offset > 0) {
        if (!r->pushSegment(offset, target, steps))
            ++droppedSegments;
        return;
    }
    // Replaces the current movement but leaves segments already queued in place.
    r->remaining = steps;
    if (steps > 0) {
        // From 0 to 1 with 3 steps the increment is 0.25: three increments reach 0.75, and a
        // fourth would land on 1.
        r->increment = (target - r->value) / static_cast<float>(steps + 1);
    } else {
        r->value = target;
        r->increment = 0.0f;
    }
}

void NoteExpressionRamps::emitChanges(NoteExpressionRamps* array, EventBuffer<NoteEvent>& out, uint32_t typeMask,
                                      int32_t time, int32_t channel, int32_t slot, int32_t key,
                                      bool noRemaining) noexcept VANTOR_NONBLOCKING
{
    NoteExpressionRamps& slotRamps = array[slot];
    for (int32_t i = 0; i < kTypes; ++i) {
        // Bit i stands for type kFirstType + i, so mask 0b10010 selects types 3 and 6.
        if ((typeMask & (1u << i)) == 0)
            continue;
        const ParameterRamp& r = slotRamps.ramps[static_cast<size_t>(i)];
        // A jump leaves the increment at 0, so with nothing pending it produces no event here.
        if (r.hasPendingSegments() || r.increment != 0.0f)
            pushNoteEvent(r, out, kFirstType + i, channel, key, time, noRemaining);
    }
}

void pushNoteEvent(const ParameterRamp& ramp, EventBuffer<NoteEvent>& out, int32_t type, int32_t channel, int32_t key,
                   int32_t time, bool noRemaining) noexcept VANTOR_NONBLOCKING
{
    (void)out.push(NoteEvent(time, channel, key, type, ramp.value, noRemaining ? 0 : ramp.remaining));
}

} // namespace engine
