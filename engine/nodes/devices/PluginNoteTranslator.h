// A plug-in device's note translation: once per block it turns the note
// events of the device's note input (note on and off, per-note expressions,
// wrapped MIDI, raw MIDI bytes) into the input event list of the plug-in's
// audio context (PluginEvent records, pluginhost/core/PluginAudioLayout.h).
//
// Three modes:
// - MPE (force MPE on, no VST 3 note expressions): each sounding note gets a
//   member channel 1-15 of its own; its tuning, pan, timbre and pressure
//   become pitch bend (over the pitch-bend range), CC 10, CC 74 and channel
//   pressure on that channel; the MPE configuration (RPN 6 = 15 members on
//   channel 0, RPN 0 = the range on channels 0 and 1) goes first, again
//   after every reconfigure or range change.
// - VST 3 note expressions: per-key ramps of the five expressions become
//   note-expression events (type ids: tuning 2, volume 0, pan 1, timbre 3,
//   pressure 4).
// - Plain: notes keep their channel; pressure alone is sent, as polyphonic
//   key pressure.
//
// Notes travel as three-byte MIDI events (velocity 0.0 gives 1, 1.0 gives
// 127); a note on for a key that sounds on its channel is preceded by that
// key's note off (velocity 0). Note ons and offs of one sample offset wait in
// a ring of 256 and go out when a later offset comes; expressions of a
// channel go out at offset 0 of the block, as the values the ramps reach by
// its end, and in MPE mode also just before a note on of their channel.
// Every event carries the beat position of its offset. Events that do not
// fit into the list are dropped and counted.
//
// The note destination's release requests (one bit per source channel) end
// every key held on that channel with a note off (velocity 64); in MPE mode
// also the keys of the member channels that notes of that channel took,
// which are then freed.
//
// Threads: constructed, prepared and destroyed on the model thread, inside
// the node that owns it; everything else on the audio thread that runs the
// node. The whole state lives inside the object except the VST 3 key blocks,
// which prepareKeyExpressions makes on the model thread.
#pragma once

#include "engine/graph/EventRecords.h"
#include "engine/graph/ParameterRamp.h"
#include "engine/processors/MpeMidi.h"
#include "engine/processors/NoteExpressionRamps.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

namespace engine {
struct BlockTimeInfo;
class Outport;
} // namespace engine

namespace pluginhost {
class PluginAudioContext;
struct PluginEvent;
} // namespace pluginhost

namespace zrv::core {

class EngineDeviceMidiNoteDestinationNode;

class PluginNoteTranslator {
public:
    static constexpr int32_t kQueueSlots = 256;
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kKeys = 128;
    static constexpr int32_t kMemberChannels = engine::mpe_midi::kMemberChannels;
    static constexpr int32_t kDefaultPitchBendRange = 48;
    static constexpr uint8_t kFree = engine::mpe_midi::kFree;
    // A last-sent value that no MIDI value equals: the next one goes out.
    static constexpr int32_t kUnsent = -1;

    // Plain mode, range 48, every ramp at rest, no context, source or
    // destination. Model thread.
    PluginNoteTranslator() noexcept;
    // Frees the key blocks. Model thread.
    ~PluginNoteTranslator();
    PluginNoteTranslator(const PluginNoteTranslator&) = delete;
    PluginNoteTranslator& operator=(const PluginNoteTranslator&) = delete;

    // Makes the 16 key blocks of VST 3 mode (128 keys x 5 ramps each, every
    // ramp reset) unless they exist. Model thread: the owning node calls it
    // when it is built for a plug-in that may support VST 3 note
    // expressions. Throws std::bad_alloc.
    void prepareKeyExpressions();
    bool hasKeyExpressions() const noexcept VANTOR_NONBLOCKING { return mKeyExpressionBlocks[0] != nullptr; }

    // VST 3 mode := supportsVst3NoteExpressions (the key ramps reset when the
    // mode is entered; without key blocks the mode passes notes and drops
    // the expressions); MPE mode := forceMpe && !supportsVst3NoteExpressions;
    // the MPE configuration is marked unsent.
    void reconfigure(bool supportsVst3NoteExpressions, bool forceMpe) noexcept VANTOR_NONBLOCKING;
    // The context whose input event list receives the events (the node holds
    // its reference); null: none.
    void setAudioContext(pluginhost::PluginAudioContext* context) noexcept VANTOR_NONBLOCKING
    {
        mAudioContext = context;
    }
    // The outport connected to the node's note inport (NoteEvent records,
    // read through its forward links); null: none.
    void setNoteSource(engine::Outport* source) noexcept VANTOR_NONBLOCKING { mNoteSource = source; }
    // The node of the device's note destination, whose release requests are
    // honoured and cleared each block; null: none.
    void setNoteDestination(EngineDeviceMidiNoteDestinationNode* destination) noexcept VANTOR_NONBLOCKING
    {
        mNoteDestination = destination;
    }
    // Semitones of a full bend (below 1 taken as 1); the MPE configuration
    // is marked unsent.
    void setPitchBendRange(int32_t semitones) noexcept VANTOR_NONBLOCKING;

    // One block: appends to the context's input event list (whose count the
    // caller has reset). Nothing without a context or a bound list.
    void translate(const engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    bool hasNoteSource() const noexcept VANTOR_NONBLOCKING { return mNoteSource != nullptr; }
    pluginhost::PluginAudioContext* audioContext() const noexcept VANTOR_NONBLOCKING { return mAudioContext; }
    engine::Outport* noteSource() const noexcept VANTOR_NONBLOCKING { return mNoteSource; }
    EngineDeviceMidiNoteDestinationNode* noteDestination() const noexcept VANTOR_NONBLOCKING
    {
        return mNoteDestination;
    }
    int32_t pitchBendRange() const noexcept VANTOR_NONBLOCKING { return mPitchBendRange; }
    bool isMpeMode() const noexcept VANTOR_NONBLOCKING { return mMpeMode; }
    bool isVst3ExpressionMode() const noexcept VANTOR_NONBLOCKING { return mVst3ExpressionMode; }
    bool isMpeSetupSent() const noexcept VANTOR_NONBLOCKING { return mMpeSetupSent; }
    // Events dropped because the list was full, since construction.
    uint64_t droppedEvents() const noexcept VANTOR_NONBLOCKING { return mDroppedEvents; }
    // The key a member channel carries, -1 when it is free.
    int32_t keyOnChannel(int32_t channel) const noexcept VANTOR_NONBLOCKING
    {
        const uint8_t key = mChannels[static_cast<size_t>(channel & 15)].key;
        return key == kFree ? -1 : key;
    }
    bool isKeyHeld(int32_t channel, int32_t key) const noexcept VANTOR_NONBLOCKING
    {
        const Channel& record = mChannels[static_cast<size_t>(channel & 15)];
        return ((record.held[(key >> 6) & 1] >> (key & 63)) & 1u) != 0;
    }

private:
    struct QueueSlot {
        int32_t reserved = 0;
        engine::NoteEvent event = engine::NoteEvent::makeEmpty();
    };
    // A ramp and the MIDI value last sent for it.
    struct SentRamp {
        engine::ParameterRamp ramp{};
        int32_t lastSent = 0;
    };
    struct Channel {
        uint8_t key = kFree;    // the member channel's note, MPE mode
        uint8_t source = kFree; // its source channel
        uint64_t held[2] = {};  // keys sounding on this channel
        // Pitch, pan, timbre, pressure (engine::mpe_midi::Expression) and
        // the MIDI values last sent for them.
        std::array<engine::ParameterRamp, 4> expressions{};
        std::array<int32_t, 4> lastSent = engine::mpe_midi::kRestValues;
        std::array<SentRamp, kKeys> keyPressure{}; // plain mode
        int32_t advancedTo = 0;                    // this block's offset the expressions reached, MPE mode
    };
    // A key's five expression ramps (types 2-6) and the values last sent.
    struct KeyExpressions {
        engine::NoteExpressionRamps ramps{};
        std::array<float, engine::NoteExpressionRamps::kTypes> lastSent{};
    };

    void emit(int32_t offset, uint32_t status, uint32_t data1, uint32_t data2) noexcept VANTOR_NONBLOCKING;
    // The next free record of the list, null (counted) when full.
    pluginhost::PluginEvent* appendEvent(int32_t offset) noexcept VANTOR_NONBLOCKING;
    double beatPositionAt(int32_t offset) const noexcept VANTOR_NONBLOCKING;
    void sendMpeSetup() noexcept VANTOR_NONBLOCKING;
    void blockExpressions(int32_t frames) noexcept VANTOR_NONBLOCKING;
    void translateChannel(int32_t c, int32_t frames, bool releaseRequested) noexcept VANTOR_NONBLOCKING;
    void releaseChannel(int32_t c) noexcept VANTOR_NONBLOCKING;
    void queue(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void emitQueued() noexcept VANTOR_NONBLOCKING;
    void emitQueuedNote(const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING;
    void emitChannelExpressions(int32_t c, int32_t offset) noexcept VANTOR_NONBLOCKING;
    void applyExpression(const engine::NoteEvent& event, int32_t c, int32_t offset) noexcept VANTOR_NONBLOCKING;
    void resetMemberChannel(Channel& channel) noexcept VANTOR_NONBLOCKING;
    void resetKeyExpressions(KeyExpressions& key) noexcept VANTOR_NONBLOCKING;

    std::array<QueueSlot, kQueueSlots> mQueue{};
    int32_t mQueueWrite = 0;
    int32_t mQueueRead = 0;
    bool mMpeSetupSent = false;
    int32_t mPitchBendRange = kDefaultPitchBendRange;
    std::array<Channel, kChannels> mChannels{};
    std::array<std::unique_ptr<KeyExpressions[]>, kChannels> mKeyExpressionBlocks{};
    pluginhost::PluginAudioContext* mAudioContext = nullptr;
    const engine::BlockTimeInfo* mBlockTimeInfo = nullptr;
    engine::Outport* mNoteSource = nullptr;
    EngineDeviceMidiNoteDestinationNode* mNoteDestination = nullptr;
    bool mMpeMode = false;
    bool mVst3ExpressionMode = false;
    uint64_t mDroppedEvents = 0;
};

} // namespace zrv::core
