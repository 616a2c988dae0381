// The per-note expressions of a note slot (note-event types 2 to 6) as
// gliding values, written out as note events while they change.
//
// setRamp applies a target at once (offset 0 or less: steps 0 jumps, else
// the ramp moves (target - value) / (steps + 1) per sample for `steps`
// samples) or queues it at a later offset of the block; a full segment ring
// drops the new segment and counts it. emitChanges writes, for each type of
// the mask (bit 0 type 2 ... bit 4 type 6) whose ramp moves or has pending
// segments, an event of its current value with its remaining count (or 0)
// in the note-id field.
//
// Audio thread; no allocation.
#pragma once

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/ParameterRamp.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>

namespace engine {

struct NoteExpressionRamps {
    static constexpr int32_t kFirstType = NoteEvent::TUNING_EXPRESSION;
    static constexpr int32_t kTypes = 5;

    std::array<ParameterRamp, kTypes> ramps{};
    uint64_t droppedSegments = 0;

    // The ramp of an expression type (2 .. 6), or null.
    ParameterRamp* ramp(int32_t type) noexcept VANTOR_NONBLOCKING
    {
        return type >= kFirstType && type < kFirstType + kTypes ? &ramps[static_cast<size_t>(type - kFirstType)]
                                                                : nullptr;
    }
    // Every ramp at rest at its initial value: type 3 (volume) at 1, the
    // others at 0, no segment pending.
    void reset() noexcept VANTOR_NONBLOCKING;
    // At once (offset <= 0) or queued at the offset; other types ignored.
    void set(int32_t type, int32_t offset, float target, int32_t steps) noexcept VANTOR_NONBLOCKING;

    static void setRamp(NoteExpressionRamps* array, int32_t type, int32_t slot, int32_t offset, float target,
                        int32_t steps) noexcept VANTOR_NONBLOCKING
    {
        array[slot].set(type, offset, target, steps);
    }
    static void emitChanges(NoteExpressionRamps* array, EventBuffer<NoteEvent>& out, uint32_t typeMask, int32_t time,
                            int32_t channel, int32_t slot, int32_t key, bool noRemaining) noexcept VANTOR_NONBLOCKING;
};

// Appends a note event of the ramp's current value, its remaining count in
// the note-id field (0 with noRemaining).
void pushNoteEvent(const ParameterRamp& ramp, EventBuffer<NoteEvent>& out, int32_t type, int32_t channel, int32_t key,
                   int32_t time, bool noRemaining) noexcept VANTOR_NONBLOCKING;

} // namespace engine
