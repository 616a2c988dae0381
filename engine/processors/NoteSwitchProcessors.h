// The note switch and the note mute: both pass a note stream through a
// held-note filter (NoteWriters.h) and cut every note they let through when
// the stream is switched away or muted, so no note is left hanging.
//
// NoteSwitchProcessor, ports from its description: inports 0 and 1 note
// events A and B, 2 the selector (boolean: false A, true B; no event yet:
// B); outport 0 note events. Any new selector event cuts, also one that
// repeats the current value; so does a new connection of A or B.
//
// NoteMuteProcessor: inport 0 note events, 1 the control (boolean, optional:
// unconnected or without events it passes); outport 0 note events. With
// invert (message 0, a bool) the control's meaning flips. While blocked it
// cuts once, then outputs nothing.
//
// Built on the model thread; messages, connections and the callbacks on the
// audio thread between blocks.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/processors/NoteWriters.h"
#include "engine/processors/ProcessorSupport.h"

namespace engine {

class alignas(64) NoteSwitchProcessor : public DynamicPortsProcessor {
public:
    explicit NoteSwitchProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    const HeldNoteSet& heldNotes() const noexcept VANTOR_NONBLOCKING { return mFilter.held(); }

private:
    HeldNoteFilter mFilter;
    bool mFlushPending = false;
};

class alignas(64) NoteMuteProcessor : public FixedPortsProcessor<NoteMuteProcessor> {
public:
    static constexpr int32_t kInvertMessage = 0;

    NoteMuteProcessor();

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index == 1; }
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 2> inports() noexcept VANTOR_NONBLOCKING { return {&mNotes, &mControl}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // Cuts every held note in the next block, as a new connection does.
    void releaseHeldNotes() noexcept VANTOR_NONBLOCKING { mFlushPending = true; }
    bool isInverted() const noexcept VANTOR_NONBLOCKING { return mInvert; }
    const HeldNoteSet& heldNotes() const noexcept VANTOR_NONBLOCKING { return mFilter.held(); }

private:
    EventInport mNotes;
    DiscreteParameterInport mControl;
    EventOutport mOutport;
    HeldNoteFilter mFilter;
    bool mFlushPending = false;
    bool mInvert = false;
    bool mDefaultValue = true;
};

} // namespace engine
