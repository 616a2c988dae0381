// The nodes of the MIDI clock master, the MIDI clock slave and the MIDI
// timecode components (messages and settings: MidiSyncMessages.h).
//
// MidiClockMasterComponentNode sends MIDI beat clock (24 clocks per quarter
// note, 0xF8), Start (0xFA), Continue (0xFB), Stop (0xFC) and the song
// position pointer (0xF2) from the transport history, delayed by the
// document's latency offset. Clocks run also while stopped, at the tempo,
// catching up with the position between half and twice the tempo and never
// slower than 20 or faster than 300 quarter notes per minute. A start sends
// Continue when it is within 0.1 beat of where playback stopped, else Start;
// with the song position pointer on, a start or a jump sends Stop, the
// pointer (round(4p) sixteenths, held to 0-16,383) and Continue.
//
// MidiTimecodeComponentNode sends quarter frames (0xF1, pieces 0-7, piece 7
// with the rate code) from the transport's seconds while it plays, and a
// 10-byte full frame (F0 7F 7F 01 01 hh mm ss ff F7) after a locate or a
// jump, playing or stopped.
//
// Both write wrapped MIDI events (status in the low byte, system messages on
// channel 0; the full frame a system-exclusive event) into an event outport
// of their own (note events, capacity 32) that they install as the output of
// the node of their source_to_pull note source.
//
// MidiClockSlaveComponentNode follows MIDI clock arriving on the input of a
// direct MIDI note source: it reads the input's clock and transport rings
// (MidiInputParser.h) up to the end of the block, keeps a play state and the
// song position received while stopped, measures the clock's tempo through
// four smoothing stages and gives a per-sample tempo whose position follows
// the clock's. Two clocks closer than 1,000 quarter notes per minute (or
// with one stamp, or out of order) count as clocks but leave the tempo as
// it was. Entries of a kind the rings do not define are skipped. The
// transport runs its step (TransportClockSlave) when it syncs to MIDI clock.
//
// Time: ring stamps and BlockTimeInfo::timeStamp are both wall-clock
// nanoseconds (base::core::currentTimeNanos(true)).
//
// Threads: construction on the model thread; messages and blocks on the
// audio thread, where nothing allocates, locks or blocks.
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/nodes/sequencing/MidiSyncMessages.h"
#include "engine/nodes/sequencing/TransportSources.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace MidiSystem {
struct MidiClockRings;
}

namespace zrv::core {

class DirectMidiNoteSourceNode;
class NoteSourceNode;

// The event outport the master and the timecode write into, installed as
// the output of their note source's node.
class MidiSyncOutput {
public:
    static constexpr uint32_t kCapacity = 32;

    MidiSyncOutput();

    engine::EventOutport& outport() noexcept VANTOR_NONBLOCKING { return mOutport; }
    engine::EventBuffer<engine::NoteEvent>& events() noexcept VANTOR_NONBLOCKING;
    // Points the source node (a NoteSourceNode, else nothing) at the outport
    // and refreshes its callback; null leaves the previous one alone.
    void installOn(engine::EngineNode* sourceNode) noexcept VANTOR_NONBLOCKING;
    // Lets go of the source node, pointing it at nothing when it still
    // points at the outport.
    void uninstall() noexcept VANTOR_NONBLOCKING;
    // Forgets the source node without touching it (it is being disposed).
    void forgetSource() noexcept VANTOR_NONBLOCKING { mSource = nullptr; }
    NoteSourceNode* source() const noexcept VANTOR_NONBLOCKING { return mSource; }

    // A wrapped short message (status in the low byte) at a sample.
    void sendShort(int32_t sample, uint32_t message) noexcept VANTOR_NONBLOCKING;
    // A system-exclusive event of at most kMaxSysexBytes bytes.
    void sendSysex(int32_t sample, const uint8_t* bytes, int32_t count) noexcept VANTOR_NONBLOCKING;

private:
    engine::EventOutport mOutport;
    NoteSourceNode* mSource = nullptr;
};

// The song position pointer message (0xF2) of a beat position: round(4p)
// sixteenths, halves away from zero, held to 0-16,383.
uint32_t songPositionMessage(double beats) noexcept VANTOR_NONBLOCKING;

// The base of the master and the timecode nodes: a component node whose
// output is installed on its note source's node (null: none). That source
// goes only with the component (a strong relationship): the node deletes
// the source's node with itself, and lets go of it when it is disposed on
// its own (NodeEmbedder).
class MidiSyncSenderNode : public ComponentNode, public engine::NodeEmbedder {
public:
    // Model thread.
    MidiSyncSenderNode(engine::NodeOwner* component, engine::EngineNode* sourceNode);
    // Deletes the source's node. Model thread.
    ~MidiSyncSenderNode() override;

    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;
    MidiSyncOutput& output() noexcept VANTOR_NONBLOCKING { return mOutput; }

protected:
    MidiSyncOutput mOutput;
};

class alignas(64) MidiClockMasterComponentNode final : public MidiSyncSenderNode {
public:
    // The settings; the output installed on the source's node (may be null).
    // Model thread.
    MidiClockMasterComponentNode(engine::NodeOwner* component, const MidiClockMasterSettings& settings,
                                 engine::EngineNode* sourceNode);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The block, with the document's time record.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t offsetSamples() const noexcept VANTOR_NONBLOCKING { return mOffsetSamples; }
    bool sendsSongPosition() const noexcept VANTOR_NONBLOCKING { return mSendSongPosition; }
    bool sendsStartStop() const noexcept VANTOR_NONBLOCKING { return mSendStartStop; }

private:
    void setOffset(double milliseconds) noexcept VANTOR_NONBLOCKING;
    void restartAt(double position) noexcept VANTOR_NONBLOCKING;

    double mLastClockCount = 0.0;
    bool mWasPlaying = false;
    double mStopPosition = -1.0;
    double mOffsetMilliseconds = 0.0;
    int32_t mOffsetSamples = 0;
    double mOffsetRate = 0.0; // the sample rate mOffsetSamples was computed at
    double mAccumulated = 0.0;
    double mTarget = 0.0;
    double mClockPosition = 0.0;
    bool mSendSongPosition;
    bool mSendStartStop;
};

class alignas(64) MidiClockSlaveComponentNode final : public ComponentNode, public TransportClockSlave {
public:
    static constexpr int32_t kMaxFrames = 1024;
    static constexpr double kInitialTempo = 110.0;

    // The settings and the source's node (a DirectMidiNoteSourceNode, else
    // none); the factors from the sample rate. Model thread.
    MidiClockSlaveComponentNode(engine::NodeOwner* component, const MidiClockSlaveSettings& settings,
                                engine::EngineNode* sourceNode, double sampleRate);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // processSlave while the slave is enabled, else none.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    // TransportClockSlave.
    bool isSlaveEnabled() const noexcept VANTOR_NONBLOCKING override;
    void processSlave(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;
    const double* slaveTempo() const noexcept VANTOR_NONBLOCKING override { return mTempo; }
    bool takeSongPosition(double& quarterNotes) noexcept VANTOR_NONBLOCKING override;
    int32_t slavePlayState() const noexcept VANTOR_NONBLOCKING override { return mPlayState; }
    double clockTempo() const noexcept VANTOR_NONBLOCKING override { return mClockTempo; }

    // The rings to read in place of the source's input, null for the
    // source's (rigs without MIDI devices).
    void useRings(MidiSystem::MidiClockRings* rings) noexcept VANTOR_NONBLOCKING { mRingsOverride = rings; }
    void processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING { processSlave(*time); }

    int32_t offsetSamples() const noexcept VANTOR_NONBLOCKING { return mOffsetSamples; }
    double smoothness() const noexcept VANTOR_NONBLOCKING { return mSmoothness; }
    double slavePosition() const noexcept VANTOR_NONBLOCKING { return mSlavePosition; }
    int32_t tickCount() const noexcept VANTOR_NONBLOCKING { return mTickCount; }
    DirectMidiNoteSourceNode* sourceNode() const noexcept VANTOR_NONBLOCKING { return mSourceNode; }

private:
    MidiSystem::MidiClockRings* rings() const noexcept VANTOR_NONBLOCKING;
    void setSource(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING;
    void reseed(int64_t time) noexcept VANTOR_NONBLOCKING;
    void readTransport(int64_t end, int64_t blockStart, int64_t hostTime, double rate, int32_t subOffset,
                       int32_t& startSample) noexcept VANTOR_NONBLOCKING;
    void takeClock(int64_t time) noexcept VANTOR_NONBLOCKING;

    double mTempo[kMaxFrames];
    DirectMidiNoteSourceNode* mSourceNode = nullptr;
    MidiSystem::MidiClockRings* mRingsOverride = nullptr;
    bool mSourceChanged = true;
    int32_t mPlayState = 0;
    double mOffsetMilliseconds;
    int32_t mOffsetSamples = 0;
    double mSampleRate;
    double mStages[4] = {kInitialTempo, kInitialTempo, kInitialTempo, kInitialTempo};
    double mClockTempo = kInitialTempo;
    bool mSongPositionReceived = false;
    double mSongPosition = 0.0;
    bool mContinuing = false;
    double mFastFactor;
    double mSlowFactor;
    int32_t mTickCount = 0;
    int64_t mLastTickTime = 0;
    bool mHasTick = false; // whether mLastTickTime holds a clock's (or a reseed's) time
    double mClockBeats = 0.0;
    double mSlaveTarget = 0.0;
    double mSlavePosition = 0.0;
    double mSmoothness;
};

class alignas(64) MidiTimecodeComponentNode final : public MidiSyncSenderNode {
public:
    // The rate; the output installed on the source's node (may be null).
    // Model thread.
    MidiTimecodeComponentNode(engine::NodeOwner* component, const MidiTimecodeRateSettings& rate,
                              engine::EngineNode* sourceNode);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The block, with the document's time record.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    double framesPerSecond() const noexcept VANTOR_NONBLOCKING { return mFramesPerSecond; }
    int32_t wholeFrames() const noexcept VANTOR_NONBLOCKING { return mWholeFrames; }
    int32_t rateCode() const noexcept VANTOR_NONBLOCKING { return mRateCode; }

private:
    void setRate(const MidiTimecodeRateSettings& rate) noexcept VANTOR_NONBLOCKING;
    void sendFullFrame(int32_t sample, double seconds, int64_t frame) noexcept VANTOR_NONBLOCKING;
    void sendQuarterFrame(int32_t sample, double seconds, int64_t frame) noexcept VANTOR_NONBLOCKING;

    double mFramesPerSecond = 24.0;
    int32_t mWholeFrames = 24;
    int64_t mCurrentFrame = -1;
    int64_t mLastQuarterFrame = -1;
    int32_t mNextPiece = 0;
    int32_t mRateCode = 0;
    uint8_t mHours = 0;
    uint8_t mMinutes = 0;
    uint8_t mSecondsField = 0;
    uint8_t mFrames = 0;
    bool mWasPlaying = false;
};

} // namespace zrv::core
