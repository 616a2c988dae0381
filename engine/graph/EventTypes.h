// The event type codes: one table from code to record type, with each
// record's size and the buffer stride (the size rounded up to 8) pinned.
// Event ports use the same codes (8 to 23 events, 24 to 28 discrete
// parameters); a code with the 0x8000 flag is a custom event of a time and
// (code & 0x7fff) payload bytes in a plain EventBufferBase.
#pragma once

#include "engine/graph/EventRecords.h"

#include <cstdint>
#include <tuple>

namespace engine {

template <uint32_t Code, typename Record, uint32_t Bytes, uint32_t Stride>
struct EventType {
    static constexpr uint32_t code = Code;
    static constexpr uint32_t bytes = Bytes;
    static constexpr uint32_t stride = Stride;
    using RecordType = Record;

    static_assert(sizeof(Record) == Bytes, "record size");
    static_assert((Bytes + 7) / 8 * 8 == Stride, "stride: the record size rounded up to 8");
};

// One entry a line: {code, record, record bytes, stride}.
// clang-format off
using EventTypeTable = std::tuple<
    EventType<8, Event, 4, 8>,
    EventType<9, FloatEvent, 8, 8>,
    EventType<10, ArrayEvent<float, 2>, 12, 16>,
    EventType<11, MidiEvent, 8, 8>,
    EventType<12, NoteEvent, 50, 56>,
    EventType<13, IntEvent, 8, 8>,
    EventType<14, NoteTriggerEvent, 9, 16>,
    EventType<15, ArrayEvent<double, 2>, 20, 24>,
    EventType<16, ArrayEvent<double, 5>, 44, 48>,
    EventType<17, InterpolatedAutomationEvent<float>, 20, 24>,
    EventType<18, AutomationEvent<int32_t>, 12, 16>,
    // Six bytes of fields, padded to 8.
    EventType<19, AutomationEvent<bool>, 8, 8>,
    EventType<20, AutomationEvent<TimeSignature>, 40, 40>,
    EventType<21, ClipEvent, 96, 96>,
    EventType<22, ClipEvent, 96, 96>,
    EventType<23, SequencerNoteEvent, 77, 80>,
    EventType<24, IntEvent, 8, 8>,
    EventType<25, BoolEvent, 5, 8>,
    EventType<26, BiquadEvent, 48, 48>,
    EventType<27, PointerEvent<void>, 12, 16>,
    EventType<28, TimeSignatureEvent, 32, 32>>;
// clang-format on

static_assert(std::tuple_size_v<EventTypeTable> == 21, "codes 8 to 28");

} // namespace engine
