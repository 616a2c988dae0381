// The source selector: the input of a track or of a source routing
// component. It points at one source node (non-owning), delays it by the
// compensation delay when asked, and for a track turns the selected note
// source's pitch bends into per-note tuning expressions and releases the
// keys it let through when the source or the track's note settings change.
//
// The delay in force is compensationDelay while shouldCompensateDelay is
// set, else 0; both delay processors (a stereo FixedDelayProcessor and a
// NotePdcDelayProcessor) always carry it. Their stores are made on the
// model thread: at construction for compensationDelay, and afterwards by
// message 1's pack (CompensationDelayArguments), so that message 2 can
// switch the delay on and off without a store arriving.
//
// Messages: 0 the selected source's node (pointer, or null), the track told;
// 1 compensationDelay (Int32); 2 shouldCompensateDelay (Bool); others
// ignored.
//
// The step (processBlock), called by the owner (a routing component or the
// track):
// 1. a source that is not an external input, with a track: nothing (the
//    track takes that source itself);
// 2. a delay in force: the audio or the note delay runs;
// 3. the note output empties; without a track the step ends;
// 4. after the source or the track's note settings changed: a note-off
//    (time 0, value 0.5) for every key the selector let through;
// 5. a note source's events (delayed, or direct) through the track's
//    channel-MIDI mapping (ChannelNoteMapping.h) into the note output.
//
// Threads: construction, resolveReferences and destruction on the model
// thread; messages and the step on the audio thread.
#pragma once

#include "engine/nodes/routing/IoBusNodes.h"
#include "engine/nodes/routing/SourceSelectorMessages.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ChannelNoteMapping.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace engine {
class DelayArguments;
class FixedDelayProcessor;
template <typename T, typename O>
class GenericPdcDelayProcessor;
} // namespace engine

namespace zrv::core {

class SourceSelector;

// What a selector asks of the track it belongs to; the track node
// implements it. Audio thread (and the model thread while the track is
// built).
class SelectorTrack {
public:
    // The selected source changed: rewire the live inputs.
    virtual void rewireInputs() noexcept VANTOR_NONBLOCKING = 0;
    // The selected source changed: the input note mute releases what it
    // holds.
    virtual void releaseHeldInputNotes() noexcept VANTOR_NONBLOCKING = 0;
    // The note-settings-changed flag, cleared.
    virtual bool takeNoteSettingsChanged() noexcept VANTOR_NONBLOCKING = 0;
    // Pitch-bend conversion and ranges, the filter and override channels.
    virtual const engine::ChannelNoteMappingSettings& noteSettings() const noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~SelectorTrack() = default;
};

// The longest compensation delay a selector's delay lines take, in samples
// (about 11 s at 192 kHz); the model's value is held to 0 .. this.
inline constexpr int32_t kMaxCompensationDelay = 1 << 21;

// The model's compensation delay held to 0 .. kMaxCompensationDelay; a value
// outside is reported. Model thread.
int32_t compensationDelayOf(int32_t delay);

// Message 1's pack: the new compensation delay and, made on the model
// thread, a stereo audio store and a note store for it; the delays leave
// the stores they replace here, freed with the pack on the model thread.
class CompensationDelayArguments final : public engine::Arguments {
public:
    // The delay held to 0 .. kMaxCompensationDelay (a value outside is
    // reported).
    explicit CompensationDelayArguments(int32_t delay);
    ~CompensationDelayArguments() override;

    std::unique_ptr<engine::DelayArguments> audio;
    std::unique_ptr<engine::DelayArguments> notes;
};

class SourceSelectorNode final : public IoBusSelectorNode {
public:
    static constexpr uint32_t kNoteCapacity = 256;

    // The delays with the delay in force, and the model's source (its node
    // made when it has none), the track not told.
    explicit SourceSelectorNode(SourceSelector& selector);
    ~SourceSelectorNode() override;

    // Takes the source again from the model, the track told.
    void resolveReferences() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // The selector's note output (0); nothing else.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;

    // See the file comment. Audio thread.
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // Selects a source node (null: none); with tellTrack the track rewires
    // and releases its held input notes, and this selector's held keys are
    // released in the next step. Audio thread (the model thread while the
    // node is built).
    void select(engine::EngineNode* source, bool tellTrack) noexcept VANTOR_NONBLOCKING;
    // A note source that reports itself inactive while the selector holds
    // keys it let through: they end in the next step (note-offs, as after a
    // change of source). Audio thread.
    void releaseNotesOfInactiveSource() noexcept VANTOR_NONBLOCKING;
    // The track that owns the selector (null: none). Set by the track.
    void setTrack(SelectorTrack* track) noexcept VANTOR_NONBLOCKING { mTrack = track; }

    engine::EngineNode* source() const noexcept VANTOR_NONBLOCKING { return mSource; }
    AudioSourceNode* audioSource() const noexcept VANTOR_NONBLOCKING;
    NoteSourceNode* noteSource() const noexcept VANTOR_NONBLOCKING;
    bool sourceIsAudio() const noexcept VANTOR_NONBLOCKING { return mSourceIsAudio; }
    bool sourceIsNote() const noexcept VANTOR_NONBLOCKING { return mSourceIsNote; }
    int32_t compensationDelay() const noexcept VANTOR_NONBLOCKING { return mCompensationDelay; }
    bool shouldCompensateDelay() const noexcept VANTOR_NONBLOCKING { return mShouldCompensateDelay; }
    // compensationDelay while shouldCompensateDelay is set, else 0.
    int32_t delayInForce() const noexcept VANTOR_NONBLOCKING { return mShouldCompensateDelay ? mCompensationDelay : 0; }
    bool isDelaying() const noexcept VANTOR_NONBLOCKING { return delayInForce() > 0; }
    // The audio delay's output (a proxy: the source while no delay runs).
    engine::Outport* delayedAudio() const noexcept VANTOR_NONBLOCKING;
    // The note source's events as the owner reads them: the note delay's
    // output while a delay is in force, else the source's note output; null
    // without a note source.
    engine::Outport* noteInput() const noexcept VANTOR_NONBLOCKING;
    const engine::EventBuffer<engine::NoteEvent>& notes() const noexcept VANTOR_NONBLOCKING;
    const engine::HeldNoteSet& heldNotes() const noexcept VANTOR_NONBLOCKING { return mMapping.held; }

private:
    using NoteDelay = engine::GenericPdcDelayProcessor<engine::NoteEvent, engine::EventOutport>;

    engine::EventBuffer<engine::NoteEvent>& noteOutput() noexcept VANTOR_NONBLOCKING;
    void applyDelayInForce() noexcept VANTOR_NONBLOCKING;

    SourceSelector& mSelector;
    std::unique_ptr<engine::FixedDelayProcessor> mAudioDelay;
    std::unique_ptr<NoteDelay> mNoteDelay;
    engine::EventOutport mNotes;
    engine::ChannelNoteMappingState mMapping;
    engine::EngineNode* mSource = nullptr;
    SourceIoBusNode* mSourceBus = nullptr;
    SelectorTrack* mTrack = nullptr;
    int32_t mCompensationDelay;
    bool mShouldCompensateDelay;
    bool mSourceIsAudio = false;
    bool mSourceIsNote = false;
    bool mReleasePending = false;
};

} // namespace zrv::core
