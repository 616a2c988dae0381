// The note inputs from outside the document: the computer keyboard, the
// on-screen keyboard, the control scripts' note inputs, direct MIDI inputs,
// and the all-inputs (omni) source that merges the keyboards and scripts.
//
// The document's root node runs their steps in this order, and not at all
// while the engine renders offline: OnscreenKeyboardSourceNode::processBlock,
// ComputerKeyboardSourceNode::processBlock, ControlScriptNoteSourceNode::
// processBlock for each script, mergeAllInputs into the omni source, and
// later in the block the omni source's runNoteLed.
//
// The keyboard rings (MidiServiceProtocol.h) and the note-input rings
// (MidiInputParser.h) are single-producer single-consumer rings: the
// control-surface service's reader writes them, these steps on the audio
// thread read them and own the read index.
//
// A control-script source's chain: its own note buffer feeds the note
// latch's input 0, the latch's output 0 feeds the arpeggiator's input 0, the
// arpeggiator's output 0 is the source's output and feeds the note LED. The
// latch and the arpeggiator are plain nodes with a note inport 0 and a note
// outport 0 whose cached callbacks run after the source's step; the
// arpeggiator may also take the document's transport information
// (ArpeggiatorTransportInput). A stage that is missing is left out of the
// chain.
//
// Threads: constructors, initialize, attach* and destructors on the model
// thread; the rest on the audio thread.
#pragma once

#include "engine/nodes/routing/ControlScriptNoteSourceMessages.h"
#include "engine/nodes/routing/IoBusNodes.h"

#include "engine/graph/Ports.h"
#include "engine/io/midi/MidiServiceProtocol.h"
#include "engine/processors/NoteWriters.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <span>

namespace zrv::core {

class ComputerKeyboardSource;
class ControlScriptNoteSource;
class DirectMidiNoteSource;
class NoteLedAtom;
class OmniNoteSource;
class OnscreenKeyboardSource;

// The arpeggiator node's entry for the document's transport information,
// given before every block by the document's root node. Audio thread.
class ArpeggiatorTransportInput {
public:
    virtual void setTransportInformation(const engine::BlockTimeInfo& transport) noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~ArpeggiatorTransportInput() = default;
};

// A note source with a note outport of its own (its output) and a note LED
// node (owned) that reads it.
class OwnNoteSourceNode : public NoteSourceNode, public engine::NodeEmbedder {
public:
    OwnNoteSourceNode(engine::NodeOwner* model, uint32_t capacity);
    ~OwnNoteSourceNode() override;

    bool isExternalInput(const engine::BlockTimeInfo* time) const noexcept VANTOR_NONBLOCKING override;
    // x unchanged.
    int32_t getRecordingCompensationDelay(int32_t x) const noexcept VANTOR_NONBLOCKING override;

    // Model thread, while the node is built: the LED node (owned; null for
    // none), its input 0 connected to `feed` (the own outport when null).
    void attachNoteLed(engine::EngineNode* led, engine::Outport* feed = nullptr);
    // The LED's cached callback. Audio thread.
    void runNoteLed(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::EventOutport& ownOutport() noexcept VANTOR_NONBLOCKING { return mOwnOutport; }
    engine::EventBuffer<engine::NoteEvent>& ownNotes() noexcept VANTOR_NONBLOCKING;
    // Empties the own buffer: the root node, after the block.
    void clearNotes() noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* noteLed() const noexcept VANTOR_NONBLOCKING { return mNoteLed; }
    // The LED's node disposed on its own: let go of it.
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

protected:
    // The LED's node of the model's note_led (made when it has none).
    void attachNoteLedOf(NoteLedAtom* led, engine::Outport* feed = nullptr);

private:
    engine::EventOutport mOwnOutport;
    engine::EngineNode* mNoteLed = nullptr; // owned
};

// computer_keyboard_source: every pending event of the computer keyboard's
// ring appended in order, then the LED.
class ComputerKeyboardSourceNode : public OwnNoteSourceNode {
public:
    static constexpr uint32_t kCapacity = 64;

    explicit ComputerKeyboardSourceNode(ComputerKeyboardSource& source);
    void initialize() override;

    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    ComputerKeyboardSourceNode(engine::NodeOwner* model, NoteLedAtom* led);

private:
    NoteLedAtom* mLedAtom;
    MidiSystem::KeyboardNoteRing* mRing = nullptr; // none for the omni source
};

// omni_note_source: the same node, filled by mergeAllInputs.
class OmniNoteSourceNode final : public ComputerKeyboardSourceNode {
public:
    explicit OmniNoteSourceNode(OmniNoteSource& source);
};

// onscreen_keyboard_source: at most 128 pending events per block through a
// note writer (the rest stay for later blocks, in order); expressions at the
// time and key of the last note-on are immediate (not repeated).
class OnscreenKeyboardSourceNode final : public OwnNoteSourceNode {
public:
    static constexpr uint32_t kCapacity = 64;
    static constexpr int32_t kEventsPerBlock = 128;

    explicit OnscreenKeyboardSourceNode(OnscreenKeyboardSource& source);
    void initialize() override;

    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    const engine::NoteEventWriter& writer() const noexcept VANTOR_NONBLOCKING { return mWriter; }

private:
    OnscreenKeyboardSource& mSource;
    engine::NoteEventWriter mWriter;
    int32_t mLastNoteOnKey = -1;
    int32_t mLastNoteOnTime = -1;
};

// control_script_note_source: the note-input ring of noteInputIndex (0-511)
// converted at time 0 by a MIDI-to-note writer, then the chain (see the file
// comment). An index outside 0-511 reads no ring (reported once); a negative
// one skips to the chain.
class ControlScriptNoteSourceNode final : public OwnNoteSourceNode {
public:
    static constexpr uint32_t kCapacity = 32;

    explicit ControlScriptNoteSourceNode(ControlScriptNoteSource& source);
    ~ControlScriptNoteSourceNode() override;

    // The chain of the model's note latch, arpeggiator and note LED nodes.
    void initialize() override;
    // Model thread, while the node is built: the chain's stages (owned; any
    // may be null), connected as the file comment says.
    void attachChain(engine::EngineNode* latch, engine::EngineNode* arpeggiator, engine::EngineNode* led);
    // A stage's or the LED's node disposed on its own: the chain closes
    // over the gap.
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // 0: includeInAllInputs; others ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // The document's transport information for the arpeggiator. Audio thread.
    void setTransportInformation(const engine::BlockTimeInfo& transport) noexcept VANTOR_NONBLOCKING;
    // The sequencer's delay in frames: the document's total processing
    // delay, set by the root before each block. Audio thread.
    void setSequencerDelay(int32_t frames) noexcept VANTOR_NONBLOCKING { mSequencerDelay = frames; }
    int32_t sequencerDelay() const noexcept VANTOR_NONBLOCKING { return mSequencerDelay; }

    int32_t noteInputIndex() const noexcept VANTOR_NONBLOCKING { return mNoteInputIndex; }
    bool includeInAllInputs() const noexcept VANTOR_NONBLOCKING { return mIncludeInAllInputs; }
    // Whether the all-inputs merge takes this source: included, and its note
    // input merged by the service.
    bool contributesToAllInputs() const noexcept VANTOR_NONBLOCKING;

private:
    ControlScriptNoteSource& mSource;
    engine::NoteMidiWriter mMidiWriter;
    MidiSystem::NoteInputRing* mRing;
    int32_t mNoteInputIndex;
    bool mIncludeInAllInputs;
    engine::EngineNode* mLatch = nullptr;       // owned
    engine::EngineNode* mArpeggiator = nullptr; // owned
    // Connects the ring's writer, the latch and the arpeggiator there are
    // in order; answers the chain's output.
    engine::Outport* connectChain() noexcept VANTOR_NONBLOCKING;
    ArpeggiatorTransportInput* mTransportInput = nullptr;
    int32_t mSequencerDelay = 0;
};

// direct_midi_note_source: holds the MIDI input of deviceIndex open for its
// life (the provider counts opens per index); what the input delivers does
// not reach this node.
class DirectMidiNoteSourceNode final : public NoteSourceNode {
public:
    explicit DirectMidiNoteSourceNode(DirectMidiNoteSource& source);
    ~DirectMidiNoteSourceNode() override;

    bool isExternalInput(const engine::BlockTimeInfo* time) const noexcept VANTOR_NONBLOCKING override;
    int32_t deviceIndex() const noexcept VANTOR_NONBLOCKING { return mDeviceIndex; }
    bool isInputOpen() const noexcept VANTOR_NONBLOCKING { return mInputOpen; }

private:
    int32_t mDeviceIndex;
    bool mInputOpen = false;
};

// The all-inputs merge of the root node: the computer keyboard's events, the
// on-screen keyboard's, then those of every script that contributes, at most
// kMaxMergedBuffers buffers (the rest left out, reported once). One buffer is
// copied as it is; several are appended in that order and sorted by time
// (stable). Either keyboard may be null. Audio thread.
inline constexpr int32_t kMaxMergedBuffers = 1024;
void mergeAllInputs(OmniNoteSourceNode& omni, OwnNoteSourceNode* computerKeyboard, OwnNoteSourceNode* onscreenKeyboard,
                    std::span<ControlScriptNoteSourceNode* const> scripts) noexcept VANTOR_NONBLOCKING;

} // namespace zrv::core
