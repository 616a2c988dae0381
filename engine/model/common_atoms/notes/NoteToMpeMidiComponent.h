// The engine class of note_to_mpe_midi_component and its node, which turns
// a note stream into MIDI Polyphonic Expression for an instrument: each
// sounding note gets a member channel of its own (MIDI channels 1..15,
// counted from 0), and its expressions become channel-wide messages there.
//
// Node ports: inport 0 notes (12), 1 enable (25), 2 the pitch-bend range in
// semitones (24, held to 1..96); outport 0 notes (room for 32, growing from
// the event reserve). Every message the node makes travels as a wrapped
// MIDI note event (type 7).
//
// Per block, while enable's value at the block start is true: the MPE
// configuration first (at frame 0 of the first enabled block and after a
// range change): on channel 0 RPN 6 = 15 members, RPN 0 = the range, then
// RPN 0 = the range on channel 1. Then the member channels' expressions
// (tuning as a 14-bit pitch bend over the range, pan as controller 10,
// timbre as controller 74, pressure as channel pressure) that changed are
// written at frame 0, each channel's ramps run over the block. Then the
// events, one pass per source channel: note-ons take a member channel (a
// retriggered key keeps its own, else the note's channel when free, else the
// lowest free one; without one the note keeps its channel unconverted),
// note-offs free it, wrapped MIDI is re-channelled to its source channel,
// expressions of kinds 2, 4, 5, 6 drive the member channel's ramps; other
// kinds are dropped. Notes of one frame wait in a ring of 256 and are
// written when a later frame comes (a full ring is written out first). A
// note-on on a channel where its key sounds is preceded by that key's
// note-off (velocity 0). While disabled the input is copied unchanged.
//
// Threads: the node is built on the model thread with all its state inside
// it; ports, connections and blocks on the audio thread: no allocation, no
// locks.
#pragma once

#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/processors/NoteExpressionRamps.h"

#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"

#include "zorva_common_atoms/NoteToMpeMidiComponentBase.h"

#include <array>
#include <cstdint>

namespace engine {
struct BlockTimeInfo;
} // namespace engine

namespace zrv::common_atoms {

class NoteToMpeMidiComponent : public NoteToMpeMidiComponentBase {
public:
    // A NoteToMpeMidiComponentNode. Model thread.
    engine::EngineNodePtr createNode() override;
};

class alignas(64) NoteToMpeMidiComponentNode final : public ::zrv::core::ComponentNode {
public:
    static constexpr uint32_t kNotesPort = 12;
    static constexpr uint32_t kEnablePort = 25;
    static constexpr uint32_t kRangePort = 24;
    static constexpr uint32_t kOutportRoom = 32;
    static constexpr int32_t kDefaultRange = 48;
    static constexpr int32_t kLeastRange = 1;
    static constexpr int32_t kMostRange = 96;
    static constexpr int32_t kMemberChannels = 15;
    static constexpr uint32_t kPendingRoom = 256;
    static constexpr uint8_t kFree = 0xFF;

    // The last written values that mean "write the next one".
    static constexpr int32_t kUnwritten = -1;

    explicit NoteToMpeMidiComponentNode(NoteToMpeMidiComponent* component);

    // The outport for 0, else none.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // Inports 0..2 remember the outport, then the callback is refreshed;
    // other indexes are ignored.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 3; }
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    // 12, 25, 24 for inports 0, 1, 2; any other index is reported ("Illegal
    // state: Unknown port index N") and answered with 29, no port.
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    // The block function while inport 0 is connected, else none.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // For tests, on the thread that runs the node.
    int32_t pitchBendRange() const noexcept VANTOR_NONBLOCKING { return mRange; }
    // The key a channel carries, or -1 when it is free.
    int32_t keyOnChannel(int32_t channel) const noexcept VANTOR_NONBLOCKING
    {
        const uint8_t key = mChannels[static_cast<size_t>(channel & 15)].key;
        return key == kFree ? -1 : key;
    }

private:
    struct Channel {
        uint8_t key = kFree;
        uint8_t source = kFree;
        engine::NoteExpressionRamps ramps{};
        // pitch bend, pan, timbre, pressure
        std::array<int32_t, 4> last{};
    };

    void writeMidi(int32_t frame, uint32_t status, uint32_t data1, uint32_t data2) noexcept VANTOR_NONBLOCKING;
    void writeConfiguration() noexcept VANTOR_NONBLOCKING;
    void convert(int32_t frames) noexcept VANTOR_NONBLOCKING;
    void passForSource(int32_t source) noexcept VANTOR_NONBLOCKING;
    void queue(const engine::NoteEvent& note) noexcept VANTOR_NONBLOCKING;
    void writePending() noexcept VANTOR_NONBLOCKING;
    void writePendingNote(const engine::NoteEvent& note) noexcept VANTOR_NONBLOCKING;
    void writeExpressions(int32_t channel, int32_t frame) noexcept VANTOR_NONBLOCKING;
    // The member channel whose note is {key, source}; 0 when none.
    int32_t memberOf(int32_t key, int32_t source) const noexcept VANTOR_NONBLOCKING;
    int32_t chooseMember(int32_t key, int32_t source) const noexcept VANTOR_NONBLOCKING;
    static void resetChannel(Channel& channel) noexcept VANTOR_NONBLOCKING;

    base::core::ReportRing& mReports;
    engine::EventOutport mOut;
    engine::EventBuffer<engine::NoteEvent>* mOutBuffer;
    engine::EventInport mNotes;
    engine::DiscreteParameterInport mEnable;
    engine::DiscreteParameterInport mRangeIn;

    bool mMpeOn = false;
    bool mConfigurationWritten = false;
    int32_t mRange = kDefaultRange;

    std::array<engine::NoteEvent, kPendingRoom> mPending{};
    uint32_t mPendingCount = 0;
    engine::HeldNoteSet mSounding;
    std::array<Channel, 16> mChannels{};
};

} // namespace zrv::common_atoms
