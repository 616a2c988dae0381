// What the transport node reads of the nodes around it, as narrow
// interfaces: the time-signature value atom's node, the groove, the MIDI
// clock slave, the Ableton Link component, the loop region and the
// shared-memory record of the position. Each of those nodes implements its
// interface; the transport finds it on the related model object's node
// (a node that implements none is left out, and the transport does without
// it: the host clock for a missing slave or Link node, no loop and no punch
// without a loop region, no publication without a record), and the value
// streams of the tempo and crossfade value atoms' nodes. The position is
// published through the shared-memory helper's node itself
// (engine/nodes/analysis/AnalysisNodes.h).
//
// Every operation runs on the audio thread inside the transport's block
// steps and neither allocates nor blocks.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/TimeSignature.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

// A value atom's node as a stream of values (the tempo, the crossfade).
class TransportValueStream {
public:
    // Its process callback for the block.
    virtual void processValue(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING = 0;
    // Its output 0: one float channel, constant (mode 0) or one value per
    // sample; null before it produced one.
    virtual const engine::AudioBuffer* valueBuffer() const noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~TransportValueStream() = default;
};

// The time-signature value atom's node.
class TransportTimeSignatureSource {
public:
    // Its block step, run by the transport after it filled the document's
    // record and before it reads the events.
    virtual void processTimeSignature(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING = 0;
    // The entry in force before this block's events.
    virtual engine::TimeSignatureEntry currentTimeSignature() const noexcept VANTOR_NONBLOCKING = 0;
    // This block's events (TimeSignatureEvent records, 24.8 times in order),
    // null when there are none.
    virtual const engine::EventBufferBase* timeSignatureEvents() const noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~TransportTimeSignatureSource() = default;
};

// The groove's six values as the transport reads them.
struct GrooveValues {
    bool enabled = false;
    int32_t shuffleRate = 0; // index: 0 eighths, 1 sixteenths
    float shuffleAmount = 0.0f;
    int32_t accentRate = 0; // index: 0 two, 1 one, 2 half a quarter note
    float accentAmount = 0.0f;
    float accentPhase = 0.0f;
};

// The groove's node.
class TransportGrooveSource {
public:
    // Runs the six value nodes' process callbacks in the order accent
    // amount, accent phase, accent rate, shuffle amount, shuffle rate,
    // enabled.
    virtual void processGrooveValues(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING = 0;
    virtual GrooveValues grooveValues() const noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~TransportGrooveSource() = default;
};

// The MIDI clock slave component's node.
class TransportClockSlave {
public:
    // Its MIDI input is attached, open and has a valid device index.
    virtual bool isSlaveEnabled() const noexcept VANTOR_NONBLOCKING = 0;
    // Its block step (the process callback).
    virtual void processSlave(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING = 0;
    // The output tempo of each sample of the block, quarter notes per minute.
    virtual const double* slaveTempo() const noexcept VANTOR_NONBLOCKING = 0;
    // A song position pointer that arrived while stopped: true once, with
    // the position in quarter notes; the flag is cleared.
    virtual bool takeSongPosition(double& quarterNotes) noexcept VANTOR_NONBLOCKING = 0;
    // 0 stopped, 2 playing.
    virtual int32_t slavePlayState() const noexcept VANTOR_NONBLOCKING = 0;
    // The measured (smoothed) tempo of the incoming clock, quarter notes per
    // minute: what the engine's status record shows.
    virtual double clockTempo() const noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~TransportClockSlave() = default;
};

// The Ableton Link component's node.
class TransportLinkSession {
public:
    enum PlayState : int32_t { kIdle = 0, kStartRequested = 1, kStarting = 2, kPlaying = 3 };

    // Its once-per-block synchronisation with the session.
    virtual void syncTransportToLink(const engine::BlockTimeInfo& engineTime, int32_t latency,
                                     const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING = 0;
    virtual bool isSessionEnabled() const noexcept VANTOR_NONBLOCKING = 0;
    // Link beat position of each sample of the block, frames + 1 entries
    // (entry n is the end of an n-sample block).
    virtual const int64_t* linkPositions() const noexcept VANTOR_NONBLOCKING = 0;
    // Tempo of each sample, quarter notes per minute.
    virtual const double* linkTempo() const noexcept VANTOR_NONBLOCKING = 0;
    virtual double sessionTempo() const noexcept VANTOR_NONBLOCKING = 0;
    virtual int32_t linkPlayState() const noexcept VANTOR_NONBLOCKING = 0;
    virtual void setLinkPlayState(int32_t state) noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~TransportLinkSession() = default;
};

// The arrangement's cue-marker timeline node as the transport's loop.
class TransportLoopRegion {
public:
    virtual bool isLoopOn() const noexcept VANTOR_NONBLOCKING = 0;
    virtual int64_t loopStart() const noexcept VANTOR_NONBLOCKING = 0;  // 32.32 beats
    virtual int64_t loopLength() const noexcept VANTOR_NONBLOCKING = 0; // 32.32 beats

protected:
    ~TransportLoopRegion() = default;
};

// A record of two doubles of a caller's own, where the transport publishes
// its position without a shared-memory helper's node (rigs, benchmarks).
class TransportPositionRecord {
public:
    // The published record of two doubles (8-byte aligned), null while it
    // is not published.
    virtual double* positionRecord() const noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~TransportPositionRecord() = default;
};

} // namespace zrv::core
