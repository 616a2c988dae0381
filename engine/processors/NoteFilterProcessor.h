// The base of the note-transforming processors: each note event goes to an
// overridable handler and transform, note-ons are filtered by a key and a
// velocity window, and every accepted note-on is remembered with the key it
// went out on, so that its note-off and expressions follow it there even
// when the transform changes while it sounds.
//
// Inport 0 and outport 0 carry note events (ports from the description).
// Per block the output is cleared and every input event handled in order:
// note-on, note-off, wrapped MIDI (other) and everything else (expression).
// A note-on is dropped when its transformed key or its velocity (value x
// 127, truncated, held to 0 .. 127) lies outside the window. A note-off or
// expression passes only for a remembered note (matched by the incoming
// key and channel); a note-off then forgets the first such record. Chokes
// always pass.
//
// Up to kMaxActiveNotes notes are remembered; a note-on beyond that is
// dropped (nothing is allocated on the audio thread).
//
// Built on the model thread; the window, the callback and the handlers on
// the audio thread.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/EventBuffer.h"
#include "engine/processors/ProcessorSupport.h"

#include <vector>

namespace engine {

class alignas(64) NoteFilterProcessor : public DynamicPortsProcessor {
public:
    static constexpr size_t kMaxActiveNotes = 256;

    struct ActiveNote {
        int32_t channel; // 0 .. 15
        int32_t sourceKey;
        int32_t outputKey;
        void* data; // left null here; for the derived processors
    };

    explicit NoteFilterProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    virtual void handleEvent(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    virtual void handleNoteOn(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    virtual void handleNoteOff(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    virtual void handleExpression(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    virtual void handleOther(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    // result = the event as it goes out.
    virtual void transformNoteOn(NoteEvent& result, const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    // The event with its key replaced by outputKeyFor(its key).
    virtual void transformNoteOff(NoteEvent& result, const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    virtual void transformOther(NoteEvent& result, const NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    // As transformNoteOff.
    virtual void transformExpression(NoteEvent& result, const NoteEvent& event) noexcept VANTOR_NONBLOCKING;

    // The output key of the first record with this source key, whatever its
    // channel; else the key itself.
    int32_t outputKeyFor(int32_t sourceKey) const noexcept VANTOR_NONBLOCKING;

    // The note-on window, inclusive; bounds are held to 0 .. 127.
    void setKeyRange(int32_t lowest, int32_t highest) noexcept VANTOR_NONBLOCKING;
    void setVelocityRange(int32_t lowest, int32_t highest) noexcept VANTOR_NONBLOCKING;

    const std::vector<ActiveNote>& activeNotes() const noexcept VANTOR_NONBLOCKING { return mActiveNotes; }

protected:
    // Remembers a note; false (nothing remembered) when kMaxActiveNotes are.
    bool addMapping(int32_t channel, int32_t sourceKey, int32_t outputKey) noexcept VANTOR_NONBLOCKING;
    // The first record of this source key and channel, or -1.
    int32_t findActive(int32_t channel, int32_t sourceKey) const noexcept VANTOR_NONBLOCKING;
    void output(const NoteEvent& event) noexcept VANTOR_NONBLOCKING;

private:
    std::vector<ActiveNote> mActiveNotes;
    int32_t mLowestKey = 0;
    int32_t mHighestKey = 127;
    int32_t mLowestVelocity = 0;
    int32_t mHighestVelocity = 127;
    EventBuffer<NoteEvent>* mOut = nullptr;
};

} // namespace engine
