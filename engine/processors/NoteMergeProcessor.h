// Merges several note streams into one, in time order, so that no key is
// left with two note-ons in a row.
//
// Ports from its description: every inport note events (code 12, at most
// kMaxInputs), one note outport. Inports may stay unconnected.
//
// Per block: no connected input gives an empty output; one copies its
// events. Several are merged k-way: the event with the smallest time comes
// next; on equal times a note-off is taken before a note-on already chosen
// from a lower input, otherwise the lower input wins. The merge keeps the
// keys held over 16 channels x 128 keys: a note-on for a held key is
// preceded by a note-off at the same time, channel and key (the note-on's
// value); a note-off clears the key.
//
// Events whose key lies outside 0 .. 127 (other than wrapped MIDI) or whose
// channel lies outside 0 .. 15 never reach the held keys: they are dropped
// and counted (droppedEventCount), and fail an engine assertion while
// assertions are on.
//
// Built on the model thread; connections and the callback on the audio
// thread.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/EventRecords.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace engine {

template <typename T>
class alignas(64) NoteMergeProcessor : public DynamicPortsProcessor {
public:
    static constexpr uint32_t kMaxInputs = 128;

    // std::invalid_argument unless the inports are 0 to kMaxInputs note
    // inports and the outports one note outport.
    explicit NoteMergeProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    const HeldNoteSet& heldNotes() const noexcept VANTOR_NONBLOCKING { return mHeld; }
    uint64_t droppedEventCount() const noexcept VANTOR_NONBLOCKING { return mDropped; }

private:
    // False (counted, asserted) for an event that must not enter.
    bool admit(const T& event) noexcept VANTOR_NONBLOCKING;
    void emit(const T& event, EventBuffer<T>& out) noexcept VANTOR_NONBLOCKING;

    HeldNoteSet mHeld;
    uint64_t mDropped = 0;
    std::array<const EventInport*, kMaxInputs> mInputs{};
    std::array<uint16_t, kMaxInputs> mNext{};
};

extern template class NoteMergeProcessor<NoteEvent>;

} // namespace engine
