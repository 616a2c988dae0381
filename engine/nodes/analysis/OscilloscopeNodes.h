// The oscilloscope nodes: signals reduced to one {min, max} pair per point,
// kept in rings, copied as snapshots into their records under the
// handshake byte (AnalysisRecords.h: written only while the reader left it
// at 0; a busy reader makes the node wait, never tear).
#pragma once

#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/analysis/LightweightOscilloscopeMessages.h"
#include "engine/nodes/analysis/OscilloscopeMessages.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zrv::core {

class LightweightOscilloscopeAtom;
class OscilloscopeAtom;

// One trace point: the first sample sets both, later ones widen them.
struct TracePoint {
    float min = 0.0f;
    float max = 0.0f;
};

// oscilloscope_atom: signals A and B over 675 points spanning 2 / b seconds
// (b the time scale, input 2); level, note or free-running trigger;
// hold-off; freeze.
class OscilloscopeNode final : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr int32_t kPoints = 675;
    static constexpr double kMaxHoldOffSeconds = 60.0;
    enum Input : uint32_t {
        SIGNAL_A,
        SIGNAL_B,
        TIME_SCALE,
        VALUE_3,
        VALUE_4,
        TRIGGER_MODE,
        TRIGGER_LEVEL,
        HOLD_OFF,
        SLOPE,
        FLAG,
        NOTE_TRIGGER,
        INPUT_COUNT
    };
    enum State : int32_t { ARMED, CAPTURING, FULL, HOLDING_OFF };
    enum Mode : int32_t { LEVEL_A, LEVEL_B, FREE_RUNNING, NOTE };

    explicit OscilloscopeNode(OscilloscopeAtom& atom);

    // 3: frozen (bool), the callback refreshed.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    // The enclosing module's reset.
    void reset() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t samplesPerPoint256() const noexcept VANTOR_NONBLOCKING { return mSamplesPerPoint256; }
    State state() const noexcept VANTOR_NONBLOCKING { return mState; }
    bool isFrozen() const noexcept VANTOR_NONBLOCKING { return mFrozen; }

private:
    bool inputsReady() const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void writeIdle() noexcept VANTOR_NONBLOCKING override;
    void restart() noexcept VANTOR_NONBLOCKING;
    void readControls(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    bool triggers(double sampleRate) const noexcept VANTOR_NONBLOCKING;
    // A snapshot; false when the reader still holds the record (or none).
    bool writeSnapshot() noexcept VANTOR_NONBLOCKING;
    void newPoint() noexcept VANTOR_NONBLOCKING { mNewPoint = true; }

    std::array<TracePoint, kPoints> mRingA{};
    std::array<TracePoint, kPoints> mRingB{};
    int32_t mIndex = 0;
    int32_t mStored = 0; // points stored since the restart (capped)
    TracePoint mA, mB;
    bool mNewPoint = true;
    int64_t mPosition = 0; // 1/256 samples
    int64_t mNextBoundary = 0;
    int32_t mSamplesPerPoint256 = 256;
    double mTimeScale = 440.0;
    int64_t mSampleCounter = 0;
    double mNotePeriod = 1000.0;
    int64_t mNoteTriggerSample = 0;
    bool mNoteSeen = false;
    State mState = ARMED;
    int32_t mPointsToCapture = 0;
    int64_t mHoldOff = 0;
    int64_t mHoldOffLeft = 0;
    int32_t mMode = LEVEL_A;
    int32_t mSlope = 0;
    float mLevel = 0.0f;
    float mValue3 = 0.0f;
    float mValue4 = 0.0f;
    bool mFlag = false;
    bool mFrozen;
};

// lightweight_oscilloscope_atom: 1-4 signals, as many points as the record
// holds (at most kMaxEntries / n), free-running or triggered by events.
class LightweightOscilloscopeNode final : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr int32_t kMaxSignals = 4;
    static constexpr int32_t kMaxEntries = 16384; // ring entries, n x P
    static constexpr int32_t kDefaultSamplesPerPoint = 128;
    enum State : int32_t { CAPTURING, WAITING_TO_WRITE, WAITING_FOR_TRIGGER };

    explicit LightweightOscilloscopeNode(LightweightOscilloscopeAtom& atom);

    // 2: the signal count (1-4), the callback refreshed.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Inputs 0 ... n-1 signals, n free-running, n+1 trigger, n+2 samples per
    // point; any other index ends the process ("Illegal state: ").
    void connectVoiceInport(uint32_t inport, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void reset() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t signalCount() const noexcept VANTOR_NONBLOCKING { return mSignals; }
    int32_t points() const noexcept VANTOR_NONBLOCKING { return mPoints; }
    int32_t generation() const noexcept VANTOR_NONBLOCKING { return mGeneration; }
    State state() const noexcept VANTOR_NONBLOCKING { return mState; }

private:
    static constexpr size_t kFreeRunningPort = kMaxSignals;
    static constexpr size_t kTriggerPort = kMaxSignals + 1;
    static constexpr size_t kSamplesPerPointPort = kMaxSignals + 2;

    size_t portOf(uint32_t inport) const noexcept VANTOR_NONBLOCKING;
    bool inputsReady() const noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void writeIdle() noexcept VANTOR_NONBLOCKING override;
    void restartCapture() noexcept VANTOR_NONBLOCKING;
    void reduce(int32_t frame) noexcept VANTOR_NONBLOCKING;
    // Counts the sample; at a point boundary appends the point.
    void advance() noexcept VANTOR_NONBLOCKING;
    bool writeSnapshot(std::byte* data) noexcept VANTOR_NONBLOCKING;

    std::unique_ptr<TracePoint[]> mRing; // kMaxEntries
    int32_t mSignals;
    int32_t mRingEntries = 0; // n x P in use
    int32_t mIndex = 0;       // next point
    int32_t mPoints = 0;      // P
    int32_t mPointsFilled = 0;
    int32_t mGeneration = 0;
    State mState = WAITING_FOR_TRIGGER;
    int32_t mSamplesPerPoint = kDefaultSamplesPerPoint;
    bool mFreeRunning = false;
    int64_t mCounter = 0;
    int64_t mBoundary = kDefaultSamplesPerPoint;
    TracePoint mCurrent[kMaxSignals];
    bool mNewPoint = true;
    const engine::AudioBuffer* mInputs[kMaxSignals] = {};
};

} // namespace zrv::core
